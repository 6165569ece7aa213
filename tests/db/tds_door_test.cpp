// The TDS door as a store's client meets it: unixODBC with FreeTDS, against
// a small backend the test scripts (and the legacy stand-in, for the types
// it describes). What the client reads back shows what the door put on the
// wire.
#include "support/tds_door.h"
#include "odbc/sql_api.h"  // <sql.h> and <sqlext.h>, after <windows.h> on Windows
#include "support/legacy_standin.h"
#include "support/tds_values.h"
#include "support/tds_wire.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

// SQL Server's ODBC types for time and datetimeoffset, which FreeTDS reports.
constexpr SQLSMALLINT SQL_SS_TIME2 = -154;
constexpr SQLSMALLINT SQL_SS_TIMESTAMPOFFSET = -155;

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace velmora;
namespace tds = velmora::testing::tds;
using K = tds::ServerType::Kind;

namespace {

const QString kPassword = QStringLiteral("pw@:/?&€");

struct Call {
    QString sql;
    std::vector<tds::Param> params;
};

// Answers every statement with what the test's answerer gives, and keeps
// the statements and logins it met.
class FakeBackend : public tds::Backend {
public:
    using Answerer =
        std::function<tds::Reply<tds::Answer>(const QString&, const std::vector<tds::Param>&)>;

    tds::Reply<std::unique_ptr<tds::Session>> open(const tds::Login& login) override;

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    QStringList statements() const {
        QStringList out;
        for (const Call& c : calls()) out << c.sql;
        return out;
    }
    std::vector<tds::Login> logins() const {
        std::lock_guard lock(mutex_);
        return logins_;
    }
    void answer(Answerer a) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(a);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // What the answerer gives for a statement; logs it as run, or as
    // described only.
    tds::Reply<tds::Answer> run(const QString& sql, const std::vector<tds::Param>& params,
                                bool describeOnly = false) {
        Answerer a;
        {
            std::lock_guard lock(mutex_);
            (describeOnly ? described_ : calls_).push_back({sql, params});
            a = answer_;
        }
        return a(sql, params);
    }
    std::vector<Call> described() const {
        std::lock_guard lock(mutex_);
        return described_;
    }

    std::atomic<tds::CodePage> codePage = tds::CodePage::CP936;

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<Call> described_;
    std::vector<tds::Login> logins_;
    Answerer answer_ = [](const QString&, const std::vector<tds::Param>&) {
        return tds::Reply<tds::Answer>(tds::Answer{});
    };
};

class FakeSession : public tds::Session {
public:
    explicit FakeSession(FakeBackend& b) : b_(b) {}
    tds::Reply<tds::Answer> execute(const QString& sql,
                                    const std::vector<tds::Param>& params) override {
        return b_.run(sql, params);
    }
    tds::Reply<std::vector<tds::Column>> describe(const QString& sql,
                                                  const std::vector<tds::Param>& params) override {
        auto a = b_.run(sql, params, true);
        if (!a) return std::unexpected(a.error());
        return a->rows ? a->rows->columns : std::vector<tds::Column>{};
    }
    QString database() const override { return QStringLiteral("StoreDb"); }
    tds::CodePage codePage() const override { return b_.codePage; }

private:
    FakeBackend& b_;
};

tds::Reply<std::unique_ptr<tds::Session>> FakeBackend::open(const tds::Login& login) {
    {
        std::lock_guard lock(mutex_);
        logins_.push_back(login);
    }
    if (login.password != kPassword) {
        return std::unexpected(tds::ServerError{
            18456, 1, 14, QStringLiteral("Login failed for user '%1'.").arg(login.user)});
    }
    return std::make_unique<FakeSession>(*this);
}

tds::Column column(tds::ServerType type, bool nullable = true, const QString& table = {}) {
    return tds::Column{QStringLiteral("v"), type, nullable, table};
}

tds::Reply<tds::Answer> rows(std::vector<tds::Column> columns,
                             std::vector<std::vector<tds::Value>> values) {
    tds::Answer a;
    a.rows = tds::Rows{std::move(columns), std::move(values)};
    return a;
}

tds::Reply<tds::Answer> one(const tds::Column& c, const tds::Value& v) {
    return rows({c}, {{v}});
}

// ---- A small ODBC client, as a store's runs ----

struct Diag {
    QString state;
    int native = 0;
    QString text;
};

// The first diagnostic record.
Diag diagOf(SQLSMALLINT type, SQLHANDLE h) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[1024] = {};
    SQLSMALLINT len = 0;
    Diag d;
    if (SQL_SUCCEEDED(SQLGetDiagRecW(type, h, 1, state, &native, text, 1024, &len))) {
        d.state = QString::fromUtf16(reinterpret_cast<const char16_t*>(state));
        d.native = native;
        d.text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(text), std::min<int>(len, 1023));
    }
    return d;
}

std::string show(const std::optional<Diag>& d) {
    return d ? (d->state + u' ' + QString::number(d->native) + u' ' + d->text).toStdString()
             : "no error";
}

SQLHENV odbcEnv() {
    static SQLHENV env = [] {
        SQLHENV e = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &e);
        SQLSetEnvAttr(e, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return e;
    }();
    return env;
}

QString connectionString(quint16 port, const QString& password = kPassword) {
    return QStringLiteral(
               "DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=%1;DATABASE={StoreDb};UID={sa};"
               "PWD={%2};TDS_Version=7.4;ClientCharset=UTF-8;Encryption=off;")
        .arg(port)
        .arg(password);
}

// One text read: the text (nullopt for NULL or a failure), and the failure.
struct Read {
    std::optional<QString> text;
    std::optional<Diag> error;
};

class Odbc {
public:
    Odbc() { SQLAllocHandle(SQL_HANDLE_DBC, odbcEnv(), &dbc_); }
    ~Odbc() {
        if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        if (connected_) SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    Odbc(const Odbc&) = delete;
    Odbc& operator=(const Odbc&) = delete;

    std::optional<Diag> connect(quint16 port, const QString& password = kPassword) {
        auto in = connectionString(port, password).toStdU16String();
        SQLWCHAR out[1024];
        SQLSMALLINT outLen = 0;
        const SQLRETURN rc =
            SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(in.data()),
                              SQLSMALLINT(in.size()), out, 1024, &outLen, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) return diagOf(SQL_HANDLE_DBC, dbc_);
        connected_ = true;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
        return std::nullopt;
    }

    SQLHSTMT stmt() const { return stmt_; }
    SQLHDBC dbc() const { return dbc_; }
    Diag diag() const { return diagOf(SQL_HANDLE_STMT, stmt_); }

    std::optional<Diag> check(SQLRETURN rc) const {
        if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return std::nullopt;
        return diag();
    }

    std::optional<Diag> exec(const QString& sql) {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        auto w = sql.toStdU16String();
        return check(
            SQLExecDirectW(stmt_, reinterpret_cast<SQLWCHAR*>(w.data()), SQLINTEGER(w.size())));
    }
    std::optional<Diag> prepare(const QString& sql) {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        auto w = sql.toStdU16String();
        return check(
            SQLPrepareW(stmt_, reinterpret_cast<SQLWCHAR*>(w.data()), SQLINTEGER(w.size())));
    }
    std::optional<Diag> execute() {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return check(SQLExecute(stmt_));
    }
    SQLRETURN fetch() { return SQLFetch(stmt_); }

    // A column read with one SQLGetData(SQL_C_WCHAR) into a buffer that holds
    // every value the tests send: reading a value in pieces is the legacy
    // client's, and its own tests show it.
    Read text(SQLUSMALLINT col) {
        Read out;
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_WCHAR, buffer_.data(),
                                        SQLLEN(buffer_.size() * sizeof(char16_t)), &ind);
        if (rc != SQL_SUCCESS) {
            out.error = diag();
            return out;
        }
        if (ind != SQL_NULL_DATA) out.text = QString::fromUtf16(buffer_.data(), ind / 2);
        return out;
    }

    // Every row's first column, each read whole; stops at the first failure.
    std::vector<QString> column1(std::optional<Diag>& error) {
        std::vector<QString> out;
        for (;;) {
            const SQLRETURN rc = fetch();
            if (rc == SQL_NO_DATA) return out;
            if (!SQL_SUCCEEDED(rc)) {
                error = diag();
                return out;
            }
            Read r = text(1);
            if (r.error) {
                error = r.error;
                return out;
            }
            out.push_back(r.text.value_or(QStringLiteral("<NULL>")));
        }
    }

private:
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    bool connected_ = false;
    std::vector<char16_t> buffer_ = std::vector<char16_t>(256 * 1024);
};

class TdsDoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = std::make_shared<FakeBackend>();
        auto door = tds::Door::start(backend_);
        ASSERT_TRUE(door) << door.error().text().toStdString();
        door_ = std::move(*door);
    }

    // A connection logged in, its text size lifted as the program's pools do.
    void connect(Odbc& c, bool liftTextSize = true) {
        auto failed = c.connect(door_->port());
        ASSERT_FALSE(failed) << show(failed);
        if (liftTextSize) {
            auto lifted = c.exec(QStringLiteral("SET TEXTSIZE 2147483647"));
            ASSERT_FALSE(lifted) << show(lifted);
        }
    }

    std::shared_ptr<FakeBackend> backend_;
    std::unique_ptr<tds::Door> door_;
};

std::string show(const std::optional<QString>& s) {
    return s ? s->toStdString() : "<NULL>";
}

QString repeated(const QString& piece, qsizetype length) {
    QString out;
    while (out.size() < length) out += piece;
    return out.left(length);
}

// ---- Results ----

TEST_F(TdsDoorTest, EveryTypeReadsBackAsTheServerSendsIt) {
    const QString han = QStringLiteral("汉字编码测试文本中文");
    const QString names = repeated(QStringLiteral("IMG_0001.JPG|婚纱照|"), 19499);
    tds::ServerType time3{K::Time};
    time3.scale = 3;
    tds::ServerType stamp7{K::DateTime2};
    stamp7.scale = 7;
    tds::ServerType offset3{K::DateTimeOffset};
    offset3.scale = 3;
    struct Case {
        const char* what;
        tds::Column col;
        tds::Value value;
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"nvarchar(max) empty", column({K::NVarChar, -1}), QString(""), QString("")},
        {"nvarchar(max) 1", column({K::NVarChar, -1}), QString("a"), QString("a")},
        {"nvarchar(max) 255", column({K::NVarChar, -1}), QString(255, u'x'), QString(255, u'x')},
        {"nvarchar(max) 256", column({K::NVarChar, -1}), QString(256, u'x'), QString(256, u'x')},
        {"nvarchar(max) 4000", column({K::NVarChar, -1}), repeated(han, 4000), repeated(han, 4000)},
        // Several PLP chunks of 8,000 bytes.
        {"nvarchar(max) 19499", column({K::NVarChar, -1}), names, names},
        {"nvarchar(20) Chinese", column({K::NVarChar, 20}), han + han, han + han},
        {"emoji in nvarchar(10)", column({K::NVarChar, 10}), QString("😀x😀"), QString("😀x😀")},
        {"varchar(50) CP936", column({K::VarChar, 50}), QString(25, u'汉'), QString(25, u'汉')},
        {"varchar(max) CP936", column({K::VarChar, -1}), repeated(han, 3000), repeated(han, 3000)},
        // The server's code page 936 holds "€" (0x80), which FreeTDS, reading
        // it as GB18030, cannot; a character the code page lacks is '?'.
        {"varchar lacks the character", column({K::VarChar, 20}), QString("a€한😀"),
         QString("a???")},
        {"ntext 28,001", column({K::NText}, true, "dbo.tb_ErpOrderDigital"), repeated(han, 28001),
         repeated(han, 28001)},
        {"text CP936", column({K::Text}, true, "dbo.t"), QString("文本text"), QString("文本text")},
        {"NULL", column({K::NVarChar, 20}), tds::Value(), std::nullopt},
        {"''", column({K::NVarChar, 20}), QString(""), QString("")},
        {"NULL ntext", column({K::NText}), tds::Value(), std::nullopt},
        {"NULL nvarchar(max)", column({K::NVarChar, -1}), tds::Value(), std::nullopt},
        {"decimal negative", column({K::Decimal, 30, 18, 2}), QString("-1234.56"),
         QString("-1234.56")},
        {"decimal zero", column({K::Decimal, 30, 18, 2}), QString("0"), QString("0.00")},
        {"decimal from a double", column({K::Decimal, 30, 18, 2}), 2.675, QString("2.68")},
        {"decimal(38,4)", column({K::Decimal, 30, 38, 4}),
         QString("-1234567890123456789012345678901.23456"),
         QString("-1234567890123456789012345678901.2346")},
        {"money", column({K::Money}), QString("1234.5"), QString("1234.5000")},
        {"money with a yen sign", column({K::Money}), QString("¥1,234.50"), QString("1234.5000")},
        {"money negative", column({K::Money}), qint64(-7), QString("-7.0000")},
        {"money's limit", column({K::Money}), QString("-922337203685477.5808"),
         QString("-922337203685477.5808")},
        {"smallmoney's limit", column({K::SmallMoney}), QString("214748.3647"),
         QString("214748.3647")},
        {"datetime .457", column({K::DateTime}), QString("2024-01-05 10:00:00.457"),
         QString("2024-01-05 10:00:00.457")},
        {"datetime .003", column({K::DateTime}), QString("2024-01-05 10:00:00.003"),
         QString("2024-01-05 10:00:00.003")},
        {"datetime a day", column({K::DateTime}), QString("2024-01-05"),
         QString("2024-01-05 00:00:00.000")},
        {"datetime .999", column({K::DateTime}), QString("2024-12-31 23:59:59.999"),
         QString("2025-01-01 00:00:00.000")},
        {"smalldatetime", column({K::SmallDateTime}), QString("2024-01-05 10:00:29.998"),
         QString("2024-01-05 10:00:00")},
        {"date", column({K::Date}), QString("2024-01-05"), QString("2024-01-05")},
        {"time(3)", column(time3), QString("10:00:00.4567"), QString("10:00:00.457")},
        {"datetime2(7)", column(stamp7), QString("2024-01-05 10:00:00.1234567"),
         QString("2024-01-05 10:00:00.1234567")},
        {"datetimeoffset(3)", column(offset3), QString("2024-01-05 01:00:00.5 -08:00"),
         QString("2024-01-05 01:00:00.500 -08:00")},
        {"bit", column({K::Bit}), qint64(1), QString("1")},
        {"bit not null", column({K::Bit}, false), qint64(0), QString("0")},
        {"bigint near 2^62", column({K::BigInt}), qint64(4611686018427387905LL),
         QString("4611686018427387905")},
        {"int not null", column({K::Int}, false), qint64(-2147483648LL), QString("-2147483648")},
        {"smallint", column({K::SmallInt}), qint64(-32768), QString("-32768")},
        {"tinyint", column({K::TinyInt}), QString("255"), QString("255")},
        {"float", column({K::Float}), 1.5, QString("1.5")},
        {"varbinary", column({K::VarBinary, 10}), QByteArray("\x01\xff", 2), QString("01ff")},
    };
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        backend_->answer(
            [&](const QString&, const std::vector<tds::Param>&) { return one(cs.col, cs.value); });
        auto failed = c.exec(QStringLiteral("SELECT v FROM t"));
        ASSERT_FALSE(failed) << show(failed);
        ASSERT_EQ(c.fetch(), SQL_SUCCESS);
        const Read r = c.text(1);
        ASSERT_FALSE(r.error) << show(r.error);
        EXPECT_EQ(r.text, cs.want) << show(r.text).substr(0, 200);
        EXPECT_EQ(c.fetch(), SQL_NO_DATA);
    }
}

// A real goes in its four bytes: FreeTDS reads back the float nearest the
// value, where a double would give the value itself.
TEST_F(TdsDoorTest, ARealGoesInFourBytes) {
    for (const bool nullable : {true, false}) {
        SCOPED_TRACE(nullable ? "nullable" : "not null");
        backend_->answer([&](const QString&, const std::vector<tds::Param>&) {
            return one(column({K::Real}, nullable), 12345.67);
        });
        Odbc c;
        ASSERT_NO_FATAL_FAILURE(connect(c));
        ASSERT_FALSE(c.exec(QStringLiteral("SELECT v FROM t")));
        ASSERT_EQ(c.fetch(), SQL_SUCCESS);
        double d = 0;
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(c.stmt(), 1, SQL_C_DOUBLE, &d, sizeof d, &ind), SQL_SUCCESS);
        EXPECT_EQ(d, double(12345.67f));
    }
}

// The stand-in describes each column by its declaration and each CAST or
// CONVERT by its target, the date and time types and real, smallmoney and
// smalldatetime each as its own type.
TEST(StandInDoorTest, EachTypeIsDescribedAsTheServerDeclaresIt) {
    using velmora::testing::LegacyStandIn;
    auto standin = LegacyStandIn::create(QStringLiteral(
        "CREATE TABLE tb_Types (d38 decimal(38,4), m money, sm smallmoney, f float, r real, "
        "dt datetime, sdt smalldatetime, d date, t time(3), dt2 datetime2, dto datetimeoffset);"
        "INSERT INTO tb_Types VALUES (12345678.1234, 1234.5678, 12345.6789, 12345.67, 12345.67, "
        "'2025-03-07 09:05:03.123', '2025-03-07 09:05:00', '2025-03-07', '21:05:03.123', "
        "'2025-03-07 21:05:03.1234567', '2025-03-07 09:05:03 +08:00');"));
    ASSERT_TRUE(standin) << standin.error().text().toStdString();
    auto door = (*standin)->openDoor();
    ASSERT_TRUE(door) << door.error().text().toStdString();
    struct Case {
        const char* expr;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
        const char* text;  // as FreeTDS writes the value
    };
    const Case cases[] = {
        {"d38", SQL_NUMERIC, 38, 4, "12345678.1234"},
        {"m", SQL_DECIMAL, 19, 4, "1234.5678"},
        {"sm", SQL_DECIMAL, 10, 4, "12345.6789"},
        {"f", SQL_DOUBLE, 53, 0, nullptr},
        {"r", SQL_REAL, 24, 0, nullptr},
        {"dt", SQL_TYPE_TIMESTAMP, 23, 3, "2025-03-07 09:05:03.123"},
        {"sdt", SQL_TYPE_TIMESTAMP, 16, 0, "2025-03-07 09:05:00"},
        {"d", SQL_TYPE_DATE, 10, 0, "2025-03-07"},
        {"t", SQL_SS_TIME2, 12, 3, "21:05:03.123"},
        {"dt2", SQL_TYPE_TIMESTAMP, 27, 7, "2025-03-07 21:05:03.1234567"},
        {"dto", SQL_SS_TIMESTAMPOFFSET, 34, 7, "2025-03-07 09:05:03.0000000 +08:00"},
        {"CAST(dt AS date)", SQL_TYPE_DATE, 10, 0, "2025-03-07"},
        {"CONVERT(datetime2(3), dt2)", SQL_TYPE_TIMESTAMP, 23, 3, "2025-03-07 21:05:03.123"},
        {"CAST('214748.3647' AS smallmoney)", SQL_DECIMAL, 10, 4, "214748.3647"},
        {"CAST(r AS real)", SQL_REAL, 24, 0, nullptr},
        // Decimal comes before money in the server's precedence.
        {"CASE WHEN d38 > 0 THEN m ELSE d38 END", SQL_NUMERIC, 38, 4, "1234.5678"},
        {"SUM(r)", SQL_DOUBLE, 53, 0, nullptr},
    };
    Odbc c;
    auto failed = c.connect((*door)->port(), LegacyStandIn::kPassword);
    ASSERT_FALSE(failed) << show(failed);
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.expr);
        auto error = c.exec(QStringLiteral("SELECT %1 AS v FROM tb_Types").arg(cs.expr));
        ASSERT_FALSE(error) << show(error);
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(
            SQLDescribeColW(c.stmt(), 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable),
            SQL_SUCCESS);
        EXPECT_EQ(type, cs.type);
        EXPECT_EQ(size, cs.size);
        EXPECT_EQ(digits, cs.digits);
        ASSERT_EQ(c.fetch(), SQL_SUCCESS);
        if (cs.text) {
            EXPECT_EQ(c.text(1).text, QString::fromUtf8(cs.text));
        }
    }
}

// A connection keeps what the stand-in makes of a text it ran (its rewrite,
// its prepared statement, its columns' types): the same text run again on
// the same connection still sees a schema changed since, by the stand-in or
// through another connection, and the collation set since.
TEST(StandInDoorTest, ATextRunAgainFollowsTheSchemaAndTheCollation) {
    using velmora::testing::LegacyStandIn;
    const QString table = QStringLiteral(
        "CREATE TABLE t_Cost (ID integer PRIMARY KEY, v decimal(18,%1));"
        "INSERT INTO t_Cost (ID, v) VALUES (1, 12.345);");
    auto standin = LegacyStandIn::create(table.arg(2));
    ASSERT_TRUE(standin) << standin.error().text().toStdString();
    auto door = (*standin)->openDoor();
    ASSERT_TRUE(door) << door.error().text().toStdString();
    Odbc c, other;
    for (Odbc* o : {&c, &other}) {
        auto failed = o->connect((*door)->port(), LegacyStandIn::kPassword);
        ASSERT_FALSE(failed) << show(failed);
    }
    // The first value of a text run twice, as the first and the kept one.
    auto first = [&](const char* sql) -> std::string {
        std::string out;
        for (int run = 0; run < 2; ++run) {
            std::optional<Diag> error = c.exec(QString::fromUtf8(sql));
            const std::vector<QString> got = error ? std::vector<QString>() : c.column1(error);
            const std::string value = error         ? show(error)
                                      : got.empty() ? "no rows"
                                                    : got.front().toStdString();
            if (run == 1 && value != out) return out + ", then " + value;
            out = value;
        }
        return out;
    };
    const char* cost = "SELECT v FROM t_Cost";
    EXPECT_EQ(first(cost), "12.35");
    ASSERT_TRUE((*standin)->exec(QStringLiteral("DROP TABLE t_Cost;") + table.arg(3)));
    EXPECT_EQ(first(cost), "12.345");
    for (const QString& sql :
         (QStringLiteral("DROP TABLE t_Cost;") + table.arg(1)).split(u';', Qt::SkipEmptyParts)) {
        auto error = other.exec(sql);
        ASSERT_FALSE(error) << show(error);
    }
    EXPECT_EQ(first(cost), "12.3");

    const char* literal = "SELECT '婚纱' AS v";
    EXPECT_EQ(first(literal), "婚纱");
    (*standin)->setCollation(LegacyStandIn::Collation::Latin1General);
    EXPECT_EQ(first(literal), "??");
    (*standin)->setCollation(LegacyStandIn::Collation::ChinesePRC);
    EXPECT_EQ(first(literal), "婚纱");
}

// A server installed with a Latin collation: its texts in code page 1252,
// where every Chinese character is missing.
TEST_F(TdsDoorTest, ALatinServerSendsAndReadsCodePage1252) {
    backend_->codePage = tds::CodePage::CP1252;
    tds::ServerType latin{K::VarChar, 20};
    latin.codePage = tds::CodePage::CP1252;
    backend_->answer([&](const QString&, const std::vector<tds::Param>&) {
        return one(column(latin), QString("café 汉"));
    });
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    std::optional<Diag> error = c.exec(QStringLiteral("SELECT v FROM t"));
    EXPECT_EQ(c.column1(error), std::vector<QString>{"café ?"}) << show(error);
    ASSERT_FALSE(c.prepare(QStringLiteral("SELECT v FROM t WHERE k = ?")));
    QByteArray key("€é");
    SQLLEN ind = key.size();
    SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, key.data(),
                     key.size(), &ind);
    ASSERT_FALSE(c.execute());
    const auto calls = backend_->calls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[1].params.size(), 1u);
    EXPECT_EQ(calls[1].params[0].value, tds::Value(QString("€é")));
}

TEST_F(TdsDoorTest, ColumnsAreDescribedByTheirServerTypes) {
    tds::ServerType time3{K::Time};
    time3.scale = 3;
    tds::ServerType stamp7{K::DateTime2};
    stamp7.scale = 7;
    tds::ServerType offset0{K::DateTimeOffset};
    struct Case {
        tds::Column col;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
    };
    const Case cases[] = {
        {column({K::NVarChar, 20}), SQL_WVARCHAR, 20, 0},
        {column({K::NVarChar, -1}), SQL_WVARCHAR, 0, 0},
        {column({K::VarChar, 50}, false), SQL_VARCHAR, 50, 0},
        {column({K::NText}, true, "dbo.t"), SQL_WLONGVARCHAR, 1073741823, 0},
        {column({K::Text}, true, "dbo.t"), SQL_LONGVARCHAR, 2147483647, 0},
        // FreeTDS gives decimal as numeric, float as double.
        {column({K::Decimal, 30, 18, 2}), SQL_NUMERIC, 18, 2},
        {column({K::Money}), SQL_DECIMAL, 19, 4},
        {column({K::DateTime}), SQL_TYPE_TIMESTAMP, 23, 3},
        {column({K::Int}, false), SQL_INTEGER, 10, 0},
        {column({K::BigInt}), SQL_BIGINT, 19, 0},
        {column({K::Bit}), SQL_BIT, 1, 0},
        {column({K::Float}), SQL_DOUBLE, 53, 0},
        {column({K::Real}, false), SQL_REAL, 24, 0},
        {column({K::SmallMoney}), SQL_DECIMAL, 10, 4},
        {column({K::SmallDateTime}), SQL_TYPE_TIMESTAMP, 16, 0},
        {column({K::Date}), SQL_TYPE_DATE, 10, 0},
        {column(time3), SQL_SS_TIME2, 12, 3},
        {column(stamp7, false), SQL_TYPE_TIMESTAMP, 27, 7},
        {column(offset0), SQL_SS_TIMESTAMPOFFSET, 26, 0},
        {column({K::VarBinary, -1}), SQL_VARBINARY, 0, 0},
    };
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    for (const Case& cs : cases) {
        SCOPED_TRACE(int(cs.col.type.kind));
        backend_->answer(
            [&](const QString&, const std::vector<tds::Param>&) { return rows({cs.col}, {}); });
        ASSERT_FALSE(c.exec(QStringLiteral("SELECT v FROM t")));
        SQLWCHAR name[32];
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(
            SQLDescribeColW(c.stmt(), 1, name, 32, &nameLen, &type, &size, &digits, &nullable),
            SQL_SUCCESS);
        EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(name), nameLen), "v");
        EXPECT_EQ(type, cs.type);
        EXPECT_EQ(size, cs.size);
        EXPECT_EQ(digits, cs.digits);
        EXPECT_EQ(nullable, cs.col.nullable ? SQL_NULLABLE : SQL_NO_NULLS);
        EXPECT_EQ(c.fetch(), SQL_NO_DATA);
    }
}

TEST_F(TdsDoorTest, AValueThatDoesNotConvertFailsItsRowWithTheServersError) {
    struct Case {
        tds::ServerType type;
        tds::Value bad;
        int native;
        const char* text;
    };
    const Case cases[] = {
        {{K::DateTime},
         QString("2024-13-01"),
         242,
         "The conversion of a nvarchar data type to a datetime data type resulted in an "
         "out-of-range value."},
        {{K::DateTime},
         QString("yesterday"),
         241,
         "Conversion failed when converting date and/or time from character string."},
        {{K::Decimal, 30, 18, 2},
         QString("12,5"),
         8114,
         "Error converting data type nvarchar to numeric."},
        {{K::Decimal, 30, 5, 2},
         QString("1234.5"),
         8115,
         "Arithmetic overflow error converting nvarchar to data type numeric."},
        {{K::Int},
         QString("12.5"),
         245,
         "Conversion failed when converting the nvarchar value '12.5' to data type int."},
        {{K::Money},
         QString("12 yuan"),
         235,
         "Cannot convert a char value to money. The char value has incorrect syntax."},
    };
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.text);
        backend_->answer([&](const QString&, const std::vector<tds::Param>&) {
            return rows({column(cs.type)}, {{qint64(1)}, {qint64(2)}, {cs.bad}, {qint64(4)}});
        });
        std::optional<Diag> error = c.exec(QStringLiteral("SELECT v FROM t"));
        std::vector<QString> got;
        if (!error) got = c.column1(error);
        EXPECT_EQ(got.size(), 2u) << "the rows before the one that fails arrive";
        ASSERT_TRUE(error);
        EXPECT_EQ(error->native, cs.native);
        EXPECT_TRUE(error->text.endsWith(QString::fromUtf8(cs.text))) << show(error);
    }
}

// ---- Errors, logins ----

TEST_F(TdsDoorTest, ABackendErrorReachesTheClientWithItsNumberAndText) {
    backend_->answer([](const QString&, const std::vector<tds::Param>&) {
        return tds::Reply<tds::Answer>(std::unexpected(
            tds::ServerError{208, 1, 16, QStringLiteral("Invalid object name 'tb_Nope'.")}));
    });
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    // A batch, sp_prepexec, and sp_executesql.
    std::vector<std::optional<Diag>> errors;
    errors.push_back(c.exec(QStringLiteral("SELECT * FROM tb_Nope")));
    ASSERT_FALSE(c.prepare(QStringLiteral("SELECT * FROM tb_Nope WHERE a = ?")));
    SQLINTEGER a = 1;
    SQLLEN ind = 0;
    SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &a, 0, &ind);
    errors.push_back(c.execute());
    errors.push_back(c.exec(QStringLiteral("SELECT * FROM tb_Nope WHERE a = ?")));
    for (const auto& e : errors) {
        ASSERT_TRUE(e);
        EXPECT_EQ(e->native, 208);
        EXPECT_EQ(e->state, "42S02");
        EXPECT_TRUE(e->text.endsWith(QStringLiteral("Invalid object name 'tb_Nope'."))) << show(e);
    }
    backend_->answer([](const QString&, const std::vector<tds::Param>&) {
        return one(column({K::Int}), qint64(7));
    });
    std::optional<Diag> error = c.exec(QStringLiteral("SELECT 7"));
    ASSERT_FALSE(error) << show(error);
    EXPECT_EQ(c.column1(error), std::vector<QString>{"7"});
}

TEST_F(TdsDoorTest, ALoginArrivesDecodedAndARefusedOneGetsTheServersError) {
    Odbc good;
    ASSERT_NO_FATAL_FAILURE(connect(good, false));
    Odbc bad;
    auto refused = bad.connect(door_->port(), QStringLiteral("wrong"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->native, 18456);
    EXPECT_TRUE(refused->text.endsWith(QStringLiteral("Login failed for user 'sa'.")))
        << show(refused);
    const auto logins = backend_->logins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].user, "sa");
    EXPECT_EQ(logins[0].password, kPassword);
    EXPECT_EQ(logins[0].database, "StoreDb");
    EXPECT_EQ(logins[1].password, "wrong");
    // The refused connection is closed; the other still answers.
    backend_->answer([](const QString&, const std::vector<tds::Param>&) {
        return one(column({K::NVarChar, 10}), QString("ok"));
    });
    std::optional<Diag> error = good.exec(QStringLiteral("SELECT 'ok'"));
    EXPECT_EQ(good.column1(error), std::vector<QString>{"ok"});
}

// ---- Parameters ----

TEST_F(TdsDoorTest, ParametersArriveAsTheServerDecodesThem) {
    struct Case {
        const char* what;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        QByteArray buffer;  // the bound value's bytes; null for SQL NULL
        K kind;
        tds::Value want;
    };
    const auto bytesOf = [](const auto& v) {
        return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
    };
    const auto utf16 = [](const QString& s) {
        return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    };
    const QString long5000 = repeated(QStringLiteral("长文本long"), 5000);
    const SQL_TIMESTAMP_STRUCT ts{2024, 1, 5, 10, 0, 0, 457000000};
    const SQL_DATE_STRUCT day{2024, 1, 5};
    // "€" in GB18030 is A2E3, a pair GBK leaves unassigned: Windows' table,
    // the server's, reads it as the private-use U+E76C, glibc's not at all.
    // The Hangul syllable's four bytes hold no pair code page 936 reads.
#ifdef _WIN32
    const QString gb18030ReadAs936 = QStringLiteral("\uE76C?6?3a");
#else
    const QString gb18030ReadAs936 = QStringLiteral("??6?3a");
#endif
    const Case cases[] = {
        {"bigint", SQL_C_SBIGINT, SQL_BIGINT, 0, 0, bytesOf(qint64(4611686018427387905LL)),
         K::BigInt, qint64(4611686018427387905LL)},
        {"int", SQL_C_SLONG, SQL_INTEGER, 0, 0, bytesOf(qint32(-7)), K::Int, qint64(-7)},
        {"smallint", SQL_C_SSHORT, SQL_SMALLINT, 0, 0, bytesOf(qint16(-300)), K::SmallInt,
         qint64(-300)},
        {"tinyint", SQL_C_UTINYINT, SQL_TINYINT, 0, 0, bytesOf(quint8(255)), K::TinyInt,
         qint64(255)},
        {"bit", SQL_C_BIT, SQL_BIT, 0, 0, bytesOf(quint8(1)), K::Bit, qint64(1)},
        {"float", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, bytesOf(0.1), K::Float, 0.1},
        {"real", SQL_C_FLOAT, SQL_REAL, 0, 0, bytesOf(1.5f), K::Real, 1.5},
        {"decimal", SQL_C_CHAR, SQL_DECIMAL, 18, 2, QByteArray("-1234.50"), K::Decimal,
         QString("-1234.50")},
        {"decimal zero", SQL_C_CHAR, SQL_NUMERIC, 10, 0, QByteArray("0"), K::Decimal, QString("0")},
        // FreeTDS sends a timestamp as datetime2 of the digits it is given.
        {"timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, bytesOf(ts), K::DateTime2,
         QString("2024-01-05 10:00:00.457")},
        {"date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, bytesOf(day), K::Date,
         QString("2024-01-05")},
        {"nvarchar", SQL_C_WCHAR, SQL_WVARCHAR, 50, 0, utf16(QString("€한😀 key")), K::NVarChar,
         QString("€한😀 key")},
        {"nvarchar(max)", SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, utf16(long5000), K::NVarChar,
         long5000},
        // FreeTDS sends a varchar in GB18030, which code page 936 reads only
        // in part.
        {"varchar", SQL_C_CHAR, SQL_VARCHAR, 50, 0, QByteArray("€한a"), K::VarChar,
         gb18030ReadAs936},
        {"varchar Chinese", SQL_C_CHAR, SQL_VARCHAR, 50, 0, QByteArray("中文"), K::VarChar,
         QString("中文")},
        {"varbinary", SQL_C_BINARY, SQL_VARBINARY, 10, 0, QByteArray("\x01\x02\xff", 3),
         K::VarBinary, QByteArray("\x01\x02\xff", 3)},
        {"NULL", SQL_C_WCHAR, SQL_WVARCHAR, 50, 0, QByteArray(), K::NVarChar, tds::Value()},
    };
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        backend_->clear();
        ASSERT_FALSE(c.prepare(QStringLiteral("SELECT v FROM t WHERE k = ?")));
        QByteArray buffer = cs.buffer;
        SQLLEN ind = cs.buffer.isNull() ? SQL_NULL_DATA : SQLLEN(buffer.size());
        ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, cs.cType,
                                                   cs.sqlType, cs.size, cs.digits, buffer.data(),
                                                   buffer.size(), &ind)));
        auto failed = c.execute();
        ASSERT_FALSE(failed) << show(failed);
        const auto calls = backend_->calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].sql, "SELECT v FROM t WHERE k = @P1");
        ASSERT_EQ(calls[0].params.size(), 1u);
        const tds::Param& p = calls[0].params[0];
        EXPECT_EQ(p.name, "@P1");
        EXPECT_EQ(p.type.kind, cs.kind);
        EXPECT_EQ(p.value, cs.want);
        SQLFreeStmt(c.stmt(), SQL_RESET_PARAMS);
    }
}

// Types FreeTDS does not send but other clients do, read from the bytes the
// protocol gives them (in hex, blanks between the parts): TYPE_INFO and value
// after the name "@p" and status 0.
TEST(TdsParamTest, TypesOtherClientsSendReadAsTheServerReadsThem) {
    const auto param = [](const char* hex) {
        return QByteArray::fromHex("0240007000 00") + QByteArray::fromHex(hex);
    };
    struct Case {
        const char* what;
        const char* hex;
        K kind;
        tds::Value want;
    };
    const Case cases[] = {
        // -1234.5 as ten-thousandths: the high half, then the low.
        {"moneyn", "6e0808 ffffffff 58a143ff", K::Money, QString("-1234.5000")},
        {"smallmoney", "7a 0f000000", K::SmallMoney, QString("0.0015")},
        // 2024-01-05 is day 45,294 from 1900; 10:00:00.457 is 10,800,137 ticks.
        {"datetimn", "6f0808 eeb00000 09cca400", K::DateTime, QString("2024-01-05 10:00:00.457")},
        {"smalldatetime", "3a eeb0 5902", K::SmallDateTime, QString("2024-01-05 10:01:00.000")},
        // datetime2(3): milliseconds in four bytes, then day 738,889 from 0001.
        {"datetime2(3)", "2a03 07 c9522502 49460b", K::DateTime2,
         QString("2024-01-05 10:00:00.457")},
        {"numericn", "6c050903 05 00 dc050000", K::Decimal, QString("-1.500")},
        {"ntext", "63 feffff7f 0408d00000 04000000 87652c67", K::NText, QString("文本")},
        // 汉 is BA BA in code page 936.
        {"text", "23 ffffff7f 0408d00000 03000000 baba61", K::Text, QString("汉a")},
        {"NULL text", "23 ffffff7f 0408d00000 ffffffff", K::Text, tds::Value()},
        // A lead byte before a digit is no character: '?', then the digit.
        {"char", "af0400 0408d00000 0400 baba8130", K::VarChar, QString("汉?0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = param(c.hex);
        tds::wire::Reader r(bytes);
        auto p = tds::values::readParam(r, 1, tds::CodePage::CP936);
        ASSERT_TRUE(p) << p.error().message.toStdString();
        EXPECT_TRUE(r.ok() && r.atEnd());
        EXPECT_EQ(p->param.name, "@p");
        EXPECT_EQ(p->param.type.kind, c.kind);
        EXPECT_EQ(p->param.value, c.want);
    }
    const QByteArray variant = param("62 491f0000");
    tds::wire::Reader r(variant);
    auto p = tds::values::readParam(r, 2, tds::CodePage::CP936);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().number, 8009);
    EXPECT_EQ(p.error().message,
              "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream "
              "is incorrect. Parameter 2 (\"@p\"): Data type 0x62 is unknown.");
}

TEST_F(TdsDoorTest, APreparedStatementRunsTwiceOnItsHandleAndIsUnprepared) {
    backend_->answer([](const QString&, const std::vector<tds::Param>& params) {
        return one(column({K::BigInt}), params.at(0).value);
    });
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    ASSERT_FALSE(c.prepare(QStringLiteral("SELECT v FROM t WHERE id = ?")));
    qint64 id = 41;
    SQLLEN ind = 0;
    SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &id, 0, &ind);
    std::optional<Diag> error = c.execute();
    ASSERT_FALSE(error) << show(error);
    EXPECT_EQ(c.column1(error), std::vector<QString>{"41"});
    id = 42;
    error = c.execute();  // sp_execute on the handle sp_prepexec returned
    ASSERT_FALSE(error) << show(error);
    EXPECT_EQ(c.column1(error), std::vector<QString>{"42"});
    // A new statement unprepares the old one; the connection goes on.
    ASSERT_FALSE(c.prepare(QStringLiteral("SELECT v FROM t WHERE id = ? + 1")));
    id = 43;
    error = c.execute();
    ASSERT_FALSE(error) << show(error);
    EXPECT_EQ(c.column1(error), std::vector<QString>{"43"});
    EXPECT_EQ(backend_->statements(),
              QStringList({"SELECT v FROM t WHERE id = @P1", "SELECT v FROM t WHERE id = @P1",
                           "SELECT v FROM t WHERE id = @P1 + 1"}));
}

// FreeTDS describes a prepared statement asked for its columns before it
// runs with sp_prepare, and runs it then on that handle.
TEST_F(TdsDoorTest, APreparedStatementIsDescribedBeforeItRuns) {
    backend_->answer([](const QString&, const std::vector<tds::Param>&) {
        return rows({column({K::NVarChar, 20}), tds::Column{"n", {K::Decimal, 30, 10, 3}, false}},
                    {{QString("x"), QString("1.5")}});
    });
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    ASSERT_FALSE(c.prepare(QStringLiteral("SELECT v, n FROM t WHERE k = ? AND d = ?")));
    SQLINTEGER k = 7;
    std::u16string d = u"键";
    SQLLEN kInd = 0, dInd = SQLLEN(d.size() * 2);
    SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, &kInd);
    SQLBindParameter(c.stmt(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 30, 0, d.data(), dInd,
                     &dInd);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(c.stmt(), &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeColW(c.stmt(), 2, nullptr, 0, nullptr, &type, &size, &digits, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_NUMERIC);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(digits, 3);
    EXPECT_EQ(nullable, SQL_NO_NULLS);
    const auto described = backend_->described();
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(described[0].sql, "SELECT v, n FROM t WHERE k = @P1 AND d = @P2");
    ASSERT_EQ(described[0].params.size(), 2u);
    EXPECT_EQ(described[0].params[0].name, "@P1");
    EXPECT_EQ(described[0].params[0].type.kind, K::Int);
    EXPECT_EQ(described[0].params[1].name, "@P2");
    EXPECT_EQ(described[0].params[1].type.kind, K::NVarChar);
    EXPECT_TRUE(tds::isNull(described[0].params[1].value));
    EXPECT_TRUE(backend_->calls().empty());

    ASSERT_EQ(SQLExecute(c.stmt()), SQL_SUCCESS);
    ASSERT_EQ(c.fetch(), SQL_SUCCESS);
    EXPECT_EQ(c.text(1).text, QString("x"));
    EXPECT_EQ(c.text(2).text, QString("1.500"));
    const auto calls = backend_->calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].params.size(), 2u);
    EXPECT_EQ(calls[0].params[0].value, tds::Value(qint64(7)));
    EXPECT_EQ(calls[0].params[1].value, tds::Value(QString("键")));
}

TEST_F(TdsDoorTest, LongRequestsArriveWhole) {
    const QString where = repeated(QStringLiteral(" OR k = N'条件'"), 9000);
    const QString value = repeated(QStringLiteral("值value"), 20000);
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    ASSERT_FALSE(c.exec(QStringLiteral("SELECT v FROM t WHERE 1 = 0") + where));
    ASSERT_FALSE(c.prepare(QStringLiteral("SELECT v FROM t WHERE k = ?")));
    std::u16string w = value.toStdU16String();
    SQLLEN ind = SQLLEN(w.size() * 2);
    SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 0, 0, w.data(),
                     ind, &ind);
    ASSERT_FALSE(c.execute());
    const auto calls = backend_->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].sql, QStringLiteral("SELECT v FROM t WHERE 1 = 0") + where);
    ASSERT_EQ(calls[1].params.size(), 1u);
    EXPECT_EQ(calls[1].params[0].value, tds::Value(value));
}

// ---- Session statements ----

TEST_F(TdsDoorTest, TextSizeCutsLargeValuesAsTheServerDoes) {
    struct Case {
        const char* set;  // nullptr: the session's default
        tds::Column col;
        QString value;
        QString want;
    };
    const Case cases[] = {
        {nullptr, column({K::NVarChar, -1}), QString(3000, u'x'), QString(2048, u'x')},
        {nullptr, column({K::NText}), QString(3000, u'汉'), QString(2048, u'汉')},
        {nullptr, column({K::VarChar, -1}), QString(3000, u'汉'), QString(2048, u'汉')},
        {nullptr, column({K::NVarChar, 4000}), QString(3000, u'x'), QString(3000, u'x')},
        {"SET TEXTSIZE 11", column({K::NVarChar, -1}), QString("abcdefghij"), QString("abcde")},
        {"SET TEXTSIZE 10", column({K::NVarChar, -1}), QString("abcd😀ef"), QString("abcd")},
        {"SET TEXTSIZE 4", column({K::VarChar, -1}), QString("a汉字"), QString("a汉")},
        {"SET TEXTSIZE 4", column({K::Text}), QString("汉a字"), QString("汉a")},
        {"SET TEXTSIZE 4", column({K::VarBinary, -1}), QString(), QString("01020304")},
        {"SET TEXTSIZE 4", column({K::NVarChar, 20}), QString("abcdefghij"), QString("abcdefghij")},
        {"SET TEXTSIZE 0", column({K::NVarChar, -1}), QString(3000, u'x'), QString(2048, u'x')},
        {"SET TEXTSIZE -1", column({K::NVarChar, -1}), QString(3000, u'x'), QString(3000, u'x')},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.set ? cs.set : "default");
        Odbc c;
        ASSERT_NO_FATAL_FAILURE(connect(c, false));
        if (cs.set) {
            ASSERT_FALSE(c.exec(QString::fromUtf8(cs.set)));
        }
        const tds::Value v = cs.col.type.kind == K::VarBinary
                                 ? tds::Value(QByteArray("\x01\x02\x03\x04\x05\x06", 6))
                                 : tds::Value(cs.value);
        backend_->answer(
            [&](const QString&, const std::vector<tds::Param>&) { return one(cs.col, v); });
        std::optional<Diag> error = c.exec(QStringLiteral("SELECT v FROM t"));
        ASSERT_FALSE(error) << show(error);
        EXPECT_EQ(c.column1(error), std::vector<QString>{cs.want});
    }
    EXPECT_EQ(backend_->statements().filter(QStringLiteral("TEXTSIZE")), QStringList());
}

TEST_F(TdsDoorTest, HarmlessSetsAreTheDoorsAndOthersTheBackends) {
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    for (const char* set : {"SET ANSI_NULLS ON", "SET QUOTED_IDENTIFIER, ANSI_WARNINGS ON;",
                            "SET NOCOUNT ON SET XACT_ABORT OFF", "SET LOCK_TIMEOUT 5000",
                            "SET TRANSACTION ISOLATION LEVEL READ COMMITTED"}) {
        SCOPED_TRACE(set);
        EXPECT_FALSE(c.exec(QString::fromUtf8(set)));
    }
    EXPECT_EQ(backend_->statements(), QStringList());
    // NOCOUNT is on: the server counts no rows.
    backend_->answer([](const QString&, const std::vector<tds::Param>&) {
        tds::Answer a;
        a.affected = 3;
        return tds::Reply<tds::Answer>(a);
    });
    SQLLEN count = 0;
    ASSERT_FALSE(c.exec(QStringLiteral("UPDATE t SET v = 1")));
    SQLRowCount(c.stmt(), &count);
    EXPECT_EQ(count, -1);
    ASSERT_FALSE(c.exec(QStringLiteral("SET NOCOUNT OFF")));
    ASSERT_FALSE(c.exec(QStringLiteral("UPDATE t SET v = 1")));
    SQLRowCount(c.stmt(), &count);
    EXPECT_EQ(count, 3);
    // A SET that changes what a statement means is the backend's.
    backend_->clear();
    ASSERT_FALSE(c.exec(QStringLiteral("SET ANSI_NULLS OFF")));
    ASSERT_FALSE(c.exec(QStringLiteral("SET DATEFORMAT dmy")));
    EXPECT_EQ(backend_->statements(), QStringList({"SET ANSI_NULLS OFF", "SET DATEFORMAT dmy"}));
}

TEST_F(TdsDoorTest, TransactionsOfTheDriverReachTheBackend) {
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(
        c.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)));
    // Each statement names the transaction the door told the driver of.
    std::optional<Diag> error = c.exec(QStringLiteral("UPDATE t SET v = 1"));
    ASSERT_FALSE(error) << show(error);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc(), SQL_COMMIT), SQL_SUCCESS);
    error = c.exec(QStringLiteral("UPDATE t SET v = 2"));
    ASSERT_FALSE(error) << show(error);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, c.dbc(), SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(
        c.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0)));
    EXPECT_EQ(backend_->statements(),
              QStringList({"BEGIN TRANSACTION", "UPDATE t SET v = 1", "COMMIT TRANSACTION",
                           "BEGIN TRANSACTION", "UPDATE t SET v = 2", "ROLLBACK TRANSACTION",
                           "BEGIN TRANSACTION", "ROLLBACK TRANSACTION"}));
}

// ---- Attention, drops, many connections ----

TEST_F(TdsDoorTest, AnAttentionStopsTheAnswerAndTheConnectionGoesOn) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    backend_->answer([&](const QString& sql, const std::vector<tds::Param>&) {
        if (sql.contains(u"slow")) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
        }
        std::vector<std::vector<tds::Value>> values;
        const qint64 n = sql.contains(u"many") ? 20000 : 1;
        for (qint64 i = 0; i < n; ++i) values.push_back({QString(500, u'行') + QString::number(i)});
        return rows({column({K::NVarChar, -1})}, std::move(values));
    });
    Odbc c;
    ASSERT_NO_FATAL_FAILURE(connect(c));

    // While the statement runs: nothing of its answer arrives.
    std::optional<Diag> slow;
    std::thread running([&] { slow = c.exec(QStringLiteral("SELECT slow")); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(c.stmt())));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    running.join();
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->state, "HY008") << show(slow);

    // In the middle of a long answer, and after one read whole.
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "after" : "during");
        ASSERT_FALSE(c.exec(QStringLiteral("SELECT many")));
        for (int i = 0; i < (whole ? 20000 : 3); ++i) ASSERT_EQ(c.fetch(), SQL_SUCCESS);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(c.stmt())));
        std::optional<Diag> error = c.exec(QStringLiteral("SELECT one"));
        ASSERT_FALSE(error) << show(error);
        EXPECT_EQ(c.column1(error), std::vector<QString>{QString(500, u'行') + "0"});
    }
}

TEST_F(TdsDoorTest, ADroppedConnectionFailsTheReadWithACommunicationLinkError) {
    backend_->answer([](const QString&, const std::vector<tds::Param>&) {
        std::vector<std::vector<tds::Value>> values;
        for (int i = 0; i < 2000; ++i) values.push_back({QString(100, u'x') + QString::number(i)});
        return rows({column({K::NVarChar, 200})}, std::move(values));
    });
    door_->dropOn(QRegularExpression(QStringLiteral("tb_ErpOrder\\b")));
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "sp_prepexec" : "batch");
        Odbc c;
        ASSERT_NO_FATAL_FAILURE(connect(c));
        std::optional<Diag> error;
        if (prepared) {
            ASSERT_FALSE(c.prepare(QStringLiteral("SELECT v FROM tb_ErpOrder WHERE k = ?")));
            SQLINTEGER k = 1;
            SQLLEN ind = 0;
            SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0,
                             &ind);
            error = c.execute();
        } else {
            error = c.exec(QStringLiteral("SELECT v FROM tb_ErpOrder"));
        }
        std::vector<QString> got;
        if (!error) got = c.column1(error);
        EXPECT_GT(got.size(), 0u);
        EXPECT_LT(got.size(), 2000u);
        // FreeTDS tells of the end of the stream, then of the dead connection.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->native, 20017) << show(error);
        EXPECT_TRUE(error->text.endsWith(u"Unexpected EOF from the server")) << show(error);
        error = c.exec(QStringLiteral("SELECT 1"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->state, "08S01") << show(error);
    }
    Odbc other;
    ASSERT_NO_FATAL_FAILURE(connect(other));
    std::optional<Diag> error = other.exec(QStringLiteral("SELECT v FROM tb_ErpOrderDigital"));
    EXPECT_EQ(other.column1(error).size(), 2000u) << show(error);
    door_->clearDrops();
    error = other.exec(QStringLiteral("SELECT v FROM tb_ErpOrder"));
    EXPECT_EQ(other.column1(error).size(), 2000u) << show(error);
}

// Where the answer is cut, and on which of the matching statements; a drop
// of every connection fails the idle ones too, at their next call.
TEST_F(TdsDoorTest, ADropCutsWhereAndWhenTheTestSays) {
    backend_->answer([](const QString&, const std::vector<tds::Param>&) {
        std::vector<std::vector<tds::Value>> values;
        for (int i = 0; i < 2000; ++i) values.push_back({QString(100, u'x') + QString::number(i)});
        return rows({column({K::NVarChar, 200})}, std::move(values));
    });
    const QRegularExpression order(QStringLiteral("tb_ErpOrder\\b"));
    const auto read = [](Odbc& c, std::optional<Diag>& error) {
        error = c.exec(QStringLiteral("SELECT v FROM tb_ErpOrder"));
        return error ? std::vector<QString>{} : c.column1(error);
    };
    struct Case {
        const char* name;
        tds::Drop how;
        size_t least, most;  // rows that arrive
    };
    const Case cases[] = {
        {"before the answer", {tds::Drop::kBeforeAnswer}, 0, 0},
        {"after the descriptions", {0.0}, 0, 0},
        {"after a tenth of the rows", {0.1}, 1, 400},
        {"after every row", {1.0}, 1800, 2000},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        door_->clearDrops();
        door_->dropOn(order, cs.how);
        Odbc c;
        ASSERT_NO_FATAL_FAILURE(connect(c));
        std::optional<Diag> error;
        const std::vector<QString> got = read(c, error);
        EXPECT_GE(got.size(), cs.least);
        EXPECT_LE(got.size(), cs.most);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->native == 20017 || error->state == "08S01") << show(error);
        error = c.exec(QStringLiteral("SELECT 1"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->state, "08S01") << show(error);
    }

    // Only the second match, over every connection.
    door_->clearDrops();
    door_->dropOn(order, {.nth = 2});
    Odbc first, second;
    ASSERT_NO_FATAL_FAILURE(connect(first));
    ASSERT_NO_FATAL_FAILURE(connect(second));
    std::optional<Diag> error;
    EXPECT_EQ(read(first, error).size(), 2000u) << show(error);
    EXPECT_LT(read(second, error).size(), 2000u);
    EXPECT_TRUE(error);
    EXPECT_EQ(read(first, error).size(), 2000u) << show(error);

    // Every connection: the idle one is gone as well.
    door_->clearDrops();
    door_->dropOn(order, {.everyConnection = true});
    Odbc idle, reading;
    ASSERT_NO_FATAL_FAILURE(connect(idle));
    ASSERT_NO_FATAL_FAILURE(connect(reading));
    EXPECT_LT(read(reading, error).size(), 2000u);
    EXPECT_TRUE(error);
    error = idle.exec(QStringLiteral("SELECT v FROM t"));
    ASSERT_TRUE(error);
    door_->clearDrops();
    Odbc later;
    ASSERT_NO_FATAL_FAILURE(connect(later));
    EXPECT_EQ(read(later, error).size(), 2000u) << show(error);
}

TEST_F(TdsDoorTest, ManyConnectionsAnswerInParallel) {
    backend_->answer([](const QString&, const std::vector<tds::Param>& params) {
        return one(column({K::NVarChar, 100}), params.at(0).value);
    });
    constexpr int kThreads = 8, kStatements = 25;
    std::vector<std::thread> threads;
    std::atomic<int> right = 0;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Odbc c;
            if (c.connect(door_->port())) return;
            for (int i = 0; i < kStatements; ++i) {
                const QString key = QStringLiteral("线程%1-%2").arg(t).arg(i);
                std::u16string w = key.toStdU16String();
                SQLLEN ind = SQLLEN(w.size() * 2);
                SQLFreeStmt(c.stmt(), SQL_CLOSE);
                SQLBindParameter(c.stmt(), 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0,
                                 w.data(), ind, &ind);
                std::optional<Diag> error = c.exec(QStringLiteral("SELECT ?"));
                if (!error && c.column1(error) == std::vector<QString>{key}) ++right;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(right.load(), kThreads * kStatements);
}

TEST_F(TdsDoorTest, ADoorDestroyedWithConnectionsOpenEndsThem) {
    backend_->answer([](const QString&, const std::vector<tds::Param>&) {
        std::vector<std::vector<tds::Value>> values;
        for (int i = 0; i < 20000; ++i) values.push_back({QString(200, u'x')});
        return rows({column({K::NVarChar, 200})}, std::move(values));
    });
    Odbc idle, reading;
    ASSERT_NO_FATAL_FAILURE(connect(idle));
    ASSERT_NO_FATAL_FAILURE(connect(reading));
    ASSERT_FALSE(reading.exec(QStringLiteral("SELECT v FROM t")));
    ASSERT_EQ(reading.fetch(), SQL_SUCCESS);
    QElapsedTimer timer;
    timer.start();
    door_.reset();
    EXPECT_LT(timer.elapsed(), 2000);
    std::optional<Diag> error;
    reading.column1(error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->native, 20017) << show(error);
    EXPECT_TRUE(idle.exec(QStringLiteral("SELECT v FROM t")));
    for (Odbc* c : {&idle, &reading}) {
        error = c->exec(QStringLiteral("SELECT v FROM t"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->state, "08S01") << show(error);
    }
}

}  // namespace
