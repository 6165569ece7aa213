/*
 * Keeps a JSON cache of per-order counts from a batch scan, in a file beside the executable or in
 * a folder set for tests. `decode` turns the file's bytes into a `ScanCache` and notes whether it
 * had an "orders" object. `loadScanCache` falls back to an empty cache for the given root when the
 * file is missing, undecodable, has no orders or belongs to another root. `LoadScanList` reports
 * those last cases as errors, but treats a missing file as an empty list. `saveScanCache` stamps
 * the time and writes the file atomically.
 */
#include "core/fspath.h"
#include "core/gofmt.h"
#include "core/jsonescape.h"
#include "photo/importer/batch.h"
#include "platform/atomicfile.h"
#include "platform/paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace velmora::photo::importer {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr const char* fileName = "batch_scan_cache.json";

// Guards `testFolder`, which `scanCachePath` reads and `setScanCacheFolderForTesting` writes.
std::mutex folderMu;
fs::path testFolder;

// Field and key of each count, in the file's order.
struct IntField {
    const char* key;
    int BatchOrderInfo::*member;
};
// Both decoding and saving walk this table, so a count added here is read and written alike, in
// this order.
const IntField intFields[] = {
    {"original_count", &BatchOrderInfo::OriginalCount},
    {"album_count", &BatchOrderInfo::AlbumCount},
    {"negative_count", &BatchOrderInfo::NegativeCount},
    {"selection_count", &BatchOrderInfo::SelectionCount},
    {"photo_count", &BatchOrderInfo::PhotoCount},
};

// Throws `json::exception` when the value is not a string; every caller catches it.
QString qtext(const json& v) {
    return QString::fromStdString(v.get<std::string>());
}

// Missing keys keep their zero value; a value of the wrong type is an error.
core::Result<BatchOrderInfo> decodeInfo(const json& v) {
    if (!v.is_object()) return core::fail(QStringLiteral("订单条目不是对象"));
    BatchOrderInfo info;
    try {
        if (v.contains("order_no")) info.OrderNo = qtext(v.at("order_no"));
        if (v.contains("dir_name")) info.DirName = qtext(v.at("dir_name"));
        if (v.contains("found_in_db")) info.FoundInDB = v.at("found_in_db").get<bool>();
        for (const IntField& f : intFields) {
            if (!v.contains(f.key)) continue;
            const json& n = v.at(f.key);
            // Checked first because `get<int>` would quietly truncate a float such as 3.5 to 3
            // instead of failing.
            if (!n.is_number_integer()) return core::fail(core::gofmt("%s 应为整数", f.key));
            info.*f.member = n.get<int>();
        }
    } catch (const json::exception& e) {
        return core::fail(QString::fromUtf8(e.what()));
    }
    return info;
}

// The cache as stored; `hasOrders` false when it holds no "orders" object.
struct Decoded {
    ScanCache cache;
    bool hasOrders = false;
};

core::Result<Decoded> decode(const std::string& bytes) {
    json doc;
    try {
        doc = json::parse(bytes);
    } catch (const json::exception& e) {
        return core::fail(QString::fromUtf8(e.what()));
    }
    Decoded d;
    // The literal text "null" decodes to an empty cache with `hasOrders` false.
    if (doc.is_null()) return d;
    if (!doc.is_object()) return core::fail(QStringLiteral("缓存不是 JSON 对象"));
    try {
        if (doc.contains("root")) d.cache.Root = qtext(doc.at("root"));
        if (doc.contains("scanned_at")) d.cache.ScannedAt = qtext(doc.at("scanned_at"));
    } catch (const json::exception& e) {
        return core::fail(QString::fromUtf8(e.what()));
    }
    // An "orders" value that is not an object is ignored, leaving `hasOrders` false, so
    // `loadScanCache` discards the whole cache.
    if (doc.contains("orders") && doc.at("orders").is_object()) {
        d.hasOrders = true;
        for (const auto& [no, v] : doc.at("orders").items()) {
            VTRY_ASSIGN(BatchOrderInfo info, decodeInfo(v));
            d.cache.Orders[QString::fromStdString(no)] = std::move(info);
        }
    }
    return d;
}

std::optional<std::string> readCacheFile() {
    std::ifstream in(scanCachePath(), std::ios::binary);
    // A missing or unopenable file gives nullopt, which both readers treat as no cache at all.
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

fs::path scanCachePath() {
    {
        // The inner scope releases the lock before `executableFolder` is called.
        std::lock_guard guard(folderMu);
        if (!testFolder.empty()) return testFolder / fileName;
    }
    if (auto folder = platform::executableFolder()) return *folder / fileName;
    // Without an executable folder the bare name is resolved against the working directory.
    return fileName;
}

void setScanCacheFolderForTesting(const fs::path& folder) {
    std::lock_guard guard(folderMu);
    testFolder = folder;
}

ScanCache loadScanCache(const QString& root) {
    if (std::optional<std::string> bytes = readCacheFile()) {
        auto d = decode(*bytes);
        // The root must match exactly as text; otherwise the stored orders are dropped and a fresh
        // cache starts.
        if (d && d->hasOrders && d->cache.Root == root) return std::move(d->cache);
    }
    ScanCache fresh;
    fresh.Root = root;
    return fresh;
}

void saveScanCache(ScanCache& c, const core::Clock& clock) {
    // The caller's cache also gets the new time, since `c` is taken by reference.
    c.ScannedAt = core::timeText(clock());
    json orders = json::object();
    for (const auto& [no, info] : c.Orders) {  // byte order of the numbers
        json e = json::object();
        e["order_no"] = info.OrderNo.toStdString();
        e["dir_name"] = info.DirName.toStdString();
        e["found_in_db"] = info.FoundInDB;
        for (const IntField& f : intFields) e[f.key] = info.*f.member;
        orders[no.toStdString()] = std::move(e);
    }
    json doc = json::object();
    doc["root"] = c.Root.toStdString();
    doc["scanned_at"] = c.ScannedAt.toStdString();
    doc["orders"] = std::move(orders);
    std::string text;
    try {
        text = core::escapeJSONMarkup(doc.dump(2));
    } catch (const json::exception&) {
        return;  // a name that is no valid UTF-8: the cache is only a convenience
    }
    // Owner read/write, everyone else read-only.
    const fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read;
    (void)platform::writeFileAtomic(scanCachePath(), text, perms);
}

core::Result<std::vector<BatchOrderInfo>> LoadScanList(const fs::path& root) {
    std::optional<std::string> bytes = readCacheFile();
    if (!bytes) return std::vector<BatchOrderInfo>();
    auto d = decode(*bytes);
    if (!d) return core::fail(core::gofmt("扫描缓存文件损坏：%v", d.error()));
    // The root is compared in the same text form that was stored as "root".
    const QString want = core::pathString(root);
    if (d->cache.Root != want) {
        return core::fail(core::gofmt("扫描缓存属于其它根目录（缓存：%s，当前：%s），请重新扫描",
                                      d->cache.Root, want));
    }
    if (d->cache.Orders.empty()) return core::fail(QStringLiteral("扫描缓存为空，请重新扫描"));
    std::vector<BatchOrderInfo> rows;
    rows.reserve(d->cache.Orders.size());
    // Rows come out in the reverse of the map's key order: keys "A1", "A2", "B1" give B1, A2, A1.
    for (auto it = d->cache.Orders.rbegin(); it != d->cache.Orders.rend(); ++it)
        rows.push_back(it->second);
    return rows;
}

QString importStateSuffix(int photoCount) {
    // Any count of one or more marks the order as already imported; zero or a negative count gives
    // an empty suffix.
    return photoCount >= 1 ? QStringLiteral("（已导入，重跑幂等）") : QString();
}

}  // namespace velmora::photo::importer
