#pragma once
// A small connection pool over Qt SQL, the one database API of the program.
//
// A Pool owns its Qt connections (unique names, created and used on the
// thread that made the pool, removed when the pool is destroyed). Statements
// run on an idle connection; a Tx keeps one connection for its life and rolls
// back when it goes out of scope uncommitted, so reads "on the pool" during a
// transaction use another connection, as they would in a real pool.
//
// Every connection keeps its prepared statements (by the text sent) across
// calls and transactions, so a writer that sends thousands of rows, or one
// transaction per order, pays one prepare per statement text, not per row or
// per transaction. A connection the server dropped is closed when it is given
// back, its statements with it; the next call opens a fresh one.
//
// Parameters are positional QVariants; `Null` is SQL NULL. A QString is
// always text, a null QString too: Qt's drivers would bind it as NULL, and an
// absent legacy text would then reach a column that wants the empty text.
// 64-bit ids must be passed as qlonglong: as double they would collide.

#include "core/error.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::db {

using core::Error;
using core::Result;
using core::Status;

// What a single-row lookup gives when nothing matches. Callers recognise it
// by identity (core::isError).
extern const Error ErrNoRows;
// The cause of a failure met while reading the rows of a statement that ran:
// the statement itself is sound, so a caller must not try another form of it.
extern const Error ErrRowRead;
// The cause of a statement the server refused because a column or a table it
// names is not there (SQL Server's errors 207 "Invalid column name" and 208
// "Invalid object name"). It is the one answer on which a reader may try an
// older schema's form of a statement, or take data as absent: a lost
// connection, a time-out, a refused login or any other error is no answer
// about the schema, and fails the read.
extern const Error ErrNoSuchColumnOrTable;
inline bool isNoSuchColumnOrTable(const Error& e) {
    return e.is(ErrNoSuchColumnOrTable);
}

using Params = QVariantList;
inline const QVariant Null = QVariant::fromValue(nullptr);

// Ids go in as qlonglong: a double would merge ids near 2^59. An id of 0 or
// below stands for "none" and goes in as NULL.
inline QVariant idArg(qint64 id) {
    return QVariant(qlonglong(id));
}
inline QVariant idOrNull(qint64 id) {
    return id > 0 ? idArg(id) : Null;
}
// An absent number as NULL.
inline QVariant intOrNull(const std::optional<qint64>& v) {
    return v ? QVariant(qlonglong(*v)) : Null;
}

struct ResultSet {
    QStringList columns;
    std::vector<QVariantList> rows;

    qsizetype size() const { return static_cast<qsizetype>(rows.size()); }
    bool empty() const { return rows.empty(); }
};

// Column readers: what a driver's "scan" does. A NULL where a plain value is
// required is an error, as is a text that is no number. A date-time reads as
// "yyyy-MM-dd HH:mm:ss", with ".zzz" when it has milliseconds (the legacy
// server keeps them, and texts of one second must still sort in time order).
Result<qint64> int64At(const QVariantList& row, int col);
Result<QString> textAt(const QVariantList& row, int col);
QString nullTextAt(const QVariantList& row, int col);  // NULL reads as ""
Result<std::optional<qint64>> optInt64At(const QVariantList& row, int col);
std::optional<QString> optTextAt(const QVariantList& row, int col);
// DECIMAL as micro-units, exact: the pools read numbers at high precision, as
// text. A driver that gives a floating value anyway (the SQLite stand-in) is
// read through its shortest text, which is the decimal it was given.
Result<qint64> microAt(const QVariantList& row, int col);

// How a pool reaches its server. One implementation per database kind; the
// legacy side can be replaced for tests (see mssql.h).
class Driver {
public:
    virtual ~Driver() = default;
    // Adds and opens one Qt connection named `connName`.
    virtual Status connect(const QString& connName) = 0;
    // The statement as it is sent, after placeholder mapping and dialect
    // rewrites; nullopt when the driver itself answers it with no rows.
    virtual Result<std::optional<QString>> translate(const QString& sql, Params& params) {
        (void)params;
        return std::optional<QString>(sql);
    }
    // Whether `e` means the connection itself is gone (its prepared
    // statements with it), rather than that one statement failed.
    virtual bool connectionLost(const QSqlError& e) const {
        (void)e;
        return false;
    }
    // The error of a failed call as the pool gives it to its caller.
    virtual Error errorOf(const QSqlError& e) const;
};

// The prepared statements one connection keeps, least recently used closed
// first. A server holds at most 16,382 for all its sessions together; the
// pools of one program (5 + 3 connections) stay far below that.
inline constexpr int statementsPerConnection = 256;

// Seen by every statement that any pool sends (tests count and inspect them),
// but the session set-up a legacy connection sends when it opens.
using StatementObserver = std::function<void(const QString& sql)>;
void setStatementObserver(StatementObserver observer);

class Tx;

class Pool {
public:
    Pool(std::unique_ptr<Driver> driver, int maxOpen, int maxIdle);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Opens the first connection (logs in).
    Status ping();

    Result<ResultSet> query(const QString& sql, const Params& params = {});
    // The first row, or ErrNoRows.
    Result<QVariantList> queryRow(const QString& sql, const Params& params = {});
    // Rows affected.
    Result<qint64> exec(const QString& sql, const Params& params = {});
    Result<Tx> begin();

private:
    friend class Tx;
    struct Conn;
    Result<QString> acquire();
    void release(const QString& name);
    void dropConnection(const QString& name);
    Conn& conn(const QString& name);
    // The connection's statement for `text` (already translated), prepared
    // now when it has none.
    Result<QSqlQuery*> statement(Conn& c, const QString& text);
    Result<ResultSet> run(const QString& connName, const QString& sql, Params params,
                          qint64* affected);
    Status prepareOn(const QString& connName, const QString& sql);
    // Marks the connection for closing when `e` says the server dropped it;
    // the error for the caller.
    Error failure(const QString& connName, const QSqlError& e);

    std::unique_ptr<Driver> driver_;
    int maxOpen_;
    int maxIdle_;
    std::vector<std::unique_ptr<Conn>> conns_;
};

class Tx {
public:
    Tx(Tx&& other) noexcept;
    Tx& operator=(Tx&&) = delete;
    ~Tx();

    Result<ResultSet> query(const QString& sql, const Params& params = {});
    Result<QVariantList> queryRow(const QString& sql, const Params& params = {});
    Result<qint64> exec(const QString& sql, const Params& params = {});
    // Prepares `sql` now, so that a statement the server refuses fails before
    // any row is sent; exec and query then reuse it.
    Status prepare(const QString& sql);
    Status commit();
    Status rollback();

    // Savepoints go as plain text, never prepared: MySQL refuses them in the
    // prepared-statement protocol. `name` is a fixed identifier of the caller.
    Status savepoint(const QString& name);
    Status rollbackToSavepoint(const QString& name);

private:
    friend class Pool;
    Status plain(const QString& sql);
    Tx(Pool* pool, QString conn);
    void finish();

    Pool* pool_ = nullptr;
    QString conn_;
    bool done_ = true;
};

// One statement per row: `sql` runs inside `tx` once for each of `rows`, in
// order, with the values `paramsOf(row)` gives. The first failing row ends it
// with `errorOf(row, driver error)`, so the error can name that row. No rows,
// nothing runs.
template <typename Rows, typename ParamsOf, typename ErrorOf>
Status execEach(Tx& tx, const QString& sql, const Rows& rows, ParamsOf paramsOf, ErrorOf errorOf) {
    for (const auto& row : rows) {
        auto done = tx.exec(sql, paramsOf(row));
        if (!done) return core::fail(errorOf(row, done.error()));
    }
    return {};
}

// The error of a failed Qt SQL call: the server's own text where there is one.
Error sqlError(const QSqlError& e);

}  // namespace velmora::db
