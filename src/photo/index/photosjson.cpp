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

#include <deque>
#include <span>
#include <system_error>
#include <unordered_set>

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

// The file's size; nullopt when there is none.
core::Result<std::optional<quint64>> sizeIfPresent(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (!f.exists()) return std::optional<quint64>();
        return core::fail(core::gofmt("读取 %s 失败: %s", path, f.errorString()));
    }
    return std::optional<quint64>(quint64(f.size()));
}

// Through the temporary file `tmp` beside it, flushed before it takes the
// target's name and the folder flushed after, so that even a power cut leaves
// the old file or the whole new one. Backups go the same way, so a torn
// backup never carries a backup's name.
platform::ReplaceOptions through(const QString& tmp) {
    platform::ReplaceOptions options;
    const std::u8string name = core::toPath(tmp).filename().u8string();
    options.tempName.assign(name.begin(), name.end());
    return options;
}

core::Status replaceFile(const QString& target, const QString& tmp,
                         std::span<const std::string_view> pieces) {
    auto written = platform::writeFileAtomic(core::toPath(target), pieces, filePerms, through(tmp));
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

struct PhotoIndex::Loaded {
    std::string bytes;   // the file as read
    ScannedIndex index;  // its records, with views into `bytes`
};

qsizetype PhotoIndex::size() const {
    return (loaded_ ? qsizetype(loaded_->index.entries.size()) : 0) + added_.size();
}

namespace {

std::string_view spanOf(const std::string& bytes, const IndexEntry& e) {
    return std::string_view(bytes).substr(e.offset, e.length);
}

PhotoMeta decoded(const std::string& bytes, const IndexEntry& e) {
    // The load checked every record already.
    auto rec = decodeRecord(spanOf(bytes, e));
    return rec ? std::move(*rec) : PhotoMeta();
}

}  // namespace

QList<PhotoMeta> PhotoIndex::records() const {
    QList<PhotoMeta> out;
    out.reserve(size());
    if (loaded_) {
        for (const IndexEntry& e : loaded_->index.entries) out.append(decoded(loaded_->bytes, e));
    }
    out.append(added_);
    return out;
}

QList<PhotoMeta> PhotoIndex::recordsOfLine(const QString& orderLineID) const {
    QList<PhotoMeta> out;
    if (loaded_) {
        const std::string line = orderLineID.toStdString();
        for (const IndexEntry& e : loaded_->index.entries)
            if (e.orderLineId == line) out.append(decoded(loaded_->bytes, e));
    }
    for (const PhotoMeta& p : added_)
        if (p.OrderLineID == orderLineID) out.append(p);
    return out;
}

core::Result<PhotoIndex> LoadPhotos(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (!f.exists()) return PhotoIndex();
        return core::fail(core::gofmt("读取 %s 失败: %s", path, f.errorString()));
    }
    auto loaded = std::make_shared<PhotoIndex::Loaded>();
    std::string& bytes = loaded->bytes;
    bytes.resize_and_overwrite(size_t(std::max<qint64>(f.size(), 0)), [&](char* buf, size_t n) {
        size_t got = 0;
        while (got < n) {
            const qint64 r = f.read(buf + got, qint64(n - got));
            if (r <= 0) break;
            got += size_t(r);
        }
        return got;
    });
    if (f.error() != QFileDevice::NoError)
        return core::fail(core::gofmt("读取 %s 失败: %s", path, f.errorString()));
    if (bytes.empty()) return PhotoIndex();
    auto scanned = scanPhotos(bytes);
    if (!scanned) return core::fail(core::errorf("photos.json 解析失败: %w", scanned.error()));
    loaded->index = std::move(*scanned);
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
    const qsizetype known = r.Photos.size();
    // Views into the loaded bytes and into `texts`, which outlive the sets.
    std::unordered_set<std::string_view> ids;
    std::unordered_set<KeyView, KeyHash> keys;
    ids.reserve(size_t(known + incoming.size()));
    keys.reserve(size_t(known + incoming.size()));
    if (r.Photos.loaded_) {
        for (const IndexEntry& e : r.Photos.loaded_->index.entries) {
            ids.insert(e.photoId);
            keys.insert({e.orderLineId, e.shootRound, e.fileName});
        }
    }
    std::deque<Utf8Keys> texts;
    for (const PhotoMeta& p : std::as_const(r.Photos.added_)) {
        const Utf8Keys& k = texts.emplace_back(utf8Keys(p));
        ids.insert(k.id);
        keys.insert({k.line, k.round, k.name});
    }
    for (const PhotoMeta& p : incoming) {
        const Utf8Keys& k = texts.emplace_back(utf8Keys(p));
        const KeyView key{k.line, k.round, k.name};
        if (ids.contains(k.id) || keys.contains(key)) {
            ++r.Duplicates;
            continue;
        }
        ids.insert(k.id);
        keys.insert(key);
        r.Photos.added_.append(p);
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
    std::vector<std::string_view> pieces;
    if (photos.isEmpty()) {
        pieces.push_back("[]");
    } else {
        pieces.push_back("[\n");
        bool first = true;
        auto next = [&](std::string_view record) {
            pieces.push_back(first ? "  " : ",\n  ");
            pieces.push_back(record);
            first = false;
        };
        if (photos.loaded_) {
            const std::string_view bytes = photos.loaded_->bytes;
            const std::vector<IndexEntry>& entries = photos.loaded_->index.entries;
            // Records the file already holds one after the other in the
            // layout written here go out as one piece.
            constexpr std::string_view between = ",\n  ";
            for (size_t i = 0; i < entries.size();) {
                size_t end = entries[i].offset + entries[i].length;
                size_t j = i + 1;
                while (j < entries.size() && entries[j].offset == end + between.size() &&
                       bytes.substr(end, between.size()) == between) {
                    end = entries[j].offset + entries[j].length;
                    ++j;
                }
                next(bytes.substr(entries[i].offset, end - entries[i].offset));
                i = j;
            }
        }
        size_t begin = 0;
        for (const size_t end : addedEnds) {
            next(std::string_view(added).substr(begin, end - begin));
            begin = end;
        }
        pieces.push_back("\n]");
    }
    size_t total = 0;
    for (const std::string_view piece : pieces) total += piece.size();

    const QString tmp = path + QStringLiteral(".tmp");
    QFile::remove(tmp);
    if (auto free = freeDiskSpaceBytes(path); free && *free < total) {
        return core::fail(core::gofmt(
            "磁盘剩余空间不足：当前可用 %s，写入 photos.json 需 %s。请先清理磁盘空间后再导入",
            core::humanBytes(*free), core::humanBytes(total)));
    }
    return replaceFile(path, tmp, pieces);
}

}  // namespace velmora::photo::photosjson
