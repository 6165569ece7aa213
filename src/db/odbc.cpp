#include "db/odbc.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace velmora::db {

namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters must be UTF-16");

const SQLWCHAR* wide(const QString& s) {
    return reinterpret_cast<const SQLWCHAR*>(s.utf16());
}

// The first diagnostic of a failed call, as a Qt error: the server's (or the
// driver's) text as the operator reads it, without the "[vendor][component]"
// marks drivers put in front and without a number; its SQLSTATE tells a lost
// connection.
QSqlError diagnostic(SQLSMALLINT handleType, SQLHANDLE handle, const QString& context,
                     QSqlError::ErrorType type) {
    QString text;
    QString state;
    // The first error; a warning (changed database, language) only when
    // there is none.
    for (SQLSMALLINT rec = 1; state.isEmpty() || state.startsWith(u"01"); ++rec) {
        SQLWCHAR sqlState[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, rec, sqlState, &native, message,
                                            SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc)) break;
        const QString recState = QString::fromUtf16(reinterpret_cast<const char16_t*>(sqlState));
        if (!state.isEmpty() && recState.startsWith(u"01")) continue;
        state = recState;
        const qsizetype units = std::min<qsizetype>(length, std::size(message) - 1);
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(message), units);
    }
    static const QRegularExpression marks(QStringLiteral(R"(\A(?:\[[^\]]*\])+\s*)"));
    text.remove(marks);
    if (text.isEmpty()) text = context;
    if (state.startsWith(u"08")) type = QSqlError::ConnectionError;
    return QSqlError(context, text.trimmed(), type);
}

// How one value is bound, and its bytes. A text is declared nvarchar(4000)
// whatever its length up to that, so one statement's declaration, and the
// handle FreeTDS prepared it under, stays the same from row to row.
struct Binding {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN size = 1;
    std::vector<char> bytes;
    SQLLEN length = SQL_NULL_DATA;

    bool sameShape(const Binding& o) const {
        return cType == o.cType && sqlType == o.sqlType && size == o.size;
    }
};

class OdbcDriver;

// One statement handle. A forward-only result: each row is read whole when
// it is fetched, since the driver gives a column's value only once.
class OdbcResult : public QSqlResult {
public:
    explicit OdbcResult(const OdbcDriver* driver);
    ~OdbcResult() override { freeStatement(); }

protected:
    QVariant data(int i) override { return i >= 0 && i < row_.size() ? row_[i] : QVariant(); }
    bool isNull(int i) override { return data(i).isNull(); }
    bool reset(const QString& query) override;
    bool prepare(const QString& query) override;
    bool exec() override;
    bool fetch(int i) override { return i == at() + 1 && fetchNext(); }
    bool fetchNext() override;
    bool fetchFirst() override { return at() == QSql::BeforeFirstRow && fetchNext(); }
    bool fetchLast() override { return false; }
    int size() override { return -1; }
    int numRowsAffected() override { return int(affected_); }
    QSqlRecord record() const override { return record_; }
    void detachFromResultSet() override {
        if (stmt_) SQLFreeStmt(stmt_, SQL_CLOSE);
    }

private:
    struct ColumnInfo {
        SQLSMALLINT sqlType = 0;
    };

    bool ensureStatement();
    void freeStatement();
    bool fail(const QString& context, QSqlError::ErrorType type = QSqlError::StatementError);
    bool bindParameters();
    bool afterExecute(SQLRETURN rc);
    bool readValue(SQLUSMALLINT col, const ColumnInfo& info, QVariant& out);
    bool readText(SQLUSMALLINT col, QVariant& out);
    bool readBytes(SQLUSMALLINT col, QVariant& out);

    SQLHDBC dbc_ = nullptr;
    SQLHSTMT stmt_ = nullptr;
    bool preparedOnServer_ = false;
    std::vector<ColumnInfo> columns_;
    QSqlRecord record_;
    QVariantList row_;
    qint64 affected_ = -1;
    // What the parameters are bound to, kept while their shapes stay.
    std::vector<Binding> bound_;
    std::vector<SQLWCHAR> chunk_;  // texts' and binaries' pieces
};

class OdbcDriver : public QSqlDriver {
public:
    explicit OdbcDriver(int timeoutSeconds) : timeout_(timeoutSeconds) {}
    ~OdbcDriver() override { close(); }

    bool hasFeature(DriverFeature f) const override {
        switch (f) {
            case PreparedQueries:
            case PositionalPlaceholders:
            case Unicode:
            case BLOB:
            case Transactions:
                return true;
            default:
                return false;
        }
    }

    bool open(const QString& connectionString, const QString&, const QString&, const QString&, int,
              const QString&) override {
        close();
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)) ||
            !SQL_SUCCEEDED(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
            !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
            return openFailed(QSqlError(QStringLiteral("ODBC"),
                                        QStringLiteral("无法初始化 ODBC 环境"),
                                        QSqlError::ConnectionError));
        }
        const auto seconds = reinterpret_cast<SQLPOINTER>(SQLULEN(timeout_));
        SQLSetConnectAttrW(dbc_, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0);
        SQLSetConnectAttrW(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
        const SQLRETURN rc =
            SQLDriverConnectW(dbc_, nullptr, const_cast<SQLWCHAR*>(wide(connectionString)), SQL_NTS,
                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            return openFailed(diagnostic(SQL_HANDLE_DBC, dbc_, QStringLiteral("SQLDriverConnect"),
                                         QSqlError::ConnectionError));
        }
        connected_ = true;
        setOpen(true);
        setOpenError(false);
        return true;
    }

    void close() override {
        if (dbc_) {
            if (connected_) SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
        dbc_ = nullptr;
        env_ = nullptr;
        connected_ = false;
        if (isOpen()) setOpen(false);
    }

    QSqlResult* createResult() const override { return new OdbcResult(this); }

    // A transaction is the connection out of autocommit until it ends.
    bool beginTransaction() override { return autocommit(false, QStringLiteral("BEGIN")); }
    bool commitTransaction() override {
        return endTransaction(SQL_COMMIT, QStringLiteral("COMMIT"));
    }
    bool rollbackTransaction() override {
        return endTransaction(SQL_ROLLBACK, QStringLiteral("ROLLBACK"));
    }

    SQLHDBC connection() const { return dbc_; }

private:
    bool autocommit(bool on, const QString& context) {
        const auto value =
            reinterpret_cast<SQLPOINTER>(SQLULEN(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF));
        if (dbc_ && SQL_SUCCEEDED(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, value, 0)))
            return true;
        setLastError(diagnostic(SQL_HANDLE_DBC, dbc_, context, QSqlError::TransactionError));
        return false;
    }

    bool endTransaction(SQLSMALLINT completion, const QString& context) {
        if (!dbc_ || !SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion))) {
            setLastError(diagnostic(SQL_HANDLE_DBC, dbc_, context, QSqlError::TransactionError));
            autocommit(true, context);
            return false;
        }
        return autocommit(true, context);
    }

    bool openFailed(const QSqlError& e) {
        setLastError(e);
        close();
        setOpenError(true);
        return false;
    }

    int timeout_;
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    bool connected_ = false;
};

OdbcResult::OdbcResult(const OdbcDriver* driver) : QSqlResult(driver), dbc_(driver->connection()) {}

bool OdbcResult::fail(const QString& context, QSqlError::ErrorType type) {
    QSqlError e = diagnostic(SQL_HANDLE_STMT, stmt_, context, type);
    // FreeTDS reports a server that went away mid-answer only as a warning
    // ("Unexpected EOF from the server"); the connection tells it is dead.
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (e.type() != QSqlError::ConnectionError &&
        SQL_SUCCEEDED(SQLGetConnectAttrW(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
        dead == SQL_CD_TRUE) {
        e = QSqlError(e.driverText(), e.databaseText(), QSqlError::ConnectionError);
    }
    setLastError(e);
    return false;
}

bool OdbcResult::ensureStatement() {
    if (stmt_) return true;
    if (!dbc_ || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_))) {
        stmt_ = nullptr;
        setLastError(QSqlError(QStringLiteral("SQLAllocHandle"),
                               dbc_ ? diagnostic(SQL_HANDLE_DBC, dbc_, {}, {}).databaseText()
                                    : QStringLiteral("连接未打开"),
                               QSqlError::ConnectionError));
        return false;
    }
    return true;
}

void OdbcResult::freeStatement() {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
    bound_.clear();
    preparedOnServer_ = false;
}

bool OdbcResult::reset(const QString& query) {
    setQuery(query);
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    freeStatement();
    if (!ensureStatement()) return false;
    return afterExecute(SQLExecDirectW(stmt_, const_cast<SQLWCHAR*>(wide(query)), SQL_NTS));
}

bool OdbcResult::prepare(const QString& query) {
    setQuery(query);
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    freeStatement();
    return ensureStatement();
}

bool OdbcResult::exec() {
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    if (!ensureStatement()) return false;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    if (boundValues().isEmpty()) {
        // A plain batch: nothing to prepare, and statements such as an attach
        // need no prepared call around them.
        return afterExecute(
            SQLExecDirectW(stmt_, const_cast<SQLWCHAR*>(wide(lastQuery())), SQL_NTS));
    }
    if (!preparedOnServer_) {
        if (!SQL_SUCCEEDED(SQLPrepareW(stmt_, const_cast<SQLWCHAR*>(wide(lastQuery())), SQL_NTS)))
            return fail(QStringLiteral("SQLPrepare"));
        preparedOnServer_ = true;
    }
    if (!bindParameters()) return false;
    return afterExecute(SQLExecute(stmt_));
}

template <typename T>
void storeValue(Binding& b, SQLSMALLINT cType, SQLSMALLINT sqlType, const T& v) {
    b.cType = cType;
    b.sqlType = sqlType;
    b.bytes.resize(sizeof(T));
    std::memcpy(b.bytes.data(), &v, sizeof(T));
    b.length = SQLLEN(sizeof(T));
}

constexpr SQLULEN kShortText = 4000;    // nvarchar(n)'s limit
constexpr SQLULEN kShortBinary = 8000;  // varbinary(n)'s

Binding bindingOf(const QVariant& v) {
    Binding b;
    if (v.isNull()) {
        b.size = kShortText;
        return b;
    }
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
            storeValue(b, SQL_C_SBIGINT, SQL_BIGINT, SQLBIGINT(v.toLongLong()));
            break;
        case QMetaType::Bool:
            storeValue(b, SQL_C_BIT, SQL_BIT, SQLCHAR(v.toBool() ? 1 : 0));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            storeValue(b, SQL_C_DOUBLE, SQL_DOUBLE, double(v.toDouble()));
            b.size = 15;
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            b.cType = SQL_C_BINARY;
            const bool large = SQLULEN(bytes.size()) > kShortBinary;
            b.sqlType = large ? SQL_LONGVARBINARY : SQL_VARBINARY;
            b.size = large ? SQLULEN(bytes.size()) : kShortBinary;
            b.bytes.assign(bytes.cbegin(), bytes.cend());
            b.length = SQLLEN(bytes.size());
            break;
        }
        default: {
            const QString text = v.toString();
            const bool large = SQLULEN(text.size()) > kShortText;
            b.sqlType = large ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            b.size = large ? SQLULEN(text.size()) : kShortText;
            const size_t bytes = size_t(text.size()) * sizeof(SQLWCHAR);
            b.bytes.resize(bytes + sizeof(SQLWCHAR));
            std::memcpy(b.bytes.data(), text.utf16(), bytes + sizeof(SQLWCHAR));
            b.length = SQLLEN(bytes);
            break;
        }
    }
    return b;
}

bool OdbcResult::bindParameters() {
    const QVariantList& values = boundValues();
    std::vector<Binding> next;
    next.reserve(size_t(values.size()));
    for (const QVariant& v : values) next.push_back(bindingOf(v));
    // The same shapes as the last execution: the new values go into the
    // buffers already bound, and FreeTDS runs its prepared handle again.
    bool same = next.size() == bound_.size();
    for (size_t i = 0; same && i < next.size(); ++i) {
        same = next[i].sameShape(bound_[i]) && next[i].bytes.size() <= bound_[i].bytes.capacity();
    }
    if (same) {
        for (size_t i = 0; i < next.size(); ++i) {
            Binding& b = bound_[i];
            std::memcpy(b.bytes.data(), next[i].bytes.data(), next[i].bytes.size());
            b.length = next[i].length;
        }
        return true;
    }
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    bound_ = std::move(next);
    for (size_t i = 0; i < bound_.size(); ++i) {
        Binding& b = bound_[i];
        // Room for any value of the declared size, so later rows fit.
        const size_t room = b.cType == SQL_C_WCHAR    ? (b.size + 1) * sizeof(SQLWCHAR)
                            : b.cType == SQL_C_BINARY ? b.size
                                                      : b.bytes.size();
        b.bytes.reserve(std::max<size_t>(room, 1));
        b.bytes.resize(b.bytes.capacity());
        const SQLRETURN rc =
            SQLBindParameter(stmt_, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, b.cType, b.sqlType,
                             b.size, 0, b.bytes.data(), SQLLEN(b.bytes.size()), &b.length);
        if (!SQL_SUCCEEDED(rc)) {
            bound_.clear();
            return fail(QStringLiteral("SQLBindParameter"));
        }
    }
    return true;
}

bool OdbcResult::afterExecute(SQLRETURN rc) {
    columns_.clear();
    record_.clear();
    row_.clear();
    affected_ = -1;
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return fail(QStringLiteral("SQLExecute"));
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt_, &count)))
        return fail(QStringLiteral("SQLNumResultCols"));
    if (count == 0) {
        SQLLEN rows = -1;
        if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(stmt_, &rows))) affected_ = rows;
        if (rc == SQL_NO_DATA) affected_ = 0;
        // The statement's other results (counts of a batch) and any error
        // among them.
        for (;;) {
            const SQLRETURN more = SQLMoreResults(stmt_);
            if (more == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(more)) return fail(QStringLiteral("SQLMoreResults"));
        }
        setSelect(false);
        setActive(true);
        return true;
    }
    columns_.resize(count);
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(stmt_, SQLUSMALLINT(i + 1), name,
                                           SQLSMALLINT(std::size(name)), &nameLength, &type, &size,
                                           &digits, &nullable))) {
            return fail(QStringLiteral("SQLDescribeCol"));
        }
        columns_[i].sqlType = type;
        const qsizetype units = std::min<qsizetype>(nameLength, std::size(name) - 1);
        record_.append(
            QSqlField(QString::fromUtf16(reinterpret_cast<const char16_t*>(name), units)));
    }
    setSelect(true);
    setActive(true);
    return true;
}

bool OdbcResult::fetchNext() {
    if (!stmt_ || columns_.empty()) return false;
    const SQLRETURN rc = SQLFetch(stmt_);
    if (rc == SQL_NO_DATA) {
        // An error the server sent after the last row ends the next result.
        const SQLRETURN more = SQLMoreResults(stmt_);
        if (more != SQL_NO_DATA && !SQL_SUCCEEDED(more)) fail(QStringLiteral("SQLMoreResults"));
        return false;
    }
    if (!SQL_SUCCEEDED(rc)) return fail(QStringLiteral("SQLFetch"));
    QVariantList row(qsizetype(columns_.size()));
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!readValue(SQLUSMALLINT(i + 1), columns_[i], row[qsizetype(i)])) return false;
    }
    row_ = std::move(row);
    setAt(at() + 1);
    return true;
}

// The ODBC wide units the driver wrote in a truncated chunk: the buffer is
// full but for its terminator, or one unit short when it would not split a
// surrogate pair (the unit beyond the terminator keeps the mark put there).
constexpr SQLWCHAR kUnwritten = 0xFFFF;

// The driver's pieces of a long value, one buffer for every column and row.
constexpr size_t kChunkUnits = 8192;

bool OdbcResult::readText(SQLUSMALLINT col, QVariant& out) {
    chunk_.resize(kChunkUnits);
    QString text;
    for (bool first = true;; first = false) {
        chunk_[kChunkUnits - 1] = kUnwritten;
        chunk_[kChunkUnits - 2] = kUnwritten;
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_WCHAR, chunk_.data(),
                                        SQLLEN(kChunkUnits * sizeof(SQLWCHAR)), &length);
        if (rc == SQL_NO_DATA && !first) break;
        if (!SQL_SUCCEEDED(rc)) return fail(QStringLiteral("SQLGetData"));
        if (length == SQL_NULL_DATA) {
            out = QVariant(QMetaType::fromType<QString>());
            return true;
        }
        const bool more =
            rc == SQL_SUCCESS_WITH_INFO &&
            (length == SQL_NO_TOTAL || length >= SQLLEN((kChunkUnits - 1) * sizeof(SQLWCHAR)));
        size_t units = more ? kChunkUnits - 1 : size_t(length) / sizeof(SQLWCHAR);
        if (more && chunk_[kChunkUnits - 1] == kUnwritten && chunk_[kChunkUnits - 2] == 0) {
            units = kChunkUnits - 2;
        }
        text.append(reinterpret_cast<const QChar*>(chunk_.data()), qsizetype(units));
        if (!more) break;
    }
    if (text.isNull()) text = QStringLiteral("");  // '' is no NULL
    out = text;
    return true;
}

bool OdbcResult::readBytes(SQLUSMALLINT col, QVariant& out) {
    QByteArray bytes;
    chunk_.resize(kChunkUnits);
    char* const chunk = reinterpret_cast<char*>(chunk_.data());
    const SQLLEN size = SQLLEN(kChunkUnits * sizeof(SQLWCHAR));
    for (bool first = true;; first = false) {
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_BINARY, chunk, size, &length);
        if (rc == SQL_NO_DATA && !first) break;
        if (!SQL_SUCCEEDED(rc)) return fail(QStringLiteral("SQLGetData"));
        if (length == SQL_NULL_DATA) {
            out = QVariant(QMetaType::fromType<QByteArray>());
            return true;
        }
        const bool more = rc == SQL_SUCCESS_WITH_INFO && (length == SQL_NO_TOTAL || length > size);
        bytes.append(chunk, more ? qsizetype(size) : qsizetype(length));
        if (!more) break;
    }
    out = bytes;
    return true;
}

// One value of a fixed size; false when the call failed.
template <typename T>
bool getFixed(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, T& value, bool& null) {
    SQLLEN length = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt, col, cType, &value, sizeof value, &length))) return false;
    null = length == SQL_NULL_DATA;
    return true;
}

bool OdbcResult::readValue(SQLUSMALLINT col, const ColumnInfo& info, QVariant& out) {
    bool null = false;
    switch (info.sqlType) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT: {
            SQLBIGINT v = 0;
            if (!getFixed(stmt_, col, SQL_C_SBIGINT, v, null))
                return fail(QStringLiteral("SQLGetData"));
            out = null ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(qlonglong(v));
            return true;
        }
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            double v = 0;
            if (!getFixed(stmt_, col, SQL_C_DOUBLE, v, null))
                return fail(QStringLiteral("SQLGetData"));
            out = null ? QVariant(QMetaType::fromType<double>()) : QVariant(v);
            return true;
        }
        case SQL_TYPE_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_DATETIME: {
            SQL_TIMESTAMP_STRUCT ts{};
            if (!getFixed(stmt_, col, SQL_C_TYPE_TIMESTAMP, ts, null))
                return fail(QStringLiteral("SQLGetData"));
            if (null) {
                out = QVariant(QMetaType::fromType<QDateTime>());
                return true;
            }
            // The fraction is in nanoseconds; the server's 1/300 s ticks
            // (.003, .457) round to the milliseconds it shows.
            const int ms = std::min(999, int(std::lround(double(ts.fraction) / 1e6)));
            out = QDateTime(QDate(ts.year, ts.month, ts.day),
                            QTime(ts.hour, ts.minute, ts.second, ms));
            return true;
        }
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return readBytes(col, out);
        default:  // texts, and decimal and money as their exact digits
            return readText(col, out);
    }
}

}  // namespace

QSqlDriver* newOdbcDriver(int timeoutSeconds) {
    return new OdbcDriver(timeoutSeconds);
}

}  // namespace velmora::db
