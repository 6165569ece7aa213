#pragma once
// Index contents made by code, shared by the tests and their child process.

#include "model/photo_meta.h"

#include <QList>
#include <QString>

namespace velmora::testing {

// Records `first` to `first + n - 1` of a list that differ by `tag`, with the
// kind of paths a store has.
inline QList<model::PhotoMeta> makePhotos(int n, const QString& tag, int first = 0) {
    QList<model::PhotoMeta> list;
    list.reserve(n);
    for (int i = first; i < first + n; ++i) {
        model::PhotoMeta p;
        // Orders of 200 photos in three rounds, as imports append them.
        const int order = i / 200;
        p.TenantID = QStringLiteral("1714000000000000001");
        p.OrderID = QStringLiteral("17140000000000%1").arg(order, 5, 10, QChar(u'0'));
        p.OrderLineID = QStringLiteral("17150000000000%1").arg(order, 5, 10, QChar(u'0'));
        p.ShootRound = 1 + (i % 200) / 70;
        p.PhotoID =
            QStringLiteral("%1-%2-4000-8000-000000000000").arg(tag).arg(i, 8, 16, QChar(u'0'));
        p.FileName = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QChar(u'0'));
        const QString dir = QStringLiteral("D:\\客户原片\\ET23%1\\第%2次\\")
                                .arg(order, 7, 10, QChar(u'0'))
                                .arg(p.ShootRound);
        p.OriginalPath = dir + QStringLiteral("Original_") + p.FileName;
        p.PreviewPath = dir + QStringLiteral("Preview\\Preview_") + p.FileName;
        p.ThumbPath = dir + QStringLiteral("Small\\Small_") + p.FileName;
        p.FileSize = 3000000 + i;
        p.MD5 = QStringLiteral("%1").arg(i, 32, 16, QChar(u'0'));
        p.UpdatedAt = QStringLiteral("2026-12-15 10:00:00");
        list << p;
    }
    return list;
}

}  // namespace velmora::testing
