// A login through the production opener with an account of each
// authentication plugin the test server offers. Each test makes its own
// account (a random name and password) and drops it, so the tests run in
// parallel on the one server.
//
// On Windows Connector/C has its client plugins built in. There the plugin
// folder is an empty one: otherwise Connector/C would look for a missing
// plugin's DLL along the DLL search path (beside the program first), and a
// login that passes here could still fail on a store PC without that DLL.
#include "db/mysql.h"
#include "support/mariadb.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#ifdef _WIN32
#include "support/scopedenv.h"
#include "support/tempdir.h"
#endif

#include <memory>

using namespace velmora;

namespace {

struct AuthCase {
    const char* name;
    const char* plugin;  // as the server names it
    const char* soname;  // its server library, when not built into the server
};

void PrintTo(const AuthCase& c, std::ostream* os) {
    *os << c.name;
}

const AuthCase kAuthCases[] = {
    {"NativePassword", "mysql_native_password", nullptr},
    {"Ed25519", "ed25519", "auth_ed25519"},
};

QString randomHex(int bytes) {
    QString out;
    for (int i = 0; i < bytes; ++i) {
        out += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16,
                                        QLatin1Char('0'));
    }
    return out;
}

class MysqlAuthTest : public ::testing::TestWithParam<AuthCase> {
protected:
    void SetUp() override {
        auto found = velmora::testing::testServer();
        ASSERT_TRUE(found) << "VELMORA_TEST_DB_* not set: run scripts/test";
        server = *found;
        auto opened = db::Open({server.host, server.port, server.user, server.password, {}});
        ASSERT_TRUE(opened) << text(opened.error());
        root = std::move(*opened);
        if (GetParam().soname) {
            // Every test that needs it asks; the server installs it once.
            auto installed = root->exec(
                QStringLiteral("INSTALL PLUGIN IF NOT EXISTS %1 SONAME '%2'")
                    .arg(QLatin1String(GetParam().plugin), QLatin1String(GetParam().soname)));
            ASSERT_TRUE(installed) << text(installed.error());
        }
        // Characters that break connection strings, and Chinese, which Qt's
        // driver sends as UTF-8 on both systems.
        user = QStringLiteral("va_") + randomHex(6);
        password = randomHex(8) + QStringLiteral("@:/?&门店");
        auto created = root->exec(
            QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED VIA %2 USING PASSWORD('%3')")
                .arg(user, QLatin1String(GetParam().plugin), password));
        ASSERT_TRUE(created) << text(created.error());
    }

    void TearDown() override {
        if (root && !user.isEmpty()) {
            auto dropped =
                root->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'127.0.0.1'").arg(user));
            EXPECT_TRUE(dropped) << text(dropped.error());
        }
    }

    QString scalarOf(db::Pool& pool, const QString& query, const db::Params& params = {}) {
        auto row = pool.queryRow(query, params);
        EXPECT_TRUE(row) << query.toStdString() << ": " << (row ? "" : text(row.error()));
        return row ? db::nullTextAt(*row, 0) : QString();
    }

#ifdef _WIN32
    velmora::testing::TempDir noPlugins;
    velmora::testing::ScopedEnv pluginDir{"MARIADB_PLUGIN_DIR", noPlugins.path().string()};
#endif
    velmora::testing::MariaDbServer server;
    QString user, password;

    std::unique_ptr<db::Pool> root;
};

TEST_P(MysqlAuthTest, TheAccountLogsInThroughTheProductionOpener) {
    EXPECT_EQ(scalarOf(*root,
                       QStringLiteral("SELECT plugin FROM mysql.user WHERE User = ? AND "
                                      "Host = '127.0.0.1'"),
                       {user}),
              QLatin1String(GetParam().plugin))
        << "the server keeps the account under the plugin of the case";

    auto pool = db::Open({server.host, server.port, user, password, {}});
    ASSERT_TRUE(pool) << text(pool.error());
    EXPECT_EQ(scalarOf(**pool, QStringLiteral("SELECT CURRENT_USER()")),
              user + QStringLiteral("@127.0.0.1"));
}

TEST_P(MysqlAuthTest, AWrongPasswordIsRefusedByThePlugin) {
    auto pool = db::Open({server.host, server.port, user, password + u'x', {}});
    ASSERT_FALSE(pool);
    EXPECT_TRUE(
        pool.error().text().contains(QStringLiteral("Access denied for user '%1'").arg(user)))
        << text(pool.error());
    EXPECT_FALSE(pool.error().text().contains(password));
}

INSTANTIATE_TEST_SUITE_P(Plugins, MysqlAuthTest, ::testing::ValuesIn(kAuthCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
