#include "erpsync/refdata/basedata.h"

#include "support/legacy_store.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using erpsync::SyncBaseData;
using velmora::testing::StatementLog;

namespace {

// A small store: one product of the store lacking its category and one new
// product, a legacy scenic spot and one only named on a shooting, a series of
// the store whose lines want fixes and a new series with shoot rounds and
// products. Between them every list of the plan gets a row.
const char* const kLegacyStore = R"sql(
INSERT INTO tb_ErpProduct (ID, Prod_Number, Prod_Name, Prod_Class, Prod_ClassName, Prod_Unit,
    Prod_CostPrice, Prod_SalesPrice, Prod_IsEnabled, Prod_Remark, Prod_CreateDateTime) VALUES
 (1, 'PR1', '相册', 'C1', '册类', '本', 10, 100, 1, '', '2023-01-02 03:04:05'),
 (2, 'PR2', ' 摆台 ', 'C2', '摆件', '', 20.5, 200.25, 0, '老款', '2023-01-03 00:00:00');
INSERT INTO tb_ErpTheScenery (ID, Tsc_Name, Tsc_Type, Tsc_Address, Tsc_CostPrice, Tsc_SalesPrice,
    Tsc_IsDisable, Tsc_Remark, Tsc_CreateDatetime) VALUES
 (1, '海边', '0', '东海岸', 5, 50, ' 1 ', '', '2023-02-01 08:00:00');
INSERT INTO tb_ErpOrdersPhotography (ID, Ordpg_Number, Ordpg_Sights) VALUES
 (1, 'A001', ' 老街 '), (2, 'A002', '海边'), (3, 'A003', NULL);
INSERT INTO tb_ErpPackages (ID, Pak_PackagesID, Pak_Name, Pak_PackagesClassName, Pak_UnitPrice,
    Pak_IsDisable, Pak_Remark, Pak_CreateDatetime) VALUES
 (1, 'P01', '老套系', '婚纱', 999, 0, '', NULL),
 (2, 'P02', '新套系', '儿童', 1999.5, 0, '含相册', '2023-03-01 09:30:00');
INSERT INTO tb_ErpPackagesGiftMerchandise (ID, Pgm_GiveType, Pgm_PackagesNumber, Pgm_PackagesCode,
    Pgm_PackagesName, Pgm_ProductNumber, Pgm_ProductName, Pgm_Quantity, Pgm_IntoRegisterQuantity,
    Pgm_IntoBottomQuantity) VALUES
 (1, 3, '', 'P01', '老套系', '', '第一次拍摄', 0, 20, 0),
 (2, 3, '', 'P01', '老套系', '', '第二次拍摄', 2, 5, 8),
 (3, 0, '', 'P01', '老套系', 'PR1', '相册', 1, 0, 0),
 (4, 3, '', 'P02', '新套系', '', '精修<外景>&', 1, 10, 3),
 (5, 0, '', 'P02', '新套系', 'PR2', '摆台', 2, 0, 0),
 (6, 0, '', 'P02', '新套系', 'PR2', '摆台', 0, 0, 0),
 (7, 0, '', 'P02', '新套系', '', '不存在', 1, 0, 0);
)sql";

const char* const kTavikStore = R"sql(
INSERT INTO biz_product (id, tenant_id, product_name, l1_category_name) VALUES
 (1001, 7, '相册', ''), (1002, 8, '摆台', '别店');
INSERT INTO biz_series (id, tenant_id, series_name, shoot_count_enabled, shoot_counts) VALUES
 (2001, 7, '老套系', 1, '["拍摄1次","拍摄2次"]');
INSERT INTO biz_series_line (id, tenant_id, series_id, shoot_count_id, shoot_count_name,
    album_count, negative_count, negative_all_send, sort) VALUES
 (3001, 7, 2001, NULL, '拍摄1次', NULL, NULL, 0, 0),
 (3002, 7, 2001, 5002, '拍摄2次', 10, 0, 0, 1);
INSERT INTO biz_series_line_costume (id, tenant_id, series_id, line_id, costume_id, quantity) VALUES
 (4001, 7, 2001, 3002, NULL, 1);
INSERT INTO biz_shoot_count (id, tenant_id, count_name, sort) VALUES
 (5001, NULL, '拍摄1次', 0), (5002, 7, '拍摄2次', 1);
INSERT INTO biz_scenic_category (id, tenant_id, category_name) VALUES (6001, 7, '主题场景');
)sql";

// A time column as text; "now" for one the server filled at the write.
QString timeOf(const char* column) {
    return QStringLiteral(
               "CASE WHEN %1 >= NOW() - INTERVAL 1 HOUR THEN 'now' "
               "ELSE DATE_FORMAT(%1, '%Y-%m-%d %H:%i:%s') END")
        .arg(QString::fromUtf8(column));
}

const QString kIndent(14, u' ');

class BaseDataTest : public velmora::testing::LegacyStoreTest {
protected:
    void SetUp() override {
        LegacyStoreTest::SetUp();
        if (HasFatalFailure()) return;
        legacySql(QString::fromUtf8(kLegacyStore));
        sql(QString::fromUtf8(kTavikStore));
    }

    // Options whose Tavik side would fail at once if it were ever opened.
    erpsync::SyncOptions tavikUnreachable() {
        erpsync::SyncOptions o = options();
        o.DBPassword += QStringLiteral("-wrong");
        return o;
    }
};

TEST_F(BaseDataTest, ASmallStoreIsWrittenWholeAndASecondRunFindsNothingToDo) {
    auto got = SyncBaseData(options(), logger());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    const erpsync::BaseDataResult& r = *got;

    const QStringList wantLog{
        "  商品 摆台（老库编号 PR2，单位 -）→ 分类「摆件」",
        "  景点 海边（老库类型 \"0\" → outdoor，分类「外景地」）",
        "  景点 老街（来自老库订单的景点值，老库景点表未建档）→ 通用 / 主题场景",
        "  套系 新套系（老库编号 P02，分类「儿童」）",
        "  服装管理：新建档案「通用服装」（老库服装套数无处可挂，统一挂到它上面）",
        "  套系 老套系：拍摄次数 拍摄1次 / 拍摄2次",
        "  套系 新套系：补 1 个商品",
        "  套系 新套系：拍摄次数 拍摄1次 / 精修<外景>&",
        "老库基础资料：商品 2 条（待同步 1、已存在 1、无名称 0）",
        kIndent + "景点 1 条（待同步 2、已存在 0、无名称 0）；其中按老库订单景点值补建 1 条",
        kIndent + "套系 2 条（待同步 1、已存在 1、无名称 0）",
        kIndent + "商品分类：老库 2 个分类；已存在商品补分类 1 个（已有分类保持不动 0 个）",
        kIndent +
            "套系内容：补 1 个套系 / 1 个商品（已有内容跳过 1 个套系、对不上商品或套系 1 条）",
        kIndent +
            "拍摄次数：配置 1 个套系（其中多拍 1 个）；新增次数行 2、补次数关联 1 行、新建次数 1 "
            "个",
        kIndent +
            "每拍内容：写入入册/底片 2 行（底片 0 与 -1 都归一成全送）、补底片全送 1 "
            "行、服装套数 1 行、补服装档案关联 1 行、新建服装档案 1 条",
        "将新建 4 个分类（已存在的分类直接复用，不重复创建）",
        "基础资料同步完成 ✓ 商品 1（补分类 1）、景点 2、套系 1、套系内容 1 个套系 / 1 "
        "个商品、拍摄次数 1 个套系 / 新增 2 行、新建分类 4",
    };
    EXPECT_EQ(log, wantLog);

    EXPECT_EQ((std::vector<int>{r.Product.Total, r.Product.Pending, r.Product.Ok, r.Product.Skipped,
                                r.Product.Empty}),
              (std::vector<int>{2, 1, 1, 1, 0}));
    EXPECT_EQ((std::vector<int>{r.Scenic.Total, r.Scenic.Pending, r.Scenic.Ok, r.Scenic.Skipped,
                                r.Scenic.Empty}),
              (std::vector<int>{1, 2, 2, 0, 0}));
    EXPECT_EQ((std::vector<int>{r.Series.Total, r.Series.Pending, r.Series.Ok, r.Series.Skipped,
                                r.Series.Empty}),
              (std::vector<int>{2, 1, 1, 1, 0}));
    EXPECT_EQ(r.Categories, 4);
    EXPECT_EQ(r.SeriesLines, 2);

    using Rows = velmora::testing::TavikPoolTest::Rows;
    EXPECT_EQ(rows("SELECT category_name, sort FROM biz_product_category WHERE tenant_id = 7 "
                   "ORDER BY sort"),
              (Rows{{"册类", "0"}, {"摆件", "1"}}));
    EXPECT_EQ(rows("SELECT p.product_name, c.category_name, p.l1_category_name, p.unit, "
                   "p.sale_price, p.cost_price, p.status, p.sort, p.remark, " +
                   timeOf("p.create_time") +
                   " FROM biz_product p LEFT JOIN biz_product_category c ON c.id = "
                   "p.l1_category_id WHERE p.tenant_id = 7 ORDER BY p.id"),
              (Rows{{"相册", "册类", "册类", "NULL", "NULL", "NULL", "NULL", "0", "NULL", "NULL"},
                    {"摆台", "摆件", "摆件", "", "200.25", "20.50", "0", "0", "老款",
                     "2023-01-03 00:00:00"}}));
    const QString categoryCols = QStringLiteral(
        "SELECT category_name, parent_id, parent_name, level, sort, tenant_id FROM %1 "
        "WHERE tenant_id = 7 ORDER BY id");
    EXPECT_EQ(rows(categoryCols.arg("biz_scenic_category")),
              (Rows{{"主题场景", "NULL", "NULL", "NULL", "0", "7"},
                    {"外景地", "0", "NULL", "1", "0", "7"}}));
    EXPECT_EQ(rows(categoryCols.arg("biz_series_category")),
              (Rows{{"儿童", "0", "NULL", "1", "0", "7"}}));
    EXPECT_EQ(rows("SELECT s.scenic_name, s.scenic_type, c.category_name, s.category_name, "
                   "s.level_id, s.level_name, s.cost_price, s.sale_price, s.address, s.status, "
                   "s.sort, s.remark, " +
                   timeOf("s.create_time") +
                   " FROM biz_scenic s LEFT JOIN biz_scenic_category c ON c.id = s.category_id "
                   "WHERE s.tenant_id = 7 ORDER BY s.sort"),
              (Rows{{"海边", "outdoor", "外景地", "外景地", "920000000000001011", "1级", "5.00",
                     "50.00", "东海岸", "0", "0", "", "2023-02-01 08:00:00"},
                    {"老街", "common", "主题场景", "主题场景", "920000000000001011", "1级", "0.00",
                     "0.00", "", "1", "1", "", "now"}}));
    EXPECT_EQ(rows("SELECT s.series_name, c.category_name, s.l1_category_name, s.sale_price, "
                   "s.shelf_status, s.sort, s.remark, " +
                   timeOf("s.create_time") +
                   ", s.shoot_count_enabled, s.shoot_counts FROM biz_series s LEFT JOIN "
                   "biz_series_category c ON c.id = s.l1_category_id WHERE s.tenant_id = 7 "
                   "ORDER BY s.id"),
              (Rows{{"老套系", "NULL", "NULL", "NULL", "NULL", "0", "NULL", "NULL", "1",
                     R"(["拍摄1次","拍摄2次"])"},
                    {"新套系", "儿童", "儿童", "1999.50", "1", "0", "含相册", "2023-03-01 09:30:00",
                     "1", R"(["拍摄1次","精修\u003c外景\u003e\u0026"])"}}));
    EXPECT_EQ(rows("SELECT count_name, tenant_id, sort FROM biz_shoot_count ORDER BY id"),
              (Rows{{"拍摄1次", "NULL", "0"}, {"拍摄2次", "7", "1"}, {"精修<外景>&", "7", "1"}}));
    EXPECT_EQ(rows("SELECT clothing_name, clothing_type, status, sort, pinyin_initials FROM "
                   "biz_clothing_setting WHERE tenant_id = 7"),
              (Rows{{"通用服装", "common", "1", "0", "tyfz"}}));
    EXPECT_EQ(
        rows("SELECT s.series_name, l.shoot_count_name, sc.count_name, l.service_type, "
             "l.photo_count, l.album_count, l.negative_count, l.negative_all_send, l.sort, " +
             timeOf("l.create_time") +
             " FROM biz_series_line l JOIN biz_series s ON s.id = l.series_id "
             "LEFT JOIN biz_shoot_count sc ON sc.id = l.shoot_count_id "
             "WHERE l.tenant_id = 7 ORDER BY s.id, l.sort"),
        (Rows{{"老套系", "拍摄1次", "拍摄1次", "NULL", "NULL", "20", "-1", "1", "0", "NULL"},
              {"老套系", "拍摄2次", "拍摄2次", "NULL", "NULL", "10", "-1", "1", "1", "NULL"},
              {"新套系", "拍摄1次", "拍摄1次", "product", "NULL", "NULL", "NULL", "0", "0", "now"},
              {"新套系", "精修<外景>&", "精修<外景>&", "product", "NULL", "10", "3", "0", "1",
               "now"}}));
    EXPECT_EQ(rows("SELECT s.series_name, l.shoot_count_name, cs.clothing_name, c.costume_name, "
                   "c.quantity, c.sort FROM biz_series_line_costume c "
                   "JOIN biz_series s ON s.id = c.series_id JOIN biz_series_line l ON l.id = "
                   "c.line_id LEFT JOIN biz_clothing_setting cs ON cs.id = c.costume_id "
                   "WHERE c.tenant_id = 7 ORDER BY c.id"),
              (Rows{{"老套系", "拍摄2次", "通用服装", "通用服装", "1", "0"},
                    {"新套系", "精修<外景>&", "通用服装", "通用服装", "1", "0"}}));
    EXPECT_EQ(rows("SELECT s.series_name, l.shoot_count_name, p.product_name, x.sort, "
                   "x.page_count, x.quantity, x.remark FROM biz_series_line_product x "
                   "JOIN biz_series s ON s.id = x.series_id JOIN biz_series_line l ON l.id = "
                   "x.line_id JOIN biz_product p ON p.id = x.product_id WHERE x.tenant_id = 7"),
              (Rows{{"新套系", "拍摄1次", "摆台", "0", "NULL", "3", ""}}));

    // Again: everything is there.
    const auto before = tableCounts();
    log.clear();
    StatementLog statements;
    auto again = SyncBaseData(options(), logger());
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(
        log,
        (QStringList{
            "  套系 老套系：拍摄次数 拍摄1次 / 拍摄2次",
            "  套系 新套系：拍摄次数 拍摄1次 / 精修<外景>&",
            "老库基础资料：商品 2 条（待同步 0、已存在 2、无名称 0）",
            kIndent + "景点 1 条（待同步 0、已存在 1、无名称 0）；其中按老库订单景点值补建 0 条",
            kIndent + "套系 2 条（待同步 0、已存在 2、无名称 0）",
            kIndent + "商品分类：老库 2 个分类；已存在商品补分类 0 个（已有分类保持不动 2 个）",
            kIndent +
                "套系内容：补 0 个套系 / 0 个商品（已有内容跳过 2 个套系、对不上商品或套系 0 条）",
            "没有需要写入的基础资料（商品/景点/套系及套系内容全部已存在或无名称）",
        }));
    EXPECT_EQ(again->Product.Ok + again->Scenic.Ok + again->Series.Ok, 0);
    EXPECT_EQ(again->Categories, 0);
    EXPECT_EQ(statements.startingWith("BEGIN"), 0);
    EXPECT_EQ(tableCounts(), before);
}

// Fills the reader counts as open but that no fixed list of values in the
// statement would match: a category that is only blanks around 未分类 or a
// full-width blank, a line whose all-sent flag is NULL and whose shoot-count
// id is a stored 0. The first run lands them all; the second has nothing to do.
TEST_F(BaseDataTest, FillsOfOddStoredValuesLandOnceAndTheNextRunWritesNothing) {
    legacySql(
        "INSERT INTO tb_ErpProduct (ID, Prod_Number, Prod_Name, Prod_ClassName) VALUES "
        "(3, 'PR3', '相框', '框类'), (4, 'PR4', '台历', '历类');");
    sql(QStringLiteral(
        "UPDATE biz_product SET l1_category_name = ' 未分类' WHERE id = 1001;\n"
        "INSERT INTO biz_product (id, tenant_id, product_name, l1_category_name) VALUES "
        "(1003, 7, '相框', ' '), (1004, 7, '台历', '\u3000');\n"
        "UPDATE biz_series_line SET shoot_count_id = 0, negative_all_send = NULL WHERE id = "
        "3001;"));

    auto got = SyncBaseData(options(), logger());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    EXPECT_EQ(got->ProductCatFixed, 3);
    EXPECT_EQ(got->ShootLineFixes, 1);
    EXPECT_EQ(rows("SELECT p.id, p.l1_category_name, c.category_name FROM biz_product p "
                   "LEFT JOIN biz_product_category c ON c.id = p.l1_category_id "
                   "WHERE p.id IN (1001, 1003, 1004) ORDER BY p.id"),
              (Rows{{"1001", "册类", "册类"}, {"1003", "框类", "框类"}, {"1004", "历类", "历类"}}));
    // Every category the run made went to a product.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_product_category c WHERE NOT EXISTS "
                     "(SELECT 1 FROM biz_product p WHERE p.l1_category_id = c.id)"),
              "0");
    EXPECT_EQ(rows("SELECT shoot_count_id, album_count, negative_count, negative_all_send "
                   "FROM biz_series_line WHERE id = 3001"),
              (Rows{{"5001", "20", "-1", "1"}}));

    const auto before = tableCounts();
    log.clear();
    StatementLog statements;
    auto again = SyncBaseData(options(), logger());
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(again->ProductCatFixed, 0);
    EXPECT_EQ(again->ProductCatKept, 4);
    EXPECT_EQ(again->ShootLineFixes + again->ShootMetrics + again->ShootAllSendFix, 0);
    EXPECT_EQ(again->Categories, 0);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last(), "没有需要写入的基础资料（商品/景点/套系及套系内容全部已存在或无名称）");
    EXPECT_EQ(statements.startingWith("BEGIN"), 0);
    EXPECT_EQ(statements.startingWith("UPDATE"), 0);
    EXPECT_EQ(tableCounts(), before);
}

TEST_F(BaseDataTest, AFailingLastStepRollsTheWholePlanBack) {
    failInsertsInto("biz_series_line_product");
    const auto before = tableCounts();
    auto got = SyncBaseData(options(), logger());
    ASSERT_FALSE(got);
    const QString text = got.error().text();
    EXPECT_TRUE(text.startsWith("写库失败（已回滚）: 写入套系商品（套系 ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("boom")) << text.toStdString();
    EXPECT_EQ(tableCounts(), before);
    // The fills of existing rows are undone too.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_series_line WHERE shoot_count_id IS NULL OR "
                     "album_count IS NULL OR negative_count = 0"),
              "2");
    EXPECT_EQ(scalar("SELECT COALESCE(l1_category_name, 'NULL') FROM biz_product WHERE id = 1001"),
              "");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_series_line_costume WHERE costume_id IS NULL"), "1");
    EXPECT_FALSE(log.isEmpty());
    EXPECT_FALSE(log.last().startsWith("基础资料同步完成")) << log.last().toStdString();
}

TEST_F(BaseDataTest, NoStoreIsRefusedBeforeAnythingIsOpenedOrLogged) {
    standin().failConnect(QStringLiteral("login refused"));
    for (qint64 tenant : {qint64{0}, qint64{-1}}) {
        SCOPED_TRACE(tenant);
        erpsync::SyncOptions o = tavikUnreachable();
        o.TenantID = tenant;
        StatementLog statements;
        standin().clearLog();
        log.clear();
        auto got = SyncBaseData(o, logger());
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().text(), "未确定目标门店（tenant_id=0），拒绝写入");
        EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
        EXPECT_TRUE(statements.seen.isEmpty());
        EXPECT_TRUE(standin().statements().isEmpty());
    }
    // Without a log callback too.
    erpsync::SyncOptions o = options();
    o.TenantID = 0;
    EXPECT_FALSE(SyncBaseData(o, {}));
}

TEST_F(BaseDataTest, AnEmptyLegacyStoreIsAnErrorBeforeTavikIsOpened) {
    legacySql(
        "DELETE FROM tb_ErpProduct; DELETE FROM tb_ErpTheScenery; DELETE FROM tb_ErpPackages;");
    // Package items and order values alone are no reference data.
    auto got = SyncBaseData(tavikUnreachable(), logger());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(),
              "老库没有基础资料（商品/景点/套系三张表均为空），请确认附加的是正确的老库");
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();

    // With one table filled the run does reach for Tavik.
    legacySql("INSERT INTO tb_ErpTheScenery (ID, Tsc_Name) VALUES (1, '海边');");
    auto reached = SyncBaseData(tavikUnreachable(), logger());
    ASSERT_FALSE(reached);
    EXPECT_TRUE(reached.error().text().startsWith("连接生产库失败: "))
        << reached.error().text().toStdString();
}

// The package contents and the scenic values of shootings are skipped only
// where the store has no such table or column, as the server says (208, 207).
TEST_F(BaseDataTest, LegacyExtrasTheStoreLacksAreWarningsAndTheRestIsWritten) {
    legacySql("DROP TABLE tb_ErpPackagesGiftMerchandise;");
    ASSERT_TRUE(standin().dropColumn("tb_ErpOrdersPhotography", "Ordpg_Sights"));
    auto got = SyncBaseData(options(), logger());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0],
              QStringLiteral("  [警告] 读取老库套系内容失败，本次只同步商品/景点/套系档案: Invalid "
                             "object name 'tb_ErpPackagesGiftMerchandise'."));
    EXPECT_EQ(log[1], QStringLiteral("  [警告] 读取老库订单景点值失败，本次不补建订单景点: Invalid "
                                     "column name 'Ordpg_Sights'."));

    // Products, the table's scenic spot and the series are still written; no
    // package content, no spot from order values.
    EXPECT_EQ(got->Product.Ok, 1);
    EXPECT_EQ(got->Scenic.Ok, 1);
    EXPECT_EQ(got->Series.Ok, 1);
    EXPECT_EQ(got->ScenicFromOrders, 0);
    EXPECT_EQ(got->SeriesFilled, 0);
    EXPECT_EQ(scalar("SELECT l1_category_name FROM biz_product WHERE tenant_id = 7 AND "
                     "product_name = '摆台'"),
              "摆件");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM biz_series WHERE tenant_id = 7"), "2");
    EXPECT_EQ(count("biz_series_line_product"), 0);
}

// Every other failure of these reads, and of the probe for the product
// classes, is a read that did not finish: what a run planned without it would
// be written for good (products in 「未分类」, series without their contents,
// the order values' spots numbered by a later run). The run fails with the
// cause and writes nothing; the next one writes what one uninterrupted run
// writes.
TEST_F(BaseDataTest, AnExtraReadThatDidNotFinishFailsTheRunAndWritesNothing) {
    const auto clean = [&] {
        auto witness = velmora::testing::TavikDb::create();
        EXPECT_TRUE(witness);
        return witness ? std::move(*witness) : nullptr;
    }();
    ASSERT_TRUE(clean);
    ASSERT_TRUE(velmora::testing::execScript(clean->admin(), QString::fromUtf8(kTavikStore)));
    erpsync::SyncOptions intoClean = options();
    intoClean.DBName = clean->name();
    ASSERT_TRUE(SyncBaseData(intoClean, {}));
    const QString contents = QStringLiteral(
        "SELECT p.product_name, p.l1_category_name, p.sort, c.category_name, c.sort FROM "
        "biz_product p LEFT JOIN biz_product_category c ON c.id = p.l1_category_id WHERE "
        "p.tenant_id = 7 UNION ALL SELECT scenic_name, category_name, sort, scenic_type, status "
        "FROM biz_scenic WHERE tenant_id = 7 UNION ALL SELECT s.series_name, p.product_name, "
        "x.sort, x.quantity, '' FROM biz_series_line_product x JOIN biz_series s ON s.id = "
        "x.series_id JOIN biz_product p ON p.id = x.product_id WHERE x.tenant_id = 7 "
        "ORDER BY 1, 2, 3");
    const auto contentOf = [&](db::Pool& pool) {
        QStringList out;
        auto rs = pool.query(contents);
        EXPECT_TRUE(rs) << (rs ? "" : rs.error().text().toStdString());
        if (!rs) return out;
        for (const QVariantList& row : rs->rows) {
            QStringList cells;
            for (int i = 0; i < row.size(); ++i) cells << db::nullTextAt(row, i);
            out << cells.join(u'|');
        }
        return out;
    };
    const QStringList want = contentOf(clean->admin());
    ASSERT_EQ(want.size(), 5);  // two products, two spots, one series line

    using velmora::testing::tds::Drop;
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* error;  // the run's error begins so
    };
    const Case cases[] = {
        {"the class probe refused",
         [&] {
             standin().failOn(QRegularExpression("INFORMATION_SCHEMA"), QStringLiteral("探测失败"));
         },
         "读取老库商品档案失败: 探测列 tb_ErpProduct.Prod_Class/Prod_ClassName "
         "失败（老库连接/权限异常）: "
         "探测失败"},
        {"the package items cut off",
         [&] { door().dropOn(QRegularExpression("COALESCE\\(Pgm_GiveType")); },
         "读取老库套系内容失败: "},
        {"the package items lost before the answer",
         [&] {
             door().dropOn(QRegularExpression("COALESCE\\(Pgm_GiveType"), {Drop::kBeforeAnswer});
         },
         "读取老库套系内容失败: "},
        {"the old form of the items cut off",
         [&] {
             standin().failOn(QRegularExpression("COALESCE\\(Pgm_GiveType"),
                              QStringLiteral("Invalid column name 'Pgm_GiveType'."));
             door().dropOn(QRegularExpression("\\ASELECT Pgm_PackagesNumber"));
         },
         "读取老库套系内容失败: "},
        {"the scenic values of shootings cut off",
         [&] { door().dropOn(QRegularExpression("Ordpg_Sights")); }, "读取老库订单景点值失败: "},
        {"the scenic values refused",
         [&] {
             standin().failOn(QRegularExpression("Ordpg_Sights"),
                              QStringLiteral("Lock request time out period exceeded."));
         },
         "读取老库订单景点值失败: Lock request time out period exceeded."},
    };
    const auto before = tableCounts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        log.clear();
        auto got = SyncBaseData(options(), logger());
        door().clearDrops();
        standin().clearFaults();
        ASSERT_FALSE(got);
        EXPECT_TRUE(got.error().text().startsWith(QString::fromUtf8(c.error)))
            << got.error().text().toStdString();
        EXPECT_EQ(tableCounts(), before);
        EXPECT_TRUE(log.filter(QStringLiteral("[警告]")).isEmpty())
            << log.join(u'\n').toStdString();
    }
    auto again = SyncBaseData(options(), logger());
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_EQ(contentOf(admin()), want);
}

// Old schemas give an item only its package number: it still finds its
// series, so the store keeps the package contents.
TEST_F(BaseDataTest, ItemsOfAnOldSchemaReachTheirSeriesThroughThePackageNumber) {
    legacySql("UPDATE tb_ErpPackagesGiftMerchandise SET Pgm_PackagesNumber = Pgm_PackagesCode;");
    ASSERT_TRUE(standin().dropColumn("tb_ErpPackagesGiftMerchandise", "Pgm_GiveType"));
    auto got = SyncBaseData(options(), logger());
    ASSERT_TRUE(got) << got.error().text().toStdString();
    // Every item is a product of quantity 1: 摆台 twice in 新套系, whose
    // shoot round and 不存在 name no product; 老套系 has lines of its own.
    EXPECT_EQ(got->SeriesFilled, 1);
    EXPECT_EQ(got->SeriesProducts, 1);
    EXPECT_EQ(got->SeriesItemsMissed, 2);
    EXPECT_EQ(got->SeriesHasContent, 1);
    EXPECT_EQ(
        rows("SELECT s.series_name, p.product_name, x.quantity FROM biz_series_line_product x "
             "JOIN biz_series s ON s.id = x.series_id JOIN biz_product p ON p.id = "
             "x.product_id WHERE x.tenant_id = 7"),
        (Rows{{"新套系", "摆台", "2"}}));
}

TEST_F(BaseDataTest, AFailingStoreReadEndsTheRunBeforeAnythingIsWritten) {
    sql("ALTER TABLE biz_clothing_setting CHANGE clothing_name cname VARCHAR(64) NULL;");
    const auto before = tableCounts();
    StatementLog statements;
    auto got = SyncBaseData(options(), logger());
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().startsWith("读取生产库服装管理失败: "))
        << got.error().text().toStdString();
    EXPECT_EQ(statements.startingWith("BEGIN"), 0);
    EXPECT_EQ(tableCounts(), before);
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
}

TEST_F(BaseDataTest, ALegacyServerGoneMidReadFailsTheRunWithTheDriversErrorAndWritesNothing) {
    door().dropOn(QRegularExpression(QStringLiteral("FROM tb_ErpProduct")));
    const auto before = tableCounts();
    StatementLog statements;
    auto got = SyncBaseData(options(), logger());
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().contains(QStringLiteral("Unexpected EOF from the server")))
        << got.error().text().toStdString();
    EXPECT_EQ(statements.startingWith("BEGIN"), 0);
    EXPECT_EQ(tableCounts(), before);
    // The next run reads on fresh connections and writes the store whole.
    door().clearDrops();
    auto again = SyncBaseData(options(), logger());
    ASSERT_TRUE(again) << again.error().text().toStdString();
    EXPECT_NE(tableCounts(), before);
}

}  // namespace
