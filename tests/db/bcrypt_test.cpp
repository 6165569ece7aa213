#include "db/bcrypt.h"

#include <gtest/gtest.h>

#include <set>

using namespace velmora;

namespace {

// Each hash takes a salt of its own from the system's random source (on
// Windows too, where libxcrypt finds none by itself): a fixed or repeated
// salt would give equal passwords equal hashes.
TEST(BcryptTest, EveryHashHasASaltOfItsOwnAndChecks) {
    std::set<QString> salts;
    for (int i = 0; i < 8; ++i) {
        auto hash = db::bcryptHash("门店-初始-1", 4);
        ASSERT_TRUE(hash) << hash.error().text().toStdString();
        ASSERT_TRUE(db::isBcryptHashOfCost(*hash, 4)) << hash->toStdString();
        EXPECT_TRUE(db::bcryptMatches(QStringLiteral("门店-初始-1"), *hash));
        EXPECT_FALSE(db::bcryptMatches(QStringLiteral("门店-初始-2"), *hash));
        salts.insert(hash->mid(7, 22));
    }
    EXPECT_EQ(salts.size(), 8u);

    std::set<QString> locked;
    for (int i = 0; i < 4; ++i) {
        auto hash = db::lockedPasswordHash(4);
        ASSERT_TRUE(hash) << hash.error().text().toStdString();
        locked.insert(hash->mid(7, 22));
    }
    EXPECT_EQ(locked.size(), 4u);
}

}  // namespace
