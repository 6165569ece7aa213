#include "odbc/client.h"

#include "odbc/diagnostic.h"
#include "odbc/sql_api.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <utility>

namespace velmora::odbc {

// SQL Server's own types as its drivers describe them (Microsoft's and
// FreeTDS's sqlncli.h names).
constexpr SQLSMALLINT kSsTime2 = -154;

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters must be UTF-16");

namespace {

const SQLWCHAR* wide(const std::u16string& s) {
    return reinterpret_cast<const SQLWCHAR*>(s.c_str());
}

std::u16string fromAscii(const char* s) {
    std::u16string out;
    for (; *s; ++s) out += char16_t(static_cast<unsigned char>(*s));
    return out;
}

// "[vendor][component]" marks drivers put in front of the server's text.
std::u16string withoutMarks(std::u16string text) {
    size_t at = 0;
    while (at < text.size() && text[at] == u'[') {
        const size_t close = text.find(u']', at);
        if (close == std::u16string::npos) break;
        at = close + 1;
    }
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    text.erase(0, at);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\n' || text.back() == u'\r'))
        text.pop_back();
    return text;
}

// The driver's pieces of a long value: one buffer per connection, shared by
// its statements (one of them reads at a time), instead of one per kept
// statement.
constexpr size_t kChunkUnits = 8192;

// Marks the units a truncated chunk should have written: by the ODBC rules
// the buffer is full but for its terminator; a driver that stops one unit
// short (rather than split a surrogate pair) leaves the mark beyond its
// terminator.
constexpr SQLWCHAR kUnwritten = 0xFFFF;

}  // namespace

Diagnostic diagnose(short handleType, void* handle, const char* call) {
    Diagnostic d;
    d.call = call;
    if (!handle) {
        d.text = u"ODBC 句柄未分配";
        return d;
    }
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, rec, state, &native, message,
                                            SQLSMALLINT(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc)) break;
        std::string recState;
        for (SQLWCHAR c : state) {
            if (!c) break;
            recState += char(c);
        }
        const bool warning = recState.starts_with("01");
        if (!d.sqlState.empty() && warning) continue;
        d.sqlState = recState;
        d.nativeError = long(native);
        const size_t units =
            std::min<size_t>(size_t(std::max<SQLSMALLINT>(length, 0)), std::size(message) - 1);
        d.text = withoutMarks(std::u16string(reinterpret_cast<const char16_t*>(message), units));
        if (!warning) break;
    }
    if (d.text.empty()) d.text = fromAscii(call) + u" 失败";
    d.connectionLost = d.sqlState.starts_with("08");
    return d;
}

struct Connection::Handles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool connected = false;
    std::vector<SQLWCHAR> chunk;

    ~Handles() {
        if (dbc) {
            if (connected) SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // SQL_ATTR_CONNECTION_DEAD: FreeTDS reports a server that went away
    // mid-answer only as a warning ("Unexpected EOF from the server").
    bool dead() const {
        SQLUINTEGER value = SQL_CD_FALSE;
        return SQL_SUCCEEDED(
                   SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &value, 0, nullptr)) &&
               value == SQL_CD_TRUE;
    }
};

// One parameter as bound: its declared shape and a buffer of the value's size.
struct Binding {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 1;
    std::vector<std::byte> buffer;
    SQLLEN indicator = SQL_NULL_DATA;
    bool bound = false;
    // What this execution must tell the driver before it runs.
    enum class Pending { None, Bind, MoveBuffer } pending = Pending::None;

    bool sameShape(const Binding& o) const {
        return cType == o.cType && sqlType == o.sqlType && columnSize == o.columnSize;
    }
};

struct Statement::Handles {
    std::shared_ptr<Connection::Handles> conn;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    bool prepared = false;
    std::vector<Column> columns;
    std::int64_t affected = -1;
    std::vector<Binding> bound;

    ~Handles() {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }

    Diagnostic fail(const char* call) const {
        Diagnostic d = diagnose(SQL_HANDLE_STMT, stmt, call);
        if (!d.connectionLost && conn->dead()) d.connectionLost = true;
        return d;
    }

    Status afterExecute(SQLRETURN rc, const char* call);
    Status bindParameters(const std::vector<Param>& params);
    Status moveBuffer(SQLSMALLINT number, const Binding& b);
    Result<bool> readValue(SQLUSMALLINT col, const Column& info, Value& out);
    Result<bool> readText(SQLUSMALLINT col, Value& out);
    Result<bool> readBytes(SQLUSMALLINT col, Value& out);
};

std::string decimalDigits(std::string text) {
    const size_t at = text.starts_with('-') ? 1 : 0;
    if (text.size() > at && text[at] == '.') text.insert(at, 1, '0');
    return text;
}

// Connection

Connection::Connection(std::shared_ptr<Handles> handles) : h_(std::move(handles)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<Connection> Connection::open(const std::u16string& connectionString, int timeoutSeconds) {
    auto h = std::make_shared<Handles>();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env))) {
        h->env = SQL_NULL_HENV;
        Diagnostic d;
        d.call = "SQLAllocHandle";
        d.text = u"无法初始化 ODBC 环境";
        d.connectionLost = true;
        return std::unexpected(d);
    }
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_OV_ODBC3)), 0))) {
        return std::unexpected(diagnose(SQL_HANDLE_ENV, h->env, "SQLSetEnvAttr"));
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc))) {
        h->dbc = SQL_NULL_HDBC;
        return std::unexpected(diagnose(SQL_HANDLE_ENV, h->env, "SQLAllocHandle"));
    }
    const auto seconds = reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutSeconds));
    SQLSetConnectAttrW(h->dbc, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0);
    SQLSetConnectAttrW(h->dbc, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
    const SQLRETURN rc =
        SQLDriverConnectW(h->dbc, nullptr, const_cast<SQLWCHAR*>(wide(connectionString)), SQL_NTS,
                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        Diagnostic d = diagnose(SQL_HANDLE_DBC, h->dbc, "SQLDriverConnect");
        d.connectionLost = true;
        return std::unexpected(d);
    }
    h->connected = true;
    return Connection(std::move(h));
}

Result<Statement> Connection::statement() {
    auto s = std::make_unique<Statement::Handles>();
    s->conn = h_;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &s->stmt))) {
        s->stmt = SQL_NULL_HSTMT;
        Diagnostic d = diagnose(SQL_HANDLE_DBC, h_->dbc, "SQLAllocHandle");
        d.connectionLost = d.connectionLost || h_->dead();
        return std::unexpected(d);
    }
    return Statement(std::move(s));
}

Status Connection::setAutocommit(bool on) {
    const auto value =
        reinterpret_cast<SQLPOINTER>(SQLULEN(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF));
    if (SQL_SUCCEEDED(SQLSetConnectAttrW(h_->dbc, SQL_ATTR_AUTOCOMMIT, value, 0))) return {};
    return std::unexpected(diagnose(SQL_HANDLE_DBC, h_->dbc, "SQLSetConnectAttr"));
}

Status Connection::endTransaction(bool commit) {
    if (SQL_SUCCEEDED(
            SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQLSMALLINT(commit ? SQL_COMMIT : SQL_ROLLBACK))))
        return {};
    return std::unexpected(diagnose(SQL_HANDLE_DBC, h_->dbc, "SQLEndTran"));
}

// Statement

Statement::Statement(std::unique_ptr<Handles> handles) : h_(std::move(handles)) {}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

const std::vector<Column>& Statement::columns() const {
    return h_->columns;
}

std::int64_t Statement::rowsAffected() const {
    return h_->affected;
}

void Statement::closeCursor() {
    SQLFreeStmt(h_->stmt, SQL_CLOSE);
}

std::size_t Statement::boundBytes() const {
    std::size_t bytes = 0;
    for (const Binding& b : h_->bound) bytes += b.buffer.capacity();
    return bytes;
}

Status Statement::execDirect(const std::u16string& sql) {
    SQLFreeStmt(h_->stmt, SQL_CLOSE);
    // A batch replaces what was prepared on this handle.
    h_->prepared = false;
    h_->bound.clear();
    SQLFreeStmt(h_->stmt, SQL_RESET_PARAMS);
    return h_->afterExecute(SQLExecDirectW(h_->stmt, const_cast<SQLWCHAR*>(wide(sql)), SQL_NTS),
                            "SQLExecDirect");
}

Status Statement::prepare(const std::u16string& sql) {
    SQLFreeStmt(h_->stmt, SQL_CLOSE);
    h_->columns.clear();
    if (!SQL_SUCCEEDED(SQLPrepareW(h_->stmt, const_cast<SQLWCHAR*>(wide(sql)), SQL_NTS)))
        return std::unexpected(h_->fail("SQLPrepare"));
    h_->prepared = true;
    return {};
}

Status Statement::execute(const std::vector<Param>& params) {
    if (!h_->prepared) {
        Diagnostic d;
        d.call = "SQLExecute";
        d.text = u"语句未准备";
        return std::unexpected(d);
    }
    SQLFreeStmt(h_->stmt, SQL_CLOSE);
    if (auto st = h_->bindParameters(params); !st) return st;
    return h_->afterExecute(SQLExecute(h_->stmt), "SQLExecute");
}

namespace {

constexpr SQLULEN kShortText = 4000;    // nvarchar(n)'s limit
constexpr SQLULEN kShortBinary = 8000;  // varbinary(n)'s
// What nvarchar(max) and varbinary(max) hold: one size for every longer
// value, so that a longer one moves its buffer instead of preparing again.
constexpr SQLULEN kLongText = 1'073'741'823;
constexpr SQLULEN kLongBinary = 2'147'483'647;

// The shape a value is bound in and the bytes it needs.
struct Wanted {
    Binding shape;
    const void* data = nullptr;
    size_t bytes = 0;
};

template <typename T>
Wanted fixed(SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize, const T& value) {
    Wanted w;
    w.shape.cType = cType;
    w.shape.sqlType = sqlType;
    w.shape.columnSize = columnSize;
    w.shape.indicator = SQLLEN(sizeof(T));
    w.data = &value;
    w.bytes = sizeof(T);
    return w;
}

}  // namespace

Status Statement::Handles::moveBuffer(SQLSMALLINT number, const Binding& b) {
    SQLHDESC apd = SQL_NULL_HDESC;
    if (!SQL_SUCCEEDED(SQLGetStmtAttrW(stmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr)))
        return std::unexpected(fail("SQLGetStmtAttr"));
    if (!SQL_SUCCEEDED(SQLSetDescFieldW(apd, number, SQL_DESC_OCTET_LENGTH,
                                        reinterpret_cast<SQLPOINTER>(SQLLEN(b.buffer.size())),
                                        0)) ||
        !SQL_SUCCEEDED(SQLSetDescFieldW(apd, number, SQL_DESC_DATA_PTR,
                                        const_cast<std::byte*>(b.buffer.data()), 0))) {
        return std::unexpected(diagnose(SQL_HANDLE_DESC, apd, "SQLSetDescField"));
    }
    return {};
}

Status Statement::Handles::bindParameters(const std::vector<Param>& params) {
    if (bound.size() != params.size()) {
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        bound.assign(params.size(), Binding{});
    }
    for (size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        // A number's bytes, copied into its buffer within this iteration.
        SQLBIGINT integer = 0;
        SQLCHAR bit = 0;
        double real = 0;
        Wanted w;
        if (std::holds_alternative<Null>(p)) {
            w.shape.columnSize = kShortText;
            w.shape.indicator = SQL_NULL_DATA;
        } else if (const auto* n = std::get_if<std::int64_t>(&p)) {
            integer = SQLBIGINT(*n);
            w = fixed(SQL_C_SBIGINT, SQL_BIGINT, 19, integer);
        } else if (const auto* flag = std::get_if<bool>(&p)) {
            bit = SQLCHAR(*flag ? 1 : 0);
            w = fixed(SQL_C_BIT, SQL_BIT, 1, bit);
        } else if (const auto* d = std::get_if<double>(&p)) {
            real = *d;
            w = fixed(SQL_C_DOUBLE, SQL_DOUBLE, 15, real);
        } else if (const auto* t = std::get_if<std::u16string>(&p)) {
            const bool large = t->size() > kShortText;
            w.shape.sqlType = large ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
            // One declaration for every short text, so the prepared
            // statement fits every row.
            w.shape.columnSize = large ? kLongText : kShortText;
            w.bytes = t->size() * sizeof(SQLWCHAR);
            w.data = t->data();
            w.shape.indicator = SQLLEN(w.bytes);
        } else {
            const Bytes& bytes = std::get<Bytes>(p);
            const bool large = bytes.size() > kShortBinary;
            w.shape.cType = SQL_C_BINARY;
            w.shape.sqlType = large ? SQL_LONGVARBINARY : SQL_VARBINARY;
            w.shape.columnSize = large ? kLongBinary : kShortBinary;
            w.bytes = bytes.size();
            w.data = bytes.data();
            w.shape.indicator = SQLLEN(w.bytes);
        }
        Binding& b = bound[i];
        // A new shape is bound afresh, which prepares the statement again. A
        // value longer than its buffer of the same shape only moves the
        // buffer's address in the descriptor: a new binding would make the
        // driver prepare again for every longer key.
        const bool rebind = !b.bound || !b.sameShape(w.shape);
        const bool grow = !rebind && b.buffer.size() < w.bytes;
        if (rebind || grow) {
            b.cType = w.shape.cType;
            b.sqlType = w.shape.sqlType;
            b.columnSize = w.shape.columnSize;
            b.buffer.resize(std::max<size_t>(w.bytes, 1));
            b.buffer.shrink_to_fit();
            b.pending = rebind ? Binding::Pending::Bind : Binding::Pending::MoveBuffer;
        }
        if (w.bytes) std::memcpy(b.buffer.data(), w.data, w.bytes);
        b.indicator = w.shape.indicator;
    }
    // Last first: FreeTDS grows its parameter records to the highest number
    // bound, one at a time, so binding 1 to N would copy them N times.
    for (size_t i = bound.size(); i-- > 0;) {
        Binding& b = bound[i];
        const Binding::Pending pending = std::exchange(b.pending, Binding::Pending::None);
        if (pending == Binding::Pending::None) continue;
        Status st;
        if (pending == Binding::Pending::Bind) {
            if (!SQL_SUCCEEDED(SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, b.cType,
                                                b.sqlType, b.columnSize, 0, b.buffer.data(),
                                                SQLLEN(b.buffer.size()), &b.indicator)))
                st = std::unexpected(fail("SQLBindParameter"));
        } else {
            st = moveBuffer(SQLSMALLINT(i + 1), b);
        }
        if (!st) {
            // What the driver was not told yet is bound afresh at the next
            // execution: its buffers have moved.
            for (Binding& other : bound) {
                if (other.pending != Binding::Pending::None) other.bound = false;
                other.pending = Binding::Pending::None;
            }
            b.bound = false;
            return st;
        }
        b.bound = true;
    }
    return {};
}

Status Statement::Handles::afterExecute(SQLRETURN rc, const char* call) {
    columns.clear();
    affected = -1;
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return std::unexpected(fail(call));
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &count)))
        return std::unexpected(fail("SQLNumResultCols"));
    if (count == 0) {
        SQLLEN rows = -1;
        if (rc == SQL_NO_DATA) {
            affected = 0;
        } else if (SQL_SUCCEEDED(SQLRowCount(stmt, &rows))) {
            affected = rows;
        }
        // The statement's other results (counts of a batch) and any error
        // among them.
        for (;;) {
            const SQLRETURN more = SQLMoreResults(stmt);
            if (more == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(more)) return std::unexpected(fail("SQLMoreResults"));
        }
        return {};
    }
    columns.resize(size_t(count));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[256];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
        if (!SQL_SUCCEEDED(SQLDescribeColW(stmt, SQLUSMALLINT(i + 1), name,
                                           SQLSMALLINT(std::size(name)), &nameLength, &type, &size,
                                           &digits, &nullable))) {
            columns.clear();
            return std::unexpected(fail("SQLDescribeCol"));
        }
        Column& c = columns[size_t(i)];
        const size_t units =
            std::min<size_t>(size_t(std::max<SQLSMALLINT>(nameLength, 0)), std::size(name) - 1);
        c.name.assign(reinterpret_cast<const char16_t*>(name), units);
        c.sqlType = type;
        c.size = std::uint64_t(size);
        c.decimalDigits = digits;
        c.nullable = nullable != SQL_NO_NULLS;
    }
    return {};
}

Result<bool> Statement::fetch(std::vector<Value>& row) {
    Handles& h = *h_;
    if (h.columns.empty()) return false;
    const SQLRETURN rc = SQLFetch(h.stmt);
    if (rc == SQL_NO_DATA) {
        // An error the server sent after the last row ends the next result.
        const SQLRETURN more = SQLMoreResults(h.stmt);
        if (more != SQL_NO_DATA && !SQL_SUCCEEDED(more))
            return std::unexpected(h.fail("SQLMoreResults"));
        return false;
    }
    if (!SQL_SUCCEEDED(rc)) return std::unexpected(h.fail("SQLFetch"));
    row.resize(h.columns.size());
    for (size_t i = 0; i < h.columns.size(); ++i) {
        auto read = h.readValue(SQLUSMALLINT(i + 1), h.columns[i], row[i]);
        if (!read) return std::unexpected(read.error());
    }
    return true;
}

Result<bool> Statement::Handles::readText(SQLUSMALLINT col, Value& out) {
    std::vector<SQLWCHAR>& chunk = conn->chunk;
    chunk.resize(kChunkUnits);
    const SQLLEN size = SQLLEN(kChunkUnits * sizeof(SQLWCHAR));
    std::u16string text;
    for (bool first = true;; first = false) {
        chunk[kChunkUnits - 1] = kUnwritten;
        chunk[kChunkUnits - 2] = kUnwritten;
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(stmt, col, SQL_C_WCHAR, chunk.data(), size, &length);
        if (rc == SQL_NO_DATA && !first) break;
        if (!SQL_SUCCEEDED(rc)) return std::unexpected(fail("SQLGetData"));
        if (length == SQL_NULL_DATA) {
            out = Null{};
            return true;
        }
        const bool truncated = rc == SQL_SUCCESS_WITH_INFO &&
                               (length == SQL_NO_TOTAL || length > size - SQLLEN(sizeof(SQLWCHAR)));
        size_t units = truncated ? kChunkUnits - 1 : size_t(length) / sizeof(SQLWCHAR);
        if (truncated && chunk[kChunkUnits - 1] == kUnwritten && chunk[kChunkUnits - 2] == 0)
            units = kChunkUnits - 2;
        text.append(reinterpret_cast<const char16_t*>(chunk.data()), units);
        if (!truncated) break;
    }
    out = std::move(text);
    return true;
}

Result<bool> Statement::Handles::readBytes(SQLUSMALLINT col, Value& out) {
    std::vector<SQLWCHAR>& chunk = conn->chunk;
    chunk.resize(kChunkUnits);
    auto* piece = reinterpret_cast<std::byte*>(chunk.data());
    const SQLLEN size = SQLLEN(kChunkUnits * sizeof(SQLWCHAR));
    Bytes bytes;
    for (bool first = true;; first = false) {
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(stmt, col, SQL_C_BINARY, piece, size, &length);
        if (rc == SQL_NO_DATA && !first) break;
        if (!SQL_SUCCEEDED(rc)) return std::unexpected(fail("SQLGetData"));
        if (length == SQL_NULL_DATA) {
            out = Null{};
            return true;
        }
        const bool truncated =
            rc == SQL_SUCCESS_WITH_INFO && (length == SQL_NO_TOTAL || length > size);
        bytes.insert(bytes.end(), piece, piece + (truncated ? size : length));
        if (!truncated) break;
    }
    out = std::move(bytes);
    return true;
}

namespace {

// One value of a fixed size; false when the call failed.
template <typename T>
bool getFixed(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, T& value, bool& null) {
    SQLLEN length = 0;
    if (!SQL_SUCCEEDED(SQLGetData(stmt, col, cType, &value, sizeof value, &length))) return false;
    null = length == SQL_NULL_DATA;
    return true;
}

// "hh:mm:ss[.fffffff]", as drivers give a time as text.
bool parseTime(const std::u16string& text, Time& t) {
    std::string s;
    for (char16_t c : text) {
        if (c > 0x7f) return false;
        s += char(c);
    }
    const char* p = s.data();
    const char* end = p + s.size();
    auto field = [&](int& v, char sep) {
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || next == p) return false;
        p = next;
        if (sep) {
            if (p == end || *p != sep) return false;
            ++p;
        }
        return true;
    };
    if (!field(t.hour, ':') || !field(t.minute, ':') || !field(t.second, 0)) return false;
    t.nanoseconds = 0;
    if (p != end) {
        if (*p != '.') return false;
        ++p;
        std::uint32_t scale = 100'000'000;
        for (; p != end && scale > 0; ++p, scale /= 10) {
            if (*p < '0' || *p > '9') return false;
            t.nanoseconds += std::uint32_t(*p - '0') * scale;
        }
        if (p != end) return false;
    }
    return true;
}

}  // namespace

Result<bool> Statement::Handles::readValue(SQLUSMALLINT col, const Column& info, Value& out) {
    bool null = false;
    auto failed = [&] { return std::unexpected(fail("SQLGetData")); };
    switch (info.sqlType) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT: {
            SQLBIGINT v = 0;
            if (!getFixed(stmt, col, SQL_C_SBIGINT, v, null)) return failed();
            out = null ? Value(Null{}) : Value(std::int64_t(v));
            return true;
        }
        case SQL_REAL: {
            // Through a double a real would keep its binary tail
            // (123456.7 as 123456.703125).
            SQLREAL v = 0;
            if (!getFixed(stmt, col, SQL_C_FLOAT, v, null)) return failed();
            out = null ? Value(Null{}) : Value(float(v));
            return true;
        }
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            SQLDOUBLE v = 0;
            if (!getFixed(stmt, col, SQL_C_DOUBLE, v, null)) return failed();
            out = null ? Value(Null{}) : Value(double(v));
            return true;
        }
        case SQL_DECIMAL:
        case SQL_NUMERIC: {
            // The digits as the driver writes them, which are the server's:
            // decimal(38) and money's four places need no double.
            SQLCHAR digits[64] = {};
            SQLLEN length = 0;
            if (!SQL_SUCCEEDED(
                    SQLGetData(stmt, col, SQL_C_CHAR, digits, SQLLEN(sizeof digits), &length)))
                return failed();
            if (length == SQL_NULL_DATA) {
                out = Null{};
                return true;
            }
            out = Decimal{decimalDigits(std::string(reinterpret_cast<const char*>(digits)))};
            return true;
        }
        case SQL_TYPE_DATE: {
            SQL_DATE_STRUCT d{};
            if (!getFixed(stmt, col, SQL_C_TYPE_DATE, d, null)) return failed();
            out = null ? Value(Null{}) : Value(Date{d.year, d.month, d.day});
            return true;
        }
        case SQL_TYPE_TIME:
        case kSsTime2: {
            // As text: the time structure of ODBC has no fraction, and time(7)
            // keeps 100 ns.
            Value text;
            if (auto read = readText(col, text); !read) return read;
            if (std::holds_alternative<Null>(text)) {
                out = Null{};
                return true;
            }
            Time t;
            if (!parseTime(std::get<std::u16string>(text), t)) {
                Diagnostic d;
                d.call = "SQLGetData";
                d.text = u"无法读取时间值：" + std::get<std::u16string>(text);
                return std::unexpected(d);
            }
            out = t;
            return true;
        }
        case SQL_TYPE_TIMESTAMP:
        case SQL_DATETIME: {
            SQL_TIMESTAMP_STRUCT ts{};
            if (!getFixed(stmt, col, SQL_C_TYPE_TIMESTAMP, ts, null)) return failed();
            if (null) {
                out = Null{};
                return true;
            }
            out = Timestamp{Date{ts.year, ts.month, ts.day},
                            Time{ts.hour, ts.minute, ts.second, std::uint32_t(ts.fraction)}};
            return true;
        }
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY:
            return readBytes(col, out);
        default:  // texts, and what only a text shows whole (datetimeoffset, GUIDs)
            return readText(col, out);
    }
}

}  // namespace velmora::odbc
