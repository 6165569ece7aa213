#pragma once
// A loopback TDS 7.4 endpoint for the tests: the program's own legacy client
// (its ODBC layer over FreeTDS) reaches a database the tests control exactly
// as a store PC reaches its SQL Server. The door speaks the protocol; what a
// statement answers comes from a Backend (the legacy stand-in, or a small
// fake in the door's own tests).
//
// Every value crosses the wire as the server sends it: each result column is
// described by the type and size the Backend gives (nvarchar(n) as n UTF-16
// units, varchar(n) as n bytes in the collation's code page, the (max) types
// as PLP, ntext and text with their text pointer, datetime in 1/300 s ...),
// so the client's buffers, conversions and lengths are the ones it meets at a
// store. The session's text size (SET TEXTSIZE) is applied here, to every
// large value, as the server applies it to what it returns.
//
//   auto door = tds::Door::start(backend);
//   // DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=<door->port()>;...
//
// Linux and Windows (the sockets of support/loopback.h); one thread per
// connection, each ended when the door is destroyed. What the door
// models of the protocol, and where it is stricter or more lenient than the
// server, is in docs/legacy-standin.md.

#include "core/error.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace velmora::testing::tds {

// The code page of a non-Unicode text, from the collation.
enum class CodePage { CP936, CP1252 };

// A type as SQL Server describes it in a result or a parameter.
struct ServerType {
    enum class Kind {
        TinyInt,
        SmallInt,
        Int,
        BigInt,
        Bit,
        Float,
        Real,
        Decimal,
        Money,
        SmallMoney,
        DateTime,
        SmallDateTime,
        Date,
        Time,
        DateTime2,
        DateTimeOffset,
        NVarChar,
        VarChar,
        NText,
        Text,
        VarBinary
    };
    Kind kind = Kind::NVarChar;
    // NVarChar: UTF-16 units (1..4000); VarChar, VarBinary: bytes (1..8000);
    // -1 for max (sent as PLP). Unused by the other kinds.
    int length = 30;
    int precision = 18;  // Decimal
    // Decimal: places; Time, DateTime2, DateTimeOffset: digits of the
    // second's fraction (0..7; 7 when the type names none).
    int scale = 0;
    // VarChar and Text: the code page of their bytes; every text type sends
    // the collation it stands for.
    CodePage codePage = CodePage::CP936;

    bool operator==(const ServerType&) const = default;
};

// A value as the backend holds it. The door converts it to the column's
// type: a text to a decimal, money or datetime reads it as the server would
// ("12.50", "2024-01-05 10:00:00.457"); a value that does not read as the
// type fails the statement with the server's conversion error, in the row
// where it stands. A text longer than its column's declared size is cut to
// it, never inside a character.
using Value = std::variant<std::monostate, qint64, double, QString, QByteArray>;

inline bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

struct Column {
    QString name;
    ServerType type;
    bool nullable = true;
    // NText and Text: the table the value is read from ("dbo.tb_ErpOrder"),
    // sent with the column as the server sends it; empty for an expression.
    QString table = {};
};

// An error as the server sends it (ERROR token).
struct ServerError {
    qint32 number = 50000;
    quint8 state = 1;
    quint8 severity = 16;
    QString message;
};

// Puts one row (its values in the columns' order) into the answer being
// sent; false when the result stops there: a value that does not convert
// (the door sends the server's error), an attention or a lost connection.
using RowWriter = std::function<bool(const std::vector<Value>& row)>;

struct Rows {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    // Rows the backend reads while the door sends them, rather than all
    // before the first goes out (the stand-in steps SQLite): called once,
    // after `rows`, it writes each row and stops when the writer says false.
    // What it returns is a failure it met (an overflow in the second row),
    // which the client gets after the rows before it, as the server fails
    // part-way through a result.
    std::function<std::optional<ServerError>(const RowWriter& write)> more = {};
};

// One statement's outcome: rows (a SELECT, possibly none), or the number of
// rows it changed (-1 when it counts none, as SET or CREATE).
struct Answer {
    std::optional<Rows> rows;
    qint64 affected = -1;
};

template <typename T>
using Reply = std::expected<T, ServerError>;

// A parameter of an RPC (sp_prepexec, sp_execute, sp_executesql), decoded by
// its TYPE_INFO: texts as QString (varchar from the session's code page, a
// byte sequence it cannot read as '?'), integers and bit as qint64, float and
// real as double, decimal and money as their exact digits ("1234.50", money
// with its four places: "1234.5000"), datetime and smalldatetime as
// "yyyy-MM-dd HH:mm:ss.zzz" (datetime2 with the further digits of its scale,
// date as "yyyy-MM-dd"), varbinary as bytes; NULL as monostate.
struct Param {
    QString name;  // "@P1", as the client named it
    ServerType type;
    Value value;
};

struct Login {
    QString user;
    QString password;
    QString database;
    QString appName;
    QString hostName;
};

// One client connection's server session. It is used, and destroyed, only
// by the thread of its connection.
class Session {
public:
    virtual ~Session() = default;
    // A batch's text, or the statement of a prepared or sp_executesql call
    // with its parameters in order (the text names them "@P1", "@P2" ...).
    // A batch of SET statements the door keeps (TEXTSIZE, NOCOUNT) or that
    // change nothing it models never comes here; the driver's transactions
    // come as "BEGIN TRANSACTION", "COMMIT TRANSACTION" and "ROLLBACK
    // TRANSACTION".
    virtual Reply<Answer> execute(const QString& sql, const std::vector<Param>& params) = 0;
    // The columns `sql` would give, without running it (sp_prepare, which
    // FreeTDS sends when a prepared statement is asked for its columns before
    // it runs). The parameters are those the statement declares, without
    // values.
    virtual Reply<std::vector<Column>> describe(const QString& sql,
                                                const std::vector<Param>& params) = 0;
    // The database the session is in, and its collation's code page (sent
    // at login and with every text column).
    virtual QString database() const = 0;
    virtual CodePage codePage() const = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Called on each new connection's own thread, several at once. A refused
    // login is SQL Server's error 18456 ("Login failed for user '…'."); the
    // door sends it and closes the connection.
    virtual Reply<std::unique_ptr<Session>> open(const Login& login) = 0;
};

// Where and when a connection is dropped on a statement (Door::dropOn).
struct Drop {
    // The part of the answer's rows, by their bytes, that goes before the
    // connection closes: 0 the column descriptions alone, 0.5 about half of
    // the rows, 1 every row but not the answer's end. Below 0
    // (kBeforeAnswer): nothing of the answer goes.
    static constexpr double kBeforeAnswer = -1;
    double rowsPart = 0.5;
    // 0: every statement that matches; N (1, 2 …): only the Nth one to
    // match, counted over all connections from dropOn on.
    int nth = 0;
    // Every other connection of the door is closed too, at once, as when
    // the server's service restarts: a pool's idle connection then fails
    // its next call.
    bool everyConnection = false;
};

class Door {
public:
    // Listens on 127.0.0.1 at a free port.
    static core::Result<std::unique_ptr<Door>> start(std::shared_ptr<Backend> backend);
    // Stops listening, closes every connection and waits for their threads.
    ~Door();
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    quint16 port() const;

    // The connection that sends a statement matching `pattern` is closed in
    // the middle of its answer, as when the server or the network goes away;
    // by default after the column descriptions and about half of the rows'
    // bytes. FreeTDS then fails the read with its error 20017 ("Unexpected
    // EOF from the server", SQLSTATE 01000) and every later call on the
    // connection with SQLSTATE 08S01. The statement itself runs.
    void dropOn(const QRegularExpression& pattern, Drop how = {});
    void clearDrops();

    // How each statement arrived, in order, for tests of what a client
    // sends: as a batch, or by which procedure.
    enum class Call { Batch, ExecuteSql, Prepare, PrepExec, Execute };
    struct Request {
        Call call;
        QString sql;
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> requests() const;
    void clearRequests();

private:
    Door() = default;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace velmora::testing::tds
