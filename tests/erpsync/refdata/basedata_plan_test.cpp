/*
 * Tests the planning step that turns legacy base data into new-store rows, along with the helpers
 * it leans on. The helpers map scenic types, dash blank values, pick product categories and
 * normalise dates. categoryAlloc reuses a store's category ids and appends new ones to a pending
 * list. planOf takes legacy products, scenic spots, packages, package items and order scenic
 * values, checks them against a storeState, and yields planned rows, counters and log lines.
 * baseDataSummary turns those counters into report lines.
 */
#include "erpsync/refdata/basedata.h"

#include "erpsync/refdata/plan_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using namespace velmora::testing;
using erpsync::legacyBaseData;
using erpsync::storeState;

namespace {

// This is the category name expected for products whose legacy category is blank.
const QString kUncategorised = QStringLiteral("未分类");

// ---- Helpers ----

TEST(BaseDataHelpersTest, ScenicTypes) {
    // Inputs are trimmed of ASCII and ideographic (U+3000) spaces. "1" maps to inside, "0" to
    // outdoor, and anything else, including blank and non-numeric text, falls back to common.
    const struct {
        QString in, code, category;
    } cases[] = {
        {" 1 ", "inside", "内景棚"},    {"1", "inside", "内景棚"},
        {"0", "outdoor", "外景地"},     {"\u30000\u3000", "outdoor", "外景地"},
        {"2", "common", "主题场景"},    {"", "common", "主题场景"},
        {"内景", "common", "主题场景"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        const auto got = erpsync::mapScenicType(c.in);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.category, c.category);
    }
}

TEST(BaseDataHelpersTest, DashForBlankAndCategoryOfAProduct) {
    // Text that is blank after trimming, ideographic spaces included, becomes "-". Non-blank text
    // is returned untrimmed, so " 个" keeps its leading space.
    EXPECT_EQ(erpsync::orDash(""), "-");
    EXPECT_EQ(erpsync::orDash(" \u3000"), "-");
    EXPECT_EQ(erpsync::orDash(" 个"), " 个");

    // A blank category, even one that is only U+3000, falls back to 未分类. A 65-character category
    // is cut to 64.
    EXPECT_EQ(erpsync::legacyProductCategory(product("1", "a", "")), kUncategorised);
    EXPECT_EQ(erpsync::legacyProductCategory(product("1", "a", "\u3000")), kUncategorised);
    EXPECT_EQ(erpsync::legacyProductCategory(product("1", "a", QString(65, u'册'))),
              QString(64, u'册'));
}

// Run once more under TZ=UTC (see CMakeLists): the text must not move.
TEST(BaseDataDatesTest, LegacyTimesKeepTheirWallClockOnAnyMachine) {
    // Accepted forms use a space or T separator, with optional seconds or a bare date, and the
    // output is always yyyy-MM-dd HH:mm:ss. Slashes, impossible dates, words and blanks yield "".
    // The 00:30 case would land on the previous day if the time were converted to UTC.
    const struct {
        QString in, want;
    } cases[] = {
        {"2023-05-29 10:11:12", "2023-05-29 10:11:12"},
        {" 2023-05-29 10:11 ", "2023-05-29 10:11:00"},
        {"2023-05-29T10:11:12", "2023-05-29 10:11:12"},
        {"2023-05-29T10:11", "2023-05-29 10:11:00"},
        {"2023-05-29", "2023-05-29 00:00:00"},
        {"2023-01-01 00:30:00", "2023-01-01 00:30:00"},  // a day back in UTC
        {"2023/05/29", ""},
        {"2023-02-30 10:00:00", ""},
        {"yesterday", ""},
        {"", ""},
        {" \u3000", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(erpsync::normDateTime(c.in), c.want);
    }
}

// ---- Categories ----

TEST(CategoryAllocTest, ReusesTheStoresAndNumbersNewOnesInFirstNeedOrder) {
    // Names the store already has resolve to their ids (相册 → 501) without adding a pending row.
    // Each new name gets an id and a pending row on its first get, repeat gets return the same id,
    // and Sort is the row's index in pending (0, 1, 2).
    auto sf = testIDs();
    std::vector<db::CategoryRow> pending;
    erpsync::categoryAlloc alloc =
        erpsync::newCategoryAlloc({{"相册", 501}}, pending, *sf, kPlanTenant);

    EXPECT_EQ(alloc.get("相册"), 501);
    const qint64 frame = alloc.get("摆台");
    const qint64 book = alloc.get("册类");
    EXPECT_EQ(alloc.get("摆台"), frame);
    const qint64 other = alloc.get("其他");
    EXPECT_EQ(alloc.get("相册"), 501);

    ASSERT_EQ(pending.size(), 3u);
    const QStringList names{"摆台", "册类", "其他"};
    const qint64 ids[] = {frame, book, other};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pending[i].ID, ids[i]);
        EXPECT_EQ(pending[i].TenantID, kPlanTenant);
        EXPECT_EQ(pending[i].Name, names[i]);
        EXPECT_EQ(pending[i].Sort, i);
    }
    EXPECT_NE(frame, book);
}

// ---- Products ----

TEST(BaseDataPlanTest, CategoryOfAnExistingProductIsFilledOnlyWhereItHasNone) {
    const struct {
        const char* name;
        QString storeCategory;
        QString legacyCategory;
        bool fixed;
        bool kept;
    } cases[] = {
        {"blank × other", "", "册类", true, false},
        {"blank × none", " ", "", false, false},
        {"未分类 × other", " 未分类 ", "册类", true, false},
        {"未分类 × none", "未分类", "", false, false},
        {"own × other", "摆件", "册类", false, true},
        {"own × none", "摆件", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeState store;
        // The tuple is id, trimmed category, and raw category. The raw form comes back as
        // StoredCategoryName so the write can check that the product still holds it.
        store.products.insert("相册", {901, c.storeCategory.trimmed(), c.storeCategory});
        store.productCategories.insert("册类", 77);
        const planned p =
            planOf({{product("P1", "相册", c.legacyCategory)}, {}, {}, {}, {}}, store);

        EXPECT_TRUE(p.rows().Products.empty());
        EXPECT_EQ(p.res().Product.Skipped, 1);
        EXPECT_EQ(p.res().ProductCatFixed, c.fixed ? 1 : 0);
        EXPECT_EQ(p.res().ProductCatKept, c.kept ? 1 : 0);
        // A legacy category counts toward ProductCats whether or not a fix is planned.
        EXPECT_EQ(p.res().ProductCats, c.legacyCategory.isEmpty() ? 0 : 1);
        ASSERT_EQ(p.rows().ProductCatFixes.size(), c.fixed ? 1u : 0u);
        if (c.fixed) {
            const db::ProductCatFixRow& fix = p.rows().ProductCatFixes[0];
            EXPECT_EQ(fix.ID, 901);
            EXPECT_EQ(fix.TenantID, kPlanTenant);
            EXPECT_EQ(fix.CategoryID, 77);  // the store's category, not a new one
            EXPECT_EQ(fix.CategoryName, "册类");
            // The fix lands only while the product still holds what was read.
            EXPECT_EQ(fix.StoredCategoryName, c.storeCategory);
        }
        EXPECT_TRUE(p.rows().ProductCategories.empty());
    }
}

// Legacy products of one name meet one store product: the first gives it its
// category; the later ones find it categorised, as the write leaves it, and
// plan neither a second fix nor a category that no product would get.
TEST(BaseDataPlanTest, AStoreProductGetsItsCategoryFromTheFirstLegacyProductOfItsName) {
    // Traced: P1 fills 901 with 册类, and P2 and P3 then count as kept, so 摆件 is never planned as a
    // category. 册类 is not in the store, so it is planned once as a new category.
    storeState store;
    store.products.insert("相册", {901, "", ""});
    const planned p = planOf({{product("P1", "相册", "册类"), product("P2", "相册", "摆件"),
                               product("P3", "相册", "册类")},
                              {},
                              {},
                              {},
                              {}},
                             store);
    ASSERT_EQ(p.rows().ProductCatFixes.size(), 1u);
    EXPECT_EQ(p.rows().ProductCatFixes[0].CategoryName, "册类");
    ASSERT_EQ(p.rows().ProductCategories.size(), 1u);
    EXPECT_EQ(p.rows().ProductCategories[0].Name, "册类");
    EXPECT_EQ(p.res().ProductCatFixed, 1);
    EXPECT_EQ(p.res().ProductCatKept, 2);
    EXPECT_EQ(p.res().Product.Skipped, 3);
}

// Cut limits are name 100, unit 20 and remark 500. P2's name is cut to 100 characters, ending in a
// space, which is then trimmed to 99. IsEnabled maps to Status, Sort is the index among planned
// products, and an unparsable CreateTime becomes "". The log keeps the uncut unit and shows "-"
// for a blank one.
TEST(BaseDataPlanTest, NewProductsCarryTheirLegacyValuesCut) {
    db::ErpProduct full = product("P1", QString(101, u'相'), "  ");
    full.Unit = QString(21, u'本');
    full.SalesPrice = 12350000;
    full.CostPrice = 3500000;
    full.IsEnabled = true;
    full.Remark = QString(501, u'注');
    full.CreateTime = "2023-05-29 10:00:00";
    db::ErpProduct blankAt100 = product("P2", QString(99, u'框') + u' ' + u'x', "摆件");
    blankAt100.CreateTime = "not a time";
    db::ErpProduct nameless = product("P3", " ", "礼品");

    const planned p = planOf({{full, blankAt100, nameless}, {}, {}, {}, {}});

    ASSERT_EQ(p.rows().Products.size(), 2u);
    const db::ProductRow& a = p.rows().Products[0];
    EXPECT_EQ(a.TenantID, kPlanTenant);
    EXPECT_EQ(a.ProductName, QString(100, u'相'));
    EXPECT_EQ(a.L1CategoryName, kUncategorised);
    EXPECT_EQ(a.Unit, QString(20, u'本'));
    EXPECT_EQ(a.SalePrice, 12350000);
    EXPECT_EQ(a.CostPrice, 3500000);
    EXPECT_EQ(a.Status, 1);
    EXPECT_EQ(a.Sort, 0);
    EXPECT_EQ(a.Remark, QString(500, u'注'));
    EXPECT_EQ(a.CreateTime, "2023-05-29 10:00:00");
    const db::ProductRow& b = p.rows().Products[1];
    EXPECT_EQ(b.ProductName, QString(99, u'框'));
    EXPECT_EQ(b.Status, 0);
    EXPECT_EQ(b.Sort, 1);
    EXPECT_EQ(b.CreateTime, "");  // written as the time of the write

    // Every new product has its category, planned once per name.
    ASSERT_EQ(p.rows().ProductCategories.size(), 2u);
    EXPECT_EQ(p.rows().ProductCategories[0].Name, kUncategorised);
    EXPECT_EQ(p.rows().ProductCategories[1].Name, "摆件");
    EXPECT_EQ(a.L1CategoryID, p.rows().ProductCategories[0].ID);
    EXPECT_EQ(b.L1CategoryID, p.rows().ProductCategories[1].ID);

    // Total counts all three legacy rows. P3 has no name, so it counts as Empty and plans no row.
    EXPECT_EQ(p.res().Product.Total, 3);
    EXPECT_EQ(p.res().Product.Pending, 2);
    EXPECT_EQ(p.res().Product.Empty, 1);
    // Categories counts both planned category rows, 未分类 and 摆件.
    EXPECT_EQ(p.res().ProductCats, 1);  // 摆件; 未分类 and the nameless product's do not count
    EXPECT_EQ(p.res().Categories, 2);
    EXPECT_EQ(p.log, (QStringList{
                         "  商品 " + QString(100, u'相') + "（老库编号 P1，单位 " +
                             QString(21, u'本') + "）→ 分类「未分类」",
                         "  商品 " + QString(99, u'框') + "（老库编号 P2，单位 -）→ 分类「摆件」",
                         "  商品 #P3 老库中无名称，跳过（新库商品名必填）",
                     }));
}

// Two legacy names that cut to the same 100 characters are both planned, with no dedupe between
// them. The package item that names them links to the later product's id.
TEST(BaseDataPlanTest, LegacyProductsOfOneCutNameAreBothPlannedAndTheLaterIdServesThePackages) {
    const QString name = QString(100, u'册');
    const planned p = planOf({{product("P1", name + u'A'), product("P2", name + u'B')},
                              {},
                              {package("K1", "套系")},
                              {productItem("K1", "", name)},
                              {}});
    ASSERT_EQ(p.rows().Products.size(), 2u);
    EXPECT_EQ(p.rows().Products[0].ProductName, name);
    EXPECT_EQ(p.rows().Products[1].ProductName, name);
    ASSERT_EQ(p.rows().SeriesLineProds.size(), 1u);
    EXPECT_EQ(p.rows().SeriesLineProds[0].ProductID, p.rows().Products[1].ID);
}

// ---- Scenic spots ----

TEST(BaseDataPlanTest, ScenicSpotsFromTheLegacyTable) {
    // Cut limits here are name 20, address 255 and remark 255, and IsDisabled maps to Status 0.
    // The raw type " 0 " maps to outdoor, and the log quotes it unchanged.
    db::ErpScenery sea = scenery(11, "海边" + QString(20, u'浪'), " 0 ");
    sea.CostPrice = 10000000;
    sea.SalesPrice = 88800000;
    sea.Address = QString(256, u'路');
    sea.IsDisabled = true;
    sea.Remark = QString(256, u'注');
    sea.CreateTime = "2023-05-29 10:00:00";
    storeState store;
    store.existScenic.insert("山顶");
    store.scenicCategories.insert("内景棚", 41);

    // #12 has a blank name and counts as Empty, and 山顶 exists in the store so it is Skipped. 棚一
    // appears twice and both are planned, with Sort following the index among planned spots.
    const planned p = planOf({{},
                              {sea, scenery(12, " "), scenery(13, "山顶", "1"),
                               scenery(14, "棚一", "1"), scenery(15, "棚一", "2")},
                              {},
                              {},
                              {}},
                             store);

    ASSERT_EQ(p.rows().Scenics.size(), 3u);
    const db::ScenicRow& a = p.rows().Scenics[0];
    EXPECT_EQ(a.TenantID, kPlanTenant);
    EXPECT_EQ(a.ScenicName, "海边" + QString(18, u'浪'));
    EXPECT_EQ(a.ScenicType, "outdoor");
    EXPECT_EQ(a.CategoryName, "外景地");
    EXPECT_EQ(a.LevelID, 920000000000001011);
    EXPECT_EQ(a.LevelName, "1级");
    EXPECT_EQ(a.CostPrice, 10000000);
    EXPECT_EQ(a.SalePrice, 88800000);
    EXPECT_EQ(a.Address, QString(255, u'路'));
    EXPECT_EQ(a.Status, 0);
    EXPECT_EQ(a.Sort, 0);
    EXPECT_EQ(a.Remark, QString(255, u'注'));
    EXPECT_EQ(a.CreateTime, "2023-05-29 10:00:00");
    // Legacy spots are not compared with one another.
    EXPECT_EQ(p.rows().Scenics[1].ScenicName, "棚一");
    // This id comes from the store's 内景棚 category rather than from a new one, so only 外景地 and 主题场景
    // are planned.
    EXPECT_EQ(p.rows().Scenics[1].CategoryID, 41);
    EXPECT_EQ(p.rows().Scenics[1].Status, 1);
    EXPECT_EQ(p.rows().Scenics[2].ScenicName, "棚一");
    EXPECT_EQ(p.rows().Scenics[2].ScenicType, "common");
    EXPECT_EQ(p.rows().Scenics[2].Sort, 2);

    EXPECT_EQ(p.res().Scenic.Total, 5);
    EXPECT_EQ(p.res().Scenic.Pending, 3);
    EXPECT_EQ(p.res().Scenic.Skipped, 1);
    EXPECT_EQ(p.res().Scenic.Empty, 1);
    ASSERT_EQ(p.rows().ScenicCategories.size(), 2u);  // 外景地, 主题场景; 内景棚 is the store's
    EXPECT_EQ(p.log.at(0),
              "  景点 " + a.ScenicName + "（老库类型 \" 0 \" → outdoor，分类「外景地」）");
    EXPECT_EQ(p.log.at(1), "  景点 #12 老库中无名称，跳过（新库景点名必填）");
}

// Order values are checked against store names, legacy table names and each other after cutting to
// 20. Only the long value and 花园 yield spots, and each is logged as coming from orders. They take
// the common type, share the category planned for 海边, and continue Sort after the table's spots.
TEST(BaseDataPlanTest, ScenicSpotsFromOrderValues) {
    const QString long20 = QString(20, u'长');
    storeState store;
    store.existScenic = {"山顶", "老街"};
    const planned p = planOf({{},
                              {scenery(1, "山顶"), scenery(2, "海边")},
                              {},
                              {},
                              {"山顶", "海边", "老街", long20 + "甲", long20 + "乙", "花园"}},
                             store);

    // 山顶 (a legacy name the store has), 海边 (planned from the table) and
    // 老街 (the store's) make nothing; the two long values make one spot.
    ASSERT_EQ(p.rows().Scenics.size(), 3u);
    EXPECT_EQ(p.rows().Scenics[0].ScenicName, "海边");
    const db::ScenicRow& a = p.rows().Scenics[1];
    EXPECT_EQ(a.ScenicName, long20);
    EXPECT_EQ(a.ScenicType, "common");
    EXPECT_EQ(a.CategoryName, "主题场景");
    EXPECT_EQ(a.CategoryID, p.rows().Scenics[0].CategoryID);
    EXPECT_EQ(a.LevelID, 920000000000001011);
    EXPECT_EQ(a.Status, 1);
    EXPECT_EQ(a.Sort, 1);
    EXPECT_EQ(a.CostPrice, 0);
    EXPECT_EQ(a.Address, "");
    EXPECT_EQ(a.CreateTime, "");
    EXPECT_EQ(p.rows().Scenics[2].ScenicName, "花园");
    EXPECT_EQ(p.rows().Scenics[2].Sort, 2);
    // Total counts only table rows (2), while Pending adds the table spot to the two order-derived
    // ones, giving 3.
    EXPECT_EQ(p.res().ScenicFromOrders, 2);
    EXPECT_EQ(p.res().Scenic.Pending, 3);
    EXPECT_EQ(p.res().Scenic.Total, 2);
    EXPECT_EQ(p.rows().ScenicCategories.size(), 1u);
    EXPECT_EQ(p.log.last(),
              "  景点 花园（来自老库订单的景点值，老库景点表未建档）→ 通用 / 主题场景");
}

// ---- Summary ----

TEST(BaseDataSummaryTest, CountLinesAlwaysTheOthersWhenTheyHaveSomethingToSay) {
    // The product, scenic and series lines appear in each tested case, with Skipped shown as 已存在
    // and Ok left out.
    erpsync::BaseDataResult r;
    r.Product = {.Total = 5, .Pending = 2, .Skipped = 3};
    r.Scenic = {.Total = 4, .Pending = 1, .Skipped = 2, .Empty = 1};
    r.Series = {.Total = 3, .Pending = 1, .Ok = 1, .Empty = 1};  // Ok is not shown
    r.ScenicFromOrders = 1;
    const QString indent(14, u' ');
    const QStringList base{
        "老库基础资料：商品 5 条（待同步 2、已存在 3、无名称 0）",
        indent + "景点 4 条（待同步 1、已存在 2、无名称 1）；其中按老库订单景点值补建 1 条",
        indent + "套系 3 条（待同步 1、已存在 0、无名称 1）",
    };
    EXPECT_EQ(erpsync::baseDataSummary(r), base);

    // Each case sets a single field, and a nonzero value is expected to append exactly one line
    // after the three base lines.
    const struct {
        const char* name;
        std::function<void(erpsync::BaseDataResult&)> set;
        QString line;
    } cases[] = {
        {"kept categories", [](auto& r) { r.ProductCatKept = 2; },
         indent + "商品分类：老库 0 个分类；已存在商品补分类 0 个（已有分类保持不动 2 个）"},
        {"missed items", [](auto& r) { r.SeriesItemsMissed = 3; },
         indent +
             "套系内容：补 0 个套系 / 0 个商品（已有内容跳过 0 个套系、对不上商品或套系 3 条）"},
        {"new shoot counts", [](auto& r) { r.ShootCountNew = 1; },
         indent + "拍摄次数：配置 0 个套系（其中多拍 0 个）；新增次数行 0、补次数关联 0 "
                  "行、新建次数 1 个"},
        {"new archive", [](auto& r) { r.ClothingNew = 1; },
         indent + "每拍内容：写入入册/底片 0 行（底片 0 与 -1 都归一成全送）、补底片全送 0 "
                  "行、服装套数 0 "
                  "行、补服装档案关联 0 行、新建服装档案 1 条"},
        {"categories", [](auto& r) { r.Categories = 4; },
         "将新建 4 个分类（已存在的分类直接复用，不重复创建）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a copy, so it starts from the base result.
        erpsync::BaseDataResult with = r;
        c.set(with);
        EXPECT_EQ(erpsync::baseDataSummary(with), base + QStringList{c.line});
    }
}

}  // namespace
