#include "erpsync/refdata/basedata.h"

#include "core/gofmt.h"
#include "core/text.h"
#include "core/timetext.h"
#include "db/mssql_readers.h"
#include "erpsync/common/connect.h"
#include "erpsync/common/mapping.h"
#include "erpsync/refdata/series.h"

namespace velmora::erpsync {

using core::errorf;
using core::gofmt;
using core::truncRunes;

namespace {

const QString kThemeScene = QStringLiteral("主题场景");
constexpr qint64 kScenicLevelID = 920000000000001011;
const QString kScenicLevelName = QStringLiteral("1级");
const QString kSummaryIndent = QString(14, u' ');

// Products, in the legacy order. Fills the product tables the series need.
void planProducts(planRun& run, categoryAlloc& cats, const std::vector<db::ErpProduct>& products) {
    QSet<QString> legacyCats;
    // Store products given a category in this run: a later legacy product of
    // the same name finds it categorised, as the write will leave it, instead
    // of planning a second fix that could not land and a category no product
    // would get.
    QSet<qint64> categorised;
    for (const db::ErpProduct& p : products) {
        const QString name = truncRunes(p.Name, 100);
        if (!p.Number.isEmpty() && !name.isEmpty()) run.productNameByNumber.insert(p.Number, name);
        if (name.isEmpty()) {
            ++run.res.Product.Empty;
            run.logf(gofmt("  商品 #%s 老库中无名称，跳过（新库商品名必填）", p.Number));
            continue;
        }
        const QString category = legacyProductCategory(p);
        if (category != kUncategorised) legacyCats.insert(category);

        if (auto existing = run.store.products.constFind(name);
            existing != run.store.products.cend()) {
            ++run.res.Product.Skipped;
            if (category == kUncategorised) continue;
            const QString own = core::trimSpace(existing->CategoryName);
            if ((own.isEmpty() || own == kUncategorised) && !categorised.contains(existing->ID)) {
                run.rows.ProductCatFixes.push_back({existing->ID, run.tenant, cats.get(category),
                                                    category, existing->StoredCategoryName});
                categorised.insert(existing->ID);
                ++run.res.ProductCatFixed;
            } else {
                ++run.res.ProductCatKept;
            }
            continue;
        }

        db::ProductRow row;
        row.ID = run.sf.Next();
        run.productIDs.insert(name, row.ID);
        row.TenantID = run.tenant;
        row.ProductName = name;
        row.L1CategoryID = cats.get(category);
        row.L1CategoryName = category;
        row.Unit = truncRunes(p.Unit, 20);
        row.SalePrice = p.SalesPrice;
        row.CostPrice = p.CostPrice;
        row.Status = p.IsEnabled ? 1 : 0;
        row.Sort = static_cast<int>(run.rows.Products.size());
        row.Remark = truncRunes(p.Remark, 500);
        row.CreateTime = normDateTime(p.CreateTime);
        run.rows.Products.push_back(std::move(row));
        run.logf(gofmt("  商品 %s（老库编号 %s，单位 %s）→ 分类「%s」", name, p.Number,
                       orDash(p.Unit), category));
    }
    run.res.ProductCats = static_cast<int>(legacyCats.size());
}

db::ScenicRow scenicRow(planRun& run, const QString& name, const QString& type, categoryAlloc& cats,
                        const QString& category) {
    db::ScenicRow row;
    row.ID = run.sf.Next();
    row.TenantID = run.tenant;
    row.ScenicName = name;
    row.ScenicType = type;
    row.CategoryID = cats.get(category);
    row.CategoryName = category;
    row.LevelID = kScenicLevelID;
    row.LevelName = kScenicLevelName;
    row.Status = 1;
    // One count for the legacy spots and those made from order values.
    row.Sort = static_cast<int>(run.rows.Scenics.size());
    return row;
}

void planSceneries(planRun& run, categoryAlloc& cats, const std::vector<db::ErpScenery>& spots) {
    for (const db::ErpScenery& s : spots) {
        const QString name = truncRunes(s.Name, 20);
        if (name.isEmpty()) {
            ++run.res.Scenic.Empty;
            run.logf(gofmt("  景点 #%d 老库中无名称，跳过（新库景点名必填）", s.ID));
            continue;
        }
        if (run.store.existScenic.contains(name)) {
            ++run.res.Scenic.Skipped;
            continue;
        }
        const scenicType type = mapScenicType(s.Type);
        db::ScenicRow row = scenicRow(run, name, type.code, cats, type.category);
        row.CostPrice = s.CostPrice;
        row.SalePrice = s.SalesPrice;
        row.Address = truncRunes(s.Address, 255);
        row.Status = s.IsDisabled ? 0 : 1;
        row.Remark = truncRunes(s.Remark, 255);
        row.CreateTime = normDateTime(s.CreateTime);
        run.rows.Scenics.push_back(std::move(row));
        run.logf(gofmt("  景点 %s（老库类型 %q → %s，分类「%s」）", name, s.Type, type.code,
                       type.category));
    }
}

// Spots named on legacy shootings that the legacy scenic table never had.
void planOrderSceneries(planRun& run, categoryAlloc& cats, const std::vector<db::ErpScenery>& spots,
                        const QStringList& values) {
    QSet<QString> known;
    for (const db::ErpScenery& s : spots) {
        if (QString name = truncRunes(s.Name, 20); !name.isEmpty()) known.insert(name);
    }
    for (const QString& value : values) {
        const QString key = truncRunes(value, 20);
        if (key.isEmpty() || known.contains(key) || run.store.existScenic.contains(key)) continue;
        known.insert(key);
        run.rows.Scenics.push_back(
            scenicRow(run, key, QStringLiteral("common"), cats, kThemeScene));
        ++run.res.ScenicFromOrders;
        run.logf(
            gofmt("  景点 %s（来自老库订单的景点值，老库景点表未建档）→ 通用 / 主题场景", key));
    }
}

// A store read into `into`, or its error behind the read's prefix.
template <typename T>
core::Status readInto(T& into, core::Result<T> got, const char* prefix) {
    if (!got) return core::fail(errorf(prefix, got.error()));
    into = std::move(*got);
    return {};
}

}  // namespace

// ---- Helpers ----

QString normDateTime(const QString& text) {
    const QString t = core::trimSpace(text);
    if (t.isEmpty()) return {};
    auto parsed = parseDateTime(t);
    if (!parsed) return {};
    // The parser reads the machine's zone; converting that instant to UTC+8
    // would shift the legacy wall-clock time on any machine elsewhere. The
    // legacy store kept UTC+8 wall-clock times, so the fields are taken as
    // they stand.
    return core::timeText(QDateTime(parsed->date(), parsed->time(), cst()));
}

QString legacyProductCategory(const db::ErpProduct& p) {
    const QString name = truncRunes(p.ClassName, 64);
    return name.isEmpty() ? kUncategorised : name;
}

scenicType mapScenicType(const QString& legacyType) {
    const QString t = core::trimSpace(legacyType);
    if (t == u"0") return {QStringLiteral("outdoor"), QStringLiteral("外景地")};
    if (t == u"1") return {QStringLiteral("inside"), QStringLiteral("内景棚")};
    return {QStringLiteral("common"), kThemeScene};
}

QString orDash(const QString& text) {
    return core::trimSpace(text).isEmpty() ? QStringLiteral("-") : text;
}

qint64 categoryAlloc::get(const QString& name) {
    if (auto id = ids.constFind(name); id != ids.cend()) return *id;
    const qint64 id = sf->Next();
    ids.insert(name, id);
    pending->push_back({id, tenant, name, static_cast<int>(pending->size())});
    return id;
}

categoryAlloc newCategoryAlloc(const QHash<QString, qint64>& existing,
                               std::vector<db::CategoryRow>& pending, snowflake::Snowflake& sf,
                               qint64 tenant) {
    return {existing, &pending, &sf, tenant};
}

// ---- The steps of a run ----

core::Result<legacyBaseData> readLegacyBaseData(const SyncOptions& opts, const Logf& logf) {
    VTRY_ASSIGN(const PoolPtr pool, openLegacy(opts.legacyEndpoint(), logf));
    db::Pool& mssql = *pool;

    legacyBaseData legacy;
    auto products = db::ListErpProducts(mssql);
    if (!products) return core::fail(errorf("读取老库商品档案失败: %w", products.error()));
    legacy.products = std::move(products->Products);

    auto sceneries = db::ListErpSceneries(mssql);
    if (!sceneries) return core::fail(errorf("读取老库景点档案失败: %w", sceneries.error()));
    legacy.sceneries = std::move(*sceneries);

    auto packages = db::ListErpPackages(mssql);
    if (!packages) return core::fail(errorf("读取老库套系档案失败: %w", packages.error()));
    legacy.packages = std::move(*packages);

    // Both are skipped, with a warning, only when the store has no such
    // table or column: what is planned without them is planned for good (a
    // series made without its contents never gets them, an order's scenic
    // spot made by a later run gets another sort). A read that did not
    // finish fails the stage, and the next run plans it all.
    if (auto items = db::ListErpPackageItems(mssql)) {
        legacy.items = std::move(*items);
    } else if (db::isNoSuchColumnOrTable(items.error())) {
        logf(gofmt("  [警告] 读取老库套系内容失败，本次只同步商品/景点/套系档案: %v",
                   items.error()));
    } else {
        return core::fail(errorf("读取老库套系内容失败: %w", items.error()));
    }
    if (auto values = db::ListErpOrderScenicNames(mssql)) {
        legacy.orderScenics = std::move(*values);
    } else if (db::isNoSuchColumnOrTable(values.error())) {
        logf(gofmt("  [警告] 读取老库订单景点值失败，本次不补建订单景点: %v", values.error()));
    } else {
        return core::fail(errorf("读取老库订单景点值失败: %w", values.error()));
    }
    return legacy;
}

core::Result<storeState> readStoreState(db::Pool& pool, qint64 tenant) {
    storeState s;
    VTRY(readInto(s.products, db::ListExistingProducts(pool, tenant), "核对生产库商品失败: %w"));
    VTRY(readInto(s.existScenic, db::ListExistingBaseDataNames(pool, tenant, "scenic"),
                  "核对生产库景点失败: %w"));
    VTRY(readInto(s.existSeries, db::ListExistingBaseDataIDs(pool, tenant, "series"),
                  "核对生产库套系失败: %w"));
    VTRY(readInto(s.seriesHasContent, db::ListSeriesWithContent(pool, tenant),
                  "读取生产库套系服务详情失败: %w"));
    VTRY(readInto(s.seriesShoot, db::ListSeriesShootInfo(pool, tenant),
                  "读取生产库套系拍摄次数失败: %w"));
    VTRY(readInto(s.existingLines, db::ListSeriesLines(pool, tenant),
                  "读取生产库套系服务详情行失败: %w"));
    VTRY(readInto(s.costumeLines, db::ListSeriesLineCostumeLines(pool, tenant),
                  "读取生产库套系服装明细失败: %w"));
    VTRY(readInto(s.costumeRowIDs, db::ListSeriesLineCostumeIDs(pool, tenant),
                  "读取生产库待补档案的服装行失败: %w"));
    VTRY(readInto(s.clothingIDs, db::ListClothingSettingIDs(pool, tenant),
                  "读取生产库服装管理失败: %w"));
    VTRY(readInto(s.shootDict, db::ListShootCountNames(pool, tenant),
                  "读取生产库拍摄次数字典失败: %w"));
    VTRY(readInto(s.productCategories,
                  db::ListExistingCategoryNames(pool, "biz_product_category", tenant),
                  "读取生产库商品分类失败: %w"));
    VTRY(readInto(s.scenicCategories,
                  db::ListExistingCategoryNames(pool, "biz_scenic_category", tenant),
                  "读取生产库景点分类失败: %w"));
    VTRY(readInto(s.seriesCategories,
                  db::ListExistingCategoryNames(pool, "biz_series_category", tenant),
                  "读取生产库套系分类失败: %w"));
    return s;
}

baseDataPlan planBaseData(const legacyBaseData& legacy, const storeState& store,
                          snowflake::Snowflake& sf, qint64 tenant, const Logf& logf) {
    baseDataPlan plan;
    BaseDataResult& res = plan.res;
    db::BaseDataRows& rows = plan.rows;
    res.Product.Total = static_cast<int>(legacy.products.size());
    res.Scenic.Total = static_cast<int>(legacy.sceneries.size());
    res.Series.Total = static_cast<int>(legacy.packages.size());

    categoryAlloc productCats =
        newCategoryAlloc(store.productCategories, rows.ProductCategories, sf, tenant);
    categoryAlloc scenicCats =
        newCategoryAlloc(store.scenicCategories, rows.ScenicCategories, sf, tenant);
    categoryAlloc seriesCats =
        newCategoryAlloc(store.seriesCategories, rows.SeriesCategories, sf, tenant);
    planRun run{store,          sf, tenant, logf, rows, res, seriesCats, {}, {}, store.existSeries,
                store.shootDict};
    for (auto it = store.products.cbegin(); it != store.products.cend(); ++it) {
        run.productIDs.insert(it.key(), it->ID);
    }

    planProducts(run, productCats, legacy.products);
    planSceneries(run, scenicCats, legacy.sceneries);
    planOrderSceneries(run, scenicCats, legacy.sceneries, legacy.orderScenics);

    seriesPlanState series;
    planSeries(run, series, legacy.packages);
    const packageIndex idx = buildPackageIndex(legacy.packages, run.existSeries);
    planPackageItems(run, series, idx, legacy.items);
    const std::optional<qint64> archive = planCostumeArchive(run, series);
    planShootCounts(run, series, idx, archive);

    res.Product.Pending = static_cast<int>(rows.Products.size());
    res.Scenic.Pending = static_cast<int>(rows.Scenics.size());
    res.Series.Pending = static_cast<int>(rows.Series.size());
    res.Categories = static_cast<int>(rows.ProductCategories.size() + rows.ScenicCategories.size() +
                                      rows.SeriesCategories.size());
    return plan;
}

QStringList baseDataSummary(const BaseDataResult& r) {
    QStringList lines;
    lines << gofmt("老库基础资料：商品 %d 条（待同步 %d、已存在 %d、无名称 %d）", r.Product.Total,
                   r.Product.Pending, r.Product.Skipped, r.Product.Empty);
    lines
        << kSummaryIndent +
               gofmt(
                   "景点 %d 条（待同步 %d、已存在 %d、无名称 %d）；其中按老库订单景点值补建 %d 条",
                   r.Scenic.Total, r.Scenic.Pending, r.Scenic.Skipped, r.Scenic.Empty,
                   r.ScenicFromOrders);
    lines << kSummaryIndent + gofmt("套系 %d 条（待同步 %d、已存在 %d、无名称 %d）", r.Series.Total,
                                    r.Series.Pending, r.Series.Skipped, r.Series.Empty);
    if (r.ProductCats > 0 || r.ProductCatFixed > 0 || r.ProductCatKept > 0) {
        lines
            << kSummaryIndent +
                   gofmt(
                       "商品分类：老库 %d 个分类；已存在商品补分类 %d 个（已有分类保持不动 %d 个）",
                       r.ProductCats, r.ProductCatFixed, r.ProductCatKept);
    }
    if (r.SeriesFilled > 0 || r.SeriesHasContent > 0 || r.SeriesItemsMissed > 0) {
        lines << kSummaryIndent + gofmt(
                                      "套系内容：补 %d 个套系 / %d 个商品（已有内容跳过 %d "
                                      "个套系、对不上商品或套系 %d 条）",
                                      r.SeriesFilled, r.SeriesProducts, r.SeriesHasContent,
                                      r.SeriesItemsMissed);
    }
    if (r.ShootSeries > 0 || r.ShootLinesAdded > 0 || r.ShootCountNew > 0) {
        lines << kSummaryIndent + gofmt(
                                      "拍摄次数：配置 %d 个套系（其中多拍 %d 个）；新增次数行 "
                                      "%d、补次数关联 %d 行、新建次数 %d 个",
                                      r.ShootSeries, r.ShootMulti, r.ShootLinesAdded,
                                      r.ShootLineFixes, r.ShootCountNew);
    }
    if (r.ShootMetrics > 0 || r.ShootAllSendFix > 0 || r.ShootCostumes > 0 || r.CostumeFixes > 0 ||
        r.ClothingNew > 0) {
        lines << kSummaryIndent +
                     gofmt(
                         "每拍内容：写入入册/底片 %d 行（底片 0 与 -1 都归一成全送）、补底片全送 "
                         "%d 行、服装套数 %d 行、补服装档案关联 %d 行、新建服装档案 %d 条",
                         r.ShootMetrics, r.ShootAllSendFix, r.ShootCostumes, r.CostumeFixes,
                         r.ClothingNew);
    }
    if (r.Categories > 0) {
        lines << gofmt("将新建 %d 个分类（已存在的分类直接复用，不重复创建）", r.Categories);
    }
    return lines;
}

core::Result<BaseDataResult> SyncBaseData(SyncOptions opts, Logf logf) {
    logf = core::orNoop(std::move(logf));
    // Below 1 there is no store: the rows would belong to none.
    if (opts.TenantID <= 0) {
        return core::fail(QStringLiteral("未确定目标门店（tenant_id=0），拒绝写入"));
    }

    VTRY_ASSIGN(const legacyBaseData legacy, readLegacyBaseData(opts, logf));
    if (legacy.products.empty() && legacy.sceneries.empty() && legacy.packages.empty()) {
        return core::fail(QStringLiteral(
            "老库没有基础资料（商品/景点/套系三张表均为空），请确认附加的是正确的老库"));
    }

    VTRY_ASSIGN(const PoolPtr pool, openTavik(opts.tavikEndpoint()));
    db::Pool& tavik = *pool;
    VTRY_ASSIGN(const storeState store, readStoreState(tavik, opts.TenantID));

    snowflake::Snowflake sf;
    baseDataPlan plan = planBaseData(legacy, store, sf, opts.TenantID, logf);
    BaseDataResult& res = plan.res;
    for (const QString& line : baseDataSummary(res)) logf(line);

    if (db::countPlannedRows(plan.rows) == 0) {
        logf(
            QStringLiteral("没有需要写入的基础资料（商品/景点/套系及套系内容全部已存在或无名称）"));
        return res;
    }
    if (auto written = db::InsertBaseDataTx(tavik, plan.rows); !written) {
        return core::fail(errorf("写库失败（已回滚）: %w", written.error()));
    }
    res.Product.Ok = res.Product.Pending;
    res.Scenic.Ok = res.Scenic.Pending;
    res.Series.Ok = res.Series.Pending;
    logf(
        gofmt("基础资料同步完成 ✓ 商品 %d（补分类 %d）、景点 %d、套系 %d、套系内容 %d 个套系 / %d "
              "个商品、拍摄次数 %d 个套系 / 新增 %d 行、新建分类 %d",
              res.Product.Ok, res.ProductCatFixed, res.Scenic.Ok, res.Series.Ok, res.SeriesFilled,
              res.SeriesProducts, res.ShootSeries, res.ShootLinesAdded, res.Categories));
    return res;
}

}  // namespace velmora::erpsync
