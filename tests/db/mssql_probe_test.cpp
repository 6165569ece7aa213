// The legacy schema probes, run through OpenMSSQL on the stand-in.
#include "db/mssql.h"
#include "support/legacy_standin.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::testing::LegacyTest;

namespace {

class MssqlProbeTest : public LegacyTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openLegacy()); }
};

TEST_F(MssqlProbeTest, HasColumnAnswersByTheCatalog) {
    struct Case {
        const char* table;
        const char* column;
        bool want;
    };
    const Case cases[] = {
        {"tb_ErpOrder", "Ord_IsReturnOrder", true},
        {"TB_ERPORDER", "ord_isreturnorder", true},  // the server's names ignore case
        {"tb_ErpOrder", "Ord_Missing", false},
        {"tb_Missing", "Ord_Number", false},
        {"tb_ErpOrder' OR '1'='1", "Ord_Number", false},  // a name is a value, not SQL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        auto has = db::HasColumn(legacy(), QString::fromUtf8(c.table), QString::fromUtf8(c.column));
        ASSERT_TRUE(has) << text(has.error());
        EXPECT_EQ(*has, c.want);
    }
    for (const QString& sent : standin().statements()) EXPECT_FALSE(sent.contains(u'\''));
}

TEST_F(MssqlProbeTest, HasColumnSeesAnOlderSchema) {
    ASSERT_TRUE(
        standin().dropColumn(QStringLiteral("tb_ErpOrder"), QStringLiteral("Ord_IsReturnOrder")));
    auto dropped =
        db::HasColumn(legacy(), QStringLiteral("tb_ErpOrder"), QStringLiteral("Ord_IsReturnOrder"));
    ASSERT_TRUE(dropped) << text(dropped.error());
    EXPECT_FALSE(*dropped);
    auto kept =
        db::HasColumn(legacy(), QStringLiteral("tb_ErpOrder"), QStringLiteral("Ord_Number"));
    ASSERT_TRUE(kept) << text(kept.error());
    EXPECT_TRUE(*kept);
}

TEST_F(MssqlProbeTest, HasTableAnswersByTheCatalog) {
    struct Case {
        const char* table;
        bool want;
    };
    const Case cases[] = {
        {"tb_ErpProduct", true},
        {"tb_erpproduct", true},
        {"tb_ErpTheScenery_Missing", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        auto has = db::HasTable(legacy(), QString::fromUtf8(c.table));
        ASSERT_TRUE(has) << text(has.error());
        EXPECT_EQ(*has, c.want);
    }
}

TEST_F(MssqlProbeTest, AProbeThatCannotRunIsAnErrorNeverANo) {
    const QString denied = QStringLiteral(
        "The SELECT permission was denied on the object 'COLUMNS', database "
        "'mssqlsystemresource', schema 'INFORMATION_SCHEMA'.");
    standin().failOn(QRegularExpression(QStringLiteral("INFORMATION_SCHEMA\\.(COLUMNS|TABLES)")),
                     denied);

    auto column =
        db::HasColumn(legacy(), QStringLiteral("tb_ErpOrder"), QStringLiteral("Ord_IsReturnOrder"));
    ASSERT_FALSE(column);
    EXPECT_EQ(column.error().text(),
              QStringLiteral("探测列 tb_ErpOrder.Ord_IsReturnOrder 失败（老库连接/权限异常）: ") +
                  denied);
    ASSERT_NE(column.error().cause(), nullptr);
    EXPECT_EQ(column.error().cause()->text(), denied);

    auto table = db::HasTable(legacy(), QStringLiteral("tb_ErpOrder"));
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().text(),
              QStringLiteral("探测表 tb_ErpOrder 失败（老库连接/权限异常）: ") + denied);
    ASSERT_NE(table.error().cause(), nullptr);
    EXPECT_EQ(table.error().cause()->text(), denied);
}

}  // namespace
