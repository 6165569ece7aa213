#include "db/admin_auth.h"
#include "support/bcrypt_hash.h"
#include "support/tavik_pool.h"

#include "core/gofmt.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace velmora;
using velmora::testing::TavikPoolTest;

namespace {

using velmora::testing::bcryptHash;

class AdminAuthTest : public TavikPoolTest {
protected:
    void SetUp() override {
        TavikPoolTest::SetUp();
        if (HasFatalFailure()) return;
        if (HasFatalFailure()) return;
        sql(QStringLiteral(
            "INSERT INTO sys_role (id, role_code, status) VALUES "
            "(1, 'STORE_ADMIN', 1), (2, 'STORE_ADMIN', 0), (3, 'STORE_USER', 1);\n"
            "INSERT INTO sys_tenant (id, tenant_code, tenant_name, status) VALUES "
            "(1, 'DEFAULT', '总部', 1), (10, 'S10', '一店', 1), (20, 'S20', NULL, 1), "
            "(30, 'S30', '三店', 1), (40, 'S40', '停业店', 0), (50, NULL, '无编码店', 1);"));
        struct User {
            qint64 id;
            const char* name;
            std::optional<QString> hash;
            const char* status;  // SQL literal
            const char* realName;
        };
        const User users[] = {
            {1, "alice", bcryptHash("$2b$", "secret-1"), "1", "'爱丽丝'"},
            {2, "bob", bcryptHash("$2b$", "bob-pw"), "0", "NULL"},
            {3, "carol", bcryptHash("$2b$", "carol-pw"), "1", "NULL"},
            {4, "dave", bcryptHash("$2b$", "dave-pw"), "1", "NULL"},
            {5, "erin", bcryptHash("$2b$", "erin-pw"), "1", "NULL"},
            {6, "frank", bcryptHash("$2a$", "frank-pw"), "1", "NULL"},
            {7, "gina", bcryptHash("$2y$", "gina-pw"), "1", "NULL"},
            {8, "hank", std::nullopt, "1", "NULL"},
            {9, "ivan", bcryptHash("$2b$", "ivan-pw"), "NULL", "NULL"},
            {10, "judy", QStringLiteral("judy-pw"), "1", "NULL"},  // plain text, not a hash
            {11, "kim", bcryptHash("$2b$", "kim-pw"), "1", "NULL"},
        };
        for (const User& u : users) {
            ASSERT_TRUE(!u.hash || !u.hash->isEmpty()) << u.name;
            auto r = admin().exec(
                QStringLiteral("INSERT INTO sys_user (id, username, password, status, real_name) "
                               "VALUES (?, ?, ?, %1, %2)")
                    .arg(QString::fromLatin1(u.status), QString::fromUtf8(u.realName)),
                {qlonglong(u.id), QString::fromLatin1(u.name),
                 u.hash ? QVariant(*u.hash) : db::Null});
            ASSERT_TRUE(r) << text(r.error());
        }
        // Bindings (id, tenant, user, role), deliberately not in tenant order.
        sql(QStringLiteral(
            "INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES "
            "(101, 30, 1, 1), (102, 1, 1, 1), (103, 10, 1, 1), (104, 20, 1, 3),"
            "(201, 10, 2, 1),"
            "(301, 1, 3, 1), (302, 10, 3, 3),"
            "(401, 10, 4, 2), (402, 20, 4, 3),"
            "(501, 40, 5, 1),"
            "(601, 50, 6, 1), (602, 20, 6, 1),"
            "(701, 10, 7, 1), (702, 10, 7, 1),"
            "(801, 10, 8, 1), (901, 10, 9, 1), (1001, 10, 10, 1);"));
    }
};

struct Store {
    qint64 id;
    const char* code;
    const char* name;
};

struct LoginCase {
    const char* label;
    QString username;
    QString password;
    const core::Error* sentinel;  // the expected error, or nullptr for a login
    std::vector<Store> stores;
    qint64 userId = 0;
    const char* realName = "";
};

TEST_F(AdminAuthTest, EdgeCases) {
    const LoginCase cases[] = {
        {"ordered by id, DEFAULT and non-admin bindings left out",
         "alice",
         "secret-1",
         nullptr,
         {{10, "S10", "一店"}, {30, "S30", "三店"}},
         1,
         "爱丽丝"},
        {"user name kept as typed",
         "ALICE",
         "secret-1",
         nullptr,
         {{10, "S10", "一店"}, {30, "S30", "三店"}},
         1,
         "爱丽丝"},
        {"no account", "nobody", "x", &db::ErrAuthUserNotFound, {}},
        {"wrong password", "alice", "secret-2", &db::ErrAuthWrongPassword, {}},
        {"password with a NUL after the right one",
         "alice",
         QStringLiteral("secret-1") + QChar(0) + QStringLiteral("zz"),
         &db::ErrAuthWrongPassword,
         {}},
        {"disabled, right password", "bob", "bob-pw", &db::ErrAuthUserDisabled, {}},
        {"disabled, wrong password", "bob", "nope", &db::ErrAuthWrongPassword, {}},
        {"admin only in DEFAULT", "carol", "carol-pw", &db::ErrAuthNotStoreAdmin, {}},
        {"admin only through a disabled role", "dave", "dave-pw", &db::ErrAuthNotStoreAdmin, {}},
        {"admin only in a disabled store", "erin", "erin-pw", &db::ErrAuthNotStoreAdmin, {}},
        {"NULL tenant_code not listed ($2a$ hash)",
         "frank",
         "frank-pw",
         nullptr,
         {{20, "S20", ""}},
         6},
        {"bound twice lists the store twice ($2y$ hash)",
         "gina",
         "gina-pw",
         nullptr,
         {{10, "S10", "一店"}, {10, "S10", "一店"}},
         7},
        {"stored text that is no bcrypt hash", "judy", "judy-pw", &db::ErrAuthWrongPassword, {}},
        {"no binding at all", "kim", "kim-pw", &db::ErrAuthNotStoreAdmin, {}},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto got = db::LoginStoreAdmin(*pool, c.username, c.password);
        if (c.sentinel) {
            ASSERT_FALSE(got);
            EXPECT_TRUE(core::isError(got.error(), *c.sentinel)) << text(got.error());
            continue;
        }
        ASSERT_TRUE(got) << text(got.error());
        EXPECT_EQ(got->UserID, c.userId);
        EXPECT_EQ(got->Username, c.username);
        EXPECT_EQ(got->RealName, QString::fromUtf8(c.realName));
        ASSERT_EQ(got->Stores.size(), c.stores.size());
        for (size_t i = 0; i < c.stores.size(); ++i) {
            EXPECT_EQ(got->Stores[i].ID, c.stores[i].id) << i;
            EXPECT_EQ(got->Stores[i].Code, QString::fromUtf8(c.stores[i].code)) << i;
            EXPECT_EQ(got->Stores[i].Name, QString::fromUtf8(c.stores[i].name)) << i;
        }
    }
}

TEST_F(AdminAuthTest, NullPasswordOrStatusIsAReadErrorNotALogin) {
    for (const char* user : {"hank", "ivan"}) {
        SCOPED_TRACE(user);
        auto got = db::LoginStoreAdmin(*pool, QString::fromLatin1(user), QStringLiteral("ivan-pw"));
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().text().startsWith(QStringLiteral("查询账号失败: ")))
            << text(got.error());
        for (const core::Error* s : {&db::ErrAuthUserNotFound, &db::ErrAuthWrongPassword,
                                     &db::ErrAuthUserDisabled, &db::ErrAuthNotStoreAdmin}) {
            EXPECT_FALSE(core::isError(got.error(), *s));
        }
        EXPECT_FALSE(got.error().text().contains(QStringLiteral("ivan-pw")));
    }
}

TEST_F(AdminAuthTest, StoreQueryFailureIsWrappedAndKeepsNoPassword) {
    sql(QStringLiteral("DROP TABLE sys_role;"));
    auto got = db::LoginStoreAdmin(*pool, QStringLiteral("alice"), QStringLiteral("secret-1"));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().startsWith(QStringLiteral("查询账号所属门店失败: ")))
        << text(got.error());
    EXPECT_TRUE(got.error().text().contains(QStringLiteral("sys_role"))) << text(got.error());
    EXPECT_FALSE(got.error().text().contains(QStringLiteral("secret-1")));
}

}  // namespace
