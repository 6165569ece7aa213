// How the production connector reaches a server: the driver it picks from
// the driver manager's list, the server as the operator wrote it, and what it
// logs. It dials the stand-in's door itself (127.0.0.1 and the door's port),
// so every form below goes through the real connection string to FreeTDS.
//
// The driver manager reads its list once per process, so a test with a
// made-up driver list runs its check in a process of its own
// (support/odbcinst.h).

#include "db/mssql.h"
#include "support/legacy_standin.h"
#include "support/loopback.h"
#include "support/odbcinst.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

using namespace velmora;
using velmora::testing::DriverList;
using velmora::testing::LegacyStandIn;

namespace {

// A loopback port that listens and tells whether anybody dialled it
// (`dialled()`).
velmora::testing::loopback::Listener listening() {
    auto l = velmora::testing::loopback::Listener::open(4);
    if (!l) {
        ADD_FAILURE() << "no loopback port to listen on: " << l.error();
        return {};
    }
    return std::move(*l);
}

// The stand-in behind a door of its own, reached by the production connector
// with the endpoint as given.
class Dialled {
public:
    Dialled() {
        auto standin = LegacyStandIn::create();
        if (!standin) {
            error_ = standin.error().text();
            return;
        }
        standin_ = *standin;
        auto door = standin_->openDoor();
        if (!door) {
            error_ = door.error().text();
            return;
        }
        door_ = std::move(*door);
        installation_.emplace(db::odbcConnector());
    }
    // Empty when the door is open.
    const QString& error() const { return error_; }
    int port() const { return door_->port(); }
    db::Endpoint at(const QString& host, int port) const {
        return {host, port, LegacyStandIn::kUser, LegacyStandIn::kPassword,
                QStringLiteral("StoreDb")};
    }

private:
    QString error_;
    std::shared_ptr<LegacyStandIn> standin_;
    std::unique_ptr<velmora::testing::tds::Door> door_;
    std::optional<LegacyStandIn::Installation> installation_;
};

// The log lines of one OpenMSSQL.
struct Lines {
    QStringList lines;
    core::Logf logf() {
        return [this](const QString& line) { lines << line; };
    }
};

std::string text(const QString& s) {
    return s.toStdString();
}

}  // namespace

TEST(LegacyConnectTest, TheFormsOfThisPCReachTheServerHere) {
    Dialled server;
    ASSERT_TRUE(server.error().isEmpty()) << text(server.error());
    const QString p = QString::number(server.port());
    struct Case {
        QString host;
        int port;
    };
    const Case cases[] = {
        {".", server.port()},
        {"(local)", server.port()},
        {"(LOCAL)", server.port()},
        {"localhost", server.port()},
        {"tcp:localhost", server.port()},
        {" . ," + p, db::kDefaultPort},
        {"(local)," + p, db::kDefaultPort},
        {"tcp:.," + p, db::kDefaultPort},
        // An instance with a typed port is dialled there; the browser is not
        // asked (the door has none).
        {".\\SQLEXPRESS", server.port()},
        {"(local)\\SQLEXPRESS," + p, db::kDefaultPort},
        {"tcp:localhost\\SQLEXPRESS," + p, db::kDefaultPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.host));
        auto pool = db::OpenMSSQL(server.at(c.host, c.port));
        ASSERT_TRUE(pool) << text(pool.error().text());
        auto found = db::HasTable(**pool, QStringLiteral("tb_ErpOrder"));
        ASSERT_TRUE(found) << text(found.error().text());
        EXPECT_TRUE(*found);
    }
}

TEST(LegacyConnectTest, TheDriverIsLoggedOncePerPoolWithoutThePassword) {
    Dialled server;
    ASSERT_TRUE(server.error().isEmpty()) << text(server.error());
    Lines log;
    {
        auto pool =
            db::OpenMSSQL(server.at(QStringLiteral("127.0.0.1"), server.port()), log.logf());
        ASSERT_TRUE(pool) << text(pool.error().text());
        // A transaction keeps one connection, so the read opens a second.
        auto tx = (*pool)->begin();
        ASSERT_TRUE(tx) << text(tx.error().text());
        auto found = db::HasTable(**pool, QStringLiteral("tb_ErpOrder"));
        ASSERT_TRUE(found) << text(found.error().text());
    }
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("老库 ODBC 驱动：FreeTDS")});
    // Another pool names it again, and so does one whose login fails.
    db::Endpoint wrong = server.at(QStringLiteral("localhost"), server.port());
    wrong.password = QStringLiteral("not-it");
    ASSERT_FALSE(db::OpenMSSQL(wrong, log.logf()));
    ASSERT_TRUE(db::OpenMSSQL(server.at(QStringLiteral("."), server.port()), log.logf()));
    EXPECT_EQ(log.lines, QStringList(3, QStringLiteral("老库 ODBC 驱动：FreeTDS")));
    for (const QString& line : log.lines) {
        EXPECT_FALSE(line.contains(LegacyStandIn::kPassword));
        EXPECT_FALSE(line.contains(QStringLiteral("not-it")));
    }
}

TEST(LegacyConnectTest, AFormTheClientCannotReachIsRefusedBeforeDialling) {
    auto port = listening();
    Lines log;
    for (const char* host : {"np:127.0.0.1", "lpc:localhost", "admin:127.0.0.1"}) {
        SCOPED_TRACE(host);
        auto pool = db::OpenMSSQL({QString::fromUtf8(host), port.port(), LegacyStandIn::kUser,
                                   LegacyStandIn::kPassword, QStringLiteral("StoreDb")},
                                  log.logf());
        ASSERT_FALSE(pool);
        EXPECT_TRUE(pool.error().text().startsWith(
            QStringLiteral("老库地址 \"") + QString::fromUtf8(host) + QStringLiteral("\" 用的是")))
            << text(pool.error().text());
    }
    EXPECT_FALSE(port.dialled());
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(LegacyConnectTest, WithoutASqlServerDriverTheOpenFailsAndNamesWhatToInstall) {
    const DriverList drivers("[PostgreSQL Unicode]\nDriver=psqlodbcw.so\n");
    const auto check = [] {
        auto port = listening();
        Lines log;
        auto pool = db::OpenMSSQL({QStringLiteral("127.0.0.1"), port.port(), LegacyStandIn::kUser,
                                   LegacyStandIn::kPassword, QStringLiteral("StoreDb")},
                                  log.logf());
        if (pool) return std::string("the pool opened");
        const QString want = QStringLiteral(
            "本机没有可用的 SQL Server ODBC 驱动：请安装微软的「ODBC Driver 18 for SQL "
            "Server」或「ODBC Driver 17 for SQL Server」后再连老库");
        if (pool.error().text() != want) return "the error: " + text(pool.error().text());
        if (port.dialled()) return std::string("the server was dialled");
        if (!log.lines.isEmpty()) return "logged: " + text(log.lines.join(u'|'));
        return std::string();
    };
    EXPECT_IN_OWN_PROCESS(check());
}

TEST(LegacyConnectTest, ADriverOfMicrosoftsIsChosenAndDialledWithItsString) {
    // FreeTDS registered under the name of Microsoft's driver stands in for
    // it: it reads the same SERVER={host,port} and passes over Encrypt.
    const DriverList drivers(
        "[SQL Server]\nDriver=/nowhere/sqlsrv32.so\n\n"
        "[ODBC Driver 17 for SQL Server]\nDriver=libtdsodbc.so\n");
    const auto check = [] {
        Dialled server;
        if (!server.error().isEmpty()) return text(server.error());
        Lines log;
        auto pool =
            db::OpenMSSQL(server.at(QStringLiteral("127.0.0.1"), server.port()), log.logf());
        if (!pool) return "the open failed: " + text(pool.error().text());
        auto found = db::HasTable(**pool, QStringLiteral("tb_ErpOrder"));
        if (!found || !*found) return std::string("no table read");
        if (log.lines !=
            QStringList{QStringLiteral("老库 ODBC 驱动：ODBC Driver 17 for SQL Server")}) {
            return "logged: " + text(log.lines.join(u'|'));
        }
        return std::string();
    };
    EXPECT_IN_OWN_PROCESS(check());
}
