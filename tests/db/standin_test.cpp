// The legacy stand-in answers the T-SQL of the readers as SQL Server would.
#include "support/legacy_standin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <set>

using namespace velmora;
using velmora::testing::LegacyTest;

namespace {

using ::text;
std::string text(const std::optional<QString>& s) {
    return s ? s->toStdString() : "<NULL>";
}

const QString kRows = QStringLiteral(R"(
INSERT INTO tb_ErpOrder (ID, Ord_Number, Ord_IsReturnOrder, Ord_SeriesPrice, Ord_SeriesName,
                         Ord_CreateDateTime, Ord_Remark) VALUES
    (1, 'A001', 1, 12.5, '婚纱', '2025-03-07 09:05:03.123', NULL),
    (2, 'A002', 0, 12, '写真', '2025-03-08', '  '),
    (3, 'A003', NULL, 12.345, '写真', NULL, '备注'),
    (4, '   ', 1, 0, NULL, NULL, NULL),
    (5, NULL, 1, 0, NULL, NULL, NULL),
    (6, ' A000 ', 0, -0.004, NULL, '2024-12-31 23:59:59', NULL);
INSERT INTO tb_ErpOrdersPhotography (ID, Ordpg_Number, Ordpg_Sights, Ordpg_PhotographyStatus) VALUES
    (1, 'A001', ' 海边 ', 12), (2, 'A001', '海边', 3), (3, 'A002', '  ', 0), (4, 'A002', '森林', NULL),
    (5, 'A003', NULL, NULL);
INSERT INTO tb_ErpOrderDigital (ID, Ordv_Number, Ordv_SelectionFilm) VALUES
    (1, 'A001', '相册?u1: 1?2 |3*003F003F007C007C*');
INSERT INTO tb_ErpProduct (ID, Prod_CostPrice) VALUES
    (1, 12.345), (2, NULL), (3, 2.675), (4, -1.005), (5, 12.5), (6, 0.004);
)");

class StandInTest : public LegacyTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openLegacy(kRows)); }
};

TEST_F(StandInTest, ConvertWritesDatesNumbersAndTextsAsSqlServer) {
    struct Case {
        const char* expr;
        const char* orderNo;
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"CONVERT(varchar(19), o.Ord_CreateDateTime, 120)", "A001", "2025-03-07 09:05:03"},
        {"CONVERT(varchar(19), Ord_CreateDateTime, 120)", "A002", "2025-03-08 00:00:00"},
        {"CONVERT(varchar(19), Ord_CreateDateTime, 120)", "A003", std::nullopt},
        {"CONVERT(varchar(10), Ord_CreateDateTime, 120)", "A001", "2025-03-07"},
        {"CONVERT(varchar(23), Ord_CreateDateTime, 121)", "A001", "2025-03-07 09:05:03.123"},
        // No style: style 0, the day and the hour in two places each.
        {"CONVERT(varchar(30), Ord_CreateDateTime)", "A001", "Mar  7 2025  9:05AM"},
        {"CONVERT(varchar(30), Ord_CreateDateTime, 100)", " A000 ", "Dec 31 2024 11:59PM"},
        // The column's declared decimal(18,2) gives the scale SQLite's numbers lack.
        {"CONVERT(varchar(30), Ord_SeriesPrice)", "A001", "12.50"},
        {"CONVERT(varchar(30), Ord_SeriesPrice)", "A002", "12.00"},
        {"CONVERT(varchar(30), [Ord_SeriesPrice])", "A003", "12.35"},
        {"CONVERT(varchar(30), o.Ord_SeriesPrice)", " A000 ", "0.00"},
        {"CONVERT(varchar(30), cast((Ord_SeriesPrice) as decimal(10,1)))", "A003", "12.3"},
        {"ISNULL(CONVERT(varchar(19), Ord_CreateDateTime, 120), '')", "A003", ""},
        {"CONVERT(varchar(30), Ord_IsReturnOrder)", "A001", "1"},
        {"(SELECT CONVERT(varchar(30), Ordpg_PhotographyStatus) FROM tb_ErpOrdersPhotography "
         "WHERE ID = 1)",
         "A001", "12"},
        {"CONVERT(varchar(max), Ord_SeriesName)", "A001", "婚纱"},
        {"(SELECT CONVERT(varchar(max), Ordv_SelectionFilm) FROM tb_ErpOrderDigital WHERE ID = 1)",
         "A001", "相册?u1: 1?2 |3*003F003F007C007C*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        auto row = legacy().queryRow(QStringLiteral("SELECT %1 AS v FROM tb_ErpOrder AS o "
                                                    "WHERE Ord_Number = @p1")
                                         .arg(QString::fromUtf8(c.expr)),
                                     {QString::fromUtf8(c.orderNo)});
        ASSERT_TRUE(row) << text(row.error());
        EXPECT_EQ(text(db::optTextAt(*row, 0)), text(c.want));
    }
}

TEST_F(StandInTest, ConvertTakesTheTypeFromTheTableTheStatementNames) {
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "CREATE TABLE tb_Money (Amount decimal(18,2)); CREATE TABLE tb_Count (Amount int);"
        "INSERT INTO tb_Money VALUES (5); INSERT INTO tb_Count VALUES (5);")));
    for (const auto& [table, want] : {std::pair{"tb_Money", "5.00"}, std::pair{"tb_Count", "5"}}) {
        auto row = legacy().queryRow(
            QStringLiteral("SELECT convert (varchar(30), Amount) FROM %1").arg(table));
        ASSERT_TRUE(row) << text(row.error());
        EXPECT_EQ(text(db::optTextAt(*row, 0)), want) << table;
    }
}

TEST_F(StandInTest, ConvertFailsWhereItCannotAnswerAsSqlServer) {
    struct Case {
        const char* expr;
        const char* error;
    };
    const Case cases[] = {
        {"CONVERT(varchar(23), Ord_CreateDateTime, 101)",
         "legacy stand-in: CONVERT style 101 of datetime is not modelled"},
        {"CONVERT(varchar(23), Ord_CreateDateTime, 99)",
         "99 is not a valid style number when converting from datetime to a character string."},
        {"CONVERT(varchar(30), COALESCE(Ord_CreateDateTime, Ord_Remark), 120)",
         "legacy stand-in: CONVERT with a style needs the type of what it converts"},
        {"CONVERT(varchar(3), Ord_SeriesPrice)",
         "Arithmetic overflow error converting numeric to data type varchar."},
        {"CONVERT(nvarchar(3), Ord_SeriesPrice)",
         "Arithmetic overflow error converting expression to data type nvarchar."},
        {"CONVERT(int, Ord_SeriesPrice)", "CONVERT to int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        auto row = legacy().queryRow(QStringLiteral("SELECT %1 FROM tb_ErpOrder WHERE ID = 1")
                                         .arg(QString::fromUtf8(c.expr)));
        ASSERT_FALSE(row);
        EXPECT_TRUE(row.error().text().contains(QString::fromUtf8(c.error))) << text(row.error());
    }
}

TEST_F(StandInTest, CastToDecimalRoundsHalfAwayFromZeroOnTheDecimalValue) {
    struct Case {
        int id;
        qint64 micro;
        const char* text;
    };
    // 2.675 and -1.005 lie just below the half as doubles: only decimal rounding gets them right.
    const Case cases[] = {{1, 12350000, "12.35"}, {2, 0, "0.00"},         {3, 2680000, "2.68"},
                          {4, -1010000, "-1.01"}, {5, 12500000, "12.50"}, {6, 0, "0.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto row = legacy().queryRow(
            QStringLiteral(
                "SELECT CAST(COALESCE(Prod_CostPrice,0) AS decimal(10,2)), "
                "CONVERT(varchar(30), CAST(COALESCE(Prod_CostPrice,0) AS decimal(10,2))) "
                "FROM tb_ErpProduct WHERE ID = @p1"),
            {c.id});
        ASSERT_TRUE(row) << text(row.error());
        auto number = db::microAt(*row, 0);
        ASSERT_TRUE(number) << text(number.error());
        EXPECT_EQ(*number, c.micro);
        EXPECT_EQ(text(db::optTextAt(*row, 1)), c.text);
    }
}

TEST_F(StandInTest, CastBeyondThePrecisionOverflowsAsOnTheServer) {
    ASSERT_TRUE(standin().exec(
        QStringLiteral("INSERT INTO tb_ErpProduct (ID, Prod_CostPrice) VALUES (7, 123456789.5)")));
    auto row = legacy().queryRow(QStringLiteral("SELECT CAST(COALESCE(Prod_CostPrice,0) AS "
                                                "decimal(10,2)) FROM tb_ErpProduct WHERE ID = @p1"),
                                 {7});
    ASSERT_FALSE(row);
    EXPECT_TRUE(row.error().text().contains(QStringLiteral("Arithmetic overflow")))
        << text(row.error());
}

// One value of each numeric type a row: 7 and more significant digits,
// negative, zero, and the limits SQLite holds exactly (the others are cast
// from texts below).
const QString kNumbers = QStringLiteral(R"(
CREATE TABLE tb_Numbers (ID integer PRIMARY KEY, d18 decimal(18,2), d38 decimal(38,4),
    n numeric(10,3), m money, sm smallmoney, f float, r real, i int, b bigint, bt bit,
    t nvarchar(30));
INSERT INTO tb_Numbers VALUES
    (1, 1234567.89, 12345678.1234, 1234567.891, 1234.5678, 12345.6789, 1234567.5, 12345.67,
     1234567, 1234567890123, 1, '¥1,234.50'),
    (2, -1234567.89, -12345678.1234, -1234567.891, -1234567.8912, -12345.6789, -12345.67,
     -1234567.5, -1234567, -1234567890123, 0, '-1,234.5'),
    (3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0'),
    (4, NULL, NULL, NULL, NULL, 214748.3647, 1.7976931348623157e308, 3.4028234663852886e38,
     2147483647, 9223372036854775807, 1, NULL),
    (5, NULL, NULL, NULL, NULL, -214748.3648, -2.2250738585072014e-308, 1.1754943508222875e-38,
     -2147483648, -9223372036854775808, 0, NULL);
)");

// Each value read bare, and through CONVERT(nvarchar(30), x[, style]) as the
// server's styles write it: float and real at most 6 digits (style 0), 8
// and 16 digits in scientific notation with three exponent digits (1, 2),
// a real from its 4-byte value; money 2 places (0), with commas (1), 4
// places (2, 126); the other types take no style.
TEST_F(StandInTest, NumbersConvertToTextsAsTheServerWritesThem) {
    ASSERT_TRUE(standin().exec(kNumbers));
    struct Case {
        const char* column;
        int id;
        const char* bare;
        const char* plain;  // no style
        // Styles 0, 1, 2 and 126; none given: as without a style.
        std::array<const char*, 4> styled = {};
    };
    const Case cases[] = {
        {"d18", 1, "1234567.89", "1234567.89"},
        {"d18", 2, "-1234567.89", "-1234567.89"},
        {"d18", 3, "0.00", "0.00"},
        {"d38", 1, "12345678.1234", "12345678.1234"},
        {"d38", 2, "-12345678.1234", "-12345678.1234"},
        {"n", 1, "1234567.891", "1234567.891"},
        {"n", 3, "0.000", "0.000"},
        {"m", 1, "1234.5678", "1234.57", {"1234.57", "1,234.57", "1234.5678", "1234.5678"}},
        {"m",
         2,
         "-1234567.8912",
         "-1234567.89",
         {"-1234567.89", "-1,234,567.89", "-1234567.8912", "-1234567.8912"}},
        {"m", 3, "0.0000", "0.00", {"0.00", "0.00", "0.0000", "0.0000"}},
        {"sm", 1, "12345.6789", "12345.68", {"12345.68", "12,345.68", "12345.6789", "12345.6789"}},
        {"sm",
         4,
         "214748.3647",
         "214748.36",
         {"214748.36", "214,748.36", "214748.3647", "214748.3647"}},
        {"sm",
         5,
         "-214748.3648",
         "-214748.36",
         {"-214748.36", "-214,748.36", "-214748.3648", "-214748.3648"}},
        {"f",
         1,
         "1234567.5",
         "1.23457e+006",
         {"1.23457e+006", "1.2345675e+006", "1.234567500000000e+006", "1.234567500000000e+006"}},
        {"f",
         2,
         "-12345.67",
         "-12345.7",
         {"-12345.7", "-1.2345670e+004", "-1.234567000000000e+004", "-1.234567000000000e+004"}},
        {"f",
         3,
         "0",
         "0",
         {"0", "0.0000000e+000", "0.000000000000000e+000", "0.000000000000000e+000"}},
        {"f",
         4,
         "1.7976931348623157e+308",
         "1.79769e+308",
         {"1.79769e+308", "1.7976931e+308", "1.797693134862316e+308", "1.797693134862316e+308"}},
        {"f",
         5,
         "-2.2250738585072014e-308",
         "-2.22507e-308",
         {"-2.22507e-308", "-2.2250739e-308", "-2.225073858507201e-308",
          "-2.225073858507201e-308"}},
        // A real is the float nearest its value: 12345.669921875.
        {"r",
         1,
         "12345.669921875",
         "12345.7",
         {"12345.7", "1.2345670e+004", "1.234566992187500e+004", "1.2345670e+004"}},
        {"r",
         2,
         "-1234567.5",
         "-1.23457e+006",
         {"-1.23457e+006", "-1.2345675e+006", "-1.234567500000000e+006", "-1.2345675e+006"}},
        {"r", 3, "0", "0", {"0", "0.0000000e+000", "0.000000000000000e+000", "0.0000000e+000"}},
        {"r",
         4,
         "3.4028234663852886e+38",
         "3.40282e+038",
         {"3.40282e+038", "3.4028235e+038", "3.402823466385289e+038", "3.4028235e+038"}},
        {"r",
         5,
         "1.1754943508222875e-38",
         "1.17549e-038",
         {"1.17549e-038", "1.1754944e-038", "1.175494350822288e-038", "1.1754944e-038"}},
        {"i", 1, "1234567", "1234567"},
        {"i", 4, "2147483647", "2147483647"},
        {"i", 5, "-2147483648", "-2147483648"},
        {"b", 2, "-1234567890123", "-1234567890123"},
        {"b", 4, "9223372036854775807", "9223372036854775807"},
        {"b", 5, "-9223372036854775808", "-9223372036854775808"},
        {"bt", 1, "1", "1"},
        {"bt", 2, "0", "0"},
        {"t", 1, "¥1,234.50", "¥1,234.50"},
    };
    const std::array<int, 4> styles = {0, 1, 2, 126};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " of row " + std::to_string(c.id));
        QStringList items{QString::fromUtf8(c.column),
                          QStringLiteral("CONVERT(nvarchar(30), %1) AS s").arg(c.column)};
        for (int style : styles) {
            items
                << QStringLiteral("CONVERT(nvarchar(30), %1, %2) AS s%2").arg(c.column).arg(style);
        }
        auto row = legacy().queryRow(
            QStringLiteral("SELECT %1 FROM tb_Numbers WHERE ID = @p1").arg(items.join(u", ")),
            {c.id});
        ASSERT_TRUE(row) << text(row.error());
        // A float arrives as a double and a real as a float, each the binary
        // value the server sent.
        const QVariant& bare = row->at(0);
        if (c.column == std::string_view("f")) {
            ASSERT_EQ(bare.typeId(), QMetaType::Double);
            EXPECT_EQ(bare.toDouble(), std::stod(c.bare));
        } else if (c.column == std::string_view("r")) {
            ASSERT_EQ(bare.typeId(), QMetaType::Float);
            EXPECT_EQ(bare.toFloat(), std::stof(c.bare));
        } else {
            EXPECT_EQ(text(db::optTextAt(*row, 0)), c.bare);
        }
        EXPECT_EQ(text(db::optTextAt(*row, 1)), c.plain);
        for (size_t i = 0; i < styles.size(); ++i) {
            EXPECT_EQ(text(db::optTextAt(*row, int(i) + 2)), c.styled[i] ? c.styled[i] : c.plain)
                << "style " << styles[i];
        }
    }
}

// A real column holds the float nearest the number written into it, and the
// server computes every expression over it from that float: 617126.55 is
// held as 617126.5625, so it rounds to .56 wherever it is cast, bare or
// within COALESCE, CASE, arithmetic or SUM. A float column holds the double
// (.55). Each beside the bare read.
TEST_F(StandInTest, ExpressionsOverARealComputeFromTheFloatItHolds) {
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "CREATE TABLE tb_Reals (ID integer PRIMARY KEY, r real, f float, z float);"
        "INSERT INTO tb_Reals VALUES (1, 617126.55, 617126.55, 0), (2, 0.1, NULL, 0);")));
    auto bare = legacy().queryRow(QStringLiteral("SELECT r, f FROM tb_Reals WHERE ID = 1"));
    ASSERT_TRUE(bare) << text(bare.error());
    ASSERT_EQ(bare->at(0).typeId(), QMetaType::Float);
    EXPECT_EQ(bare->at(0).toFloat(), 617126.5625f);
    EXPECT_EQ(bare->at(1).toDouble(), 617126.55);

    struct Case {
        const char* expr;
        const char* want;
        const char* where = "WHERE ID = 1";
    };
    const Case cases[] = {
        {"CAST(r AS decimal(12,2))", "617126.56"},
        {"CAST(COALESCE(r,0) AS decimal(12,2))", "617126.56"},
        {"CONVERT(decimal(12,2), ISNULL(r, 0))", "617126.56"},
        {"CAST(COALESCE(x.r,0) AS decimal(12,4))", "617126.5625"},
        {"CAST(CASE WHEN r > 0 THEN r ELSE 0 END AS decimal(12,2))", "617126.56"},
        {"CAST(r * 1 AS decimal(12,4))", "617126.5625"},
        {"CAST(r + z AS decimal(12,4))", "617126.5625"},
        {"CONVERT(nvarchar(30), COALESCE(r,0))", "617127"},
        {"CONVERT(nvarchar(30), COALESCE(r,0), 2)", "6.171265625000000e+005"},
        // A real sums as a float, of the floats the rows hold.
        {"CAST(SUM(r) AS decimal(12,2))", "617126.66", ""},
        // The float column holds the double.
        {"CAST(COALESCE(f,0) AS decimal(12,2))", "617126.55"},
        {"CONVERT(decimal(12,2), f)", "617126.55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        auto row =
            legacy().queryRow(QStringLiteral("SELECT %1 FROM tb_Reals AS x %2")
                                  .arg(QString::fromUtf8(c.expr), QString::fromUtf8(c.where)));
        ASSERT_TRUE(row) << text(row.error());
        EXPECT_EQ(text(db::optTextAt(*row, 0)), c.want);
    }
}

// CAST and CONVERT to decimal and money keep every digit of a text or a
// literal, round half away from zero to the type's scale and overflow at
// its limits with the server's error.
TEST_F(StandInTest, CastsToExactNumbersKeepEveryDigitToTheTypesLimits) {
    struct Case {
        const char* expr;
        const char* want;
        const char* error = nullptr;
    };
    const Case cases[] = {
        {"CAST('922337203685477.5807' AS money)", "922337203685477.5807"},
        {"CAST('-922337203685477.5808' AS money)", "-922337203685477.5808"},
        {"CAST('922337203685477.5808' AS money)", nullptr,
         "Arithmetic overflow error converting expression to data type money."},
        {"CAST(-922337203685477.5809 AS money)", nullptr,
         "Arithmetic overflow error converting numeric to data type money."},
        {"CAST('214748.3647' AS smallmoney)", "214748.3647"},
        {"CAST('-214748.3649' AS smallmoney)", nullptr,
         "Arithmetic overflow error converting expression to data type smallmoney."},
        {"CAST(N'¥1,234.50' AS money)", "1234.5000"},
        // Code page 936 lacks "¥": a varchar literal holds "?1,234.50".
        {"CAST('¥1,234.50' AS money)", nullptr,
         "Cannot convert a char value to money. The char value has incorrect syntax."},
        {"CAST(N'12 yuan' AS money)", nullptr,
         "Cannot convert a char value to money. The char value has incorrect syntax."},
        {"CAST('1234567890123456789012345678.1234' AS decimal(38,4))",
         "1234567890123456789012345678.1234"},
        {"CAST(1234567890123456789012345678.1234 AS decimal(38,4))",
         "1234567890123456789012345678.1234"},
        {"CAST('-1234567890123456789012345678.12345' AS decimal(38,4))",
         "-1234567890123456789012345678.1235"},
        {"CAST('9999999999999999.99' AS decimal(18,2))", "9999999999999999.99"},
        {"CAST('9999999999999999.995' AS decimal(18,2))", nullptr,
         "Arithmetic overflow error converting varchar to data type numeric."},
        {"CAST(N'12345678901234567' AS numeric(18,2))", nullptr,
         "Arithmetic overflow error converting nvarchar to data type numeric."},
        {"CAST('0.005' AS decimal(18,2))", "0.01"},
        {"CAST('-0.005' AS decimal(18,2))", "-0.01"},
        {"CAST('-0.004' AS decimal(18,2))", "0.00"},
        {"CAST('1,234.50' AS decimal(18,2))", nullptr,
         "Error converting data type varchar to numeric."},
        {"CONVERT(nvarchar(30), CAST('922337203685477.5807' AS money), 1)",
         "922,337,203,685,477.58"},
        {"CONVERT(nvarchar(30), CAST('922337203685477.5807' AS money), 2)", "922337203685477.5807"},
        {"CONVERT(nvarchar(40), CAST('-1234567890123456789012345678.1234' AS decimal(38,4)))",
         "-1234567890123456789012345678.1234"},
        // A text too long for its target: an int becomes "*" in a varchar;
        // the other numbers fail.
        {"CONVERT(varchar(5), 123456)", "*"},
        {"CONVERT(nvarchar(5), 123456)", nullptr,
         "Arithmetic overflow error converting expression to data type nvarchar."},
        {"CONVERT(varchar(5), CAST('1234.5678' AS money))", nullptr,
         "There is insufficient result space to convert a money value to varchar."},
        // Styles the server reads as style 0 (and style 3 of a float, which
        // is 17 digits from SQL Server 2016): not modelled.
        {"CONVERT(nvarchar(30), CAST('1234.5678' AS money), 3)", nullptr,
         "legacy stand-in: CONVERT style 3 of money is not modelled"},
        {"CONVERT(nvarchar(30), CAST(12345.67 AS float), 3)", nullptr,
         "legacy stand-in: CONVERT style 3 of float is not modelled"},
        // A style on a text is ignored, as the server ignores it.
        {"CONVERT(nvarchar(30), N'¥1,234.50', 2)", "¥1,234.50"},
        {"CONVERT(nvarchar(30), CAST('1234.5678' AS money), NULL)", "<NULL>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        auto row = legacy().queryRow(QStringLiteral("SELECT %1 AS v").arg(c.expr));
        if (c.error) {
            ASSERT_FALSE(row);
            EXPECT_TRUE(row.error().text().contains(QString::fromUtf8(c.error)))
                << text(row.error());
            continue;
        }
        ASSERT_TRUE(row) << text(row.error());
        EXPECT_EQ(text(db::optTextAt(*row, 0)), c.want);
    }
}

// Each date and time type described as its own: read bare (as the client
// reads it), without a style (the type's own form; style 0 for datetime and
// smalldatetime), and at styles 0 and 120.
TEST_F(StandInTest, DatesAndTimesAreTheirOwnTypes) {
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "CREATE TABLE tb_Dates (ID integer PRIMARY KEY, dt datetime, sdt smalldatetime, d date, "
        "t time(3), dt2 datetime2, dt20 datetime2(0), dto datetimeoffset(3));"
        "INSERT INTO tb_Dates VALUES (1, '2025-03-07 09:05:03.123', '2025-03-07 09:05:29.999', "
        "'2025-03-07', '21:05:03.1235', '2025-03-07 21:05:03.1234567', '2025-03-07 21:05:03.5', "
        "'2025-03-07 09:05:03.123 +08:00');")));
    struct Case {
        const char* column;
        const char* bare;
        const char* plain;
        const char* style0;
        const char* style120;
    };
    const Case cases[] = {
        {"dt", "2025-03-07 09:05:03.123", "Mar  7 2025  9:05AM", "Mar  7 2025  9:05AM",
         "2025-03-07 09:05:03"},
        // 29.999 seconds round up to the next minute.
        {"sdt", "2025-03-07 09:06:00", "Mar  7 2025  9:06AM", "Mar  7 2025  9:06AM",
         "2025-03-07 09:06:00"},
        {"d", "2025-03-07", "2025-03-07", "Mar  7 2025", "2025-03-07"},
        {"t", "21:05:03.124", "21:05:03.124", "9:05PM", "21:05:03"},
        // The client keeps a time stamp's milliseconds.
        {"dt2", "2025-03-07 21:05:03.123", "2025-03-07 21:05:03.1234567", "Mar  7 2025  9:05PM",
         "2025-03-07 21:05:03"},
        {"dt20", "2025-03-07 21:05:04", "2025-03-07 21:05:04", "Mar  7 2025  9:05PM",
         "2025-03-07 21:05:04"},
        {"dto", "2025-03-07 09:05:03.123 +08:00", "2025-03-07 09:05:03.123 +08:00",
         "Mar  7 2025  9:05AM +08:00", "2025-03-07 09:05:03 +08:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        auto row = legacy().queryRow(
            QStringLiteral("SELECT %1, CONVERT(nvarchar(40), %1) AS s, CONVERT(nvarchar(40), %1, "
                           "0) AS s0, CONVERT(varchar(40), %1, 120) AS s120 FROM tb_Dates")
                .arg(c.column));
        ASSERT_TRUE(row) << text(row.error());
        EXPECT_EQ(text(db::optTextAt(*row, 0)), c.bare);
        EXPECT_EQ(text(db::optTextAt(*row, 1)), c.plain);
        EXPECT_EQ(text(db::optTextAt(*row, 2)), c.style0);
        EXPECT_EQ(text(db::optTextAt(*row, 3)), c.style120);
    }

    struct Cast {
        const char* expr;
        const char* want;
        const char* error = nullptr;
    };
    const Cast casts[] = {
        {"CAST(dt AS date)", "2025-03-07"},
        {"CONVERT(nvarchar(30), CAST(dt2 AS datetime), 121)", "2025-03-07 21:05:03.123"},
        {"CONVERT(nvarchar(30), CAST('2025-03-07 21:05:03.1235' AS datetime2(3)))",
         "2025-03-07 21:05:03.124"},
        {"CONVERT(nvarchar(30), CAST(dto AS datetime2(0)), 120)", "2025-03-07 09:05:03"},
        {"CAST('2025-02-30' AS date)", nullptr,
         "Conversion failed when converting date and/or time from character string."},
        {"CAST('2025-03-07 09:05:03.1234' AS datetime)", nullptr,
         "Conversion failed when converting date and/or time from character string."},
        {"CAST('2079-06-07' AS smalldatetime)", nullptr,
         "The conversion of a varchar data type to a smalldatetime data type resulted in an "
         "out-of-range value."},
        {"CAST(t AS date)", nullptr, "Operand type clash: time is incompatible with date"},
    };
    for (const Cast& c : casts) {
        SCOPED_TRACE(c.expr);
        auto row = legacy().queryRow(QStringLiteral("SELECT %1 AS v FROM tb_Dates").arg(c.expr));
        if (c.error) {
            ASSERT_FALSE(row);
            EXPECT_TRUE(row.error().text().contains(QString::fromUtf8(c.error)))
                << text(row.error());
            continue;
        }
        ASSERT_TRUE(row) << text(row.error());
        EXPECT_EQ(text(db::optTextAt(*row, 0)), c.want);
    }
}

TEST_F(StandInTest, IsNullAndUnicodeLiteralsAreRewrittenOnlyOutsideStrings) {
    const QString sql = QStringLiteral(
        "SELECT ISNULL(Ord_Remark, N'无'), 'ISNULL(x) N''y''', [Ord_Number] -- ISNULL(\n"
        "FROM tb_ErpOrder WHERE Ord_Number = @p1");
    auto a001 = legacy().queryRow(sql, {QStringLiteral("A001")});
    ASSERT_TRUE(a001) << text(a001.error());
    EXPECT_EQ(text(db::optTextAt(*a001, 0)), "无");
    EXPECT_EQ(text(db::optTextAt(*a001, 1)), "ISNULL(x) N'y'");
    EXPECT_EQ(text(db::optTextAt(*a001, 2)), "A001");
    auto a003 = legacy().queryRow(sql, {QStringLiteral("A003")});
    ASSERT_TRUE(a003) << text(a003.error());
    EXPECT_EQ(text(db::optTextAt(*a003, 0)), "备注");
}

TEST_F(StandInTest, ReaderStatementsRunWithSqlServerResults) {
    auto orders = legacy().query(QStringLiteral(
        "SELECT Ord_Number, CONVERT(varchar(19), Ord_CreateDateTime, 120) AS Ord_CreateDateTime, "
        "CASE WHEN Ord_IsReturnOrder = 1 THEN '1' ELSE '0' END AS IsReturn FROM tb_ErpOrder "
        "WHERE Ord_Number IS NOT NULL AND LTRIM(RTRIM(Ord_Number)) <> '' ORDER BY Ord_Number"));
    ASSERT_TRUE(orders) << text(orders.error());
    EXPECT_EQ(orders->columns,
              (QStringList{QStringLiteral("Ord_Number"), QStringLiteral("Ord_CreateDateTime"),
                           QStringLiteral("IsReturn")}));
    std::vector<std::vector<std::string>> got;
    for (const QVariantList& r : orders->rows) {
        got.push_back(
            {text(db::optTextAt(r, 0)), text(db::optTextAt(r, 1)), text(db::optTextAt(r, 2))});
    }
    const std::vector<std::vector<std::string>> want = {
        {" A000 ", "2024-12-31 23:59:59", "0"},
        {"A001", "2025-03-07 09:05:03", "1"},
        {"A002", "2025-03-08 00:00:00", "0"},
        {"A003", "<NULL>", "0"},
    };
    EXPECT_EQ(got, want);

    auto sights = legacy().query(
        QStringLiteral("SELECT DISTINCT LTRIM(RTRIM(Ordpg_Sights)) FROM tb_ErpOrdersPhotography "
                       "WHERE Ordpg_Sights IS NOT NULL AND LTRIM(RTRIM(Ordpg_Sights)) <> ''"));
    ASSERT_TRUE(sights) << text(sights.error());
    std::multiset<std::string> names;
    for (const QVariantList& r : sights->rows) names.insert(text(db::optTextAt(r, 0)));
    EXPECT_EQ(names, (std::multiset<std::string>{"海边", "森林"}));

    auto counted = legacy().queryRow(
        QStringLiteral("SELECT COUNT(*), COALESCE(SUM(COALESCE(Ordpg_PhotographyStatus,0)), 0) "
                       "FROM tb_ErpOrdersPhotography WHERE Ordpg_Number = @p1"),
        {QStringLiteral("A002")});
    ASSERT_TRUE(counted) << text(counted.error());
    EXPECT_EQ(db::int64At(*counted, 0).value_or(-1), 2);
    EXPECT_EQ(db::int64At(*counted, 1).value_or(-1), 0);
}

TEST_F(StandInTest, InformationSchemaMatchesNamesCaseInsensitively) {
    const QString columns = QStringLiteral(
        "SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = @p1 AND COLUMN_NAME = "
        "@p2");
    const QString tables =
        QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = @p1");
    struct Case {
        const QString* sql;
        db::Params params;
        qint64 want;
    };
    const Case cases[] = {
        {&columns, {QStringLiteral("tb_ErpOrder"), QStringLiteral("Ord_Number")}, 1},
        {&columns, {QStringLiteral("TB_ERPORDER"), QStringLiteral("ord_number")}, 1},
        {&columns, {QStringLiteral("tb_ErpOrder"), QStringLiteral("Ord_Nope")}, 0},
        {&columns, {QStringLiteral("tb_Nope"), QStringLiteral("Ord_Number")}, 0},
        {&tables, {QStringLiteral("tb_ErpProduct")}, 1},
        {&tables, {QStringLiteral("tb_erpproduct")}, 1},
        {&tables, {QStringLiteral("sqlite_schema")}, 0},
        {&tables, {QStringLiteral("tb_Nope")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.first().toString().toStdString());
        auto row = legacy().queryRow(*c.sql, c.params);
        ASSERT_TRUE(row) << text(row.error());
        EXPECT_EQ(db::int64At(*row, 0).value_or(-1), c.want);
    }

    auto described = legacy().queryRow(
        QStringLiteral(
            "SELECT TABLE_CATALOG, TABLE_SCHEMA, DATA_TYPE, ORDINAL_POSITION, IS_NULLABLE "
            "FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'tb_ErpOrder' AND COLUMN_NAME = "
            "@p1"),
        {QStringLiteral("Ord_SeriesPrice")});
    ASSERT_TRUE(described) << text(described.error());
    EXPECT_EQ(text(db::optTextAt(*described, 0)), "StoreDb");
    EXPECT_EQ(text(db::optTextAt(*described, 1)), "dbo");
    EXPECT_EQ(text(db::optTextAt(*described, 2)), "decimal");
    EXPECT_EQ(db::int64At(*described, 3).value_or(-1), 4);
    EXPECT_EQ(text(db::optTextAt(*described, 4)), "YES");
}

TEST_F(StandInTest, DroppedColumnLeavesTheCatalogOfOpenConnections) {
    const QString classes = QStringLiteral(
        "SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'tb_ErpProduct' "
        "AND COLUMN_NAME IN ('Prod_Class','Prod_ClassName')");
    auto before = legacy().queryRow(classes);
    ASSERT_TRUE(before) << text(before.error());
    EXPECT_EQ(db::int64At(*before, 0).value_or(-1), 2);

    ASSERT_TRUE(
        standin().dropColumn(QStringLiteral("tb_ErpProduct"), QStringLiteral("Prod_ClassName")));
    auto after = legacy().queryRow(classes);
    ASSERT_TRUE(after) << text(after.error());
    EXPECT_EQ(db::int64At(*after, 0).value_or(-1), 1);
    auto read = legacy().query(QStringLiteral("SELECT Prod_ClassName FROM tb_ErpProduct"));
    ASSERT_FALSE(read);
    EXPECT_TRUE(standin()
                    .dropColumn(QStringLiteral("tb_ErpProduct"), QStringLiteral("Prod_ClassName"))
                    .error()
                    .text()
                    .contains(QStringLiteral("no such column")));
}

// A column or table the store lacks is refused as the server refuses it
// (207, 208, with its words), and the client takes only those two for "not
// there": a refused statement of any other kind, a lost connection and a
// refused login are none.
TEST_F(StandInTest, WhatTheStoreLacksIsTheServersInvalidNameAndNothingElseIs) {
    struct Case {
        const char* sql;
        const char* error;
    };
    const Case lacking[] = {
        {"SELECT Ord_Nope FROM tb_ErpOrder", "Invalid column name 'Ord_Nope'."},
        {"SELECT o.Ord_Nope FROM tb_ErpOrder AS o WHERE o.ID = 1",
         "Invalid column name 'Ord_Nope'."},
        {"SELECT ID FROM tb_ErpNope", "Invalid object name 'tb_ErpNope'."},
    };
    for (const Case& c : lacking) {
        SCOPED_TRACE(c.sql);
        auto got = legacy().query(QString::fromUtf8(c.sql));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), QString::fromUtf8(c.error));
        EXPECT_TRUE(db::isNoSuchColumnOrTable(got.error()));
    }

    const QRegularExpression products(QStringLiteral("FROM tb_ErpProduct\\b"));
    const QString sql = QStringLiteral("SELECT ID FROM tb_ErpProduct");
    standin().failOn(products, QStringLiteral("Invalid column name 'Prod_Class'."));
    auto said = legacy().query(sql);
    ASSERT_FALSE(said);
    EXPECT_TRUE(db::isNoSuchColumnOrTable(said.error())) << text(said.error());
    standin().clearFaults();

    standin().failOn(products, QStringLiteral("Lock request time out period exceeded."));
    auto refused = legacy().query(sql);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(db::isNoSuchColumnOrTable(refused.error())) << text(refused.error());
    standin().clearFaults();

    door().dropOn(products);
    auto cut = legacy().query(sql);
    door().clearDrops();
    ASSERT_FALSE(cut);
    EXPECT_FALSE(db::isNoSuchColumnOrTable(cut.error())) << text(cut.error());

    standin().failConnect(QStringLiteral("Login failed for user 'sa'."));
    auto login = openPool();
    standin().clearFaults();
    ASSERT_FALSE(login);
    EXPECT_FALSE(db::isNoSuchColumnOrTable(login.error())) << text(login.error());
}

TEST_F(StandInTest, SysDatabasesListsWhatTheTestSets) {
    const QString lookup = QStringLiteral("SELECT name FROM sys.databases WHERE name = @p1");
    auto master = legacy().queryRow(lookup, {QStringLiteral("master")});
    ASSERT_TRUE(master) << text(master.error());
    auto missing = legacy().queryRow(lookup, {QStringLiteral("Store_2024")});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(core::isError(missing.error(), db::ErrNoRows)) << text(missing.error());

    // The open connection sees the new list; names match regardless of case.
    ASSERT_TRUE(standin().setDatabases({QStringLiteral("master"), QStringLiteral("Store_2024")}));
    auto found = legacy().queryRow(lookup, {QStringLiteral("store_2024")});
    ASSERT_TRUE(found) << text(found.error());
    EXPECT_EQ(text(db::optTextAt(*found, 0)), "Store_2024");
    auto all = legacy().query(QStringLiteral("SELECT name FROM sys.databases ORDER BY name"));
    ASSERT_TRUE(all) << text(all.error());
    EXPECT_EQ(all->size(), 2);
}

TEST_F(StandInTest, ParametersBindInTheOrderOfTheirPlaceholders) {
    const QString sql = QStringLiteral(
        "SELECT Ord_Number FROM tb_ErpOrder WHERE Ord_SeriesName = @p2 AND Ord_Number = @p1");
    auto row = legacy().queryRow(sql, {QStringLiteral("A003"), QStringLiteral("写真")});
    ASSERT_TRUE(row) << text(row.error());
    EXPECT_EQ(text(db::optTextAt(*row, 0)), "A003");
    auto none = legacy().queryRow(sql, {QStringLiteral("A003"), QStringLiteral("婚纱")});
    ASSERT_FALSE(none);
    EXPECT_TRUE(core::isError(none.error(), db::ErrNoRows));
}

TEST_F(StandInTest, LogHoldsStatementsAsSentBeforeTheRewrite) {
    ASSERT_TRUE(
        standin().exec(QStringLiteral("UPDATE tb_ErpOrder SET Ord_Remark = 'x' WHERE ID = 2")));
    EXPECT_TRUE(standin().statements().isEmpty());

    const QString sql =
        QStringLiteral("SELECT ISNULL(Ord_Remark, '') FROM tb_ErpOrder WHERE ID = @p1");
    ASSERT_TRUE(legacy().query(sql, {1}));
    {
        auto tx = legacy().begin();
        ASSERT_TRUE(tx) << text(tx.error());
        ASSERT_TRUE(tx->query(sql, {2}));
        ASSERT_TRUE(tx->query(sql, {3}));
    }
    const QString sent =
        QStringLiteral("SELECT ISNULL(Ord_Remark, '') FROM tb_ErpOrder WHERE ID = ?");
    EXPECT_EQ(standin().statements(), (QStringList{sent, sent, sent}));
    standin().clearLog();
    EXPECT_TRUE(standin().statements().isEmpty());
}

TEST_F(StandInTest, FailOnFailsOnlyTheMatchingStatements) {
    const QString denied =
        QStringLiteral("The SELECT permission was denied on the object 'tb_ErpProduct'.");
    standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ErpProduct\\b")), denied);
    const QString products = QStringLiteral("SELECT ID FROM tb_ErpProduct ORDER BY ID");
    auto failed = legacy().query(products);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), denied);
    EXPECT_TRUE(legacy().query(QStringLiteral("SELECT ID FROM tb_ErpOrder")));
    EXPECT_EQ(standin().statements().first(), products);

    standin().clearFaults();
    auto again = legacy().query(products);
    ASSERT_TRUE(again) << text(again.error());
    EXPECT_EQ(again->size(), 6);
}

TEST_F(StandInTest, FailConnectRefusesNewConnectionsOnly) {
    const QString refused = QStringLiteral("Login failed for user 'sa'.");
    standin().failConnect(refused);
    auto pool = openPool();
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().text(), refused);
    // The idle connection of the open pool is still there.
    EXPECT_TRUE(legacy().query(QStringLiteral("SELECT ID FROM tb_ErpOrder")));

    standin().clearFaults();
    auto reopened = openPool();
    EXPECT_TRUE(reopened) << text(reopened.error());
}

TEST_F(StandInTest, AnswerEmptyScriptsStatementsSqliteCannotRun) {
    standin().answerEmpty(QRegularExpression(QStringLiteral("\\ACREATE DATABASE ")));
    const QString refused = QStringLiteral("Could not open new database 'Store]x'.");
    standin().failOn(QRegularExpression(QStringLiteral("FOR ATTACH\\z")), refused);
    const QString attach = QStringLiteral(
        "CREATE DATABASE [Store]]x] ON (FILENAME='D:\\data\\it''s.mdf'), "
        "(FILENAME='D:\\data\\it''s_log.ldf') FOR ATTACH");
    const QString rebuild = QStringLiteral(
        "CREATE DATABASE [Store]]x] ON (FILENAME='D:\\data\\it''s.mdf') FOR ATTACH_REBUILD_LOG");
    auto first = legacy().exec(attach);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text(), refused);
    auto second = legacy().exec(rebuild);
    ASSERT_TRUE(second) << text(second.error());
    EXPECT_EQ(*second, 0);
    EXPECT_EQ(standin().statements(), (QStringList{attach, rebuild}));
}

TEST_F(StandInTest, LargeValuesAreCutToTheSessionsTextSizeWhenReturned) {
    const QString ascii = QStringLiteral("a").repeated(5000);
    const QString chinese = QStringLiteral("照").repeated(3000);
    ASSERT_TRUE(standin().exec(
        QStringLiteral("INSERT INTO tb_ErpOrderDigital (ID, Ordv_Number, "
                       "Ordv_SelectionFilm) VALUES (2, 'L1', '%1'), (3, 'L2', '%2');")
            .arg(ascii, chinese)));
    struct Case {
        const char* set;  // nullptr: as the pool opened the connection
        const char* expr;
        int id;
        int wantChars;
    };
    const Case cases[] = {
        // The pool's sessions lift the limit at connect.
        {nullptr, "Ordv_SelectionFilm", 2, 5000},
        {nullptr, "CONVERT(varchar(max), Ordv_SelectionFilm)", 3, 3000},
        // 4 KB: UTF-16 for ntext and nvarchar(max), the code page for varchar(max).
        {"SET TEXTSIZE 0", "Ordv_SelectionFilm", 2, 2048},
        {"SET TEXTSIZE 0", "d.Ordv_SelectionFilm AS film", 3, 2048},
        {"SET TEXTSIZE 0", "CONVERT(nvarchar(max), Ordv_SelectionFilm) AS film", 2, 2048},
        {"SET TEXTSIZE 0", "CONVERT(varchar(max), Ordv_SelectionFilm)", 2, 4096},
        {"SET TEXTSIZE 0", "CONVERT(varchar(max), Ordv_SelectionFilm)", 3, 2048},
        {"SET TEXTSIZE 11", "CONVERT(varchar(max), Ordv_SelectionFilm)", 3, 5},
        {"SET TEXTSIZE 11", "Ordv_SelectionFilm", 3, 5},
        {"SET TEXTSIZE -1", "Ordv_SelectionFilm", 2, 5000},
        // A type of fixed length is not cut, nor is what the server compares
        // (the statement's condition holds the whole value).
        {"SET TEXTSIZE 0", "CONVERT(nvarchar(4000), Ordv_SelectionFilm)", 2, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        SCOPED_TRACE(c.set ? c.set : "as opened");
        // One connection: the pool keeps a single idle one, so the query
        // runs on the session the SET changed.
        auto pool = openPool();
        ASSERT_TRUE(pool) << text(pool.error());
        if (c.set) {
            ASSERT_TRUE((*pool)->exec(QString::fromUtf8(c.set)));
        }
        auto row = (*pool)->queryRow(
            QStringLiteral("SELECT %1 FROM tb_ErpOrderDigital AS d WHERE ID = @p1 AND "
                           "CONVERT(nvarchar(max), Ordv_SelectionFilm) = @p2")
                .arg(QString::fromUtf8(c.expr)),
            {c.id, c.id == 2 ? ascii : chinese});
        ASSERT_TRUE(row) << text(row.error());
        const QString got = db::optTextAt(*row, 0).value_or(QString());
        EXPECT_EQ(got.size(), c.wantChars);
        EXPECT_TRUE((c.id == 2 ? ascii : chinese).startsWith(got));
    }
    EXPECT_TRUE(standin().statements().filter(QStringLiteral("TEXTSIZE")).isEmpty());
}

TEST_F(StandInTest, VarcharTakesTheCodePageOfTheCollation) {
    // 😀 and the Hangul syllable lie outside CP936; é is in CP1252 and CP936.
    const QString mixed = QStringLiteral("婚纱?😀|한é");
    ASSERT_TRUE(standin().exec(QStringLiteral("INSERT INTO tb_ErpOrderDigital (ID, Ordv_Number, "
                                              "Ordv_SelectionFilm) VALUES (2, 'M1', '%1');")
                                   .arg(mixed)));
    using Collation = velmora::testing::LegacyStandIn::Collation;
    struct Case {
        Collation collation;
        const char* expr;
        const char* want;
    };
    const Case cases[] = {
        {Collation::ChinesePRC, "CONVERT(varchar(max), Ordv_SelectionFilm)", "婚纱??|?é"},
        {Collation::ChinesePRC, "CONVERT(nvarchar(max), Ordv_SelectionFilm)", "婚纱?😀|한é"},
        {Collation::ChinesePRC, "Ordv_SelectionFilm", "婚纱?😀|한é"},
        // varchar(n) counts bytes: two for a Chinese character.
        {Collation::ChinesePRC, "CONVERT(varchar(5), Ordv_SelectionFilm)", "婚纱?"},
        {Collation::ChinesePRC, "CONVERT(nvarchar(5), Ordv_SelectionFilm)", "婚纱?😀"},
        {Collation::ChinesePRC, "'婚纱😀'", "婚纱?"},
        {Collation::ChinesePRC, "N'婚纱😀'", "婚纱😀"},
        {Collation::Latin1General, "CONVERT(varchar(max), Ordv_SelectionFilm)", "????|?é"},
        {Collation::Latin1General, "'婚纱'", "??"},
        {Collation::Latin1General, "N'婚纱'", "婚纱"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        standin().setCollation(c.collation);
        auto row = legacy().queryRow(
            QStringLiteral("SELECT %1 FROM tb_ErpOrderDigital WHERE ID = 2").arg(c.expr));
        ASSERT_TRUE(row) << text(row.error());
        EXPECT_EQ(text(db::optTextAt(*row, 0)), c.want);
    }
}

TEST_F(StandInTest, TextsCompareAsUnderTheDatabasesCollation) {
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "INSERT INTO tb_ErpOrdersPhotography (ID, Ordpg_Number, Ordpg_ViceNumber, "
        "Ordpg_Photographer) VALUES (11, 'C1', 'b', NULL), (12, 'C1', 'A', ''), "
        "(13, 'C1', 'a ', '   '), (14, 'C1', 'B', 'Zhao '), (15, 'C1', 'c', 'zhao');")));
    struct Case {
        const char* sql;
        const char* want;  // the rows' first column joined with "|"
    };
    const Case cases[] = {
        // An all-blank value is empty; trailing blanks and case do not count.
        {"SELECT COUNT(*) FROM tb_ErpOrdersPhotography WHERE Ordpg_Number = 'C1' AND "
         "ISNULL(Ordpg_Photographer,'')<>''",
         "2"},
        {"SELECT ID FROM tb_ErpOrdersPhotography WHERE Ordpg_Photographer = 'ZHAO' ORDER BY ID",
         "14|15"},
        {"SELECT ID FROM tb_ErpOrdersPhotography WHERE LTRIM(RTRIM(Ordpg_Photographer)) = 'ZHAO' "
         "ORDER BY ID",
         "14|15"},
        {"SELECT ID FROM tb_ErpOrdersPhotography WHERE Ordpg_Number = 'C1' AND "
         "Ordpg_ViceNumber IN ('A', 'B') ORDER BY ID",
         "11|12|13|14"},
        {"SELECT COUNT(DISTINCT Ordpg_Photographer) FROM tb_ErpOrdersPhotography WHERE "
         "Ordpg_Number = 'C1'",
         "2"},
        {"SELECT COUNT(*) FROM (SELECT DISTINCT LTRIM(RTRIM(Ordpg_ViceNumber)) AS v FROM "
         "tb_ErpOrdersPhotography WHERE Ordpg_Number = 'C1') AS d",
         "3"},
        {"SELECT COUNT(*) FROM tb_ErpOrdersPhotography WHERE Ordpg_Number = 'C1' GROUP BY "
         "Ordpg_ViceNumber ORDER BY Ordpg_ViceNumber",
         "2|2|1"},
        {"SELECT MIN(Ordpg_ViceNumber) FROM tb_ErpOrdersPhotography WHERE ID IN (13, 14)", "a "},
        {"SELECT ID FROM tb_ErpOrdersPhotography WHERE Ordpg_Number = 'C1' ORDER BY "
         "Ordpg_ViceNumber, ID",
         "12|13|11|14|15"},
        // LIKE on an nvarchar keeps every blank, the pattern's and the value's.
        {"SELECT COUNT(*) FROM tb_ErpOrdersPhotography WHERE Ordpg_ViceNumber LIKE 'a'", "1"},
        {"SELECT COUNT(*) FROM tb_ErpOrdersPhotography WHERE Ordpg_ViceNumber LIKE 'b '", "0"},
        {"SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME = 'TB_ERPORDER  '", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto rs = legacy().query(QString::fromUtf8(c.sql));
        ASSERT_TRUE(rs) << text(rs.error());
        QStringList got;
        for (const QVariantList& r : rs->rows) got << db::nullTextAt(r, 0);
        EXPECT_EQ(got.join(u'|').toStdString(), c.want);
    }
}

TEST_F(StandInTest, AKeyWithATrailingBlankJoinsWithOrWithoutAnIndex) {
    // The card's customer number carries a blank the customer's lacks, and
    // the case differs: the server's comparison matches them in a join.
    ASSERT_TRUE(standin().exec(QStringLiteral(
        "INSERT INTO tb_ErpCustomer (Cus_CustomerNumber, Cus_Name) VALUES ('K1', '王'), "
        "('K2', '李'), ('k3', '张');"
        "INSERT INTO tb_ErpMemberCard (ID, Mc_CustomerNumber, Mc_CradNumber) VALUES "
        "(1, 'K1 ', 'C1'), (2, 'K2', 'C2'), (3, 'K3  ', 'C3'), (4, 'K4', 'C4');")));
    const QString joined = QStringLiteral(
        "SELECT mc.Mc_CradNumber, c.Cus_Name FROM tb_ErpMemberCard mc LEFT JOIN tb_ErpCustomer c "
        "ON c.Cus_CustomerNumber = mc.Mc_CustomerNumber ORDER BY mc.ID");
    for (const char* index : {"", "CREATE INDEX cus_no ON tb_ErpCustomer (Cus_CustomerNumber)"}) {
        SCOPED_TRACE(*index ? "with an index" : "without an index");
        if (*index) {
            ASSERT_TRUE(standin().exec(QString::fromUtf8(index)));
        }
        auto rs = legacy().query(joined);
        ASSERT_TRUE(rs) << text(rs.error());
        QStringList got;
        for (const QVariantList& r : rs->rows)
            got << db::nullTextAt(r, 0) + u'=' + db::optTextAt(r, 1).value_or(QStringLiteral("-"));
        EXPECT_EQ(got, (QStringList{"C1=王", "C2=李", "C3=张", "C4=-"}));
    }
}

TEST_F(StandInTest, MoreParametersThanTheServerTakesAreRefused) {
    // 2,100 on the server, three of them taken by FreeTDS's prepared execution.
    for (const int n : {2097, 2098}) {
        SCOPED_TRACE(n);
        QStringList marks;
        db::Params values;
        for (int i = 1; i <= n; ++i) {
            marks << QStringLiteral("@p%1").arg(i);
            values << QStringLiteral("A%1").arg(i, 3, 10, QChar(u'0'));
        }
        auto rs = legacy().query(
            QStringLiteral("SELECT Ord_Number FROM tb_ErpOrder WHERE Ord_Number IN (%1)")
                .arg(marks.join(u',')),
            values);
        if (n == 2097) {
            ASSERT_TRUE(rs) << text(rs.error());
            EXPECT_EQ(rs->size(), 3);
        } else {
            ASSERT_FALSE(rs);
            EXPECT_EQ(rs.error().text(),
                      QStringLiteral("The incoming request has too many parameters. The server "
                                     "supports a maximum of 2100 parameters. Reduce the number "
                                     "of parameters and resend the request."));
        }
    }
}

// SQLite (like MySQL) takes these; the server refuses them, so a legacy
// statement written with one must fail here too.
TEST_F(StandInTest, WhatOnlySqliteAndMysqlTakeIsRefusedAsTheServerRefusesIt) {
    struct Case {
        const char* sql;
        const char* error;  // nullptr: T-SQL, answered
    };
    const Case cases[] = {
        {"SELECT IFNULL(Ord_Remark, '') FROM tb_ErpOrder",
         "'IFNULL' is not a recognized built-in function name."},
        {"SELECT length (Ord_Number) FROM tb_ErpOrder",
         "'length' is not a recognized built-in function name."},
        {"SELECT SUBSTR(Ord_Number, 1, 2) FROM tb_ErpOrder",
         "'SUBSTR' is not a recognized built-in function name."},
        {"SELECT INSTR(Ord_Number, 'A') FROM tb_ErpOrder",
         "'INSTR' is not a recognized built-in function name."},
        {"SELECT GROUP_CONCAT(Ord_Number) FROM tb_ErpOrder",
         "'GROUP_CONCAT' is not a recognized built-in function name."},
        {"SELECT Ord_Number FROM tb_ErpOrder ORDER BY ID LIMIT 1",
         "Incorrect syntax near 'LIMIT'."},
        {"SELECT Ord_Number || 'x' FROM tb_ErpOrder", "Incorrect syntax near '|'."},
        {"SELECT `Ord_Number` FROM tb_ErpOrder", "Incorrect syntax near '`'."},
        // The same words and marks in strings, names and comments, and the
        // T-SQL functions whose names hold them.
        {"SELECT ISNULL(Ord_Remark, 'IFNULL(x) || `y` LIMIT 1') AS [LENGTH(], "
         "SUBSTRING(Ord_Number, 1, 2) FROM tb_ErpOrder -- LIMIT 1 || INSTR(\n"
         "WHERE Ord_Number IS NOT NULL /* GROUP_CONCAT( */",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto rs = legacy().query(QString::fromUtf8(c.sql));
        if (!c.error) {
            EXPECT_TRUE(rs) << text(rs.error());
            continue;
        }
        ASSERT_FALSE(rs);
        EXPECT_EQ(rs.error().text(), QString::fromUtf8(c.error));
    }
}

// An ODBC session quotes names with double quotes (QUOTED_IDENTIFIER ON):
// "A001" is a column the table lacks, never the text 'A001'.
TEST_F(StandInTest, DoubleQuotesNameAColumnAndNeverAText) {
    auto named =
        legacy().queryRow(QStringLiteral("SELECT \"Ord_Number\" FROM tb_ErpOrder WHERE ID = 1"));
    ASSERT_TRUE(named) << text(named.error());
    EXPECT_EQ(text(db::optTextAt(*named, 0)), "A001");
    auto quoted = legacy().query(
        QStringLiteral("SELECT Ord_Number FROM tb_ErpOrder WHERE Ord_Number = \"A001\""));
    ASSERT_FALSE(quoted);
    EXPECT_TRUE(quoted.error().text().contains(QStringLiteral("A001"))) << text(quoted.error());
}

TEST_F(StandInTest, AttachOpensTheFilesItNamesAndListsTheDatabase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("老库"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile mdf(folder + QStringLiteral("/Store.mdf"));
    ASSERT_TRUE(mdf.open(QIODevice::WriteOnly));
    mdf.close();
    using Collation = velmora::testing::LegacyStandIn::Collation;
    struct Case {
        Collation collation;
        const char* quote;  // the literal's opening
        const char* file;
        const char* wantError;  // "" when attached
    };
    const Case cases[] = {
        {Collation::Latin1General, "'", "Store.mdf", "Unable to open the physical file"},
        {Collation::Latin1General, "N'", "Missing.mdf", "Unable to open the physical file"},
        {Collation::Latin1General, "N'", "Store.mdf", ""},
        {Collation::ChinesePRC, "'", "Store.mdf", "Database 'St]ore' already exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quote) + c.file);
        standin().setCollation(c.collation);
        auto done =
            legacy().exec(QStringLiteral("CREATE DATABASE [St]]ore] ON (FILENAME=%1%2/%3') "
                                         "FOR ATTACH")
                              .arg(QString::fromUtf8(c.quote), folder, QString::fromUtf8(c.file)));
        if (*c.wantError) {
            ASSERT_FALSE(done);
            EXPECT_TRUE(done.error().text().contains(QString::fromUtf8(c.wantError)))
                << text(done.error());
        } else {
            ASSERT_TRUE(done) << text(done.error());
        }
    }
    auto listed = legacy().queryRow(QStringLiteral("SELECT name FROM sys.databases WHERE name = "
                                                   "@p1"),
                                    {QStringLiteral("st]ore")});
    ASSERT_TRUE(listed) << text(listed.error());
    EXPECT_EQ(text(db::optTextAt(*listed, 0)), "St]ore");
}

// What the test scripts, and the log, apply to every time a text comes.
TEST_F(StandInTest, FaultsAndTheLogSeeATextEachTimeItRuns) {
    const QString orders = QStringLiteral("SELECT ID FROM tb_ErpOrder WHERE ID > @p1");
    auto count = [&]() -> std::string {
        auto rows = legacy().query(orders, {0});
        return rows ? std::to_string(rows->size()) : text(rows.error());
    };
    EXPECT_EQ(count(), "6");
    standin().failOn(QRegularExpression(QStringLiteral("FROM tb_ErpOrder\\b")),
                     QStringLiteral("denied"));
    EXPECT_EQ(count(), "denied");
    standin().clearFaults();
    standin().answerEmpty(QRegularExpression(QStringLiteral("FROM tb_ErpOrder\\b")));
    EXPECT_EQ(count(), "0");
    standin().clearFaults();
    EXPECT_EQ(count(), "6");
    const QString sent = QStringLiteral("SELECT ID FROM tb_ErpOrder WHERE ID > ?");
    EXPECT_EQ(standin().statements(), (QStringList{sent, sent, sent, sent}));
}

TEST_F(StandInTest, EveryConnectionSeesTheSameRows) {
    auto other = openPool();
    ASSERT_TRUE(other) << text(other.error());
    auto tx = legacy().begin();
    ASSERT_TRUE(tx) << text(tx.error());
    ASSERT_TRUE(tx->query(QStringLiteral("SELECT COUNT(*) FROM tb_ErpOrder")));
    ASSERT_TRUE(standin().exec(
        QStringLiteral("INSERT INTO tb_ErpOrder (ID, Ord_Number) VALUES (7, 'B001')")));
    const QString lookup = QStringLiteral("SELECT ID FROM tb_ErpOrder WHERE Ord_Number = @p1");
    // A read on the pool while its transaction is open takes a second connection.
    auto mine = legacy().queryRow(lookup, {QStringLiteral("B001")});
    ASSERT_TRUE(mine) << text(mine.error());
    auto theirs = (*other)->queryRow(lookup, {QStringLiteral("B001")});
    ASSERT_TRUE(theirs) << text(theirs.error());
    EXPECT_EQ(db::int64At(*theirs, 0).value_or(-1), 7);
}

}  // namespace
