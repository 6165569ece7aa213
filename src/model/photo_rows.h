#pragma once
// The Tavik rows a photo import records: one per photo added to an order line,
// one per photo the customer chose for a product of that line.

#include <QString>
#include <QtGlobal>

namespace velmora::model {

struct OrderPhotoRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    qint64 OrderID = 0;
    qint64 OrderLineID = 0;
    int ShootRound = 0;
    QString FileName;
    QString OriginalPath;
    QString PreviewPath;
    QString ThumbPath;
    qint64 FileSize = 0;
    int Width = 0;
    int Height = 0;
    QString MD5;
    QString PhotoStatus;
    int SortNo = 0;
    QString ImportedTime;
    // The photo's UUID in the photo index; not stored in the row.
    QString PhotoID;
};

struct OrderPhotoSelectionRow {
    qint64 ID = 0;
    qint64 TenantID = 0;
    qint64 OrderID = 0;
    qint64 OrderLineID = 0;
    int ShootRound = 0;
    // The ID of the OrderPhotoRow it selects.
    qint64 PhotoID = 0;
    QString OrderLineProductUID;
    QString ProductName;
    QString UsageType;
    int SortNo = 0;
};

}  // namespace velmora::model
