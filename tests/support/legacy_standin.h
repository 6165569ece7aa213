#pragma once
// The legacy SQL Server as the tests see it: a SQLite database made from
// tests/fixtures/legacy_schema.sql that takes the T-SQL statements exactly as
// the readers send them. Installed as the LegacyConnector, it is what
// db::OpenMSSQL reaches. It compares, limits and converts as SQL Server does
// where the program's results depend on it (collation, text size, code page,
// parameter count); see docs/legacy-standin.md for what it rewrites and where
// it still differs from SQL Server.
//
// Two ways in:
//  - through its TDS door (tests/support/tds_door.h), where the program's own
//    client (db/odbc.h over FreeTDS) reads from it as from a store's server,
//    each result column described as SQL Server describes it: how the legacy
//    readers, the attach, the sync and the demo are tested;
//      auto standin = LegacyStandIn::create(QStringLiteral("INSERT INTO ...;"));
//      LegacyStandIn::DoorInstallation door(*standin);
//      auto pool = db::OpenMSSQL({"legacy", 1433, "sa", "p@ss:w/rd", "Store"});
//  - in process, as a QSQLITE connection of its own (Installation): what the
//    benchmarks measure the door against.
//
// A stand-in may be used from any thread; each pool connection belongs to the
// thread that opened it, as in production.

#include "db/mssql.h"
#include "support/tds_door.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace velmora::testing {

class LegacyStandIn : public db::LegacyConnector,
                      public std::enable_shared_from_this<LegacyStandIn> {
public:
    // A fresh database file in a temporary folder of its own, so that every
    // connection of every pool sees the same rows; `fixtureSql` (plain SQLite,
    // several statements allowed) runs after the schema.
    static core::Result<std::shared_ptr<LegacyStandIn>> create(const QString& fixtureSql = {});
    ~LegacyStandIn() override;
    LegacyStandIn(const LegacyStandIn&) = delete;
    LegacyStandIn& operator=(const LegacyStandIn&) = delete;

    // While it lives, OpenMSSQL reaches `connector`; afterwards the FreeTDS
    // connector is back. Pools keep their connector alive.
    class Installation {
    public:
        explicit Installation(std::shared_ptr<db::LegacyConnector> connector);
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;
    };

    // While it lives, OpenMSSQL reaches the stand-in through a TDS door of its
    // own with the production connector: every endpoint's host and port lead
    // to the door, its login and database go as given (and the login is
    // checked, see setLogin).
    class DoorInstallation {
    public:
        explicit DoorInstallation(LegacyStandIn& standin);
        ~DoorInstallation();
        DoorInstallation(const DoorInstallation&) = delete;
        DoorInstallation& operator=(const DoorInstallation&) = delete;
        // Empty when the door could not start (the error says why).
        const core::Status& status() const { return status_; }
        tds::Door& door() { return *door_; }

    private:
        core::Status status_;
        std::unique_ptr<tds::Door> door_;
    };

    // A door of its own on a loopback port, for tests that dial it as a store
    // dials its server.
    core::Result<std::unique_ptr<tds::Door>> openDoor();

    // The login its door takes; any other is refused as the server refuses
    // it (error 18456). Initially "sa" with the password kPassword.
    static inline const QString kUser = QStringLiteral("sa");
    static inline const QString kPassword = QStringLiteral("p@ss:w/rd");
    void setLogin(const QString& user, const QString& password);

    // The collation of the server and its databases, which decides the code
    // page a non-Unicode text takes: a '…' literal without N, a CONVERT to
    // varchar. Chinese_PRC_CI_AS (CP936) unless a test sets another.
    enum class Collation { ChinesePRC, Latin1General };
    void setCollation(Collation collation);
    // The code page the collation gives non-Unicode texts.
    static tds::CodePage codePage(Collation collation);

    // Runs plain SQLite statements on the database (fixture rows, schema
    // changes); they are neither logged nor rewritten.
    core::Status exec(const QString& sql);
    // An older legacy schema: the table without that column.
    core::Status dropColumn(const QString& table, const QString& column);
    // The rows of sys.databases (initially master, tempdb, model and msdb).
    core::Status setDatabases(const QStringList& names);

    // Statements as the code sent them: placeholders already "?", before the
    // rewrite; answered and failed statements included. The SET statements a
    // connection sends for its session are not among them.
    QStringList statements() const;
    void clearLog();

    // A statement matching `pattern` fails with `errorText`.
    void failOn(const QRegularExpression& pattern, const QString& errorText);
    // A statement matching `pattern` (and no failOn) is answered with no rows
    // instead of reaching SQLite: for answers the stand-in would not give,
    // such as a CREATE DATABASE ... FOR ATTACH the test wants to succeed
    // without files.
    void answerEmpty(const QRegularExpression& pattern);
    // Every new connection fails with `errorText` (a refused login).
    void failConnect(const QString& errorText);
    // Forgets failOn, answerEmpty and failConnect.
    void clearFaults();

    core::Status connect(const QString& connName, const db::Endpoint& server) override;
    core::Result<std::optional<QString>> rewrite(const QString& sql) override;

private:
    friend class DoorBackend;
    friend class DoorSession;
    LegacyStandIn() = default;
    // The statement as SQLite runs it (see rewrite). Values of large types are
    // cut to the text size here only in process: the door cuts what it sends.
    // It is admit, then rewritten.
    core::Result<std::optional<QString>> rewriteFor(const QString& sql, bool cutLarge);
    // What the stand-in does each time a statement comes: logs it, fails or
    // answers it as the test scripted, holds it to the server's limits,
    // answers an attach. False when it is answered without SQLite.
    core::Result<bool> admit(const QString& sql);
    // The text SQLite runs. It depends on nothing but `sql`, the collation and
    // the schema (the column types, read from it by exec under the same lock),
    // so a connection may keep it, and the statement prepared from it, while
    // those stay the same.
    QString rewritten(const QString& sql, bool cutLarge) const;
    // A new SQLite connection set up as a server session: functions,
    // collation, catalog; no text size (the door applies it).
    core::Result<sqlite3*> openDoorConnection(const QString& database);
    core::Status checkLogin(const tds::Login& login) const;
    core::Status execLocked(const QString& sql);
    // Answers CREATE DATABASE [name] ON <files> FOR ATTACH as the server does.
    core::Status attachLocked(const QString& name, const QString& files);
    core::Status loadColumnTypes();
    QString declaredType(QStringView column, const QString& statement) const;
    // The server's type of an expression of `statement`, as the door
    // describes a result column; nullopt when it cannot tell.
    std::optional<tds::ServerType> expressionType(QStringView expr, const QString& statement) const;

    struct Fault {
        QRegularExpression pattern;
        QString errorText;
    };
    struct ColumnType {
        QString table;  // lower case
        QString type;
    };

    QTemporaryDir dir_;
    mutable QMutex mutex_;
    sqlite3* admin_ = nullptr;
    QStringList log_;
    std::vector<Fault> faults_;
    std::vector<QRegularExpression> answered_;
    std::optional<QString> connectError_;
    QString user_ = kUser;
    QString password_ = kPassword;
    std::map<QString, std::vector<ColumnType>> columnTypes_;  // by lower-case column name
    // The types the rewrites have read, by their names.
    mutable QHash<QString, std::optional<tds::ServerType>> types_;
    // Read by the connections' own functions, which outlive no pool.
    std::shared_ptr<std::atomic<Collation>> collation_ =
        std::make_shared<std::atomic<Collation>>(Collation::ChinesePRC);
};

// What a legacy pool's opening logs through the door: the ODBC driver it
// uses, before its first connection (FreeTDS here).
inline const QString kLegacyDriverLine = QStringLiteral("老库 ODBC 驱动：FreeTDS");

// A test with a stand-in behind its TDS door and a legacy pool opened on it
// through OpenMSSQL (database "StoreDb") with the production client.
class LegacyTest : public ::testing::Test {
protected:
    // Call as ASSERT_NO_FATAL_FAILURE(openLegacy(rows)) from SetUp.
    void openLegacy(const QString& fixtureSql = {});
    void TearDown() override;

    LegacyStandIn& standin() { return *standin_; }
    const LegacyStandIn& standin() const { return *standin_; }
    db::Pool& legacy() { return *pool_; }
    // The door the pools reach.
    tds::Door& door() { return door_->door(); }
    // Another pool on the same stand-in.
    core::Result<std::unique_ptr<db::Pool>> openPool() const;
    // The endpoint the pools open, with the stand-in's login.
    static db::Endpoint endpoint();

private:
    std::shared_ptr<LegacyStandIn> standin_;
    std::optional<LegacyStandIn::DoorInstallation> door_;
    std::unique_ptr<db::Pool> pool_;
};

}  // namespace velmora::testing
