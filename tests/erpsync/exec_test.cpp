#include "erpsync/exec.h"

#include "support/mariadb.h"

#include <gtest/gtest.h>

namespace velmora::erpsync {
namespace {

TEST(ExecCountMap, KeysInByteOrderEmptyFirst) {
    const struct {
        const char* name;
        CountMap in;
        const char* want;
    } cases[] = {
        {"empty map", {}, ""},
        {"empty key and 云闪付",
         {{QStringLiteral("云闪付"), 2}, {QString(), 1}},
         "（空）×1、云闪付×2"},
        // U+FF21 sorts before U+1F600 in UTF-16 units, after it in UTF-8 bytes.
        {"bytes, not UTF-16 units",
         {{QStringLiteral("Ａ"), 1}, {QStringLiteral("😀"), 3}, {QStringLiteral("b"), 4}},
         "b×4、Ａ×1、😀×3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fmtCountMap(c.in), QString::fromUtf8(c.want));
    }
}

class ExecRowsTest : public testing::TavikTest {};

TEST_F(ExecRowsTest, StopsAtTheFirstFailingRowWithItsText) {
    sql("CREATE TABLE t (id BIGINT PRIMARY KEY, v DATETIME NULL);");
    auto tx = admin().begin();
    ASSERT_TRUE(tx.has_value()) << tx.error().text().toStdString();
    const QString ins = QStringLiteral("INSERT INTO t (id, v) VALUES (?, ?)");
    ASSERT_TRUE(execRows(*tx, ins, {}).has_value());
    const ArgRows rows{{qlonglong(1), db::Null},
                       {qlonglong(2), QStringLiteral("2024-01-02 03:04:05")},
                       {qlonglong(3), QStringLiteral("")},  // '' is refused under strict mode
                       {qlonglong(4), db::Null}};
    const core::Status st = execRows(*tx, ins, rows);
    ASSERT_FALSE(st.has_value());
    EXPECT_TRUE(st.error().text().contains(QStringLiteral("Incorrect datetime value")))
        << st.error().text().toStdString();
    EXPECT_EQ(st.error().cause(), nullptr);
    ASSERT_TRUE(tx->commit().has_value());
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"), QStringLiteral("1,2"));
}

}  // namespace
}  // namespace velmora::erpsync
