#include "photo/scanner/scanner.h"

#include "core/fspath.h"
#include "core/gofmt.h"
#include "core/text.h"

#include <algorithm>
#include <map>
#include <optional>

namespace velmora::photo::scanner {

namespace fs = std::filesystem;
using platform::DirEntry;
using platform::EntryKind;

namespace {

const QRegularExpression& compiled(const char* pattern) {
    auto* re = new QRegularExpression(QString::fromUtf8(pattern));
    re->optimize();
    return *re;
}

}  // namespace

const QRegularExpression& orderNoRe = compiled(R"(\A(ET[0-9]+))");
const QRegularExpression& originalRe =
    compiled(R"(\AOriginal_(?:.*?)([0-9]+)\.(?:jpg|JPG|jpeg|JPEG)\z)");
const QRegularExpression& previewRe =
    compiled(R"(\APreview[/\\]Preview_(?:.*?)([0-9]+)\.(?:jpg|JPG|jpeg|JPEG)\z)");
const QRegularExpression& smallRe =
    compiled(R"(\ASmall[/\\]Small_.*?([0-9]+)\.(?:jpg|jpeg|png|JPG|JPEG|PNG)(?:\.[^.]+)?\z)");

namespace {

enum class Kind { Original, Preview, Small };

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The base name of a file of the trio, or "缺" for one that is missing.
QString present(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("缺");
    return core::pathString(core::toPath(path).filename());
}

bool contains(const QStringList& names, const QString& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

core::Error osError(const std::string& text) {
    return core::Error(QString::fromStdString(text));
}

struct FoundFile {
    fs::path full;
    QString rel;  // relative to the round folder, "/"-separated
    std::uint64_t size = 0;
};

// Depth first, each folder's entries in byte order, so that which of two
// clashing files claims an index first never depends on the file system.
// Links to folders are never entered; a folder that cannot be read is left
// out with what is below it.
std::vector<FoundFile> walkFiles(const fs::path& top) {
    struct Frame {
        fs::path dir;
        QString rel;
        std::vector<DirEntry> entries;
        size_t next = 0;
    };
    std::vector<FoundFile> files;
    std::vector<Frame> stack;
    auto enter = [&](const fs::path& dir, const QString& rel) {
        auto list = platform::listFolder(dir);
        if (list) stack.push_back({dir, rel, std::move(*list), 0});
    };
    enter(top, QString());
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.entries.size()) {
            stack.pop_back();
            continue;
        }
        const DirEntry& e = f.entries[f.next++];
        const QString rel = f.rel + core::pathString(e.name);
        if (e.kind == EntryKind::Folder) {
            const fs::path dir = f.dir / e.name;  // `f` dies with the push below
            enter(dir, rel + u'/');
        } else if (e.kind == EntryKind::File) {
            files.push_back({(f.dir / e.name).make_preferred(), rel, e.size});
        }
    }
    return files;
}

PhotoTrio& getTrio(std::map<QString, PhotoTrio>& trios, const QString& index) {
    auto [it, made] = trios.try_emplace(index);
    if (made) it->second.Index = index;
    return it->second;
}

}  // namespace

QString originalFileName(const QString& baseName) {
    const QString prefix = QStringLiteral("Original_");
    if (baseName.startsWith(prefix)) {
        const QString rest = baseName.mid(prefix.size());
        if (!rest.isEmpty() && (isAsciiLetter(rest[0]) || rest[0] == u'_')) return rest;
    }
    return baseName;
}

RoundScan scanRound(const fs::path& roundDir, int round, bool digest) {
    RoundScan rs;
    rs.Round = round;
    rs.Folder = core::pathString(roundDir);
    std::map<QString, PhotoTrio> trios;
    std::map<QString, QString> claimedBy[3];
    std::map<QString, QStringList> collisions;
    const std::pair<Kind, const QRegularExpression*> patterns[] = {
        {Kind::Original, &originalRe}, {Kind::Preview, &previewRe}, {Kind::Small, &smallRe}};

    for (const FoundFile& file : walkFiles(roundDir)) {
        std::optional<Kind> kind;
        QString index;
        for (const auto& [k, re] : patterns) {
            const QRegularExpressionMatch m = re->match(file.rel);
            if (m.hasMatch()) {
                kind = k;
                index = m.captured(1);
                break;
            }
        }
        if (!kind) continue;
        auto& claims = claimedBy[int(*kind)];
        const auto claim = claims.find(index);
        if (claim != claims.end() && claim->second != file.rel) {
            QStringList& list = collisions[index];
            if (list.isEmpty()) list << claim->second;
            list << file.rel;
            continue;
        }
        claims.emplace(index, file.rel);
        PhotoTrio& t = getTrio(trios, index);
        const QString full = core::pathString(file.full);
        switch (*kind) {
            case Kind::Original:
                t.Original = full;
                t.FileName = originalFileName(core::pathString(file.full.filename()));
                t.FileSize = qint64(file.size);
                break;
            case Kind::Preview:
                t.Preview = full;
                break;
            case Kind::Small:
                t.Thumb = full;
                break;
        }
    }

    for (auto& [index, list] : collisions) {
        trios.erase(index);
        core::sortByBytes(list);
        rs.Incomplete << core::gofmt(
            "第%d次 #%s 存在编号相同的多个文件（%s），无法配对，整组已跳过", round, index,
            list.join(QStringLiteral("、")));
    }
    for (auto& [index, t] : trios) {
        if (t.Original.isEmpty()) {
            rs.Incomplete << core::gofmt("第%d次 #%s 缺原图（预览:%s 小图:%s）", round, index,
                                         present(t.Preview), present(t.Thumb));
            continue;
        }
        t.Complete = !t.Preview.isEmpty() && !t.Thumb.isEmpty();
        if (!t.Complete) {
            rs.Incomplete << core::gofmt(
                "第%d次 #%s 缺预览/小图（预览:%s 小图:%s），原片导入会跳过", round, index,
                present(t.Preview), present(t.Thumb));
        }
        if (digest) {
            const fs::path original = core::toPath(t.Original);
            t.MD5 = md5File(original);
            std::tie(t.Width, t.Height) = jpegDims(original);
        }
        rs.Trios << t;  // the map keeps them in byte order of Index
    }
    return rs;
}

core::Result<ScanResult> scanOrderDirAt(const fs::path& orderDir, const QString& orderNo,
                                        const QStringList& batchNames, bool digest) {
    ScanResult res;
    res.OrderNo = orderNo;
    auto list = platform::listFolder(orderDir);
    if (!list) return core::fail(osError(list.error()));
    int next = 1;
    for (const DirEntry& e : *list) {
        if (e.kind != EntryKind::Folder) continue;
        if (!batchNames.isEmpty() && !contains(batchNames, core::pathString(e.name))) continue;
        RoundScan rs = scanRound(orderDir / e.name, next, digest);
        if (rs.Trios.isEmpty()) continue;
        res.Total += int(rs.Trios.size());
        res.Complete += int(std::count_if(rs.Trios.begin(), rs.Trios.end(),
                                          [](const PhotoTrio& t) { return t.Complete; }));
        res.Rounds.emplace(next, std::move(rs));
        ++next;
    }
    return res;
}

void mergeScanResult(ScanResult& target, const ScanResult& source) {
    for (const auto& [number, round] : source.Rounds) {
        const int at = target.Rounds.empty() ? 1 : target.Rounds.rbegin()->first + 1;
        RoundScan copy = round;
        copy.Round = at;
        for (const PhotoTrio& t : copy.Trios) {
            ++target.Total;
            if (t.Complete) ++target.Complete;
        }
        target.Rounds.emplace(at, std::move(copy));
    }
}

core::Result<ScanResult> scanOrderDir(const QString& root, const QString& targetOrderNo,
                                      const QStringList& batchNames, bool digest) {
    ScanResult res;
    res.OrderNo = targetOrderNo;
    if (root.isEmpty()) return res;
    const fs::path rootPath = core::toPath(root);
    auto list = platform::listFolder(rootPath);
    if (!list) return core::fail(osError(list.error()));
    for (const DirEntry& e : *list) {
        if (e.kind != EntryKind::Folder) continue;
        if (ParseOrderNo(core::pathString(e.name)) != targetOrderNo) continue;
        auto one = scanOrderDirAt(rootPath / e.name, targetOrderNo, batchNames, digest);
        if (one) mergeScanResult(res, *one);
    }
    return res;
}

core::Result<ScanResult> ScanOrderDir(const QString& root, const QString& targetOrderNo,
                                      const QStringList& batchNames,
                                      std::chrono::milliseconds timeout) {
    return withScanTimeout(
        timeout, [=] { return scanOrderDir(root, targetOrderNo, batchNames, /*digest=*/true); });
}

core::Result<ScanResult> ScanOrderDirsAt(const QStringList& orderDirs, const QString& targetOrderNo,
                                         const QStringList& batchNames, bool digest,
                                         std::chrono::milliseconds timeout) {
    return withScanTimeout(timeout, [=]() -> core::Result<ScanResult> {
        ScanResult res;
        res.OrderNo = targetOrderNo;
        for (const QString& dir : orderDirs) {
            auto one = scanOrderDirAt(core::toPath(dir), targetOrderNo, batchNames, digest);
            if (one) mergeScanResult(res, *one);
        }
        return res;
    });
}

QString ParseOrderNo(const QString& dirName) {
    const QRegularExpressionMatch m = orderNoRe.match(dirName);
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace velmora::photo::scanner
