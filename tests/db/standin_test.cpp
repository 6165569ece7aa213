// The legacy stand-in answers the T-SQL of the readers as SQL Server would.
#include "support/legacy_standin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        {"CONVERT(varchar(23), Ord_CreateDateTime, 121)", "style 121"},
        {"CONVERT(varchar(30), Ord_CreateDateTime)", "needs style 120"},
        {"CONVERT(varchar(3), Ord_SeriesPrice)", "Arithmetic overflow"},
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
