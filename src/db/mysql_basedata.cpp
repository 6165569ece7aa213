/*
 * Reads a tenant's existing base data from MySQL as lookup tables keyed by trimmed name or by id,
 * and writes a planned set of new and corrected rows in one transaction. Every reader checks the
 * tenant with requireTenant. The two readers that take a kind or a table from the caller check it
 * against baseDataNameCols or baseDataCatTables before it is put into SQL. InsertBaseDataTx counts
 * the planned rows and opens a transaction, in which writePlan runs one execEach per row list in a
 * fixed order; the first failure returns before commit.
 */
#include "db/mysql_basedata.h"

#include "core/gofmt.h"
#include "core/money.h"
#include "core/text.h"

namespace velmora::db {

using core::errorf;

// The only table and column texts the two kind-based readers splice into their SQL; a kind missing
// here never reaches a query.
const QHash<QString, baseDataNameCol> baseDataNameCols = {
    {QStringLiteral("product"), {QStringLiteral("biz_product"), QStringLiteral("product_name")}},
    {QStringLiteral("scenic"), {QStringLiteral("biz_scenic"), QStringLiteral("scenic_name")}},
    {QStringLiteral("series"), {QStringLiteral("biz_series"), QStringLiteral("series_name")}},
};

// ListExistingCategoryNames refuses any table not listed here before it builds a statement.
const QStringList baseDataCatTables = {QStringLiteral("biz_product_category"),
                                       QStringLiteral("biz_scenic_category"),
                                       QStringLiteral("biz_series_category")};

namespace {

Result<baseDataNameCol> nameColOf(const QString& kind) {
    auto it = baseDataNameCols.constFind(kind);
    // An unknown kind fails with an error naming it, before the tenant is checked or any query
    // runs.
    if (it == baseDataNameCols.constEnd()) return core::fail(errorf("未知的基础资料类型 %q", kind));
    return *it;
}

// Rows of (name, id): the trimmed name to its id.
Result<QHash<QString, qint64>> nameToID(Pool& pool, const QString& sql, qint64 tenantID) {
    VTRY_ASSIGN(ResultSet rs, pool.query(sql, {qlonglong{tenantID}}));
    QHash<QString, qint64> out;
    for (const QVariantList& row : rs.rows) {
        // A row whose id cannot be read as an integer fails the whole lookup; it is not skipped.
        VTRY_ASSIGN(qint64 id, int64At(row, 1));
        // QHash::insert replaces, so two rows whose trimmed names are equal leave the id of the
        // row read last.
        out.insert(core::trimSpace(nullTextAt(row, 0)), id);
    }
    return out;
}

// The first column of every row, as ids, in the order returned.
Result<std::vector<qint64>> idColumn(Pool& pool, const QString& sql, qint64 tenantID) {
    VTRY_ASSIGN(ResultSet rs, pool.query(sql, {qlonglong{tenantID}}));
    std::vector<qint64> out;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(qint64 id, int64At(row, 0));
        out.push_back(id);
    }
    return out;
}

Result<QSet<qint64>> idSet(Pool& pool, const QString& sql, qint64 tenantID) {
    VTRY_ASSIGN(std::vector<qint64> ids, idColumn(pool, sql, tenantID));
    // Duplicates collapse into one entry, and the order idColumn returned is lost.
    return QSet<qint64>(ids.begin(), ids.end());
}

}  // namespace

Result<QSet<QString>> ListExistingBaseDataNames(Pool& pool, qint64 tenantID, const QString& kind) {
    VTRY_ASSIGN(baseDataNameCol nc, nameColOf(kind));
    VTRY(requireTenant(tenantID));
    VTRY_ASSIGN(ResultSet rs,
                pool.query(QStringLiteral("SELECT ") + nc.col + QStringLiteral(" FROM ") +
                               nc.table + QStringLiteral(" WHERE tenant_id = ?"),
                           {qlonglong{tenantID}}));
    QSet<QString> out;
    // Trimming merges names that differ only in outer whitespace into one entry.
    for (const QVariantList& row : rs.rows) out.insert(core::trimSpace(nullTextAt(row, 0)));
    return out;
}

Result<QHash<QString, qint64>> ListExistingBaseDataIDs(Pool& pool, qint64 tenantID,
                                                       const QString& kind) {
    VTRY_ASSIGN(baseDataNameCol nc, nameColOf(kind));
    VTRY(requireTenant(tenantID));
    return nameToID(pool,
                    QStringLiteral("SELECT ") + nc.col + QStringLiteral(", id FROM ") + nc.table +
                        QStringLiteral(" WHERE tenant_id = ?"),
                    tenantID);
}

Result<QHash<QString, ExistingProduct>> ListExistingProducts(Pool& pool, qint64 tenantID) {
    VTRY(requireTenant(tenantID));
    VTRY_ASSIGN(ResultSet rs,
                pool.query(QStringLiteral("SELECT product_name, id, COALESCE(l1_category_name,'') "
                                          "FROM biz_product WHERE tenant_id = ?"),
                           {qlonglong{tenantID}}));
    QHash<QString, ExistingProduct> out;
    for (const QVariantList& row : rs.rows) {
        ExistingProduct p;
        VTRY_ASSIGN(p.ID, int64At(row, 1));
        // The raw text is kept beside the trimmed one because the category fix in writePlan
        // compares l1_category_name to a stored name byte for byte. COALESCE has already turned
        // NULL into an empty text.
        p.StoredCategoryName = nullTextAt(row, 2);
        p.CategoryName = core::trimSpace(p.StoredCategoryName);
        out.insert(core::trimSpace(nullTextAt(row, 0)), p);
    }
    return out;
}

Result<QHash<qint64, SeriesShootInfo>> ListSeriesShootInfo(Pool& pool, qint64 tenantID) {
    VTRY(requireTenant(tenantID));
    VTRY_ASSIGN(
        ResultSet rs,
        pool.query(QStringLiteral("SELECT id, shoot_count_enabled, COALESCE(shoot_counts,'') "
                                  "FROM biz_series WHERE tenant_id = ?"),
                   {qlonglong{tenantID}}));
    QHash<qint64, SeriesShootInfo> out;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(qint64 id, int64At(row, 0));
        VTRY_ASSIGN(qint64 enabled, int64At(row, 1));
        // Only 1 counts as enabled; 0 and any other value read as false. A NULL shoot_counts
        // arrives as an empty text.
        out.insert(id, SeriesShootInfo{enabled == 1, core::trimSpace(nullTextAt(row, 2))});
    }
    return out;
}

Result<QHash<qint64, QHash<QString, SeriesLineRef>>> ListSeriesLines(Pool& pool, qint64 tenantID) {
    VTRY(requireTenant(tenantID));
    // Column 4 is 1 when the line already has album or negative data or all-send, and column 5 is
    // 1 for 0 negatives without all-send. A NULL negative_count makes both CASE tests fall to 0,
    // and a NULL shoot_count_id reads as 0.
    VTRY_ASSIGN(
        ResultSet rs,
        pool.query(QStringLiteral(
                       "SELECT series_id, shoot_count_name, id, COALESCE(shoot_count_id,0), "
                       "CASE WHEN album_count IS NOT NULL OR negative_count IS NOT NULL "
                       "OR negative_all_send = 1 THEN 1 ELSE 0 END, "
                       "CASE WHEN negative_count = 0 AND negative_all_send = 0 THEN 1 ELSE 0 END "
                       "FROM biz_series_line WHERE tenant_id = ?"),
                   {qlonglong{tenantID}}));
    QHash<qint64, QHash<QString, SeriesLineRef>> out;
    for (const QVariantList& row : rs.rows) {
        VTRY_ASSIGN(qint64 seriesID, int64At(row, 0));
        SeriesLineRef ref;
        VTRY_ASSIGN(ref.ID, int64At(row, 2));
        VTRY_ASSIGN(ref.ShootCountID, int64At(row, 3));
        VTRY_ASSIGN(qint64 hasMetrics, int64At(row, 4));
        VTRY_ASSIGN(qint64 negativeZero, int64At(row, 5));
        ref.HasMetrics = hasMetrics == 1;
        ref.NegativeZero = negativeZero == 1;
        // Grouped by series, then keyed by trimmed shoot-count name. operator[] creates a series'
        // inner hash on its first line, and a repeated name within one series keeps the last row
        // read.
        out[seriesID].insert(core::trimSpace(nullTextAt(row, 1)), ref);
    }
    return out;
}

Result<QSet<qint64>> ListSeriesLineCostumeLines(Pool& pool, qint64 tenantID) {
    VTRY(requireTenant(tenantID));
    // Each line with at least one costume row appears once.
    return idSet(
        pool,
        QStringLiteral("SELECT DISTINCT line_id FROM biz_series_line_costume WHERE tenant_id = ?"),
        tenantID);
}

Result<QHash<QString, qint64>> ListClothingSettingIDs(Pool& pool, qint64 tenantID) {
    VTRY(requireTenant(tenantID));
    return nameToID(
        pool,
        QStringLiteral("SELECT clothing_name, id FROM biz_clothing_setting WHERE tenant_id = ?"),
        tenantID);
}

Result<std::vector<qint64>> ListSeriesLineCostumeIDs(Pool& pool, qint64 tenantID) {
    VTRY(requireTenant(tenantID));
    // Only costume rows still without a costume_id, in ascending id order; they are returned as a
    // vector, so that order is kept.
    return idColumn(pool,
                    QStringLiteral("SELECT id FROM biz_series_line_costume "
                                   "WHERE tenant_id = ? AND costume_id IS NULL ORDER BY id"),
                    tenantID);
}

Result<QHash<QString, qint64>> ListShootCountNames(Pool& pool, qint64 tenantID) {
    VTRY(requireTenant(tenantID));
    // Rows with no tenant are included too. A tenant row and a tenant-less row with the same
    // trimmed name give one entry, holding whichever id was read last.
    return nameToID(pool,
                    QStringLiteral("SELECT count_name, id FROM biz_shoot_count "
                                   "WHERE tenant_id = ? OR tenant_id IS NULL"),
                    tenantID);
}

Result<QSet<qint64>> ListSeriesWithContent(Pool& pool, qint64 tenantID) {
    VTRY(requireTenant(tenantID));
    // The series that already have at least one line.
    return idSet(
        pool, QStringLiteral("SELECT DISTINCT series_id FROM biz_series_line WHERE tenant_id = ?"),
        tenantID);
}

Result<QHash<QString, qint64>> ListExistingCategoryNames(Pool& pool, const QString& table,
                                                         qint64 tenantID) {
    // The table is checked before the tenant, so an unlisted table fails even for a tenant
    // requireTenant would refuse.
    if (!baseDataCatTables.contains(table)) {
        return core::fail(errorf("不允许查询分类表 %q", table));
    }
    VTRY(requireTenant(tenantID));
    return nameToID(pool,
                    QStringLiteral("SELECT category_name, id FROM ") + table +
                        QStringLiteral(" WHERE tenant_id = ?"),
                    tenantID);
}

// ---- Writer ----

namespace {

Params categoryParams(const CategoryRow& r) {
    // The order matches the four placeholders of every category insert below: id, tenant, name,
    // sort.
    return {r.ID, r.TenantID, r.Name, r.Sort};
}

// Scenic and series categories carry the same fixed tree columns.
QString treeCategoryInsert(const QString& table) {
    return QStringLiteral("INSERT INTO ") + table +
           QStringLiteral(
               " (id, tenant_id, parent_id, parent_name, category_name, level, sort, "
               "create_time, update_time) VALUES (?, ?, 0, NULL, ?, 1, ?, NOW(), NOW())");
}

// Each execEach maps its list's rows to parameters with the first lambda and wraps a failing row's
// error with the second. VTRY returns at the first failing list, so the lists after it are not
// written. The categories come first, and series come before their lines, costumes and products.
Status writePlan(Tx& tx, const BaseDataRows& p) {
    VTRY(execEach(
        tx,
        QStringLiteral("INSERT INTO biz_product_category (id, tenant_id, category_name, "
                       "sort, create_time, update_time) VALUES (?, ?, ?, ?, NOW(), NOW())"),
        p.ProductCategories, categoryParams, [](const CategoryRow& r, const Error& e) {
            return errorf("写入商品分类 %q 失败: %w", r.Name, e);
        }));
    VTRY(execEach(tx, treeCategoryInsert(QStringLiteral("biz_scenic_category")), p.ScenicCategories,
                  categoryParams, [](const CategoryRow& r, const Error& e) {
                      return errorf("写入景点分类 %q 失败: %w", r.Name, e);
                  }));
    VTRY(execEach(tx, treeCategoryInsert(QStringLiteral("biz_series_category")), p.SeriesCategories,
                  categoryParams, [](const CategoryRow& r, const Error& e) {
                      return errorf("写入套系分类 %q 失败: %w", r.Name, e);
                  }));
    // COALESCE(NULLIF(?,''),NOW()) keeps a given CreateTime and lets the server's time stand in
    // when it is empty. Prices go in as texts from core::amountStr.
    VTRY(execEach(
        tx,
        QStringLiteral("INSERT INTO biz_product (id, tenant_id, product_name, l1_category_id, "
                       "l1_category_name, unit, sale_price, cost_price, status, sort, remark, "
                       "create_time, update_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "COALESCE(NULLIF(?,''),NOW()), NOW())"),
        p.Products,
        [](const ProductRow& r) -> Params {
            return {r.ID,
                    r.TenantID,
                    r.ProductName,
                    intOrNull(r.L1CategoryID),
                    r.L1CategoryName,
                    r.Unit,
                    core::amountStr(r.SalePrice),
                    core::amountStr(r.CostPrice),
                    r.Status,
                    r.Sort,
                    r.Remark,
                    r.CreateTime};
        },
        [](const ProductRow& r, const Error& e) {
            return errorf("写入商品 %q 失败: %w", r.ProductName, e);
        }));
    // Changes a product's category only while its stored name, NULL read as '', still equals the
    // one planned against byte for byte. The binary cast keeps the collation from treating case or
    // trailing-space variants as equal, and a product changed since then matches nothing.
    VTRY(execEach(
        tx,
        QStringLiteral("UPDATE biz_product SET l1_category_id = ?, l1_category_name = ?, "
                       "update_time = NOW() WHERE id = ? AND tenant_id = ? AND "
                       "CAST(COALESCE(l1_category_name,'') AS BINARY) = CAST(? AS BINARY)"),
        p.ProductCatFixes,
        [](const ProductCatFixRow& r) -> Params {
            return {r.CategoryID, r.CategoryName, r.ID, r.TenantID, r.StoredCategoryName};
        },
        [](const ProductCatFixRow& r, const Error& e) {
            return errorf("补商品分类（商品 %d）失败: %w", r.ID, e);
        }));
    VTRY(execEach(
        tx,
        QStringLiteral("INSERT INTO biz_scenic (id, tenant_id, scenic_name, scenic_type, "
                       "category_id, category_name, level_id, level_name, cost_price, sale_price, "
                       "address, status, sort, remark, create_time, update_time) VALUES (?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, COALESCE(NULLIF(?,''),NOW()), NOW())"),
        p.Scenics,
        [](const ScenicRow& r) -> Params {
            return {r.ID,
                    r.TenantID,
                    r.ScenicName,
                    r.ScenicType,
                    r.CategoryID,
                    r.CategoryName,
                    r.LevelID,
                    r.LevelName,
                    core::amountStr(r.CostPrice),
                    core::amountStr(r.SalePrice),
                    r.Address,
                    r.Status,
                    r.Sort,
                    r.Remark,
                    r.CreateTime};
        },
        [](const ScenicRow& r, const Error& e) {
            return errorf("写入景点 %q 失败: %w", r.ScenicName, e);
        }));
    VTRY(execEach(
        tx,
        QStringLiteral("INSERT INTO biz_series (id, tenant_id, series_name, l1_category_id, "
                       "l1_category_name, sale_price, shelf_status, sort, remark, create_time, "
                       "update_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "COALESCE(NULLIF(?,''),NOW()), NOW())"),
        p.Series,
        [](const SeriesRow& r) -> Params {
            return {r.ID,
                    r.TenantID,
                    r.SeriesName,
                    intOrNull(r.L1CategoryID),
                    r.L1CategoryName,
                    core::amountStr(r.SalePrice),
                    r.ShelfStatus,
                    r.Sort,
                    r.Remark,
                    r.CreateTime};
        },
        [](const SeriesRow& r, const Error& e) {
            return errorf("写入套系 %q 失败: %w", r.SeriesName, e);
        }));
    VTRY(execEach(
        tx,
        QStringLiteral("INSERT INTO biz_shoot_count (id, tenant_id, count_name, sort, create_time, "
                       "update_time) VALUES (?, ?, ?, ?, NOW(), NOW())"),
        p.ShootCounts,
        [](const ShootCountRow& r) -> Params {
            return {r.ID, r.TenantID, r.Name, r.Sort};
        },
        [](const ShootCountRow& r, const Error& e) {
            return errorf("写入拍摄次数 %q 失败: %w", r.Name, e);
        }));
    VTRY(execEach(
        tx,
        QStringLiteral("INSERT INTO biz_clothing_setting (id, tenant_id, clothing_name, "
                       "clothing_type, status, sort, pinyin_initials, create_time, update_time) "
                       "VALUES (?, ?, ?, ?, 1, ?, ?, NOW(), NOW())"),
        p.Clothes,
        [](const ClothingRow& r) -> Params {
            return {r.ID, r.TenantID, r.Name, r.Type, r.Sort, r.Pinyin};
        },
        [](const ClothingRow& r, const Error& e) {
            return errorf("写入服装档案 %q 失败: %w", r.Name, e);
        }));
    // Sets shoot_count_enabled to 1 without condition, so the update also switches on a series
    // where the counts were off.
    VTRY(execEach(
        tx,
        QStringLiteral("UPDATE biz_series SET shoot_count_enabled = 1, shoot_counts = ?, "
                       "update_time = NOW() WHERE id = ? AND tenant_id = ?"),
        p.SeriesShootUpds,
        [](const SeriesShootUpdateRow& r) -> Params {
            return {r.ShootCounts, r.ID, r.TenantID};
        },
        [](const SeriesShootUpdateRow& r, const Error& e) {
            return errorf("更新套系拍摄次数（套系 %d）失败: %w", r.ID, e);
        }));
    // photo_count is always written as NULL; the series must already exist, because its insert ran
    // above.
    VTRY(execEach(
        tx,
        QStringLiteral("INSERT INTO biz_series_line (id, tenant_id, series_id, shoot_count_id, "
                       "shoot_count_name, service_type, photo_count, album_count, negative_count, "
                       "negative_all_send, sort, create_time, update_time) VALUES (?, ?, ?, ?, ?, "
                       "?, NULL, ?, ?, ?, ?, COALESCE(NULLIF(?,''),NOW()), NOW())"),
        p.SeriesLines,
        [](const SeriesLineRow& r) -> Params {
            return {r.ID,
                    r.TenantID,
                    r.SeriesID,
                    idOrNull(r.ShootCountID),
                    r.ShootCountName,
                    r.ServiceType,
                    intOrNull(r.AlbumCount),
                    intOrNull(r.NegativeCount),
                    r.NegativeAllSend,
                    r.Sort,
                    r.CreateTime};
        },
        [](const SeriesLineRow& r, const Error& e) {
            return errorf("写入套系服务详情（套系 %d）失败: %w", r.SeriesID, e);
        }));
    // Fills album and negative data only on lines that have none. The guard is exactly the
    // opposite of the HasMetrics test in ListSeriesLines, so a line given values since the read
    // keeps them.
    VTRY(execEach(
        tx,
        QStringLiteral("UPDATE biz_series_line SET album_count = ?, negative_count = ?, "
                       "negative_all_send = ?, update_time = NOW() WHERE id = ? AND tenant_id = ? "
                       "AND album_count IS NULL AND negative_count IS NULL AND "
                       "(negative_all_send IS NULL OR negative_all_send <> 1)"),
        p.SeriesLineMetrics,
        [](const SeriesLineMetricRow& r) -> Params {
            return {intOrNull(r.AlbumCount), intOrNull(r.NegativeCount), r.NegativeAllSend,
                    r.LineID, r.TenantID};
        },
        [](const SeriesLineMetricRow& r, const Error& e) {
            return errorf("补服务详情入册/底片（行 %d）失败: %w", r.LineID, e);
        }));
    // The same test as NegativeZero in ListSeriesLines: 0 negatives without all-send become -1
    // with all-send, and a line changed since matches nothing.
    VTRY(execEach(
        tx,
        QStringLiteral("UPDATE biz_series_line SET negative_count = -1, negative_all_send = 1, "
                       "update_time = NOW() WHERE id = ? AND tenant_id = ? AND negative_count = 0 "
                       "AND negative_all_send = 0"),
        p.SeriesLineAllSendFixes,
        [](const SeriesLineAllSendFixRow& r) -> Params {
            return {r.LineID, r.TenantID};
        },
        [](const SeriesLineAllSendFixRow& r, const Error& e) {
            return errorf("补底片全送（行 %d）失败: %w", r.LineID, e);
        }));
    // Only rows still without a costume_id get one, the same rows ListSeriesLineCostumeIDs lists.
    VTRY(execEach(
        tx,
        QStringLiteral("UPDATE biz_series_line_costume SET costume_id = ?, costume_name = ?, "
                       "update_time = NOW() WHERE id = ? AND tenant_id = ? AND costume_id IS NULL"),
        p.SeriesLineCostumeFixes,
        [](const SeriesLineCostumeFixRow& r) -> Params {
            return {r.CostumeID, r.CostumeName, r.ID, r.TenantID};
        },
        [](const SeriesLineCostumeFixRow& r, const Error& e) {
            return errorf("补套系服装档案（行 %d）失败: %w", r.ID, e);
        }));
    // This runs after the costume fix, so rows inserted here without a costume are not touched by
    // that fix within this transaction.
    VTRY(execEach(
        tx,
        QStringLiteral("INSERT INTO biz_series_line_costume (id, tenant_id, series_id, line_id, "
                       "costume_id, costume_name, quantity, sort, create_time, update_time) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, NOW(), NOW())"),
        p.SeriesLineCostumes,
        [](const SeriesLineCostumeRow& r) -> Params {
            return {r.ID,          r.TenantID, r.SeriesID, r.LineID, idOrNull(r.CostumeID),
                    r.CostumeName, r.Quantity, r.Sort};
        },
        [](const SeriesLineCostumeRow& r, const Error& e) {
            return errorf("写入套系服装（套系 %d / 行 %d）失败: %w", r.SeriesID, r.LineID, e);
        }));
    // Sets a shoot count only where the line has none, NULL or 0. Coming after the series-line
    // insert, it can also reach lines written earlier in this transaction.
    VTRY(execEach(
        tx,
        QStringLiteral("UPDATE biz_series_line SET shoot_count_id = ?, update_time = NOW() "
                       "WHERE id = ? AND tenant_id = ? AND COALESCE(shoot_count_id, 0) = 0"),
        p.SeriesLineIDFixes,
        [](const SeriesLineIDFixRow& r) -> Params {
            return {r.ShootCountID, r.LineID, r.TenantID};
        },
        [](const SeriesLineIDFixRow& r, const Error& e) {
            return errorf("补服务详情拍摄次数（行 %d）失败: %w", r.LineID, e);
        }));
    // page_count is always written as NULL; the product and the line it refers to are written by
    // earlier steps or exist already.
    VTRY(execEach(
        tx,
        QStringLiteral("INSERT INTO biz_series_line_product (id, tenant_id, series_id, line_id, "
                       "product_id, sort, page_count, quantity, remark, create_time, update_time) "
                       "VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, NOW(), NOW())"),
        p.SeriesLineProds,
        [](const SeriesLineProductRow& r) -> Params {
            return {r.ID,        r.TenantID, r.SeriesID, r.LineID,
                    r.ProductID, r.Sort,     r.Quantity, r.Remark};
        },
        [](const SeriesLineProductRow& r, const Error& e) {
            return errorf("写入套系商品（套系 %d / 商品 %d）失败: %w", r.SeriesID, r.ProductID, e);
        }));
    return {};
}

}  // namespace

int countPlannedRows(const BaseDataRows& p) {
    // Sums the 14 row lists and leaves out the three category lists, so a plan holding only
    // categories counts 0.
    const size_t n = p.Products.size() + p.ProductCatFixes.size() + p.ShootCounts.size() +
                     p.SeriesShootUpds.size() + p.SeriesLineIDFixes.size() + p.Scenics.size() +
                     p.Series.size() + p.SeriesLines.size() + p.SeriesLineMetrics.size() +
                     p.SeriesLineCostumes.size() + p.SeriesLineCostumeFixes.size() +
                     p.SeriesLineAllSendFixes.size() + p.Clothes.size() + p.SeriesLineProds.size();
    return static_cast<int>(n);
}

// The result counts planned rows, not changed ones: a guarded UPDATE whose WHERE matches nothing
// still counts.
Result<int> InsertBaseDataTx(Pool& pool, const BaseDataRows& p) {
    const int n = countPlannedRows(p);
    // Categories are planned only with rows that use them: alone they mean nothing to do.
    if (n == 0) return 0;
    VTRY_ASSIGN(Tx tx, pool.begin());
    VTRY(writePlan(tx, p));  // an uncommitted tx rolls back as it goes
    // The count is returned only after the commit succeeds; a failed commit returns its error
    // instead.
    VTRY(tx.commit());
    return n;
}

}  // namespace velmora::db
