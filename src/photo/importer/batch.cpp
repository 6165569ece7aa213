#include "photo/importer/batch.h"
#include "core/fspath.h"
#include "core/gofmt.h"
#include "db/mssql_selections.h"
#include "db/mysql.h"
#include "db/mysql_orders.h"
#include "photo/index/photosjson.h"
#include "photo/scanner/scanner.h"

#include <algorithm>
#include <map>

namespace velmora::photo::importer {

using core::errorf;
using core::gofmt;

namespace {

// Order number → its folders (full paths) in name order.
using OrderFolders = std::map<QString, QStringList, core::byteOrder>;

struct rootListing {
    OrderFolders folders;
    QStringList numbers;  // newest first: descending byte order
};

core::Result<rootListing> listOrderFolders(const std::filesystem::path& root) {
    if (root.empty()) return core::fail(QStringLiteral("请先选择客户原片根目录"));
    auto entries = scanner::ReadDirTimeout(core::pathString(root), scanner::ScanTimeout);
    if (!entries) return core::fail(errorf("读取根目录失败: %w", entries.error()));
    rootListing out;
    for (const platform::DirEntry& e : *entries) {  // in name order
        if (e.kind != platform::EntryKind::Folder) continue;
        const QString no = scanner::ParseOrderNo(core::pathString(e.name));
        if (!no.isEmpty()) out.folders[no] << core::pathString(root / e.name);
    }
    if (out.folders.empty())
        return core::fail(QStringLiteral("根目录下未发现订单目录（ET 开头），请确认路径"));
    for (auto it = out.folders.rbegin(); it != out.folders.rend(); ++it) out.numbers << it->first;
    return out;
}

bool stopRequested(const Options& opts) {
    return opts.ShouldStop && opts.ShouldStop();
}

// A lock left by a crash blocks every import for half an hour, and an index
// emptied beside its backups refuses every import: the batches say so once,
// before scanning and digesting orders that would each fail on it. Each
// import still takes the lock and loads the index itself.
core::Status indexReady(const QString& index) {
    VTRY(photosjson::CheckPhotosLock(index, core::systemClock()));
    return photosjson::CheckEmptyIndex(index);
}

core::Result<std::unique_ptr<db::Pool>> openTavik(const Options& o) {
    auto pool = db::Open(o.tavikEndpoint());
    if (!pool) return core::fail(errorf("生产库连接失败: %w", pool.error()));
    return std::move(*pool);
}

int photoCountOf(db::Pool& pool, qint64 orderID) {
    auto n = db::CountOrderPhotos(pool, orderID);
    return n ? int(*n) : 0;
}

enum class outcome { imported, failed, nothingToImport };

// One order as a single import; `indent` sets the automatic import's lines
// apart from the batch's.
outcome importOrder(const Options& batchOpts, const QString& orderNo, const QString& indent,
                    const Logf& logf) {
    Options opts = batchOpts;
    opts.OrderNo = orderNo;
    auto p = ScanAndPreview(opts, logf);
    if (!p) {
        logf(gofmt("%s❌ %s 扫描失败：%v", indent, orderNo, p.error()));
        return outcome::failed;
    }
    if (p->PhotosToImport == 0 && p->PhotosToImportIfNoMatch == 0) {
        logf(gofmt("%s⏭ %s 目录无完整原片，跳过", indent, orderNo));
        return outcome::nothingToImport;
    }
    ImportResult result;
    if (auto st = Execute(opts, std::move(*p), logf, result); !st) {
        logf(gofmt("%s❌ %s 导入失败：%v", indent, orderNo, st.error()));
        return outcome::failed;
    }
    logf(gofmt("%s✅ %s 导入完成", indent, orderNo));
    return outcome::imported;
}

// The counts of an order without photos: the legacy store's and a scan of
// its folders without digest. False (logged) when the folders cannot be
// scanned.
bool countOrder(BatchOrderInfo& row, const QStringList& folders, db::Pool* mconn,
                const Logf& logf) {
    QStringList batchNames;
    if (mconn) {
        if (auto counts = db::SumSelectionCounts(*mconn, row.OrderNo)) {
            row.AlbumCount = counts->AlbumCount;
            row.NegativeCount = counts->NegativeCount;
        } else {
            logf(gofmt("  ⚠ %s 老库张数读取失败（%v）", row.OrderNo, counts.error()));
        }
        if (auto sels = db::ListSelections(*mconn, row.OrderNo)) {
            for (const db::ProductSelection& s : *sels) row.SelectionCount += int(s.Photos.size());
        } else {
            logf(gofmt("  ⚠ %s 老库选片读取失败（%v）", row.OrderNo, sels.error()));
        }
        if (auto batches = db::ListShootBatches(*mconn, row.OrderNo)) batchNames = *batches;
    }
    auto scan = scanner::ScanOrderDirsAt(folders, row.OrderNo, batchNames, /*digest=*/false);
    if (!scan) {
        logf(gofmt("  ⚠ %s 目录扫描失败（%v），跳过该单", row.OrderNo, scan.error()));
        return false;
    }
    row.OriginalCount = scan->Complete;
    return true;
}

}  // namespace

core::Result<std::vector<BatchOrderInfo>> ScanBatchOrders(const std::filesystem::path& root,
                                                          Options opts, const Logf& logf) {
    VTRY_ASSIGN(const rootListing listing, listOrderFolders(root));
    const int total = int(listing.numbers.size());
    logf(gofmt("发现 %d 个订单目录（从最新单开始），逐个核对…", total));
    VTRY_ASSIGN(const std::unique_ptr<db::Pool> tavik, openTavik(opts));
    const std::unique_ptr<db::Pool> mconn = openLegacy(opts, logf);

    ScanCache cache = loadScanCache(core::pathString(root));
    std::vector<BatchOrderInfo> rows;
    int reused = 0;
    for (int i = 0; i < total; ++i) {
        const QString& no = listing.numbers[i];
        if (stopRequested(opts)) {
            logf(gofmt("已请求停止，扫描中断于 %s（已核对 %d/%d）", no, i, total));
            break;
        }
        const QStringList& folders = listing.folders.at(no);
        BatchOrderInfo row;
        row.OrderNo = no;
        row.DirName = core::pathString(core::toPath(folders.front()).filename());
        auto found = db::FindOrderByNo(*tavik, opts.TenantID, no);
        if (!found) {
            logf(gofmt("  ⚠ %s 生产库核对失败（%v），跳过该单", no, found.error()));
            continue;
        }
        row.FoundInDB = true;
        row.PhotoCount = photoCountOf(*tavik, found->OrderID);
        const QString suffix = importStateSuffix(row.PhotoCount);
        if (row.PhotoCount > 0) {
            // Imported before: not scanned again, the counts come from the cache.
            if (auto cached = cache.Orders.find(no); cached != cache.Orders.end()) {
                row.OriginalCount = cached->second.OriginalCount;
                row.AlbumCount = cached->second.AlbumCount;
                row.NegativeCount = cached->second.NegativeCount;
                row.SelectionCount = cached->second.SelectionCount;
                logf(gofmt(
                    "  %s：原片 %d 张、入册 %d/入底 %d、老库已选 %d、新库已有照片 %d%s（复用缓存）",
                    no, row.OriginalCount, row.AlbumCount, row.NegativeCount, row.SelectionCount,
                    row.PhotoCount, suffix));
                ++reused;
            } else {
                logf(gofmt("  %s：已导入 %d 张（未缓存，跳过核对）", no, row.PhotoCount));
            }
        } else {
            if (!countOrder(row, folders, mconn.get(), logf)) continue;
            logf(gofmt("  %s：原片 %d 张、入册 %d/入底 %d、老库已选 %d、新库已有照片 %d%s", no,
                       row.OriginalCount, row.AlbumCount, row.NegativeCount, row.SelectionCount,
                       row.PhotoCount, suffix));
        }
        rows.push_back(row);
        cache.Orders[no] = row;
    }
    if (reused > 0) logf(gofmt("本次核对：%d 个已导入订单复用缓存（√），其余全量扫描", reused));
    saveScanCache(cache, core::systemClock());
    return rows;
}

BatchImportResult ExecuteOrders(Options opts, const QStringList& orderNos, const Logf& logf) {
    BatchImportResult r;
    const int total = int(orderNos.size());
    const core::Status ready = indexReady(opts.photosJSONPath());
    if (!ready) {
        // None of them is imported: each counts as failed, the cause is told once.
        logf(gofmt("❌ 批量导入未开始：%v", ready.error()));
        r.Failed = total;
        r.FailedList = orderNos;
    }
    for (int i = 0; ready && i < total; ++i) {
        const QString& no = orderNos[i];
        if (stopRequested(opts)) {
            logf(
                gofmt("已请求停止，批量导入中断于 %s（已完成 %d/%d，剩余下次继续）", no, i, total));
            break;
        }
        if (opts.OnProgress) opts.OnProgress(i, total, no);
        logf(gofmt("===== 批量导入 %d/%d：%s =====", i + 1, total, no));
        switch (importOrder(opts, no, QString(), logf)) {
            case outcome::imported:
                ++r.OK;
                break;
            case outcome::failed:
                ++r.Failed;
                r.FailedList << no;
                break;
            case outcome::nothingToImport:
                break;  // neither done nor failed
        }
    }
    logf(gofmt("===== 批量结束：成功 %d、失败 %d =====", r.OK, r.Failed));
    if (r.Failed > 0) logf(gofmt("失败订单：%s", r.FailedList.join(QStringLiteral("、"))));
    return r;
}

core::Result<AutoImportResult> ScanAndImportOrders(Options opts, const Logf& logf) {
    VTRY(indexReady(opts.photosJSONPath()));
    VTRY_ASSIGN(const rootListing listing, listOrderFolders(opts.OriginalRoot));
    const int total = int(listing.numbers.size());
    logf(gofmt("自动导入：发现 %d 个订单目录（从最新单开始），逐个核对并导入…", total));
    VTRY_ASSIGN(const std::unique_ptr<db::Pool> tavik, openTavik(opts));

    AutoImportResult r;
    const QString indent = QStringLiteral("  ");
    for (int i = 0; i < total; ++i) {
        const QString& no = listing.numbers[i];
        if (stopRequested(opts)) {
            logf(
                gofmt("已请求停止，自动导入中断于 %s（已完成 %d/%d，剩余下次继续）", no, i, total));
            break;
        }
        auto found = db::FindOrderByNo(*tavik, opts.TenantID, no);
        if (!found) {
            // Only a missing order is skipped: an outage must show as a failure.
            if (core::isError(found.error(), db::ErrNoRows)) {
                logf(gofmt("  ⚠ %s 生产库无此订单，跳过", no));
                ++r.Skipped;
            } else {
                logf(gofmt("  ❌ %s 生产库核对失败：%v", no, found.error()));
                ++r.Failed;
                r.FailedList << no;
            }
            continue;
        }
        if (const int n = photoCountOf(*tavik, found->OrderID); n > 0) {
            logf(gofmt("  %s 已有 %d 张，已导入跳过（补齐缺失请用批量模式勾选）", no, n));
            ++r.Skipped;
            continue;
        }
        if (opts.OnProgress) opts.OnProgress(i, total, no);
        logf(gofmt("===== 自动导入 %d/%d：%s =====", i + 1, total, no));
        switch (importOrder(opts, no, indent, logf)) {
            case outcome::imported:
                ++r.Imported;
                break;
            case outcome::failed:
                ++r.Failed;
                r.FailedList << no;
                break;
            case outcome::nothingToImport:
                ++r.Skipped;
                break;
        }
    }
    logf(gofmt("===== 自动导入结束：导入成功 %d、跳过 %d（无原片/无订单）、失败 %d =====",
               r.Imported, r.Skipped, r.Failed));
    return r;
}

}  // namespace velmora::photo::importer
