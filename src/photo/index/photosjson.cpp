#include "photo/index/photosjson.h"

#include "core/fspath.h"
#include "core/gofmt.h"
#include "core/text.h"
#include "core/units.h"
#include "photo/index/codec.h"
#include "platform/atomicfile.h"
#include "platform/dirlist.h"
#include "platform/diskspace.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <system_error>

namespace velmora::photo::photosjson {

namespace fs = std::filesystem;

namespace {

const fs::perms filePerms =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

fs::path folderOf(const QString& path) {
    const fs::path p = core::toPath(path);
    return p.has_parent_path() ? p.parent_path() : fs::path(".");
}

core::Status makeFolder(const QString& path) {
    std::error_code ec;
    const fs::path folder = folderOf(path);
    fs::create_directories(folder, ec);  // 0755 under the usual umask
    if (ec) {
        return core::fail(core::gofmt("创建目录 %s 失败: %s", core::pathString(folder),
                                      QString::fromStdString(ec.message())));
    }
    return {};
}

// The whole file; nullopt when there is none.
core::Result<std::optional<QByteArray>> readIfPresent(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (!f.exists()) return std::optional<QByteArray>();
        return core::fail(core::gofmt("读取 %s 失败: %s", path, f.errorString()));
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return core::fail(core::gofmt("读取 %s 失败: %s", path, f.errorString()));
    return std::optional<QByteArray>(std::move(bytes));
}

// Through the temporary file `tmp` beside it, flushed before it takes the
// target's name and the folder flushed after, so that even a power cut leaves
// the old file or the whole new one. Backups go the same way, so a torn
// backup never carries a backup's name.
core::Status replaceFile(const QString& target, const QString& tmp, std::string_view bytes) {
    platform::ReplaceOptions options;
    const std::u8string name = core::toPath(tmp).filename().u8string();
    options.tempName.assign(name.begin(), name.end());
    auto written = platform::writeFileAtomic(core::toPath(target), bytes, filePerms, options);
    if (!written) return core::fail(QString::fromStdString(written.error()));
    return {};
}

}  // namespace

QString DefaultPhotosJSONPath() {
    const QString tail = QStringLiteral("Tavik/Lumidock/data/photos.json");
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) {
#ifdef _WIN32
        const QString home = qEnvironmentVariable("USERPROFILE");
#else
        const QString home = qEnvironmentVariable("HOME");
#endif
        if (!home.isEmpty()) base = home + QStringLiteral("/Library/Application Support");
    }
    const QString path = base.isEmpty() ? tail : base + u'/' + tail;
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

core::Result<QList<PhotoMeta>> LoadPhotos(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (!f.exists()) return QList<PhotoMeta>();
        return core::fail(core::gofmt("读取 %s 失败: %s", path, f.errorString()));
    }
    const qint64 size = f.size();
    if (size == 0) return QList<PhotoMeta>();
    // Mapped rather than read: a large index then costs no copy of its own.
    QByteArray read;
    std::string_view bytes;
    if (uchar* mapped = f.map(0, size)) {
        bytes = std::string_view(reinterpret_cast<const char*>(mapped), size_t(size));
    } else {
        read = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return core::fail(core::gofmt("读取 %s 失败: %s", path, f.errorString()));
        bytes = std::string_view(read.constData(), size_t(read.size()));
    }
    if (bytes.empty()) return QList<PhotoMeta>();
    auto photos = decodePhotos(bytes);
    if (!photos) return core::fail(core::errorf("photos.json 解析失败: %w", photos.error()));
    return photos;
}

core::Result<quint64> freeDiskSpaceBytes(const QString& path) {
    auto free = platform::freeBytesForUser(folderOf(path));
    if (!free) return core::fail(QString::fromStdString(free.error()));
    return quint64(*free);
}

core::Result<QStringList> listBackups(const QString& path) {
    const fs::path folder = folderOf(path);
    const QString prefix =
        core::pathString(core::toPath(path).filename()) + QStringLiteral(".bak-");
    auto entries = platform::listFolder(folder);
    if (!entries) return core::fail(QString::fromStdString(entries.error()));
    QStringList backups;  // the listing's byte order, which the time stamps make the age order
    for (const platform::DirEntry& e : *entries) {
        const QString name = core::pathString(e.name);
        if (e.kind == platform::EntryKind::File && name.startsWith(prefix))
            backups << core::pathString(folder / e.name);
    }
    return backups;
}

void cleanupOldBaks(const QString& path, int keep) {
    auto backups = listBackups(path);
    if (!backups || backups->size() <= keep) return;
    for (qsizetype i = 0; i < backups->size() - keep; ++i) QFile::remove((*backups)[i]);
}

core::Result<QString> BackupPhotos(const QString& path, const core::Clock& clock) {
    VTRY_ASSIGN(const std::optional<QByteArray> bytes, readIfPresent(path));
    if (!bytes) return QString();
    const quint64 size = quint64(bytes->size());
    if (auto free = freeDiskSpaceBytes(path); free && *free < size) {
        return core::fail(core::gofmt(
            "磁盘剩余空间不足：当前可用 %s，备份 photos.json 需 %s。请先清理磁盘（尤其 %s 下旧的 "
            "photos.json.bak-* 备份）后再导入",
            core::humanBytes(*free), core::humanBytes(size), core::pathString(folderOf(path))));
    }
    const QString backup =
        path + QStringLiteral(".bak-") + clock().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    VTRY(replaceFile(backup, path + QStringLiteral(".tmp"),
                     std::string_view(bytes->constData(), size_t(bytes->size()))));
    cleanupOldBaks(path, keepBaks);
    return backup;
}

QString photoKey(const PhotoMeta& p) {
    return core::gofmt("%s|%d|%s", p.OrderLineID, p.ShootRound, p.FileName);
}

namespace {

// photoKey without building the text: a merge looks up every record of a
// large index.
struct KeyView {
    QStringView line;
    int round;
    QStringView name;
    bool operator==(const KeyView&) const = default;
};
size_t qHash(const KeyView& k, size_t seed = 0) {
    return qHashMulti(seed, k.line, k.round, k.name);
}
KeyView keyOf(const PhotoMeta& p) {
    return {p.OrderLineID, p.ShootRound, p.FileName};
}

}  // namespace

MergeResult MergePhotos(QList<PhotoMeta> existing, const QList<PhotoMeta>& incoming) {
    MergeResult r;
    r.Photos = std::move(existing);
    r.Photos.reserve(r.Photos.size() + incoming.size());
    // Views into r.Photos and `incoming`, which outlive the sets; a record's
    // text stays where it is when the list grows.
    QSet<QStringView> ids;
    QSet<KeyView> keys;
    ids.reserve(r.Photos.size() + incoming.size());
    keys.reserve(r.Photos.size() + incoming.size());
    for (const PhotoMeta& p : std::as_const(r.Photos)) {
        ids.insert(p.PhotoID);
        keys.insert(keyOf(p));
    }
    for (const PhotoMeta& p : incoming) {
        const KeyView key = keyOf(p);
        if (ids.contains(p.PhotoID) || keys.contains(key)) {
            ++r.Duplicates;
            continue;
        }
        ids.insert(p.PhotoID);
        keys.insert(key);
        r.Photos.append(p);
        ++r.Added;
    }
    return r;
}

core::Status SavePhotos(const QString& path, const QList<PhotoMeta>& photos) {
    VTRY(makeFolder(path));
    const std::string bytes = encodePhotos(photos);
    const QString tmp = path + QStringLiteral(".tmp");
    QFile::remove(tmp);
    if (auto free = freeDiskSpaceBytes(path); free && *free < bytes.size()) {
        return core::fail(core::gofmt(
            "磁盘剩余空间不足：当前可用 %s，写入 photos.json 需 %s。请先清理磁盘空间后再导入",
            core::humanBytes(*free), core::humanBytes(bytes.size())));
    }
    return replaceFile(path, tmp, bytes);
}

}  // namespace velmora::photo::photosjson
