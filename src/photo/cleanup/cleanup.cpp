#include "photo/cleanup/cleanup.h"

#include "core/fspath.h"
#include "core/gofmt.h"
#include "core/units.h"
#include "photo/index/photosjson.h"
#include "platform/paths.h"
#include "platform/userdirs.h"

#include <QStringList>

#include <algorithm>
#include <string>
#include <system_error>

namespace velmora::photo::cleanup {

namespace fs = std::filesystem;

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

fs::path folderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

Item skipped(const QString& name, const QString& detail) {
    return Item{name, detail, 0, true, {}};
}

Item cleanPhotosJSONBaks(const fs::path& index, int keepBaks, const QString& liveLock) {
    const QString name = QStringLiteral("photos.json 历史备份");
    if (index.empty()) return skipped(name, {});
    // Found by their literal name, oldest first: the same listing the import
    // keeps its three backups with.
    const auto baks = photosjson::listBackups(core::pathString(index));
    if (!baks)
        return Item{name, {}, 0, false, QStringLiteral("查找备份失败: ") + baks.error().text()};
    if (baks->isEmpty()) return skipped(name, QStringLiteral("无历史备份"));
    const int keep = std::max(keepBaks, 0);
    if (baks->size() <= keep) {
        return skipped(name, core::gofmt("备份仅 %d 个，无需清理", baks->size()));
    }
    if (!liveLock.isEmpty()) return skipped(name, liveLock);
    // An index emptied by a failed write beside older backups that hold its
    // records: the newest backups may be copies of the empty file, and keeping
    // only those would delete the records' last copies.
    if (const core::Status st = photosjson::CheckEmptyIndex(core::pathString(index)); !st) {
        return Item{name, {}, 0, false, st.error().text()};
    }
    Item item{name, {}, 0, false, {}};
    QStringList deleted;
    for (qsizetype i = 0; i + keep < baks->size(); ++i) {
        const fs::path bak = core::toPath((*baks)[i]);
        const quint64 size = platform::bytesFreedByRemoving(bak);
        const platform::OsStatus st = platform::removeTree(bak);
        if (!st) {
            item.Err = QStringLiteral("删除失败: ") + text(st.error());
            continue;
        }
        item.Freed += size;
        deleted << core::pathString(bak.filename());
    }
    item.Detail = core::gofmt("删除 %d 个旧备份（保留最近 %d 个）：%s", deleted.size(), keep,
                              deleted.join(QStringLiteral("、")));
    return item;
}

Item cleanSingleFile(const fs::path& file, const QString& name, const QString& liveLock) {
    const auto kind = platform::entryKind(file);
    if (kind && !*kind) return skipped(name, QStringLiteral("不存在"));
    if (!liveLock.isEmpty()) return skipped(name, liveLock);
    Item item{name, {}, 0, false, {}};
    platform::OsStatus st;
    if (!kind) {
        st = std::unexpected(kind.error());
    } else if (**kind == platform::EntryKind::Folder) {
        st = platform::osFail(platform::pathText(file) + " 是目录");
    } else {
        item.Freed = platform::bytesFreedByRemoving(file);
        st = platform::removeTree(file);
    }
    if (!st) {
        item.Err = QStringLiteral("删除失败: ") + text(st.error());
    } else {
        item.Detail = QStringLiteral("已删除");
    }
    return item;
}

bool isOrderFolderName(const std::string& n) {
    return n.size() > 2 && n.starts_with("ET") && n[2] >= '0' && n[2] <= '9';
}

// The photo server keeps its index and every companion of it ("<name>.lock",
// "<name>.bak-…") beside it, whatever the index is called, and an order folder
// ("ET230529013-update") holds a customer's photos: none of them is a leftover.
bool keptBesideIndex(const std::string& entry, const std::string& indexName) {
    return entry == "photos.json" || entry.starts_with("photos.json.bak") || entry == indexName ||
           entry.starts_with(indexName + ".") || isOrderFolderName(entry);
}

bool looksLikeLeftover(const std::string& entry) {
    const QString lower = QString::fromStdString(entry).toLower();
    return lower.endsWith(QLatin1String(".old")) || lower.endsWith(QLatin1String(".bak")) ||
           lower.contains(QLatin1String("update"));
}

// Items 3 to 5 delete inside a folder they are given, and refuse the same
// folders; `kinds` names what `guarded` holds for the operator.
std::optional<QString> refusal(const fs::path& folder, const std::vector<fs::path>& guarded,
                               const char* kinds) {
    if (!refusedFolder(folder, guarded)) return std::nullopt;
    return core::gofmt("拒绝清理 %s：它是%s或其上级", core::pathString(folder),
                       QString::fromUtf8(kinds));
}

Item cleanLumidockResiduals(const fs::path& index, const std::vector<fs::path>& guarded,
                            const platform::RemoveFault& fault) {
    const QString name = QStringLiteral("lumidock 更新残留");
    if (index.empty()) return skipped(name, {});
    const fs::path folder = folderOf(index);
    // An index kept in the home folder or a drive root has the operator's own
    // files beside it, whose names may well hold "update".
    if (auto refused = refusal(folder, guarded, "磁盘根目录、用户主目录、程序目录"))
        return Item{name, {}, 0, false, *refused};
    const auto entries = platform::listFolder(folder);
    if (!entries)
        return Item{name, {}, 0, false, QStringLiteral("读取目录失败: ") + text(entries.error())};
    const std::string indexName = platform::pathText(index.filename());
    Item item{name, {}, 0, false, {}};
    QStringList removed;
    for (const platform::DirEntry& e : *entries) {
        const std::string n = platform::pathText(e.name);
        if (keptBesideIndex(n, indexName) || !looksLikeLeftover(n)) continue;
        // The entry itself, not a folder's contents.
        const quint64 size = platform::bytesFreedByRemoving(folder / e.name);
        const platform::OsStatus st = platform::removeTree(folder / e.name, fault);
        if (!st) {
            item.Err = QStringLiteral("删除失败: ") + text(st.error());
            continue;
        }
        item.Freed += size;
        removed << core::pathString(e.name);
    }
    if (removed.isEmpty()) {
        item.Skipped = true;
        item.Detail = QStringLiteral("无更新残留");
    } else {
        item.Detail = QStringLiteral("删除：") + removed.join(QStringLiteral("、"));
    }
    return item;
}

Item cleanTempFolder(const QString& name, const std::optional<fs::path>& folder,
                     const std::vector<fs::path>& guarded, const platform::RemoveFault& fault) {
    if (!folder) return skipped(name, QStringLiteral("目录未定义"));
    if (auto refused =
            refusal(*folder, guarded, "磁盘根目录、用户主目录、程序目录、存放 photos.json 的目录"))
        return Item{name, {}, 0, false, *refused};
    const platform::FolderSize size = platform::dirSize(*folder);
    if (size.bytes == 0 && !size.unreadable) return skipped(name, QStringLiteral("目录为空"));
    const platform::OsStatus st = platform::removeDirContents(*folder, fault);
    if (!st)
        return Item{
            name, {}, 0, false, QStringLiteral("部分文件被占用未删除: ") + text(st.error())};
    return Item{name, QStringLiteral("已清空"), size.bytes, false, {}};
}

QList<Item> cleanUserTempDirs(const Places& places, const std::vector<fs::path>& guarded) {
    std::optional<fs::path> local;
    if (places.localAppData) local = *places.localAppData / "Temp";
    return {cleanTempFolder(QStringLiteral("用户临时目录 TEMP"), places.userTemp, guarded,
                            places.fault),
            cleanTempFolder(QStringLiteral("用户临时目录 LOCALAPPDATA\\Temp"), local, guarded,
                            places.fault)};
}

Item emptyRecycleBin(const Places& places) {
    const QString name = QStringLiteral("回收站");
    const platform::OsStatus st =
        places.emptyRecycleBin ? places.emptyRecycleBin() : platform::osFail("no recycle bin");
    if (!st) return Item{name, {}, 0, false, QStringLiteral("清空回收站失败（可能回收站为空）")};
    return Item{name, QStringLiteral("已清空"), 0, false, {}};
}

Item cleanSystemFolder(const QString& name, const std::optional<fs::path>& folder,
                       const platform::RemoveFault& fault) {
    bool present = false;
    if (folder) {
        const auto kind = platform::entryKind(*folder);
        present = kind && *kind == platform::EntryKind::Folder;
    }
    if (!present) return skipped(name, QStringLiteral("目录不存在"));
    // A standard user may create files in C:\Windows\Temp but not list it: a
    // refused listing is no empty folder, and its size is not known.
    const platform::FolderSize size = platform::dirSize(*folder);
    if (size.bytes == 0 && !size.unreadable) return skipped(name, QStringLiteral("目录为空"));
    if (!platform::removeDirContents(*folder, fault)) {
        const QString freeable =
            size.bytes > 0
                ? QStringLiteral("（可释放 ") + core::humanBytes(size.bytes) + QStringLiteral("）")
                : QStringLiteral("（无法读取该目录，可释放大小未知）");
        return Item{name,
                    {},
                    0,
                    false,
                    QStringLiteral("无权限，请用系统「磁盘清理」或管理员运行") + freeable};
    }
    return Item{name, QStringLiteral("已清空"), size.bytes, false, {}};
}

QList<Item> cleanSystemTemp(const Places& places) {
    return {cleanSystemFolder(QStringLiteral("系统临时目录 C:\\Windows\\Temp"), places.systemTemp,
                              places.fault),
            cleanSystemFolder(QStringLiteral("Windows Update 下载缓存"), places.updateCache,
                              places.fault)};
}

#ifdef _WIN32
bool sameComponent(const fs::path& a, const fs::path& b) {
    return QString::fromStdWString(a.native())
               .compare(QString::fromStdWString(b.native()), Qt::CaseInsensitive) == 0;
}
#else
bool sameComponent(const fs::path& a, const fs::path& b) {
    return a == b;
}
#endif

// True when `outer` is `inner` or one of the folders above it.
bool holds(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || !sameComponent(*o, *i)) return false;
    }
    return true;
}

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? p.lexically_normal() : r;
}

}  // namespace

bool refusedFolder(const fs::path& folder, const std::vector<fs::path>& guarded) {
    const fs::path f = resolved(folder);
    if (f == f.root_path() || !f.has_relative_path()) return true;
    return std::any_of(guarded.begin(), guarded.end(),
                       [&](const fs::path& g) { return holds(f, resolved(g)); });
}

Places defaultPlaces() {
    Places p;
    p.userTemp = platform::envFolder("TEMP");
    p.localAppData = platform::envFolder("LOCALAPPDATA");
    p.systemTemp = platform::systemTempFolder();
    p.updateCache = platform::updateCacheFolder();
    if (auto home = platform::homeFolder()) p.guarded.push_back(*home);
    if (auto exe = platform::executableFolder()) p.guarded.push_back(*exe);
    p.emptyRecycleBin = [] { return platform::emptyRecycleBin(); };
    p.clock = core::systemClock();
    return p;
}

Report Run(const fs::path& photosJSONPath, int keepBaks) {
    return Run(photosJSONPath, keepBaks, defaultPlaces());
}

Report Run(const fs::path& photosJSONPath, int keepBaks, const Places& places) {
    std::vector<fs::path> guarded = places.guarded;
    if (!photosJSONPath.empty()) guarded.push_back(folderOf(photosJSONPath));
    // A save in progress writes "<index>.tmp" and may take a backup; both stay
    // while another copy of the tool holds the index's lock.
    QString liveLock;
    if (!photosJSONPath.empty() &&
        !photosjson::CheckPhotosLock(core::pathString(photosJSONPath), places.clock)) {
        fs::path lock = photosJSONPath;
        lock += ".lock";
        liveLock =
            core::gofmt("导入进行中（锁文件 %s 未过期），本次不清理", core::pathString(lock));
    }
    Report report;
    report.Items << cleanPhotosJSONBaks(photosJSONPath, keepBaks, liveLock);
    // Without an index there is no "<index>.tmp": never a stray ".tmp" of the
    // working folder.
    const QString tmpName = QStringLiteral("残留临时文件 photos.json.tmp");
    if (photosJSONPath.empty()) {
        report.Items << skipped(tmpName, {});
    } else {
        fs::path tmp = photosJSONPath;
        tmp += ".tmp";
        report.Items << cleanSingleFile(tmp, tmpName, liveLock);
    }
    report.Items << cleanLumidockResiduals(photosJSONPath, places.guarded, places.fault);
    report.Items << cleanUserTempDirs(places, guarded);
    report.Items << emptyRecycleBin(places);
    report.Items << cleanSystemTemp(places);
    for (const Item& it : report.Items) {
        if (!it.Skipped && it.Err.isEmpty()) report.Total += it.Freed;
    }
    return report;
}

}  // namespace velmora::photo::cleanup
