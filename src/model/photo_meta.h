#pragma once
// One record of the photo server's index "photos.json".

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace velmora::model {

// A member of a record that this tool does not know: the photo server owns the
// file and may add its own, so they are carried through a rewrite unchanged.
struct PhotoMetaExtra {
    QString Key;
    QByteArray Value;  // the value as compact JSON text
};

struct PhotoMeta {
    QString TenantID;
    QString OrderID;
    QString OrderLineID;
    int ShootRound = 0;
    QString PhotoID;
    QString FileName;
    QString OriginalPath;
    QString PreviewPath;
    QString ThumbPath;
    qint64 FileSize = 0;
    QString MD5;
    QString UpdatedAt;
    QList<PhotoMetaExtra> Extra;  // in the order read
};

}  // namespace velmora::model
