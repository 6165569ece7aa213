#pragma once
// Stage 1 of the one-click sync: the store's legacy products, categories,
// scenic spots and series (with their shoot counts, service lines, costumes
// and products) copied into Tavik.
//
// One run reads the legacy tables (and closes that pool), reads what the store
// holds, plans every missing row in memory and writes the plan in one
// transaction. Everything is keyed on names or on the ids of existing rows, so
// a re-run adds only what is still missing and completes a few empty fields.
//
// Legacy products and scenic spots are compared with the store only, never
// with one another: two legacy products of one name both become new products.
// Series, categories, shoot counts and the scenic spots made from order values
// are compared with what the run planned too.

#include "db/mssql_readers.h"
#include "db/mysql_basedata.h"
#include "erpsync/common/options.h"
#include "snowflake/snowflake.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <vector>

namespace velmora::erpsync {

// Counts of one kind of row.
struct KindStat {
    int Total = 0;    // legacy rows read
    int Pending = 0;  // new rows planned
    int Ok = 0;       // new rows written: Pending after a write, else 0
    int Skipped = 0;  // named like a row of the store (series: or one planned before)
    int Empty = 0;    // without a name
};

struct BaseDataResult {
    KindStat Product;
    KindStat Scenic;  // the scenic spots made from order values included
    KindStat Series;
    int Categories = 0;         // new rows of the three category tables
    int SeriesLines = 0;        // new service lines
    int SeriesProducts = 0;     // new line products
    int SeriesFilled = 0;       // series that received line products
    int SeriesHasContent = 0;   // series whose package contents the store's lines overrule
    int SeriesItemsMissed = 0;  // product items without series or product
    int ProductCats = 0;        // distinct legacy categories other than 未分类
    int ProductCatFixed = 0;    // existing products that receive a category
    int ProductCatKept = 0;     // existing products that keep their own
    int ShootSeries = 0;        // series whose shoot-count setting is written
    int ShootMulti = 0;         // of those, with more than one shoot count
    int ShootLinesAdded = 0;    // = SeriesLines
    int ShootLineFixes = 0;     // existing lines that receive their shoot-count id
    int ShootCountNew = 0;      // new shoot-count names
    int ShootMetrics = 0;       // lines that receive album and negative counts
    int ShootAllSendFix = 0;    // existing lines switched to all negatives sent
    int ShootCostumes = 0;      // new line costume rows
    int CostumeFixes = 0;       // line costume rows that receive the common archive
    int ClothingNew = 0;        // common costume archives created (0 or 1)
    int ScenicFromOrders = 0;   // scenic spots made from order values
};

// Tenant ids below 1 are refused before anything is opened or logged. On
// error no result is given.
core::Result<BaseDataResult> SyncBaseData(SyncOptions opts, Logf logf);

// ---- Parts of the run, exposed for the tests ----

struct legacyBaseData {
    std::vector<db::ErpProduct> products;
    std::vector<db::ErpScenery> sceneries;
    std::vector<db::ErpPackage> packages;
    std::vector<db::ErpPackageItem> items;  // empty when they could not be read
    QStringList orderScenics;               // likewise
};

// The legacy pool is closed when this returns. Unreadable package items or
// order scenic values are only logged.
core::Result<legacyBaseData> readLegacyBaseData(const SyncOptions& opts, const Logf& logf);

// What the store holds, as the planning needs it.
struct storeState {
    QHash<QString, db::ExistingProduct> products;
    QSet<QString> existScenic;
    QHash<QString, qint64> existSeries;
    QSet<qint64> seriesHasContent;  // series with service lines
    QHash<qint64, db::SeriesShootInfo> seriesShoot;
    QHash<qint64, QHash<QString, db::SeriesLineRef>> existingLines;
    QSet<qint64> costumeLines;          // lines with costume rows
    std::vector<qint64> costumeRowIDs;  // costume rows without an archive, ascending
    QHash<QString, qint64> clothingIDs;
    QHash<QString, qint64> shootDict;
    QHash<QString, qint64> productCategories;
    QHash<QString, qint64> scenicCategories;
    QHash<QString, qint64> seriesCategories;
};

core::Result<storeState> readStoreState(db::Pool& pool, qint64 tenant);

struct baseDataPlan {
    db::BaseDataRows rows;
    BaseDataResult res;
};

// Everything between the reads and the write: products, scenic spots, series
// and their contents planned against the store, with the per-row log lines.
baseDataPlan planBaseData(const legacyBaseData& legacy, const storeState& store,
                          snowflake::Snowflake& sf, qint64 tenant, const Logf& logf);

// The count lines logged before the write.
QStringList baseDataSummary(const BaseDataResult& res);

// ---- Helpers ----

// A legacy time text as a UTC+8 time text ("" when empty or unreadable). The
// legacy wall-clock time is taken as it stands, on any machine.
QString normDateTime(const QString& text);

// The legacy class name cut to 64, or 未分类.
QString legacyProductCategory(const db::ErpProduct& p);

struct scenicType {
    QString code;
    QString category;
};
scenicType mapScenicType(const QString& legacyType);

// "-" for a blank text.
QString orDash(const QString& text);

// The categories of one table: the store's, and those planned in the run,
// which go to `pending` numbered 0, 1, 2 … in the order first needed.
struct categoryAlloc {
    QHash<QString, qint64> ids;  // trimmed name → id
    std::vector<db::CategoryRow>* pending = nullptr;
    snowflake::Snowflake* sf = nullptr;
    qint64 tenant = 0;

    // The id of the category, planning it when it is new.
    qint64 get(const QString& name);
};

categoryAlloc newCategoryAlloc(const QHash<QString, qint64>& existing,
                               std::vector<db::CategoryRow>& pending, snowflake::Snowflake& sf,
                               qint64 tenant);

}  // namespace velmora::erpsync
