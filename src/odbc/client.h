#pragma once
// The legacy server's client over the ODBC API, in plain C++ (no Qt), so that
// the same code runs on a store PC (odbc32, with the SQL Server driver it
// has) and here (unixODBC with FreeTDS), and its Windows build is tested
// under Wine. db/odbc.h adapts it to Qt SQL for the pool.
//
// What it promises whatever the driver:
//  - every text arrives whole, as UTF-16 read in chunks until the driver has
//    given all of it (a truncated chunk is the buffer less its terminator;
//    SQL_NO_TOTAL means more to come), decoded by nobody: a surrogate pair a
//    driver splits between chunks joins again; NULL and '' stay apart;
//  - decimal, numeric, money and smallmoney as their exact digits; float as
//    a double and real as a float (never through a double); integers and bit
//    as 64-bit integers; date, time and date-times each as its own type with
//    the fraction the server gives; binaries whole;
//  - a parameter's buffer is as long as the longest value it has held (a
//    longer value grows it; none is sized for the declared type), while the
//    declared type stays the same from row to row (nvarchar(4000), beyond
//    that nvarchar(max)), so a prepared statement is not prepared again for
//    a longer key, and a statement kept for later holds what its own values
//    took;
//  - a failed call reports the driver's first diagnostic with its SQLSTATE,
//    and tells a lost connection (class 08, or the connection reports itself
//    dead) from a failed statement.
// A Connection and its Statements belong to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace velmora::odbc {

// The first diagnostic record of a failed call.
struct Diagnostic {
    std::string call;      // the ODBC function that failed ("SQLExecute")
    std::string sqlState;  // "08S01"; empty when the driver gave none
    long nativeError = 0;  // the server's number (18456), 0 when none
    std::u16string text;   // without the "[vendor][component]" marks
    bool connectionLost = false;
};

template <typename T>
using Result = std::expected<T, Diagnostic>;
using Status = std::expected<void, Diagnostic>;

struct Null {};
// An exact number as the server writes it: "-12.50", "1234.5678".
struct Decimal {
    std::string digits;
    bool operator==(const Decimal&) const = default;
};
struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    bool operator==(const Date&) const = default;
};
struct Time {
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const Time&) const = default;
};
struct Timestamp {
    Date date;
    Time time;
    bool operator==(const Timestamp&) const = default;
};
using Bytes = std::vector<std::byte>;

// One value of a result row.
using Value = std::variant<Null, std::int64_t, double, float, Decimal, std::u16string, Bytes, Date,
                           Time, Timestamp>;
// One parameter: NULL, an integer (bigint), a bit, a double, a text
// (nvarchar), a binary (varbinary).
using Param = std::variant<Null, std::int64_t, bool, double, std::u16string, Bytes>;

// A result column as the driver describes it.
struct Column {
    std::u16string name;
    short sqlType = 0;        // SQL_WVARCHAR, SQL_DECIMAL, SQL_TYPE_DATE …
    std::uint64_t size = 0;   // characters, digits or bytes; 0 for a (max) type
    short decimalDigits = 0;  // scale, or a date-time's digits of fraction
    bool nullable = true;
};

// A decimal's text as a driver writes it, in the server's own form:
// Microsoft's drivers leave out the zero before the point (".50", "-.5").
std::string decimalDigits(std::string driverText);

class Statement;

class Connection {
public:
    // Logs in with `connectionString`; the login and every later request
    // wait at most `timeoutSeconds`.
    static Result<Connection> open(const std::u16string& connectionString, int timeoutSeconds);
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    Result<Statement> statement();
    // Autocommit off is a transaction until endTransaction.
    Status setAutocommit(bool on);
    Status endTransaction(bool commit);

    struct Handles;

private:
    // Shared with its statements, which may outlive it: the connection
    // closes when the last of them goes.
    explicit Connection(std::shared_ptr<Handles> handles);
    std::shared_ptr<Handles> h_;
};

class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    // A plain batch, nothing prepared: for statements without parameters.
    Status execDirect(const std::u16string& sql);
    // Prepared once; execute runs it with a row of parameters as often as
    // needed.
    Status prepare(const std::u16string& sql);
    Status execute(const std::vector<Param>& params);

    // The columns of the current result; empty for a statement without rows.
    const std::vector<Column>& columns() const;
    // Rows changed by the last statement without a result; -1 when unknown.
    std::int64_t rowsAffected() const;
    // The next row into `row` (one value per column); false after the last,
    // when an error the server sent after the rows is reported instead.
    Result<bool> fetch(std::vector<Value>& row);
    // Ends the current result (its rows unread), keeping the preparation.
    void closeCursor();

    // The bytes the parameter buffers hold now.
    std::size_t boundBytes() const;

    struct Handles;

private:
    friend class Connection;
    explicit Statement(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> h_;
};

}  // namespace velmora::odbc
