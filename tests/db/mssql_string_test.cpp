#include "db/mssql.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(MssqlConnectionStringTest, ValuesStandRawInBraces) {
    db::Endpoint s{QStringLiteral("127.0.0.1"), 1433, QStringLiteral("sa"),
                   QStringLiteral("v3l@m:o/r?a&1;{x}"), QStringLiteral("门店库")};
    auto cs = db::freetdsConnectionString(s);
    ASSERT_TRUE(cs);
    EXPECT_EQ(*cs, QStringLiteral("DRIVER={FreeTDS};SERVER={127.0.0.1};PORT=1433;DATABASE={门店库};"
                                  "UID={sa};PWD={v3l@m:o/r?a&1;{x}};TDS_Version=7.4;"
                                  "ClientCharset=UTF-8;Encryption=off;"));
}

TEST(MssqlConnectionStringTest, ANamedInstanceIsReachedByTheBrowserUnlessAPortIsTyped) {
    struct Case {
        const char* host;
        int port;
        const char* want;  // the string's server part
    };
    const Case cases[] = {
        // The port field holds 1433 by default: the instance decides.
        {"PC01\\SQLEXPRESS", 1433, "SERVER={PC01\\SQLEXPRESS};DATABASE="},
        {"192.168.1.5\\LEGACY", 0, "SERVER={192.168.1.5\\LEGACY};DATABASE="},
        // Another port was typed for the instance: it wins.
        {"PC01\\SQLEXPRESS", 50123, "SERVER={PC01};PORT=50123;DATABASE="},
        // No instance: the port as given.
        {"PC01", 1433, "SERVER={PC01};PORT=1433;DATABASE="},
        {"PC01", 50123, "SERVER={PC01};PORT=50123;DATABASE="},
        // A backslash that names no instance is left to the server.
        {"PC01\\", 1433, "SERVER={PC01\\};PORT=1433;DATABASE="},
        // A port after a comma is the port, whatever the field holds.
        {"PC01,50123", 1433, "SERVER={PC01};PORT=50123;DATABASE="},
        {"PC01\\SQLEXPRESS,50123", 1433, "SERVER={PC01};PORT=50123;DATABASE="},
        {" PC01 , 50124 ", 50123, "SERVER={PC01};PORT=50124;DATABASE="},
        // Blanks around the host go.
        {"  PC01\\SQLEXPRESS ", 1433, "SERVER={PC01\\SQLEXPRESS};DATABASE="},
        {" 192.168.1.5 ", 1433, "SERVER={192.168.1.5};PORT=1433;DATABASE="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        SCOPED_TRACE(c.port);
        db::Endpoint s{QString::fromUtf8(c.host), c.port, QStringLiteral("sa"),
                       QStringLiteral("pw"), QStringLiteral("db")};
        auto cs = db::freetdsConnectionString(s);
        ASSERT_TRUE(cs);
        EXPECT_TRUE(cs->startsWith(QStringLiteral("DRIVER={FreeTDS};") + QString::fromUtf8(c.want)))
            << cs->toStdString();
    }
}

TEST(MssqlConnectionStringTest, APortAfterACommaThatIsNoPortIsRefused) {
    for (const char* host : {"PC01,", "PC01,abc", "PC01,0", "PC01,65536", "PC01,1433x"}) {
        SCOPED_TRACE(host);
        db::Endpoint s{QString::fromUtf8(host), 1433, QStringLiteral("sa"), QStringLiteral("pw"),
                       QStringLiteral("db")};
        auto cs = db::freetdsConnectionString(s);
        ASSERT_FALSE(cs);
        EXPECT_TRUE(cs.error().text().contains(QString::fromUtf8(host)))
            << cs.error().text().toStdString();
    }
}

TEST(MssqlConnectionStringTest, ValueWithBraceSemicolonIsRefusedWithoutShowingIt) {
    db::Endpoint s{QStringLiteral("h"), 1433, QStringLiteral("sa"), QStringLiteral("a};DRIVER=x"),
                   QStringLiteral("db")};
    auto cs = db::freetdsConnectionString(s);
    ASSERT_FALSE(cs);
    EXPECT_TRUE(cs.error().text().contains(QStringLiteral("PWD")));
    EXPECT_FALSE(cs.error().text().contains(QStringLiteral("DRIVER=x")));
}

TEST(MssqlParamsTest, AtParamsBecomePositionalInOccurrenceOrder) {
    struct Case {
        QString sql;
        db::Params in;
        QString want;
        db::Params wantParams;
    } cases[] = {
        {"SELECT a FROM t WHERE x = @p2 AND y = @p1",
         {1, 2},
         "SELECT a FROM t WHERE x = ? AND y = ?",
         {2, 1}},
        {"SELECT '@p1', [@p1] FROM t WHERE z = @p1",
         {7},
         "SELECT '@p1', [@p1] FROM t WHERE z = ?",
         {7}},
        {"WHERE a IN (@p1,@p10,@p2)",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         "WHERE a IN (?,?,?)",
         {1, 10, 2}},
        {"SELECT 'it''s @p1' , @p1", {5}, "SELECT 'it''s @p1' , ?", {5}},
        {"SELECT 1", {}, "SELECT 1", {}},
        {"SELECT @p1, @p1", {3}, "SELECT ?, ?", {3, 3}},
        {"CREATE DATABASE [a]]@p1] ON (FILENAME='x''@p1') WHERE @p1",
         {4},
         "CREATE DATABASE [a]]@p1] ON (FILENAME='x''@p1') WHERE ?",
         {4}},
    };
    for (auto& c : cases) {
        db::Params p = c.in;
        auto out = db::mapAtParams(c.sql, p);
        ASSERT_TRUE(out) << c.sql.toStdString();
        EXPECT_EQ(*out, c.want);
        EXPECT_EQ(p, c.wantParams) << c.sql.toStdString();
    }
}

TEST(MssqlParamsTest, PlaceholderWithoutValueIsAnError) {
    db::Params p{1};
    EXPECT_FALSE(db::mapAtParams(QStringLiteral("SELECT @p2"), p));
}
