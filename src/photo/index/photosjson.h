#pragma once
// The photo server's index "photos.json", on the tool's side: where it lives,
// a lock file so two imports never write it at once, loading, a dated backup
// before each change, a merge that only adds, and a save that replaces the
// file whole. The photo server owns the file: the records it holds are
// written back byte for byte as they were read, members this tool does not
// know included, and the records an import adds in the layout the server
// reads (two-blank records, four-blank members, no final line break).
//
// An import calls: LockPhotos, LoadPhotos, BackupPhotos, MergePhotos,
// SavePhotos, then unlocks once its database work is done too.

#include "core/error.h"
#include "core/timetext.h"
#include "model/photo_meta.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>

namespace velmora::photo::photosjson {

using model::PhotoMeta;

struct MergeResult;

// The records of an index: those read from the file, each kept as where it
// lies in the file with only its photo id and key read out (an index of
// 200,000 records is held in about a quarter of the file's size), and those added
// since. The file must stay as it was read until the index is saved: a save
// copies the records from it, and fails when it changed meanwhile.
class PhotoIndex {
public:
    PhotoIndex() = default;
    // Records not read from a file; a save encodes them all.
    PhotoIndex(QList<PhotoMeta> records) : added_(std::move(records)) {}
    PhotoIndex(std::initializer_list<PhotoMeta> records) : added_(records) {}

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // Every record decoded whole, in the file's order and then the added ones.
    core::Result<QList<PhotoMeta>> records() const;
    // The records of one order line, decoded whole, in the same order.
    core::Result<QList<PhotoMeta>> recordsOfLine(const QString& orderLineID) const;

    struct Loaded;

private:
    friend core::Result<PhotoIndex> LoadPhotos(const QString& path);
    friend MergeResult MergePhotos(PhotoIndex existing, const QList<PhotoMeta>& incoming);
    friend core::Status SavePhotos(const QString& path, const PhotoIndex& photos);

    std::shared_ptr<const Loaded> loaded_;  // shared by copies: it never changes
    QList<PhotoMeta> added_;
};

// A lock this old was left by a process that ended without unlocking.
inline constexpr std::chrono::minutes lockStale{30};
// Backups an import keeps.
inline constexpr int keepBaks = 3;

// Under %APPDATA%; without it under the home folder's "Library/Application
// Support"; without a home folder relative to the working folder.
QString DefaultPhotosJSONPath();

// The lock file "<index>.lock", held from LockPhotos until unlock() or the
// end of the object, whichever is first.
class PhotosLock {
public:
    PhotosLock() = default;
    PhotosLock(QString lockPath, QByteArray content)
        : path_(std::move(lockPath)), content_(std::move(content)) {}
    PhotosLock(PhotosLock&& other) noexcept { *this = std::move(other); }
    PhotosLock& operator=(PhotosLock&& other) noexcept;
    PhotosLock(const PhotosLock&) = delete;
    PhotosLock& operator=(const PhotosLock&) = delete;
    ~PhotosLock() { unlock(); }

    // Deletes the lock file only while it still holds what this lock wrote:
    // after a stale takeover the file is the new owner's and stays.
    void unlock();

private:
    QString path_;
    QByteArray content_;
};

// Not re-entrant: a second lock on the same index fails while the first is held.
core::Result<PhotosLock> LockPhotos(const QString& path, const core::Clock& clock);
// The error LockPhotos would give now for a live lock, without taking or
// removing it; none when there is no lock or it is stale. Lets a batch fail
// before it scans and the cleanup leave a running save alone; the import
// itself still takes the lock.
core::Status CheckPhotosLock(const QString& path, const core::Clock& clock);

// A missing or empty file, or a JSON null, is an empty index. The whole file
// is checked: a damaged one fails as "photos.json 解析失败: …". An empty file
// beside a backup that holds records is refused (CheckEmptyIndex).
core::Result<PhotoIndex> LoadPhotos(const QString& path);

// An index of 0 bytes is a first install only while no backup beside it holds
// records; otherwise the photo server or the disk failed while writing it,
// and an import would back up the empty file and rotate the good backups out.
// The error names the newest backup that holds records. Checked by LoadPhotos,
// so by every import before anything is written, and by the batches once
// before they scan; an index with bytes costs no more than its size.
core::Status CheckEmptyIndex(const QString& path);

// "<index>.bak-YYYYMMDD-HHMMSS", then the oldest beyond keepBaks go. Empty
// when there is no index to back up. Copied by the kernel where it can, so a
// large index costs no memory here.
core::Result<QString> BackupPhotos(const QString& path, const core::Clock& clock);

struct MergeResult {
    PhotoIndex Photos;
    int Added = 0;
    int Duplicates = 0;
};

// Keeps every existing record as it is; an incoming one is added unless its
// photo id or its key (order line, round, file name) is already there.
MergeResult MergePhotos(PhotoIndex existing, const QList<PhotoMeta>& incoming);

// Writes "<index>.tmp" and renames it over the index, so the index holds the
// old or the complete new content, also after a power cut. Records read from
// a file are copied from its bytes, runs of them in the server's layout as
// one piece.
core::Status SavePhotos(const QString& path, const PhotoIndex& photos);

// The backups of an index, oldest first: regular files whose names begin with
// the literal "<index name>.bak-" (no pattern: folder names may hold "["),
// each named as "<index path>.bak-…", as BackupPhotos names them.
core::Result<QStringList> listBackups(const QString& path);
// Deletes the oldest backups until `keep` remain; failures are ignored.
void cleanupOldBaks(const QString& path, int keep);

// Bytes free to this user on the volume that holds the index.
core::Result<quint64> freeDiskSpaceBytes(const QString& path);
// "<order line>|<round>|<file name>": one photo of a line's round.
QString photoKey(const PhotoMeta& p);

}  // namespace velmora::photo::photosjson
