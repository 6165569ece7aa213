#include "photo/index/photosjson.h"

#include "core/fspath.h"
#include "core/gofmt.h"
#include "core/text.h"
#include "core/units.h"
#include "photo/index/codec.h"
#include "platform/atomicfile.h"
#include "platform/dirlist.h"
#include "platform/diskspace.h"
#include "platform/osresult.h"

#include <QDir>
#include <QFile>

#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <variant>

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
                                      QString::fromStdString(platform::errorText(ec))));
    }
    return {};
}

// The file's size; nullopt when there is none.
core::Result<std::optional<quint64>> sizeIfPresent(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (!f.exists()) return std::optional<quint64>();
        return core::fail(core::gofmt("读取 %s 失败: %s", path, f.errorString()));
    }
    return std::optional<quint64>(quint64(f.size()));
}

// Through the temporary file `tmp` beside the target, flushed before it takes
// the target's name and the folder flushed after, so that even a power cut
// leaves the old file or the whole new one. Backups go the same way, so a
// torn backup never carries a backup's name.
platform::ReplaceOptions through(const QString& tmp) {
    platform::ReplaceOptions options;
    const std::u8string name = core::toPath(tmp).filename().u8string();
    options.tempName.assign(name.begin(), name.end());
    return options;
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

struct PhotoIndex::Loaded {
    QString path;               // the file read
    platform::FileStamp stamp;  // as it was read
    KeyTexts keys;              // the key texts, which `entries` view
    std::vector<IndexEntry> entries;
};

qsizetype PhotoIndex::size() const {
    return (loaded_ ? qsizetype(loaded_->entries.size()) : 0) + added_.size();
}

namespace {

// The file's bytes for a moment, mapped where the system can (a large index
// costs no copy then; no mapping outlives the call, so nothing stands in the
// way of replacing the file).
class Bytes {
public:
    core::Status open(const QString& path) {
        file_.setFileName(path);
        if (!file_.open(QIODevice::ReadOnly))
            return core::fail(core::gofmt("读取 %s 失败: %s", path, file_.errorString()));
        const qint64 size = file_.size();
        if (size == 0) return {};
        if (uchar* mapped = file_.map(0, size)) {
            view_ = std::string_view(reinterpret_cast<const char*>(mapped), size_t(size));
            return {};
        }
        read_ = file_.readAll();
        if (file_.error() != QFileDevice::NoError)
            return core::fail(core::gofmt("读取 %s 失败: %s", path, file_.errorString()));
        view_ = std::string_view(read_.constData(), size_t(read_.size()));
        return {};
    }
    std::string_view view() const { return view_; }

private:
    QFile file_;
    QByteArray read_;
    std::string_view view_;
};

core::Result<platform::FileStamp> stampOf(const QString& path) {
    auto stamp = platform::fileStamp(core::toPath(path));
    if (!stamp) return core::fail(QString::fromStdString(stamp.error()));
    return *stamp;
}

// The records of `loaded` that `wanted` picks, decoded from the file, which
// must still be as it was read.
template <typename Wanted>
core::Result<QList<PhotoMeta>> decodeStored(const PhotoIndex::Loaded& loaded, Wanted&& wanted) {
    QList<PhotoMeta> out;
    VTRY_ASSIGN(const platform::FileStamp now, stampOf(loaded.path));
    if (!(now == loaded.stamp))
        return core::fail(core::gofmt("读取 %s 失败: 文件在读取后已被改动", loaded.path));
    Bytes bytes;
    VTRY(bytes.open(loaded.path));
    for (const IndexEntry& e : loaded.entries) {
        if (!wanted(e)) continue;
        auto rec = decodeRecord(bytes.view().substr(e.offset, e.length));
        if (!rec) return core::fail(core::errorf("photos.json 解析失败: %w", rec.error()));
        out.append(std::move(*rec));
    }
    return out;
}

}  // namespace

core::Result<QList<PhotoMeta>> PhotoIndex::records() const {
    QList<PhotoMeta> out;
    if (loaded_) {
        VTRY_ASSIGN(out, decodeStored(*loaded_, [](const IndexEntry&) { return true; }));
    }
    out.append(added_);
    return out;
}

core::Result<QList<PhotoMeta>> PhotoIndex::recordsOfLine(const QString& orderLineID) const {
    QList<PhotoMeta> out;
    if (loaded_) {
        const std::string line = orderLineID.toStdString();
        VTRY_ASSIGN(out, decodeStored(*loaded_,
                                      [&](const IndexEntry& e) { return e.orderLineId == line; }));
    }
    for (const PhotoMeta& p : added_)
        if (p.OrderLineID == orderLineID) out.append(p);
    return out;
}

namespace {

// The whole of `file`, open and unbuffered (the scan reads large pieces,
// straight into its window), checked and its keys read out.
core::Result<ScannedIndex> scanFile(QFile& file, qint64 size) {
    bool readFailed = false;
    auto scanned = scanPhotos(
        [&](char* into, size_t room) {
            const qint64 got = file.read(into, qint64(room));
            readFailed = got < 0;
            return got;
        },
        size_t(size));
    if (readFailed)
        return core::fail(core::gofmt("读取 %s 失败: %s", file.fileName(), file.errorString()));
    if (!scanned) return core::fail(core::errorf("photos.json 解析失败: %w", scanned.error()));
    return std::move(*scanned);
}

// Only a backup read whole as an empty list holds none: one that cannot be
// read or decoded may still hold what a person can mend by hand.
bool holdsRecords(const QString& backup) {
    QFile file(backup);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return true;
    const qint64 size = file.size();
    if (size == 0) return false;
    auto scanned = scanFile(file, size);
    return !scanned || !scanned->entries.empty();
}

}  // namespace

core::Status CheckEmptyIndex(const QString& path) {
    VTRY_ASSIGN(const std::optional<quint64> size, sizeIfPresent(path));
    if (!size || *size != 0) return {};
    auto backups = listBackups(path);
    if (!backups) return core::fail(backups.error());
    for (auto it = backups->crbegin(); it != backups->crend(); ++it) {
        if (!holdsRecords(*it)) continue;
        return core::fail(core::gofmt(
            "photos.json 为空（0 字节），但旁边的备份 %s 还存有记录：多半是照片服务器或磁盘写入时"
            "出了故障。请把该备份复制为 photos.json 恢复后重试；确认不要这些记录时，把该备份及其他"
            "存有记录的 photos.json.bak-* 备份移出该目录即可",
            *it));
    }
    return {};
}

core::Result<PhotoIndex> LoadPhotos(const QString& path) {
    QFile file(path);
    if (!file.exists()) return PhotoIndex();
    auto loaded = std::make_shared<PhotoIndex::Loaded>();
    loaded->path = path;
    // Before the file is opened: one replaced in between is then refused by
    // the save, never read under the stamp of the file that replaced it.
    VTRY_ASSIGN(loaded->stamp, stampOf(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return core::fail(core::gofmt("读取 %s 失败: %s", path, file.errorString()));
    const qint64 size = file.size();
    if (size == 0) {
        VTRY(CheckEmptyIndex(path));
        return PhotoIndex();
    }
    VTRY_ASSIGN(ScannedIndex scanned, scanFile(file, size));
    loaded->keys = std::move(scanned.keys);
    loaded->entries = std::move(scanned.entries);
    PhotoIndex index;
    index.loaded_ = std::move(loaded);
    return index;
}

core::Result<quint64> freeDiskSpaceBytes(const QString& path) {
    auto free = platform::freeBytesForUser(folderOf(path));
    if (!free) return core::fail(QString::fromStdString(free.error()));
    return quint64(*free);
}

core::Result<QStringList> listBackups(const QString& path) {
    const QString indexName = core::pathString(core::toPath(path).filename());
    const QString prefix = indexName + QStringLiteral(".bak-");
    auto entries = platform::listFolder(folderOf(path));
    if (!entries) return core::fail(QString::fromStdString(entries.error()));
    QStringList backups;  // the listing's byte order, which the time stamps make the age order
    for (const platform::DirEntry& e : *entries) {
        const QString name = core::pathString(e.name);
        // Named as BackupPhotos names them: joined by the file system, an
        // index path given with "/" would get a backslash before the name on
        // Windows, and a message would show both.
        if (e.kind == platform::EntryKind::File && name.startsWith(prefix))
            backups << path + name.mid(indexName.size());
    }
    return backups;
}

void cleanupOldBaks(const QString& path, int keep) {
    auto backups = listBackups(path);
    if (!backups || backups->size() <= keep) return;
    for (qsizetype i = 0; i < backups->size() - keep; ++i) QFile::remove((*backups)[i]);
}

core::Result<QString> BackupPhotos(const QString& path, const core::Clock& clock) {
    VTRY_ASSIGN(const std::optional<quint64> present, sizeIfPresent(path));
    if (!present) return QString();
    const quint64 size = *present;
    if (auto free = freeDiskSpaceBytes(path); free && *free < size) {
        return core::fail(core::gofmt(
            "磁盘剩余空间不足：当前可用 %s，备份 photos.json 需 %s。请先清理磁盘（尤其 %s 下旧的 "
            "photos.json.bak-* 备份）后再导入",
            core::humanBytes(*free), core::humanBytes(size), core::pathString(folderOf(path))));
    }
    const QString backup =
        path + QStringLiteral(".bak-") + clock().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    auto copied = platform::copyFileAtomic(core::toPath(path), core::toPath(backup), filePerms,
                                           through(path + QStringLiteral(".tmp")));
    if (!copied) return core::fail(QString::fromStdString(copied.error()));
    cleanupOldBaks(path, keepBaks);
    return backup;
}

QString photoKey(const PhotoMeta& p) {
    return core::gofmt("%s|%d|%s", p.OrderLineID, p.ShootRound, p.FileName);
}

namespace {

// photoKey without building the text, in UTF-8: a merge looks up every record
// of a large index.
struct KeyView {
    std::string_view line;
    int round;
    std::string_view name;
    bool operator==(const KeyView&) const = default;
};
struct KeyHash {
    size_t operator()(const KeyView& k) const {
        const std::hash<std::string_view> h;
        return h(k.line) ^ (h(k.name) * 31) ^ (size_t(k.round) * 0x9e3779b97f4a7c15ULL);
    }
};

// The UTF-8 keys of records held as PhotoMeta.
struct Utf8Keys {
    std::string id, line, name;
    int round;
};
Utf8Keys utf8Keys(const PhotoMeta& p) {
    return {p.PhotoID.toStdString(), p.OrderLineID.toStdString(), p.FileName.toStdString(),
            p.ShootRound};
}

}  // namespace

MergeResult MergePhotos(PhotoIndex existing, const QList<PhotoMeta>& incoming) {
    MergeResult r;
    r.Photos = std::move(existing);
    // The few incoming records are looked up while the many existing ones
    // pass by once: no set of the whole index is built.
    std::vector<Utf8Keys> in;
    in.reserve(size_t(incoming.size()));
    for (const PhotoMeta& p : incoming) in.push_back(utf8Keys(p));
    std::unordered_map<std::string_view, std::vector<size_t>> byID;
    std::unordered_map<KeyView, std::vector<size_t>, KeyHash> byKey;
    for (size_t i = 0; i < in.size(); ++i) {
        byID[in[i].id].push_back(i);
        byKey[{in[i].line, in[i].round, in[i].name}].push_back(i);
    }
    std::vector<bool> known(in.size());
    auto meet = [&](std::string_view id, const KeyView& key) {
        if (const auto it = byID.find(id); it != byID.end())
            for (const size_t i : it->second) known[i] = true;
        if (const auto it = byKey.find(key); it != byKey.end())
            for (const size_t i : it->second) known[i] = true;
    };
    if (r.Photos.loaded_) {
        for (const IndexEntry& e : r.Photos.loaded_->entries)
            meet(e.photoId, {e.orderLineId, e.shootRound, e.fileName});
    }
    for (const PhotoMeta& p : std::as_const(r.Photos.added_)) {
        const Utf8Keys k = utf8Keys(p);
        meet(k.id, {k.line, k.round, k.name});
    }
    // Among themselves, the first of an id or key is added.
    std::unordered_set<std::string_view> ids;
    std::unordered_set<KeyView, KeyHash> keys;
    for (size_t i = 0; i < in.size(); ++i) {
        const KeyView key{in[i].line, in[i].round, in[i].name};
        if (known[i] || ids.contains(in[i].id) || keys.contains(key)) {
            ++r.Duplicates;
            continue;
        }
        ids.insert(in[i].id);
        keys.insert(key);
        r.Photos.added_.append(incoming[qsizetype(i)]);
        ++r.Added;
    }
    return r;
}

core::Status SavePhotos(const QString& path, const PhotoIndex& photos) {
    VTRY(makeFolder(path));
    // The records an import added, encoded; the others are copied.
    std::string added;
    std::vector<size_t> addedEnds;
    for (const PhotoMeta& p : photos.added_) {
        appendRecord(added, p);
        addedEnds.push_back(added.size());
    }
    std::vector<platform::Piece> pieces;
    size_t total = 0;
    auto put = [&](platform::Piece piece) {
        total += std::holds_alternative<platform::SourceRange>(piece)
                     ? size_t(std::get<platform::SourceRange>(piece).length)
                     : std::get<std::string_view>(piece).size();
        pieces.push_back(piece);
    };
    if (photos.isEmpty()) {
        put(std::string_view("[]"));
    } else {
        put(std::string_view("[\n"));
        bool first = true;
        auto next = [&](platform::Piece record) {
            put(std::string_view(first ? "  " : ",\n  "));
            put(record);
            first = false;
        };
        if (photos.loaded_) {
            const std::vector<IndexEntry>& entries = photos.loaded_->entries;
            // Records that follow each other in the file in the layout
            // written here go out as one range of it: such a file is copied
            // whole but for its brackets.
            for (size_t i = 0; i < entries.size();) {
                size_t j = i + 1;
                while (j < entries.size() && entries[j - 1].nextInLayout) ++j;
                const size_t end = entries[j - 1].offset + entries[j - 1].length;
                next(platform::SourceRange{entries[i].offset, end - entries[i].offset});
                i = j;
            }
        }
        size_t begin = 0;
        for (const size_t end : addedEnds) {
            next(std::string_view(added).substr(begin, end - begin));
            begin = end;
        }
        put(std::string_view("\n]"));
    }

    const QString tmp = path + QStringLiteral(".tmp");
    QFile::remove(tmp);
    if (auto free = freeDiskSpaceBytes(path); free && *free < total) {
        return core::fail(core::gofmt(
            "磁盘剩余空间不足：当前可用 %s，写入 photos.json 需 %s。请先清理磁盘空间后再导入",
            core::humanBytes(*free), core::humanBytes(total)));
    }
    const platform::FileStamp stamp =
        photos.loaded_ ? photos.loaded_->stamp : platform::FileStamp();
    const QString source = photos.loaded_ ? photos.loaded_->path : QString();
    auto written = platform::writeFileAtomic(core::toPath(path), pieces, core::toPath(source),
                                             stamp, filePerms, through(tmp));
    if (!written) return core::fail(QString::fromStdString(written.error()));
    return {};
}

}  // namespace velmora::photo::photosjson
