// Tavik with and without TLS: the tests' server has none, the second one
// (scripts/testdb's testdb-tls) has a self-signed certificate, as a server
// that made its own has. The production login reaches both, and neither
// session is encrypted: Qt 6.4's driver sets no TLS option and Connector/C
// 3.3 asks for TLS only when told to, on Linux and on Windows alike. A client
// that does ask gets TLS from the second server, so a plain session there is
// the client's choice, not a server that could not do better.
#include "db/mysql.h"
#include "support/mariadb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <optional>

using namespace velmora;

namespace {

struct TlsCase {
    const char* name;
    std::optional<velmora::testing::MariaDbServer> (*server)();
    const char* haveSsl;  // the server's @@have_ssl
};

void PrintTo(const TlsCase& c, std::ostream* os) {
    *os << c.name;
}

const TlsCase kTlsCases[] = {
    {"WithoutTls", velmora::testing::testServer, "DISABLED"},
    {"WithASelfSignedCertificate", velmora::testing::tlsTestServer, "YES"},
};

class MysqlTlsTest : public ::testing::TestWithParam<TlsCase> {};

TEST_P(MysqlTlsTest, TheProductionLoginConnectsAndDoesNotAskForTls) {
    const auto server = GetParam().server();
    ASSERT_TRUE(server) << "no address for this server: run scripts/test (by hand: "
                           "scripts/testdb start build [testdb-tls], source build/testdb*/env)";
    auto pool = db::Open({server->host, server->port, server->user, server->password, {}});
    ASSERT_TRUE(pool) << text(pool.error());

    auto have = (*pool)->queryRow(QStringLiteral("SELECT @@have_ssl"));
    ASSERT_TRUE(have) << text(have.error());
    EXPECT_EQ(db::nullTextAt(*have, 0), QLatin1String(GetParam().haveSsl));
    auto cipher = (*pool)->queryRow(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
    ASSERT_TRUE(cipher) << text(cipher.error());
    EXPECT_EQ(db::nullTextAt(*cipher, 1), QString())
        << "the session is encrypted: the client asked for TLS";
}

INSTANTIATE_TEST_SUITE_P(Servers, MysqlTlsTest, ::testing::ValuesIn(kTlsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Through Qt's driver with a TLS option. SSL_CIPHER naming a protocol makes
// Connector/C ask for TLS without checking the certificate; SSL_CA would have
// it checked against that file, which under Wine fails before any byte is
// sent (its crypt32 refuses the chain engine Connector/C sets up for it).
TEST(MysqlTlsServerTest, AClientThatAsksForTlsGetsIt) {
    const auto server = velmora::testing::tlsTestServer();
    ASSERT_TRUE(server) << "VELMORA_TEST_TLS_DB_* not set: run scripts/test";
    QString cipher;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("tls-client"));
        db.setHostName(server->host);
        db.setPort(server->port);
        db.setUserName(server->user);
        db.setPassword(server->password);
        db.setConnectOptions(QStringLiteral("SSL_CIPHER=TLSv1.2;MYSQL_OPT_CONNECT_TIMEOUT=5"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) && q.next()) {
                cipher = q.value(1).toString();
            } else {
                ADD_FAILURE() << q.lastError().text().toStdString();
            }
        } else {
            ADD_FAILURE() << db.lastError().text().toStdString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tls-client"));
    EXPECT_FALSE(cipher.isEmpty()) << "no TLS although the client asked for it";
}

}  // namespace
