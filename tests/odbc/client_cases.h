#pragma once
// What the legacy client must read from a store's server, as one table for
// both builds: the Qt-free client test (odbc/client_test.cpp) reads it with
// odbc::Connection on Linux and, built for Windows, under Wine (odbc32 of
// Wine, then the host's unixODBC and FreeTDS); the pool's test
// (db/mssql_client_test.cpp) reads it through OpenMSSQL. The rows are in
// fixture(), plain SQLite as LegacyStandIn::create takes it, served by the
// door the test dials (support/legacy_door.cpp for the Windows run,
// odbc/door_linux_test.cpp for the Linux one). No Qt here: the Windows build
// has none.
//
// The cases run in table order on one connection, each statement prepared
// once, as the pool runs them: a parameter's buffer bound for one case is
// reused, or grown, by the next case of the same statement.

#include "odbc/client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing::clientcases {

// The door's port, in the environment of a test that dials it.
inline constexpr char kPortVariable[] = "VELMORA_LEGACY_DOOR_PORT";
// The login the door takes (LegacyStandIn::setLogin) and the database.
inline const std::u16string kUser = u"sa";
inline const std::u16string kPassword = u"p@ss:w/rd";
inline const std::u16string kDatabase = u"StoreDb";

// FreeTDS's string for the door at 127.0.0.1 or another `host`, the driver
// named as `driver` says (as the driver manager lists it).
inline std::u16string connectionString(const std::u16string& driver, const std::u16string& host,
                                       const std::u16string& port,
                                       const std::u16string& password = kPassword) {
    return u"DRIVER={" + driver + u"};SERVER={" + host + u"};PORT=" + port + u";DATABASE={" +
           kDatabase + u"};UID={" + kUser + u"};PWD={" + password +
           u"};TDS_Version=7.4;ClientCharset=UTF-8;";
}

// The server's refusal of another password, and FreeTDS's text for a server
// nobody answers for (without its "[FreeTDS][SQL Server]" marks).
inline constexpr long kLoginFailedNumber = 18456;
inline const std::u16string kLoginFailed = u"Login failed for user 'sa'.";
inline const std::u16string kUnreachable =
    u"Unable to connect: Adaptive Server is unavailable or does not exist";

// A statement the door answers only in part: it closes the connection after
// about half of the rows' bytes (tds::Door::dropOn), as when the server or
// the network goes away mid-answer.
inline const std::u16string kDroppedMidRead = u"SELECT Big AS Dropped FROM tb_Texts ORDER BY ID";
inline constexpr char kDroppedPattern[] = "AS Dropped";

// One column of each type whose values a client's buffers and conversions
// can lose.
inline constexpr char kSchema[] = R"(
CREATE TABLE tb_Texts (
    ID integer PRIMARY KEY,
    Big nvarchar(max),
    Short nvarchar(20),
    Narrow varchar(50),
    Wide varchar(max),
    Long ntext
);
CREATE TABLE tb_Numbers (
    ID integer PRIMARY KEY,
    Amount decimal(18,2),
    Cash money,
    AmountText nvarchar(30),
    At datetime
);
CREATE TABLE tb_Floats (ID integer PRIMARY KEY, F float, R real);
CREATE TABLE tb_Dates (
    ID integer PRIMARY KEY,
    Day date,
    Clock time(7),
    Stamp datetime2(7),
    Minute smalldatetime,
    At datetime
);
CREATE TABLE tb_Keys (ID integer PRIMARY KEY, K nvarchar(max));
CREATE TABLE tb_Blobs (ID integer PRIMARY KEY, B varbinary(max));
)";

struct Case {
    std::string label;
    std::u16string sql;  // "?" placeholders
    std::vector<odbc::Param> params;
    // The first column of every row, in order.
    std::vector<odbc::Value> want;
    // Of exact numbers, each row's micro-units as the pool reads them
    // (db::microAt); nullopt where they pass 64 bits and the read must fail.
    std::vector<std::optional<std::int64_t>> micro = {};
};

struct Table {
    std::string fixture;  // kSchema and the rows the cases read
    std::vector<Case> cases;
};

namespace detail {

inline std::u16string repeated(const std::u16string& piece, size_t times) {
    std::u16string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A SQLite literal of `text`: UTF-8, quotes doubled.
inline std::string sqlText(const std::u16string& text) {
    std::string out = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
        if (c == U'\'') {
            out += "''";
        } else if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out + "'";
}

inline std::string sqlBytes(const odbc::Bytes& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (std::byte b : bytes) {
        out += kHex[std::to_integer<int>(b) >> 4];
        out += kHex[std::to_integer<int>(b) & 0xF];
    }
    return out + "'";
}

// 2024-01-05 10:00:00 and a fraction.
inline odbc::Timestamp at(std::uint32_t nanoseconds) {
    return {{2024, 1, 5}, {10, 0, 0, nanoseconds}};
}

}  // namespace detail

inline Table makeTable() {
    using detail::repeated;
    using odbc::Decimal;
    using odbc::Null;
    using Text = std::optional<std::u16string>;
    Table t{kSchema, {}};

    // Texts, one row each, read back by ID. The client reads a text in chunks
    // of 8,191 units (8,192 with the terminator): lengths at the edge, a
    // surrogate pair just before, across and just after it, and the rest of
    // a varchar(max) (SQL_NO_TOTAL until it fits) filling a chunk exactly.
    std::u16string selection = u"精修?A1:";
    for (int i = 1; i <= 1500; ++i) {
        std::u16string name = u"IMG_0000.jpg";
        for (int n = i, at = 7; n > 0; n /= 10, --at) name[size_t(at)] = char16_t(u'0' + n % 10);
        selection += (i > 1 ? u"," : u"") + name;
    }
    const std::u16string emoji = u"😀";
    const struct {
        const char* label;
        const char16_t* column;
        Text value;
    } texts[] = {
        {"nvarchar(max): empty", u"Big", u""},
        {"nvarchar(max): NULL", u"Big", std::nullopt},
        {"nvarchar(max): 255 characters", u"Big", repeated(u"a", 255)},
        {"nvarchar(max): 256 characters", u"Big", repeated(u"a", 256)},
        {"nvarchar(max): 265 characters", u"Big", repeated(u"a", 265)},
        {"nvarchar(max): 300 characters", u"Big", repeated(u"b", 300)},
        {"nvarchar(max): 8,191 units, one chunk exactly", u"Big", repeated(u"c", 8191)},
        {"nvarchar(max): 8,192 units, one over a chunk", u"Big", repeated(u"d", 8192)},
        {"nvarchar(max): 19,499 characters", u"Big",
         repeated(u"IMG_0001.jp?", 1625).substr(0, 19499)},
        {"nvarchar(max): a selection of 1,500 file names", u"Big", selection},
        {"nvarchar(max): 200 Chinese characters", u"Big", repeated(u"汉", 200)},
        {"nvarchar(max): an emoji before the chunk's edge", u"Big",
         repeated(u"a", 8189) + emoji + u"z"},
        {"nvarchar(max): an emoji across the chunk's edge", u"Big",
         repeated(u"a", 8190) + emoji + u"z"},
        {"nvarchar(max): an emoji after the chunk's edge", u"Big",
         repeated(u"a", 8191) + emoji + u"z"},
        {"nvarchar(max): emojis over several chunks", u"Big", repeated(emoji, 20000)},
        {"nvarchar(20): empty", u"Short", u""},
        {"nvarchar(20): NULL", u"Short", std::nullopt},
        {"nvarchar(20): 5 Chinese characters", u"Short", repeated(u"汉", 5)},
        {"nvarchar(20): 7 Chinese characters", u"Short", u"汉字编码测试字"},
        {"nvarchar(20): 9 Chinese characters", u"Short", repeated(u"汉", 9)},
        {"nvarchar(20): 10 Chinese characters", u"Short", repeated(u"汉", 10)},
        {"nvarchar(20): 20 Chinese characters", u"Short", repeated(u"编", 20)},
        {"varchar(50) in CP936: empty", u"Narrow", u""},
        {"varchar(50) in CP936: NULL", u"Narrow", std::nullopt},
        {"varchar(50) in CP936: 16 Chinese characters", u"Narrow", repeated(u"汉", 16)},
        {"varchar(50) in CP936: 17 Chinese characters", u"Narrow", repeated(u"码", 17)},
        {"varchar(50) in CP936: 25 Chinese characters", u"Narrow", repeated(u"汉", 25)},
        {"varchar(max) in CP936: empty", u"Wide", u""},
        {"varchar(max) in CP936: NULL", u"Wide", std::nullopt},
        {"varchar(max) in CP936: 8,191 units, one chunk exactly", u"Wide", repeated(u"宽", 8191)},
        {"varchar(max) in CP936: 8,192 units, one over a chunk", u"Wide", repeated(u"宽", 8192)},
        {"varchar(max) in CP936: 16,382 units, the rest fits a chunk exactly", u"Wide",
         repeated(u"窄", 16382)},
        // Chinese of two bytes at every chunk's edge.
        {"varchar(max) in CP936: 10,002 characters", u"Wide", repeated(u"宽a汉", 3334)},
        {"ntext: empty", u"Long", u""},
        {"ntext: NULL", u"Long", std::nullopt},
        {"ntext: 8,191 units, one chunk exactly", u"Long", repeated(u"长", 8191)},
        {"ntext: 8,192 units, one over a chunk", u"Long", repeated(u"长", 8192)},
        {"ntext: 28,001 Chinese characters", u"Long", repeated(u"测", 28001)},
    };
    int id = 0;
    for (const auto& r : texts) {
        ++id;
        const std::u16string_view column(r.column);
        t.fixture += "INSERT INTO tb_Texts (ID, " + std::string(column.begin(), column.end()) +
                     ") VALUES (" + std::to_string(id) + ", " +
                     (r.value ? detail::sqlText(*r.value) : "NULL") + ");\n";
        t.cases.push_back({r.label,
                           u"SELECT " + std::u16string(r.column) + u" FROM tb_Texts WHERE ID = ?",
                           {std::int64_t(id)},
                           {r.value ? odbc::Value(*r.value) : odbc::Value(Null{})}});
    }

    // Exact numbers, and a datetime's 1/300 s as the server shows them.
    t.fixture += R"(
INSERT INTO tb_Numbers (ID, Amount, Cash, AmountText, At) VALUES
    (1, -12.5, 1234.5678, '¥1,234.50', '2024-01-05 10:00:00.457'),
    (2, 0, 0.01, '2,933.50', '2024-01-05 10:00:00.003'),
    (3, 99999999.99, 123456789.1234, NULL, '2024-01-05 10:00:00.997'),
    (4, -0.01, -214748.3648, '', '2024-01-05 10:00:00');
)";
    t.cases.push_back(
        {"decimal(18,2) exact",
         u"SELECT Amount FROM tb_Numbers ORDER BY ID",
         {},
         {Decimal{"-12.50"}, Decimal{"0.00"}, Decimal{"99999999.99"}, Decimal{"-0.01"}},
         {-12'500'000, 0, 99'999'999'990'000, -10'000}});
    t.cases.push_back({"money exact",
                       u"SELECT Cash FROM tb_Numbers ORDER BY ID",
                       {},
                       {Decimal{"1234.5678"}, Decimal{"0.0100"}, Decimal{"123456789.1234"},
                        Decimal{"-214748.3648"}},
                       {1'234'567'800, 10'000, 123'456'789'123'400, -214'748'364'800}});
    t.cases.push_back({"an amount as text",
                       u"SELECT AmountText FROM tb_Numbers ORDER BY ID",
                       {},
                       {u"¥1,234.50", u"2,933.50", Null{}, u""}});
    t.cases.push_back(
        {"datetime to the millisecond",
         u"SELECT At FROM tb_Numbers ORDER BY ID",
         {},
         {detail::at(457'000'000), detail::at(3'000'000), detail::at(997'000'000), detail::at(0)}});

    // Exact numbers beyond a double's 15 digits, each cast from a text in the
    // statement: a stored number is a double in the stand-in (its Storage).
    // Each type has one a client reading through a double would get wrong,
    // but smallmoney, whose ten digits every double holds.
    const struct {
        const char* label;
        const char16_t* type;
        const char* digits;
        std::optional<std::int64_t> micro;
    } exact[] = {
        {"money: its largest", u"money", "922337203685477.5807", std::nullopt},
        {"money: its smallest", u"money", "-922337203685477.5808", std::nullopt},
        {"money: the largest micro-units hold", u"money", "9223372036854.7758",
         9'223'372'036'854'775'800},
        {"money: the smallest micro-units hold", u"money", "-9223372036854.7758",
         -9'223'372'036'854'775'800},
        {"smallmoney: its largest", u"smallmoney", "214748.3647", 214'748'364'700},
        {"smallmoney: its smallest", u"smallmoney", "-214748.3648", -214'748'364'800},
        {"decimal(18,2): its smallest", u"decimal(18,2)", "-9999999999999999.99", std::nullopt},
        {"decimal(18,2): a negative of 17 digits", u"decimal(18,2)", "-1234567890123.45",
         -1'234'567'890'123'450'000},
        {"decimal(38,4): 32 digits", u"decimal(38,4)", "1234567890123456789012345678.1234",
         std::nullopt},
        {"decimal(38,4): its smallest", u"decimal(38,4)",
         "-9999999999999999999999999999999999.9999", std::nullopt},
    };
    for (const auto& e : exact) {
        const std::string_view digits(e.digits);
        t.cases.push_back({e.label,
                           u"SELECT CAST('" + std::u16string(digits.begin(), digits.end()) +
                               u"' AS " + e.type + u")",
                           {},
                           {Decimal{e.digits}},
                           {e.micro}});
    }

    // A float is the double the server holds (a float would keep 12345.67 as
    // 12345.669921875), a real the float nearest its value, read as a float.
    t.fixture += R"(
INSERT INTO tb_Floats (ID, F, R) VALUES
    (1, 12345.67, 12345.67),
    (2, 1234567.5, -1234567.5),
    (3, NULL, NULL);
)";
    t.cases.push_back({"float of 7 and more digits",
                       u"SELECT F FROM tb_Floats ORDER BY ID",
                       {},
                       {12345.67, 1234567.5, Null{}}});
    t.cases.push_back({"real as the float nearest",
                       u"SELECT R FROM tb_Floats ORDER BY ID",
                       {},
                       {12345.67f, -1234567.5f, Null{}}});

    // Each date and time type bare, as its own type: a time(7) and a
    // datetime2(7) with their 100 ns, the limits of each.
    t.fixture += R"(
INSERT INTO tb_Dates (ID, Day, Clock, Stamp, Minute, At) VALUES
    (1, '2025-03-07', '21:05:03.1234567', '2025-03-07 21:05:03.1234567', '2025-03-07 21:05:00',
        '2025-03-07 21:05:03.997'),
    (2, '0001-01-01', '00:00:00', '0001-01-01 00:00:00', '1900-01-01 00:00:00',
        '1753-01-01 00:00:00'),
    (3, '9999-12-31', '23:59:59.9999999', '9999-12-31 23:59:59.9999999', '2079-06-06 23:59:00',
        '9999-12-31 23:59:59.997'),
    (4, NULL, NULL, NULL, NULL, NULL);
)";
    using odbc::Date;
    using odbc::Time;
    using odbc::Timestamp;
    t.cases.push_back({"date",
                       u"SELECT Day FROM tb_Dates ORDER BY ID",
                       {},
                       {Date{2025, 3, 7}, Date{1, 1, 1}, Date{9999, 12, 31}, Null{}}});
    t.cases.push_back(
        {"time(7) to 100 ns",
         u"SELECT Clock FROM tb_Dates ORDER BY ID",
         {},
         {Time{21, 5, 3, 123'456'700}, Time{}, Time{23, 59, 59, 999'999'900}, Null{}}});
    t.cases.push_back({"datetime2(7) to 100 ns",
                       u"SELECT Stamp FROM tb_Dates ORDER BY ID",
                       {},
                       {Timestamp{{2025, 3, 7}, {21, 5, 3, 123'456'700}}, Timestamp{{1, 1, 1}, {}},
                        Timestamp{{9999, 12, 31}, {23, 59, 59, 999'999'900}}, Null{}}});
    t.cases.push_back({"smalldatetime to the minute",
                       u"SELECT Minute FROM tb_Dates ORDER BY ID",
                       {},
                       {Timestamp{{2025, 3, 7}, {21, 5, 0, 0}}, Timestamp{{1900, 1, 1}, {}},
                        Timestamp{{2079, 6, 6}, {23, 59, 0, 0}}, Null{}}});
    t.cases.push_back(
        {"datetime at its limits",
         u"SELECT At FROM tb_Dates ORDER BY ID",
         {},
         {Timestamp{{2025, 3, 7}, {21, 5, 3, 997'000'000}}, Timestamp{{1753, 1, 1}, {}},
          Timestamp{{9999, 12, 31}, {23, 59, 59, 997'000'000}}, Null{}}});

    // Text parameters go as Unicode (sent in a code page, what it lacks
    // would turn into '?' and find '?uro'), and one statement runs again with keys shorter and
    // longer than its buffers, longer than nvarchar(4000), NULL and '', beside an integer with bits
    // in both halves.
    const std::u16string longKey = repeated(u"键", 5000);
    // Cut to the 5,000 units of the key before it, it would find that key.
    const std::u16string longerKey = longKey + repeated(u"长", 1000);
    const struct {
        int id;
        Text key;
    } keys[] = {{1, u"€uro"}, {2, u"한글"},      {3, u"😀"},        {4, u"?uro"}, {5, u"a"},
                {6, longKey}, {7, std::nullopt}, {8, u"abcdefgh"}, {9, u""},     {10, longerKey}};
    for (const auto& k : keys) {
        t.fixture += "INSERT INTO tb_Keys (ID, K) VALUES (" + std::to_string(k.id) + ", " +
                     (k.key ? detail::sqlText(*k.key) : "NULL") + ");\n";
    }
    const std::u16string byKey = u"SELECT ID FROM tb_Keys WHERE K = ? OR ID = ? ORDER BY ID";
    const std::int64_t high = std::int64_t(1) << 40;
    const struct {
        const char* label;
        odbc::Param key;
        odbc::Param id;
        std::vector<std::int64_t> want;
    } lookups[] = {
        {"a text parameter with €", u"€uro", Null{}, {1}},
        {"a text parameter in Korean", u"한글", Null{}, {2}},
        {"a text parameter with an emoji", u"😀", Null{}, {3}},
        {"a text parameter with ?", u"?uro", Null{}, {4}},
        {"a key of 8 characters", u"abcdefgh", std::int64_t(0), {8}},
        {"a shorter key", u"a", std::int64_t(0), {5}},
        {"a key of 5,000 characters", longKey, std::int64_t(0), {6}},
        {"a key of 6,000 characters, longer than the buffer of 5,000",
         longerKey,
         std::int64_t(0),
         {10}},
        {"a key and an ID", u"abcdefgh", std::int64_t(7), {7, 8}},
        // Cut to 32 bits the ID would be 7; NULL bound as '' would find 9.
        {"a NULL key and an ID beyond 32 bits", Null{}, high + 7, {}},
        {"a key and a NULL ID", u"a", Null{}, {5}},
        {"the empty key", u"", Null{}, {9}},
    };
    for (const auto& l : lookups) {
        Case c{l.label, byKey, {l.key, l.id}, {}};
        for (std::int64_t want : l.want) c.want.emplace_back(want);
        t.cases.push_back(std::move(c));
    }

    // Binaries whole over several pieces; empty is no NULL.
    odbc::Bytes big(40000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = std::byte(i * 7 % 251);
    t.fixture += "INSERT INTO tb_Blobs (ID, B) VALUES (1, X''), (2, NULL), (3, " +
                 detail::sqlBytes(big) + ");\n";
    t.cases.push_back({"varbinary(max): empty, NULL and 40,000 bytes",
                       u"SELECT B FROM tb_Blobs ORDER BY ID",
                       {},
                       {odbc::Bytes{}, Null{}, big}});
    return t;
}

// Made once per process.
inline const Table& table() {
    static const Table t = makeTable();
    return t;
}

}  // namespace velmora::testing::clientcases
