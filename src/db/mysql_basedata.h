#pragma once
// The store's reference data as the reference-data migration sees it: readers
// of what exists, and the one writer of a whole plan.

#include "db/pool.h"
#include "db/tenant.h"

#include <QHash>
#include <QSet>

#include <optional>
#include <vector>

namespace velmora::db {

// ---- Readers. All refuse a tenant id of 0 or less with ErrTenantRequired;
// names used as keys are trimmed.

struct ExistingProduct {
    qint64 ID = 0;
    QString CategoryName;        // trimmed, "" when NULL
    QString StoredCategoryName;  // as the column holds it, "" when NULL
};

struct SeriesShootInfo {
    bool Enabled = false;
    QString Counts;  // the JSON array of shoot-count names, trimmed
};

struct SeriesLineRef {
    qint64 ID = 0;
    qint64 ShootCountID = 0;    // 0 when NULL
    bool HasMetrics = false;    // album or negative count set, or all negatives sent
    bool NegativeZero = false;  // no negatives and not all sent
};

// Only these tables and columns are ever named in statement text.
struct baseDataNameCol {
    QString table;
    QString col;
};
extern const QHash<QString, baseDataNameCol> baseDataNameCols;  // by kind
extern const QStringList baseDataCatTables;

// kind: "product", "scenic" or "series". A NULL name adds "".
Result<QSet<QString>> ListExistingBaseDataNames(Pool& pool, qint64 tenantID, const QString& kind);
Result<QHash<QString, qint64>> ListExistingBaseDataIDs(Pool& pool, qint64 tenantID,
                                                       const QString& kind);
Result<QHash<QString, ExistingProduct>> ListExistingProducts(Pool& pool, qint64 tenantID);
Result<QHash<qint64, SeriesShootInfo>> ListSeriesShootInfo(Pool& pool, qint64 tenantID);
// Series id → shoot-count name → line.
Result<QHash<qint64, QHash<QString, SeriesLineRef>>> ListSeriesLines(Pool& pool, qint64 tenantID);
Result<QSet<qint64>> ListSeriesLineCostumeLines(Pool& pool, qint64 tenantID);
Result<QHash<QString, qint64>> ListClothingSettingIDs(Pool& pool, qint64 tenantID);
// Costume rows still without a costume, ascending.
Result<std::vector<qint64>> ListSeriesLineCostumeIDs(Pool& pool, qint64 tenantID);
// The store's own shoot counts and the shared ones (no tenant).
Result<QHash<QString, qint64>> ListShootCountNames(Pool& pool, qint64 tenantID);
Result<QSet<qint64>> ListSeriesWithContent(Pool& pool, qint64 tenantID);
// table: one of baseDataCatTables.
Result<QHash<QString, qint64>> ListExistingCategoryNames(Pool& pool, const QString& table,
                                                         qint64 tenantID);

// ---- The writer's plan. Ids come from the stage's generator; every row
// carries the tenant. Empty CreateTime texts let the server's clock stand in.

struct CategoryRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    QString Name;
    int Sort = 0;
};

struct ProductRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    QString ProductName;
    std::optional<qint64> L1CategoryID;
    QString L1CategoryName;
    QString Unit;
    qint64 SalePrice = 0;  // micro-units
    qint64 CostPrice = 0;  // micro-units
    int Status = 0;
    int Sort = 0;
    QString Remark;
    QString CreateTime;
};

// Lands only while the product still holds StoredCategoryName, the text the
// planner read and, trimmed, found empty or 未分类: a fixed list of values
// in the statement would miss " 未分类" or a full-width blank and leave the
// fill planned again on every run.
struct ProductCatFixRow {
    qint64 ID = 0;  // the product
    qint64 TenantID = 0;
    qint64 CategoryID = 0;
    QString CategoryName;
    QString StoredCategoryName;  // ExistingProduct::StoredCategoryName
};

struct ScenicRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    QString ScenicName;
    QString ScenicType;
    qint64 CategoryID = 0;
    QString CategoryName;
    qint64 LevelID = 0;
    QString LevelName;
    qint64 CostPrice = 0;  // micro-units
    qint64 SalePrice = 0;  // micro-units
    QString Address;
    int Status = 0;
    int Sort = 0;
    QString Remark;
    QString CreateTime;
};

struct SeriesRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    QString SeriesName;
    std::optional<qint64> L1CategoryID;
    QString L1CategoryName;
    qint64 SalePrice = 0;  // micro-units
    int ShelfStatus = 0;
    int Sort = 0;
    QString Remark;
    QString CreateTime;
};

struct ShootCountRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    QString Name;
    int Sort = 0;
};

struct ClothingRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    QString Name;
    QString Type;
    int Sort = 0;
    QString Pinyin;
};

struct SeriesShootUpdateRow {
    qint64 ID = 0;  // the series
    qint64 TenantID = 0;
    QString ShootCounts;
};

struct SeriesLineRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    qint64 SeriesID = 0;
    qint64 ShootCountID = 0;  // 0 or less: none
    QString ShootCountName;
    QString ServiceType;
    int Sort = 0;
    QString CreateTime;
    std::optional<int> AlbumCount;
    std::optional<int> NegativeCount;
    int NegativeAllSend = 0;
};

struct SeriesLineMetricRow {
    qint64 LineID = 0;
    qint64 TenantID = 0;
    std::optional<int> AlbumCount;
    std::optional<int> NegativeCount;
    int NegativeAllSend = 0;
};

struct SeriesLineAllSendFixRow {
    qint64 LineID = 0;
    qint64 TenantID = 0;
};

struct SeriesLineCostumeFixRow {
    qint64 ID = 0;  // the line-costume row
    qint64 TenantID = 0;
    qint64 CostumeID = 0;
    QString CostumeName;
};

struct SeriesLineCostumeRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    qint64 SeriesID = 0;
    qint64 LineID = 0;
    qint64 CostumeID = 0;  // 0 or less: none
    QString CostumeName;
    int Quantity = 0;
    int Sort = 0;
};

struct SeriesLineIDFixRow {
    qint64 LineID = 0;
    qint64 TenantID = 0;
    qint64 ShootCountID = 0;
};

struct SeriesLineProductRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    qint64 SeriesID = 0;
    qint64 LineID = 0;
    qint64 ProductID = 0;
    int Sort = 0;
    int Quantity = 0;
    QString Remark;
};

struct BaseDataRows {
    std::vector<CategoryRow> ProductCategories;
    std::vector<ProductRow> Products;
    std::vector<ProductCatFixRow> ProductCatFixes;
    std::vector<ShootCountRow> ShootCounts;
    std::vector<SeriesShootUpdateRow> SeriesShootUpds;
    std::vector<SeriesLineIDFixRow> SeriesLineIDFixes;
    std::vector<CategoryRow> ScenicCategories;
    std::vector<ScenicRow> Scenics;
    std::vector<CategoryRow> SeriesCategories;
    std::vector<SeriesRow> Series;
    std::vector<SeriesLineRow> SeriesLines;
    std::vector<SeriesLineMetricRow> SeriesLineMetrics;
    std::vector<SeriesLineCostumeRow> SeriesLineCostumes;
    std::vector<SeriesLineCostumeFixRow> SeriesLineCostumeFixes;
    std::vector<SeriesLineAllSendFixRow> SeriesLineAllSendFixes;
    std::vector<ClothingRow> Clothes;
    std::vector<SeriesLineProductRow> SeriesLineProds;
};

// The rows of the plan outside the three category lists.
int countPlannedRows(const BaseDataRows& rows);

// Writes the whole plan in one transaction, or nothing. Gives the number of
// rows planned outside the category lists (an UPDATE that matched nothing
// still counts); a plan of categories only writes nothing and gives 0.
//
// Each fill's condition is exactly what its reader counts as still open
// (NULL included: `negative_all_send` NULL is "not all sent", a stored
// `shoot_count_id` 0 is "none"), so that the fill lands on the first run and
// the next run finds nothing to plan, while a value that appeared after the
// read is never overwritten.
Result<int> InsertBaseDataTx(Pool& pool, const BaseDataRows& rows);

}  // namespace velmora::db
