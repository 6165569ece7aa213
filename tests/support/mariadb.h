#pragma once
// The MariaDB side of the test rig. scripts/testdb starts a throwaway server
// and exports VELMORA_TEST_DB_{HOST,PORT,USER,PASSWORD}; every test that needs
// Tavik derives from TavikTest and gets a database of its own, made from
// tests/fixtures/tavik_schema.sql and dropped afterwards. A second, small
// server with TLS by a self-signed certificate (VELMORA_TEST_TLS_DB_*) is for
// the TLS test. A missing server is a failure, never a skip.

#include "db/mysql.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace velmora::testing {

struct MariaDbServer {
    QString host;
    int port = 0;
    QString user;
    QString password;
};

std::optional<MariaDbServer> testServer();
std::optional<MariaDbServer> tlsTestServer();

// Runs a script of statements separated by ";" at line ends ("--" comments
// allowed); stops at the first failure.
core::Status execScript(db::Pool& pool, const QString& script);
QString readFixture(const QString& relativePath);

// The base tables of the pool's database, read through information_schema so
// that a table added to the schema later counts too; a failed read fails the
// test and gives none.
QStringList baseTables(db::Pool& pool);
// CHECKSUM TABLE of each of them: a run that changes no row leaves each as
// it was.
std::map<QString, QString> tableChecksums(db::Pool& pool);

class TavikDb {
public:
    static core::Result<std::unique_ptr<TavikDb>> create();
    ~TavikDb();

    const QString& name() const { return name_; }
    const MariaDbServer& server() const { return server_; }
    // A new pool on this database through the production opener.
    core::Result<std::unique_ptr<db::Pool>> open() const;
    // The pool fixtures use to load and inspect rows.
    db::Pool& admin() { return *admin_; }

private:
    TavikDb() = default;
    MariaDbServer server_;
    QString name_;
    std::unique_ptr<db::Pool> admin_;
    std::unique_ptr<db::Pool> root_;
};

class TavikTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TavikDb& tavik() { return *db_; }
    db::Pool& admin() { return db_->admin(); }
    // Runs fixture statements on the test database; fails the test on error.
    void sql(const QString& script);
    // The single value of a query, as text ("" for NULL).
    QString scalar(const QString& query, const db::Params& params = {});
    qint64 count(const QString& table);

private:
    std::unique_ptr<TavikDb> db_;
};

}  // namespace velmora::testing
