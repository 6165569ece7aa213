#include "db/mysql_photos.h"

#include "core/timetext.h"

#include <QHash>

namespace velmora::db {

namespace {

// The stored row's id; nullopt when there is none.
Result<std::optional<qint64>> findID(Tx& tx, const QString& sql, const Params& params) {
    auto row = tx.queryRow(sql, params);
    if (!row) {
        if (core::isError(row.error(), ErrNoRows)) return std::optional<qint64>();
        return core::fail(row.error());
    }
    VTRY_ASSIGN(qint64 id, int64At(*row, 0));
    return std::optional<qint64>(id);
}

Status insertPhotos(Tx& tx, const std::vector<OrderPhotoRow>& photos,
                    QHash<qint64, qint64>& storedID, InsertRowsCounts& counts) {
    for (const OrderPhotoRow& p : photos) {
        VTRY_ASSIGN(std::optional<qint64> found,
                    findID(tx,
                           QStringLiteral("SELECT id FROM biz_order_photo WHERE order_line_id = ? "
                                          "AND file_name = ? AND shoot_round = ? LIMIT 1"),
                           {p.OrderLineID, p.FileName, p.ShootRound}));
        if (found) {
            storedID.insert(p.ID, *found);
            ++counts.PhotosSkipped;
            continue;
        }
        VTRY(tx.exec(
            QStringLiteral("INSERT INTO biz_order_photo (id, tenant_id, order_id, "
                           "order_line_id, shoot_round, file_name, original_path, "
                           "preview_path, thumb_path, file_size, width, height, md5, "
                           "photo_status, sort_no, imported_time, create_time, "
                           "update_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, ?, ?, ?)"),
            {p.ID, p.TenantID, p.OrderID, p.OrderLineID, p.ShootRound, p.FileName, p.OriginalPath,
             p.PreviewPath, p.ThumbPath, p.FileSize, p.Width, p.Height, p.MD5, p.PhotoStatus,
             p.SortNo, p.ImportedTime, p.ImportedTime, p.ImportedTime}));
        storedID.insert(p.ID, p.ID);
        ++counts.PhotosInserted;
    }
    return {};
}

Status insertSelections(Tx& tx, std::vector<OrderPhotoSelectionRow>& selections,
                        const QHash<qint64, qint64>& storedID, InsertRowsCounts& counts) {
    for (OrderPhotoSelectionRow& s : selections) {
        s.PhotoID = storedID.value(s.PhotoID, s.PhotoID);
        VTRY_ASSIGN(std::optional<qint64> found,
                    findID(tx,
                           QStringLiteral("SELECT id FROM biz_order_photo_selection WHERE "
                                          "order_line_id = ? AND photo_id = ? AND "
                                          "order_line_product_uid = ? LIMIT 1"),
                           {s.OrderLineID, s.PhotoID, s.OrderLineProductUID}));
        if (found) {
            ++counts.SelectionsSkipped;
            continue;
        }
        const QString created = core::nowStr();
        const QString updated = core::nowStr();
        VTRY(tx.exec(
            QStringLiteral("INSERT INTO biz_order_photo_selection (id, tenant_id, "
                           "order_id, order_line_id, shoot_round, photo_id, "
                           "order_line_product_uid, product_name, usage_type, sort_no, "
                           "create_time, update_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, ?)"),
            {s.ID, s.TenantID, s.OrderID, s.OrderLineID, s.ShootRound, s.PhotoID,
             s.OrderLineProductUID, s.ProductName, s.UsageType, s.SortNo, created, updated}));
        ++counts.SelectionsInserted;
    }
    return {};
}

}  // namespace

Status InsertRowsTx(Pool& pool, const std::vector<OrderPhotoRow>& photos,
                    std::vector<OrderPhotoSelectionRow>& selections, InsertRowsCounts& counts) {
    counts = {};
    VTRY_ASSIGN(Tx tx, pool.begin());
    // Planned photo id → the id it has in the database.
    QHash<qint64, qint64> storedID;
    VTRY(insertPhotos(tx, photos, storedID, counts));  // an uncommitted tx rolls back
    VTRY(insertSelections(tx, selections, storedID, counts));
    return tx.commit();
}

Result<std::vector<StoredLinePhoto>> ListLinePhotos(Pool& pool, qint64 orderLineID) {
    VTRY_ASSIGN(const ResultSet rs,
                pool.query(QStringLiteral("SELECT shoot_round, file_name, original_path, md5 FROM "
                                          "biz_order_photo WHERE order_line_id = ? ORDER BY id"),
                           {qlonglong(orderLineID)}));
    std::vector<StoredLinePhoto> photos;
    photos.reserve(rs.rows.size());
    for (const QVariantList& row : rs.rows) {
        StoredLinePhoto& p = photos.emplace_back();
        VTRY_ASSIGN(const qint64 round, int64At(row, 0));
        p.ShootRound = int(round);
        VTRY_ASSIGN(p.FileName, textAt(row, 1));
        p.OriginalPath = nullTextAt(row, 2);
        p.MD5 = nullTextAt(row, 3);
    }
    return photos;
}

Result<std::vector<StoredLineSelection>> ListLineSelections(Pool& pool, qint64 orderLineID) {
    VTRY_ASSIGN(const ResultSet rs,
                pool.query(QStringLiteral(
                               "SELECT s.order_line_product_uid, p.shoot_round, p.file_name FROM "
                               "biz_order_photo_selection s JOIN biz_order_photo p ON p.id = "
                               "s.photo_id WHERE s.order_line_id = ? ORDER BY s.id"),
                           {qlonglong(orderLineID)}));
    std::vector<StoredLineSelection> selections;
    selections.reserve(rs.rows.size());
    for (const QVariantList& row : rs.rows) {
        StoredLineSelection& s = selections.emplace_back();
        VTRY_ASSIGN(s.ProductUID, textAt(row, 0));
        VTRY_ASSIGN(const qint64 round, int64At(row, 1));
        s.ShootRound = int(round);
        VTRY_ASSIGN(s.FileName, textAt(row, 2));
    }
    return selections;
}

}  // namespace velmora::db
