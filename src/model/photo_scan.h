#pragma once
// What a scan of one order's photo folders found: per shooting round, the
// three files of each photo (original, preview, small image) paired by the
// digits that end their names.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <map>

namespace velmora::model {

struct PhotoTrio {
    // Kept as text: 0012 and 12 are different photos.
    QString Index;
    QString Original;  // full paths; empty when the file is missing
    QString Preview;
    QString Thumb;
    QString FileName;
    qint64 FileSize = 0;
    // Only with the digest on; empty / 0 when the original cannot be read.
    QString MD5;
    int Width = 0;
    int Height = 0;
    bool Complete = false;
};

struct RoundScan {
    int Round = 0;
    QString Folder;          // the round folder's full path
    QList<PhotoTrio> Trios;  // each with an original, by Index in byte order
    QStringList Incomplete;  // notes on files that could not be paired
};

struct ScanResult {
    QString OrderNo;
    std::map<int, RoundScan> Rounds;  // by round number, from 1
    int Total = 0;
    int Complete = 0;
};

}  // namespace velmora::model
