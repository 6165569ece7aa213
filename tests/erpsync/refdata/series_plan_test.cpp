#include "erpsync/refdata/series.h"

#include "erpsync/refdata/plan_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace velmora;
using namespace velmora::testing;
using erpsync::legacyBaseData;
using erpsync::storeState;

namespace {

const QString kFirst = QStringLiteral("拍摄1次");

// The lines planned for one series, by sort.
std::vector<db::SeriesLineRow> linesOf(const planned& p, qint64 seriesID) {
    std::vector<db::SeriesLineRow> out;
    for (const auto& l : p.rows().SeriesLines) {
        if (l.SeriesID == seriesID) out.push_back(l);
    }
    return out;
}

QStringList namesOf(const std::vector<db::SeriesLineRow>& lines) {
    QStringList out;
    for (const auto& l : lines) out << l.ShootCountName;
    return out;
}

TEST(ShootCountNameTest, OrdinalsNamesAndOldNumbers) {
    const struct {
        QString name, number, want;
        int order;
    } cases[] = {
        {"第一次拍摄", "", "拍摄1次", 1},
        {"第二次", "", "拍摄2次", 2},
        {" 第三次外景", "", "拍摄3次", 3},
        {"第四次", "", "拍摄4次", 4},
        {"第五次", "", "拍摄5次", 5},
        {"第六次精修", "", "拍摄6次", 6},
        {"第七次", "", "第七次", 1},
        {"精修", "7", "精修", 1},
        {QString(65, u'修'), "", QString(64, u'修'), 1},
        {"", "7", "拍摄1次", 1},
        {"", "8", "拍摄2次", 2},
        {"\u3000", " 9 ", "拍摄3次", 3},
        {"", "13", "拍摄4次", 4},
        {"", "12", "拍摄1次", 1},
        {"", "", "拍摄1次", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.name + "/" + c.number).toStdString());
        db::ErpPackageItem it = shootItem("K1", c.name);
        it.ProductNumber = c.number;
        const auto got = erpsync::normShootCountName(it);
        EXPECT_EQ(got.name, c.want);
        EXPECT_EQ(got.order, c.order);
    }
}

TEST(ShootCountJSONTest, CompactNonASCIIAsIsMarkupEscaped) {
    EXPECT_EQ(erpsync::shootCountsJSON({kFirst}), "[\"拍摄1次\"]");
    EXPECT_EQ(erpsync::shootCountsJSON({kFirst, "精修<外景>&\u2028\u2029\"\\"}),
              "[\"拍摄1次\",\"精修\\u003c外景\\u003e\\u0026\\u2028\\u2029\\\"\\\\\"]");
}

TEST(SeriesPlanTest, NewSeriesRowsAndEqualCutNamesMakeOne) {
    db::ErpPackage a = package("K1", QString(101, u'婚'));
    a.ClassName = "婚纱";
    a.UnitPrice = 1999500000;
    a.IsDisabled = true;
    a.Remark = QString(501, u'注');
    a.CreateTime = "2023-05-29T08:00";
    db::ErpPackage b = package("K2", QString(100, u'婚') + u'X');
    db::ErpPackage c = package("K3", "百天");
    storeState store;
    store.existSeries.insert("周岁", 300);
    store.seriesCategories.insert("婚纱", 61);

    const planned p =
        planOf({{}, {}, {a, b, package("K4", ""), c, package("K5", "周岁")}, {}, {}}, store);

    ASSERT_EQ(p.rows().Series.size(), 2u);
    const db::SeriesRow& s = p.rows().Series[0];
    EXPECT_EQ(s.TenantID, kPlanTenant);
    EXPECT_EQ(s.SeriesName, QString(100, u'婚'));
    EXPECT_EQ(s.L1CategoryID, 61);
    EXPECT_EQ(s.L1CategoryName, "婚纱");
    EXPECT_EQ(s.SalePrice, 1999500000);
    EXPECT_EQ(s.ShelfStatus, 0);
    EXPECT_EQ(s.Sort, 0);
    EXPECT_EQ(s.Remark, QString(500, u'注'));
    EXPECT_EQ(s.CreateTime, "2023-05-29 08:00:00");
    const db::SeriesRow& t = p.rows().Series[1];
    EXPECT_EQ(t.SeriesName, "百天");
    EXPECT_EQ(t.L1CategoryName, "未分类");
    EXPECT_EQ(t.ShelfStatus, 1);
    EXPECT_EQ(t.Sort, 1);
    ASSERT_EQ(p.rows().SeriesCategories.size(), 1u);
    EXPECT_EQ(t.L1CategoryID, p.rows().SeriesCategories[0].ID);

    EXPECT_EQ(p.res().Series.Total, 5);
    EXPECT_EQ(p.res().Series.Pending, 2);
    EXPECT_EQ(p.res().Series.Skipped, 2);  // K2 (planned before) and 周岁 (the store's)
    EXPECT_EQ(p.res().Series.Empty, 1);
    EXPECT_TRUE(p.log.contains("  套系 #K4 老库中无名称，跳过（新库套系名必填）"));
    EXPECT_TRUE(p.log.contains("  套系 百天（老库编号 K3，分类「未分类」）"));
}

TEST(SeriesPlanTest, APackageWithoutShootItemsGetsTheFirstShoot) {
    storeState store;
    store.existSeries.insert("老套系", 300);
    store.seriesHasContent.insert(300);
    store.seriesShoot.insert(300, {true, "[\"拍摄2次\"]"});
    store.existingLines.insert(300, {{"拍摄2次", {3002, 5002, true, false}}});
    store.shootDict = {{kFirst, 5001}, {"拍摄2次", 5002}};

    const planned p =
        planOf({{}, {}, {package("K1", "新套系"), package("K2", "老套系")}, {}, {}}, store);

    const qint64 newID = p.rows().Series.at(0).ID;
    ASSERT_EQ(p.rows().SeriesShootUpds.size(), 1u);
    EXPECT_EQ(p.rows().SeriesShootUpds[0].ID, newID);
    EXPECT_EQ(p.rows().SeriesShootUpds[0].ShootCounts, "[\"拍摄1次\"]");
    const auto fresh = linesOf(p, newID);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].ShootCountName, kFirst);
    EXPECT_EQ(fresh[0].ShootCountID, 5001);
    EXPECT_EQ(fresh[0].ServiceType, "product");
    EXPECT_EQ(fresh[0].Sort, 0);
    EXPECT_EQ(fresh[0].CreateTime, "");
    EXPECT_FALSE(fresh[0].AlbumCount);
    EXPECT_FALSE(fresh[0].NegativeCount);
    EXPECT_EQ(fresh[0].NegativeAllSend, 0);
    // The existing series lacks a line named 拍摄1次: it gets one at 0.
    const auto old = linesOf(p, 300);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].ShootCountName, kFirst);
    EXPECT_EQ(old[0].Sort, 0);
    EXPECT_TRUE(p.rows().ShootCounts.empty());
    EXPECT_EQ(p.res().ShootSeries, 1);
    EXPECT_EQ(p.res().ShootMulti, 0);
    EXPECT_EQ(p.res().ShootLinesAdded, 2);
    EXPECT_EQ(p.res().SeriesLines, 2);
    EXPECT_EQ(p.res().ShootMetrics, 0);
}

TEST(SeriesPlanTest, ShootCountsOrderedByTheirNumberFirstSeenAmongEquals) {
    const struct {
        const char* name;
        std::vector<QString> items;
        QStringList want;
    } cases[] = {
        {"first shoot put in front", {"第二次拍摄", "精修"}, {kFirst, "精修", "拍摄2次"}},
        {"first shoot keeps its order", {"精修", "第一次拍摄", "外景"}, {"精修", kFirst, "外景"}},
        {"ordinals sorted", {"第三次", "第一次", "第二次"}, {kFirst, "拍摄2次", "拍摄3次"}},
        {"a later item of a name changes nothing", {"第二次", "第二次拍摄"}, {kFirst, "拍摄2次"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<db::ErpPackageItem> items;
        for (const QString& n : c.items) items.push_back(shootItem("K1", n));
        const planned p = planOf({{}, {}, {package("K1", "套系")}, items, {}});
        const qint64 id = p.rows().Series.at(0).ID;
        EXPECT_EQ(namesOf(linesOf(p, id)), c.want);
        ASSERT_EQ(p.rows().SeriesShootUpds.size(), 1u);
        EXPECT_EQ(p.rows().SeriesShootUpds[0].ShootCounts, "[\"" + c.want.join("\",\"") + "\"]");
        // Each new shoot count once, numbered by its place.
        ASSERT_EQ(p.rows().ShootCounts.size(), static_cast<size_t>(c.want.size()));
        for (int i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(p.rows().ShootCounts[i].Name, c.want[i]);
            EXPECT_EQ(p.rows().ShootCounts[i].Sort, i);
            EXPECT_EQ(linesOf(p, id)[i].ShootCountID, p.rows().ShootCounts[i].ID);
        }
        EXPECT_EQ(p.res().ShootMulti, 1);
        EXPECT_EQ(p.log.last(), "  套系 套系：拍摄次数 " + c.want.join(" / "));
    }
}

TEST(SeriesPlanTest, ShootRoundCounts) {
    const struct {
        int intoRegister, intoBottom;
        int album, negative, allSend;
    } cases[] = {
        {20, 0, 20, -1, 1},
        {20, -1, 20, -1, 1},
        {20, 2, 20, 2, 0},
        {-3, 1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.intoRegister) + "/" + std::to_string(c.intoBottom));
        const planned p = planOf({{},
                                  {},
                                  {package("K1", "套系")},
                                  {shootItem("K1", "第一次", c.intoRegister, c.intoBottom)},
                                  {}});
        ASSERT_EQ(p.rows().SeriesLines.size(), 1u);
        const db::SeriesLineRow& l = p.rows().SeriesLines[0];
        EXPECT_EQ(l.AlbumCount, c.album);
        EXPECT_EQ(l.NegativeCount, c.negative);
        EXPECT_EQ(l.NegativeAllSend, c.allSend);
        EXPECT_EQ(p.res().ShootMetrics, 1);
        EXPECT_TRUE(p.rows().Clothes.empty());  // no costume sets, no archive
        EXPECT_TRUE(p.rows().SeriesLineCostumes.empty());
        EXPECT_EQ(p.res().ClothingNew, 0);
    }
}

TEST(SeriesPlanTest, ContentOfANewSeriesGoesOnItsFirstLine) {
    const planned p = planOf({{product("P1", "相册"), product("P2", "摆台")},
                              {},
                              {package("K1", "套系")},
                              {shootItem("K1", "精修"), productItem("K1", "P2", "别名", 2),
                               productItem("K1", "", "相册", 1), productItem("K1", "P2", "", 0),
                               productItem("K1", "P9", "没有的商品"), productItem("K9", "P1", "")},
                              {}});
    const qint64 id = p.rows().Series.at(0).ID;
    const auto lines = linesOf(p, id);
    ASSERT_EQ(namesOf(lines), (QStringList{kFirst, "精修"}));
    const auto& prods = p.rows().SeriesLineProds;
    ASSERT_EQ(prods.size(), 2u);
    const qint64 album = p.rows().Products[0].ID, frame = p.rows().Products[1].ID;
    EXPECT_EQ(prods[0].ProductID, frame);  // the legacy number wins over the item's name
    EXPECT_EQ(prods[0].Quantity, 3);       // 2, and 1 for a quantity below 1
    EXPECT_EQ(prods[0].Sort, 0);
    EXPECT_EQ(prods[1].ProductID, album);
    EXPECT_EQ(prods[1].Quantity, 1);
    EXPECT_EQ(prods[1].Sort, 1);
    for (const auto& r : prods) {
        EXPECT_EQ(r.LineID, lines[0].ID);
        EXPECT_EQ(r.SeriesID, id);
        EXPECT_EQ(r.TenantID, kPlanTenant);
        EXPECT_EQ(r.Remark, "");
    }
    EXPECT_EQ(p.res().SeriesFilled, 1);
    EXPECT_EQ(p.res().SeriesProducts, 2);
    EXPECT_EQ(p.res().SeriesItemsMissed, 2);  // an unknown product, an unknown package
    EXPECT_TRUE(p.log.contains("  套系 套系：补 2 个商品"));
}

TEST(SeriesPlanTest, AStoreSeriesWithLinesKeepsItsContentAndGetsOnlyFixes) {
    storeState store;
    store.products.insert("相册", {901, "册类", "册类"});
    store.existSeries.insert("老套系", 300);
    store.seriesHasContent.insert(300);
    store.seriesShoot.insert(300, {true, "[\"拍摄1次\"]"});
    store.shootDict = {{kFirst, 5001}, {"拍摄2次", 5002}, {"拍摄3次", 5003}};
    store.existingLines.insert(
        300, {
                 {kFirst, {3001, 0, false, false}},      // no id, no counts
                 {"拍摄2次", {3002, 5002, true, true}},  // negatives 0, not all sent
                 {"拍摄3次", {3003, 5003, true, true}},  // likewise, but no shoot item
             });
    store.costumeLines.insert(3002);

    const planned p = planOf(
        {{},
         {},
         {package("K1", "老套系")},
         {shootItem("K1", "第一次", 10, 5, 2), shootItem("K1", "第二次", 4, 0, 1),
          shootItem("K1", "外景"), productItem("K1", "", "相册"), productItem("K1", "", "相册")},
         {}},
        store);

    // The enabled, non-empty setting stays; the missing line is still added.
    EXPECT_TRUE(p.rows().SeriesShootUpds.empty());
    EXPECT_EQ(p.res().ShootSeries, 0);
    ASSERT_EQ(p.rows().SeriesLines.size(), 1u);
    EXPECT_EQ(p.rows().SeriesLines[0].ShootCountName, "外景");
    EXPECT_EQ(p.rows().SeriesLines[0].Sort, 1);  // 拍摄1次, 外景 (both order 1), 拍摄2次
    EXPECT_TRUE(p.rows().SeriesLineProds.empty());
    EXPECT_EQ(p.res().SeriesHasContent, 1);  // once per series, not per item
    EXPECT_EQ(p.res().SeriesItemsMissed, 0);

    ASSERT_EQ(p.rows().SeriesLineIDFixes.size(), 1u);
    EXPECT_EQ(p.rows().SeriesLineIDFixes[0].LineID, 3001);
    EXPECT_EQ(p.rows().SeriesLineIDFixes[0].ShootCountID, 5001);
    ASSERT_EQ(p.rows().SeriesLineMetrics.size(), 1u);
    EXPECT_EQ(p.rows().SeriesLineMetrics[0].LineID, 3001);
    EXPECT_EQ(p.rows().SeriesLineMetrics[0].AlbumCount, 10);
    EXPECT_EQ(p.rows().SeriesLineMetrics[0].NegativeCount, 5);
    EXPECT_EQ(p.rows().SeriesLineMetrics[0].NegativeAllSend, 0);
    // Only the line whose shoot the package names is switched to all sent.
    ASSERT_EQ(p.rows().SeriesLineAllSendFixes.size(), 1u);
    EXPECT_EQ(p.rows().SeriesLineAllSendFixes[0].LineID, 3002);
    // Costume sets go to the line that has no costume rows yet.
    ASSERT_EQ(p.rows().SeriesLineCostumes.size(), 1u);
    const db::SeriesLineCostumeRow& costume = p.rows().SeriesLineCostumes[0];
    EXPECT_EQ(costume.LineID, 3001);
    EXPECT_EQ(costume.SeriesID, 300);
    EXPECT_EQ(costume.Quantity, 2);
    EXPECT_EQ(costume.Sort, 0);
    EXPECT_EQ(costume.CostumeName, "通用服装");
    ASSERT_EQ(p.rows().Clothes.size(), 1u);
    EXPECT_EQ(costume.CostumeID, p.rows().Clothes[0].ID);

    EXPECT_EQ(p.res().ShootLineFixes, 1);
    EXPECT_EQ(p.res().ShootMetrics, 2);  // line 3001, and the new line of 外景
    EXPECT_EQ(p.res().ShootAllSendFix, 1);
    EXPECT_EQ(p.res().ShootCostumes, 1);
    EXPECT_EQ(p.res().ShootLinesAdded, 1);
    EXPECT_EQ(p.res().ShootCountNew, 1);  // 外景
}

TEST(SeriesPlanTest, TheCommonCostumeArchive) {
    const struct {
        const char* name;
        QHash<QString, qint64> clothing;
        std::vector<qint64> rowsWithout;
        int costumes;
        bool planned;
    } cases[] = {
        {"nothing to hang", {{"礼服", 1}}, {}, 0, false},
        {"store rows without archive", {{"礼服", 1}, {"旗袍", 2}}, {812, 811}, 0, true},
        {"costume sets", {}, {}, 1, true},
        {"the store has it", {{"通用服装", 600}}, {811}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeState store;
        store.clothingIDs = c.clothing;
        store.costumeRowIDs = c.rowsWithout;
        const planned p = planOf(
            {{}, {}, {package("K1", "套系")}, {shootItem("K1", "第一次", 1, 1, c.costumes)}, {}},
            store);

        ASSERT_EQ(p.rows().Clothes.size(), c.planned ? 1u : 0u);
        EXPECT_EQ(p.res().ClothingNew, c.planned ? 1 : 0);
        qint64 archive = c.clothing.value("通用服装");
        if (c.planned) {
            const db::ClothingRow& row = p.rows().Clothes[0];
            archive = row.ID;
            EXPECT_EQ(row.TenantID, kPlanTenant);
            EXPECT_EQ(row.Name, "通用服装");
            EXPECT_EQ(row.Type, "common");
            EXPECT_EQ(row.Pinyin, "tyfz");
            EXPECT_EQ(row.Sort, c.clothing.size());
            EXPECT_TRUE(p.log.contains(
                "  服装管理：新建档案「通用服装」（老库服装套数无处可挂，统一挂到它上面）"));
        }
        std::vector<qint64> fixed;
        for (const auto& f : p.rows().SeriesLineCostumeFixes) {
            fixed.push_back(f.ID);
            EXPECT_EQ(f.CostumeID, archive);
            EXPECT_EQ(f.CostumeName, "通用服装");
        }
        std::vector<qint64> ascending = c.rowsWithout;
        std::sort(ascending.begin(), ascending.end());
        EXPECT_EQ(fixed, ascending);
        EXPECT_EQ(p.res().CostumeFixes, static_cast<int>(ascending.size()));
        ASSERT_EQ(p.rows().SeriesLineCostumes.size(), c.costumes > 0 ? 1u : 0u);
        if (c.costumes > 0) {
            EXPECT_EQ(p.rows().SeriesLineCostumes[0].CostumeID, archive);
        }
    }
}

TEST(SeriesPlanTest, AnItemFindsItsSeriesByPackageCodeThenByName) {
    const struct {
        const char* name;
        db::ErpPackageItem item;
        int series;  // index of the package, -1: missed
    } cases[] = {
        {"code names a package", productItem("K1", "P1", "相册"), 0},
        {"code before name",
         [] {
             auto it = productItem("K1", "P1", "相册");
             it.PackageName = "乙";
             return it;
         }(),
         0},
        {"name when the code names none",
         [] {
             auto it = productItem("K9", "P1", "相册");
             it.PackageName = " 乙 ";
             return it;
         }(),
         1},
        {"name of no package",
         [] {
             auto it = productItem("", "P1", "相册");
             it.PackageName = "丙";
             return it;
         }(),
         -1},
        // Full-schema items keep to code and name: their number is no package's.
        {"full schema, number only",
         [] {
             auto it = productItem("", "P1", "相册");
             it.PackageNumber = "K2";
             return it;
         }(),
         -1},
        // Old schemas give only the number; it links the item to its package.
        {"old schema by number",
         [] {
             auto it = productItem("", "P1", "相册");
             it.PackageNumber = "K2";
             it.FromOldSchema = true;
             return it;
         }(),
         1},
        {"old schema, unknown number",
         [] {
             auto it = productItem("", "P1", "相册");
             it.PackageNumber = "K9";
             it.FromOldSchema = true;
             return it;
         }(),
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const planned p = planOf({{product("P1", "相册")},
                                  {},
                                  {package("K1", "甲"), package("K2", "乙")},
                                  {c.item},
                                  {}});
        EXPECT_EQ(p.res().SeriesItemsMissed, c.series < 0 ? 1 : 0);
        ASSERT_EQ(p.rows().SeriesLineProds.size(), c.series < 0 ? 0u : 1u);
        if (c.series >= 0) {
            EXPECT_EQ(p.rows().SeriesLineProds[0].SeriesID, p.rows().Series[c.series].ID);
        }
    }
}

TEST(SeriesPlanTest, ShootCountsAreSharedBetweenSeriesAndLinesGoBySeriesIdAscending) {
    storeState store;
    store.existSeries = {{"老", 100}};
    store.seriesShoot.insert(100, {false, "[\"拍摄1次\"]"});  // disabled: rewritten
    const planned p =
        planOf({{},
                {},
                {package("K1", "新"), package("K2", "老")},
                {shootItem("K1", "精修"), shootItem("K2", "精修"), shootItem("K2", "第二次")},
                {}},
               store);
    // 精修 and 拍摄1次 are planned once, for the first series that needs them.
    QStringList names;
    for (const auto& s : p.rows().ShootCounts) names << s.Name;
    EXPECT_EQ(names, (QStringList{kFirst, "精修", "拍摄2次"}));
    // The store's series (id 100) comes before the one planned now.
    ASSERT_EQ(p.rows().SeriesShootUpds.size(), 2u);
    EXPECT_EQ(p.rows().SeriesShootUpds[0].ID, 100);
    EXPECT_EQ(p.rows().SeriesShootUpds[0].ShootCounts, "[\"拍摄1次\",\"精修\",\"拍摄2次\"]");
    EXPECT_EQ(p.rows().SeriesLines.front().SeriesID, 100);
    EXPECT_EQ(p.res().ShootSeries, 2);
    EXPECT_EQ(p.res().ShootCountNew, 3);
}

}  // namespace
