#include "erpsync/orders/batch.h"

#include "core/gofmt.h"
#include "core/text.h"
#include "db/inlist.h"
#include "db/mssql_readers.h"
#include "db/mssql_selections.h"
#include "db/mysql_converted.h"
#include "db/mysql_orders.h"
#include "db/tenant.h"
#include "erpsync/common/connect.h"
#include "erpsync/orders/plan_writer.h"
#include "erpsync/orders/status_refresh.h"

#include <QHash>
#include <QSet>

#include <functional>

#include <memory>
#include <optional>

namespace velmora::erpsync {

using core::errorf;
using core::gofmt;

namespace {

// Lines and not lines alike: the order row alone makes an order present.
const QString kPresenceSql =
    QStringLiteral("SELECT id FROM biz_order WHERE tenant_id=? AND order_no=? ORDER BY id LIMIT 1");

const QString kWarnIndent = QStringLiteral("      ");

// The id of the store's order row with this number; none when it has no such
// row.
core::Result<std::optional<qint64>> presentOrderID(db::Pool& pool, qint64 tenant,
                                                   const QString& orderNo) {
    VTRY(db::requireTenant(tenant));
    auto row = pool.queryRow(kPresenceSql, {qlonglong(tenant), orderNo});
    if (!row) {
        if (core::isError(row.error(), db::ErrNoRows)) return std::optional<qint64>();
        return core::fail(row.error());
    }
    VTRY_ASSIGN(const qint64 id, db::int64At(*row, 0));
    return std::optional<qint64>(id);
}

void addCounts(CountMap& into, const CountMap& from) {
    for (const auto& [key, n] : from) into[key] += n;
}

int total(const CountMap& counts) {
    int n = 0;
    for (const auto& entry : counts) n += entry.second;
    return n;
}

// The import of one order from its legacy rows: stop test, plan, selection
// counts, write.
core::Result<SyncResult> writeOrder(
    db::Pool& tavik, const SyncOptions& opts, const Logf& logf, storeLookups* lookups,
    const erpOrderData& d, const std::function<core::Result<db::SelectionCounts>()>& counts,
    const core::Clock& clock) {
    if (opts.ShouldStop && opts.ShouldStop()) return core::fail(QStringLiteral("已中断"));
    VTRY_ASSIGN(syncPlan plan, buildPlan(tavik, opts.TenantID, opts.OrderNo, d, clock, lookups));

    // The counts are written only with the order: an order written without
    // them keeps its lines' counts empty for good. So only a store without
    // the digital table or its count columns goes on without them; a read
    // that did not finish fails the order, and the next sync imports it whole.
    if (auto c = counts()) {
        plan.AlbumCount = c->AlbumCount;
        plan.NegativeCount = c->NegativeCount;
    } else if (db::isNoSuchColumnOrTable(c.error())) {
        logf(gofmt("⚠️ 读取选片张数失败（本次不写张数）：%v", c.error()));
    } else {
        return core::fail(errorf("读取选片张数失败: %w", c.error()));
    }

    SyncResult result = plan.result();
    if (auto st = execPlan(tavik, plan); !st) {
        return core::fail(errorf("写库失败（已回滚）: %w", st.error()));
    }
    if (lookups) noteCommittedMembers(*lookups, plan);
    return result;
}

// The legacy rows of the new orders ahead in a batch, read a chunk at a time:
// one statement per table for up to legacyOrderChunk orders instead of a dozen
// per order.
struct prefetchedOrder {
    core::Result<erpOrderData> rows;
    core::Result<db::SelectionCounts> counts;
};

// Whether the store holds the orders of a chunk of a full-mode batch, read
// with the chunk's legacy rows, so an order's presence costs no statement of
// its own. Only this batch writes orders meanwhile (a number given twice), so
// an order whose number came up before in the chunk is looked up alone.
struct importChunk {
    int end = 0;                                       // the last list position it covers
    core::Result<QHash<QString, db::OrderHead>> held;  // as heldOrders gives them
    QSet<QString> dealt;                               // keys whose turn came since it was read
};

// The store's side of a slice of a status-only batch's orders, read before
// the slice's first order, so the converted orders with nothing to write cost
// no statement of their own.
struct convertedSlice {
    qsizetype end = 0;                                  // list index after the slice
    core::Result<QHash<QString, db::OrderHead>> heads;  // as heldOrders gives them
    db::ConvertedRows rows;
    QHash<QString, core::Result<erpOrderData>> legacy;  // of the held orders, by key
    QSet<QString> dealt;                                // keys dealt with since the slice was read
};

class orderBatch {
public:
    orderBatch(db::Pool& tavik, db::Pool& mssql, const erpSmallTables& small,
               const SyncOptions& opts, const Logf& logf, const QStringList& orderNos)
        : tavik_(tavik), mssql_(mssql), small_(small), opts_(opts), logf_(logf), list_(orderNos) {
        res_.Total = int(orderNos.size());
    }

    const BatchResult& result() const { return res_; }
    int dealtWith() const { return res_.Ok + res_.StatusFixed + res_.Skipped + res_.Failed; }

    // Exactly one outcome per order: imported, refreshed, skipped or failed.
    void run(int i, const QString& orderNo) {
        i_ = i;
        no_ = orderNo;
        SyncOptions one = opts_;
        one.OrderNo = orderNo;
        if (opts_.StatusOnly ? runFromSlice(one) : runFromChunk(one)) return;

        auto present = presentOrderID(tavik_, opts_.TenantID, orderNo);
        if (!present) {
            failed(QStringLiteral("查生产库失败"), present.error());
        } else if (!*present) {
            importNew(one);
        } else if (opts_.StatusOnly) {
            refresh(one);
        } else {
            skipped(**present);
        }
    }

    void logSummary() const {
        if (opts_.StatusOnly) {
            logf_(gofmt("===== 全量同步结束：新增 %d、修状态 %d、无需修改 %d、失败 %d =====",
                        res_.Ok, res_.StatusFixed, res_.Skipped, res_.Failed));
        } else {
            logf_(gofmt("===== 全量同步结束：成功 %d、跳过 %d（已存在）、失败 %d =====", res_.Ok,
                        res_.Skipped, res_.Failed));
        }
        if (!res_.FailedList.isEmpty()) {
            logf_(gofmt("失败订单：%s", res_.FailedList.join(QStringLiteral("、"))));
        }
        if (res_.AmountParseCount > 0) {
            logf_(
                gofmt("⚠️ 全批共 %d 处金额解析失败、已按 0 "
                      "写入，请核对后修正老库数据或补解析规则",
                      res_.AmountParseCount));
        }
        if (!res_.UnknownPayMethods.empty()) {
            logf_(
                gofmt("⚠️ 全批共 %s "
                      "条流水使用了映射表以外的支付方式，已按「扫码付」落库，"
                      "请核对后补映射：%s",
                      QString::number(total(res_.UnknownPayMethods)),
                      fmtCountMap(res_.UnknownPayMethods)));
        }
        if (!res_.UnknownPayCategories.empty()) {
            logf_(
                gofmt("⚠️ 全批共 %s "
                      "条流水的收款类别不在白名单，已按「收款」落库且不计前期已收：%s",
                      QString::number(total(res_.UnknownPayCategories)),
                      fmtCountMap(res_.UnknownPayCategories)));
        }
    }

private:
    void failed(const QString& what, const core::Error& err) {
        logf_(gofmt("[%d/%d] %s：❌ %s（%v）", i_, res_.Total, no_, what, err));
        ++res_.Failed;
        res_.FailedList << no_;
    }

    void skipped(qint64 orderID) {
        logf_(gofmt("[%d/%d] %s：本门店已存在（order_id=%d），跳过", i_, res_.Total, no_, orderID));
        ++res_.Skipped;
    }

    void importNew(const SyncOptions& one) {
        auto r = importWithLookups(one);
        if (!r) return failed(QStringLiteral("同步失败"), r.error());
        logf_(gofmt("[%d/%d] %s：✅ 已同步（订单行 %d / 商品 %d / 流水 %d / 排控 %d / 档期 %d）", i_,
                    res_.Total, no_, r->N.Line, r->N.Product, r->N.Txn, r->N.Schedule,
                    r->N.Appointment));
        if (!r->UnknownPayMethods.empty()) {
            logf_(kWarnIndent +
                  gofmt("⚠️ 未识别支付方式（已按扫码付落库）：%s",
                        fmtCountMap(r->UnknownPayMethods)));
        }
        if (!r->UnknownPayCategories.empty()) {
            logf_(kWarnIndent + gofmt("⚠️ "
                                      "未识别收款类别（按「收款」落库、不计前期已收）：%s",
                                      fmtCountMap(r->UnknownPayCategories)));
        }
        if (r->PhotoDupDropped > 0 || r->PhotoNoVice > 0) {
            logf_(
                kWarnIndent +
                gofmt("⚠️ 摄影记录：重复合并 %d 条、副单号为空挂首行 %d 条",
                      r->PhotoDupDropped, r->PhotoNoVice));
        }
        if (r->AmountParseCount > 0) {
            logf_(kWarnIndent + gofmt("⚠️ 金额解析失败 %d 处（按 0 写入）：%s",
                                      r->AmountParseCount,
                                      r->AmountSamples.join(QStringLiteral("、"))));
        }
        addCounts(res_.UnknownPayMethods, r->UnknownPayMethods);
        addCounts(res_.UnknownPayCategories, r->UnknownPayCategories);
        res_.AmountParseCount += r->AmountParseCount;
        ++res_.Ok;
    }

    // The store's staff and cards are read when the first new order needs
    // them: a batch of converted orders, or one whose every lookup is refused,
    // never reads them. A failed read fails this order and is tried again with
    // the next.
    core::Result<SyncResult> importWithLookups(const SyncOptions& one) {
        if (!lookups_) {
            VTRY_ASSIGN(lookups_, loadStoreLookups(tavik_, one.TenantID));
        }
        VTRY(db::requireTenant(one.TenantID));
        if (!prefetched_.contains(i_)) prefetchFrom(i_, true);
        const prefetchedOrder pre = prefetched_.take(i_);
        if (!pre.rows) return core::fail(pre.rows.error());
        return writeOrder(
            tavik_, one, logf_, &*lookups_, *pre.rows, [&] { return pre.counts; }, clock_);
    }

    // Reads the store's order rows of one chunk of the list from position
    // `from` on, and the legacy rows of the orders it does not hold (with
    // `atHandIsNew`, the order at `from` too: its caller found it new). An
    // order read here that turns out to be held (its number twice in the list)
    // is simply not used. When the store's rows cannot be read, the orders are
    // looked up alone and read their legacy rows then.
    void prefetchFrom(int from, bool atHandIsNew) {
        const QStringList ahead = list_.mid(from - 1, legacyOrderChunk);
        chunk_ = importChunk{from + int(ahead.size()) - 1, heldOrders(ahead), {}};
        if (atHandIsNew) chunk_.dealt.insert(core::caseBlankKey(ahead.front()));
        std::vector<int> positions;
        QStringList numbers;
        for (int k = 0; k < ahead.size(); ++k) {
            const bool held = !chunk_.held || chunk_.held->contains(core::caseBlankKey(ahead[k]));
            if (held && !(k == 0 && atHandIsNew)) continue;
            positions.push_back(from + k);
            numbers << ahead[k];
        }
        auto rows = readErpOrdersData(mssql_, numbers, small_);
        auto counts = db::SumSelectionCountsOf(mssql_, numbers);
        prefetched_.clear();
        for (size_t k = 0; k < positions.size(); ++k) {
            prefetched_.insert(positions[k], {std::move(rows[k]), std::move(counts[k])});
        }
    }

    // The store's order row of each number it holds, by core::caseBlankKey:
    // the one with the lowest id, as a lookup of the number alone gives.
    core::Result<QHash<QString, db::OrderHead>> heldOrders(const QStringList& nos) {
        VTRY_ASSIGN(std::vector<db::OrderHead> heads,
                    db::ListOrderHeads(tavik_, opts_.TenantID, nos));
        QHash<QString, db::OrderHead> held;
        for (db::OrderHead& h : heads) {  // by id: the first of a number is its lowest
            const QString key = core::caseBlankKey(h.OrderNo);
            if (!held.contains(key)) held.insert(key, std::move(h));
        }
        return held;
    }

    // Deals with a full-mode order from its chunk's reads; false when they
    // cannot tell and the order is looked up alone: the store's rows could not
    // be read, or the number came up before in the chunk and may have been
    // written since.
    bool runFromChunk(const SyncOptions& one) {
        if (i_ > chunk_.end) prefetchFrom(i_, false);
        if (!chunk_.held) return false;
        const QString key = core::caseBlankKey(no_);
        if (chunk_.dealt.contains(key)) return false;
        chunk_.dealt.insert(key);
        if (const auto held = chunk_.held->constFind(key); held != chunk_.held->cend()) {
            skipped(held->ID);
        } else {
            importNew(one);
        }
        return true;
    }

    // Deals with the order from its slice's rows; false when they cannot
    // tell, and the order reads alone: a read of the slice failed (so only the
    // orders that cannot be read fail, each with its own read's error), or the
    // number came up before in the slice and may have been written since.
    bool runFromSlice(const SyncOptions& one) {
        if (i_ > slice_.end) readSlice(i_ - 1);
        if (!slice_.heads || !slice_.rows.complete()) return false;
        const QString key = core::caseBlankKey(no_);
        if (slice_.dealt.contains(key)) return false;
        slice_.dealt.insert(key);
        const auto head = slice_.heads->constFind(key);
        if (head == slice_.heads->cend()) {
            importNew(one);
        } else {
            const core::Result<erpOrderData> legacy = slice_.legacy.take(key);
            refreshed(refreshConverted(
                tavik_, [&] { return legacy; }, [this] { return staffOf(); }, one, *head,
                slice_.rows, logf_, clock_));
        }
        return true;
    }

    void readSlice(qsizetype start) {
        const QStringList nos = list_.mid(start, db::inListChunk);
        slice_ = convertedSlice{};
        slice_.end = start + nos.size();
        auto heads = heldOrders(nos);
        if (!heads) {
            slice_.heads = core::fail(heads.error());
            return;
        }
        // The held orders once each: the store's rows by the stored numbers,
        // the legacy rows by the list's own spelling.
        QStringList held, legacyNos;
        QSet<QString> asked;
        for (const QString& no : nos) {
            const QString key = core::caseBlankKey(no);
            const auto head = heads->constFind(key);
            if (head == heads->cend() || asked.contains(key)) continue;
            asked.insert(key);
            held << head->OrderNo;
            legacyNos << no;
        }
        if (!held.isEmpty()) slice_.rows = db::ReadConvertedRows(tavik_, opts_.TenantID, held);
        std::vector<core::Result<erpOrderData>> legacy =
            readErpOrdersData(mssql_, legacyNos, small_);
        for (qsizetype k = 0; k < legacyNos.size(); ++k) {
            slice_.legacy.insert(core::caseBlankKey(legacyNos[k]), std::move(legacy[size_t(k)]));
        }
        slice_.heads = std::move(*heads);
    }

    // The store's staff, read when the first converted order names any; a
    // failed read fails that order and is tried again with the next.
    core::Result<const storeStaff*> staffOf() {
        if (!staff_) {
            VTRY_ASSIGN(staff_, loadStoreStaff(tavik_, opts_.TenantID));
        }
        return &*staff_;
    }

    void refresh(const SyncOptions& one) {
        refreshed(backfillOrderStatus(tavik_, mssql_, small_, one, logf_, clock_));
    }

    void refreshed(const core::Result<SyncResult>& r) {
        if (!r) return failed(QStringLiteral("补状态失败"), r.error());
        // Pick-ups or card numbers alone are a fix too: the order's line says what was written.
        if (r->StatusChanged || r->PickupAdded > 0 || r->MemberCardFixed > 0) {
            ++res_.StatusFixed;
        } else {
            ++res_.Skipped;
        }
        logf_(gofmt("[%d/%d] %s：✅ 只补状态（订单 %s，行改 %d 条，档期校正 %d 条，补会员卡 %d 条）",
                    i_, res_.Total, no_, r->OrderStatus, r->StatusFixed, r->ApptFixed,
                    r->MemberCardFixed));
    }

    db::Pool& tavik_;
    db::Pool& mssql_;
    const erpSmallTables& small_;
    const SyncOptions& opts_;
    const Logf& logf_;
    const QStringList& list_;
    // The import and the refresh judge appointments by the same clock.
    const core::Clock clock_ = core::systemClock();
    convertedSlice slice_;
    importChunk chunk_;
    std::optional<storeLookups> lookups_;
    std::optional<storeStaff> staff_;         // of the converted orders
    QHash<int, prefetchedOrder> prefetched_;  // by position in the list
    BatchResult res_;
    int i_ = 0;
    QString no_;
};

}  // namespace

core::Result<std::vector<LegacyOrderInfo>> ScanLegacyOrders(SyncOptions opts, Logf logf) {
    logf = core::orNoop(std::move(logf));
    VTRY_ASSIGN(const PoolPtr mssql, openLegacy(opts.legacyEndpoint(), logf));
    auto orders = db::ListAllOrders(*mssql);
    if (!orders) return core::fail(errorf("读取老库订单失败: %w", orders.error()));
    if (orders->empty()) {
        return core::fail(
            QStringLiteral("老库没有订单（tb_ErpOrder 为空），请确认附加的是正确的老库"));
    }
    logf(gofmt("老库共 %d 个订单，核对生产库…", orders->size()));

    VTRY_ASSIGN(const PoolPtr tavik, openTavik(opts.tavikEndpoint()));
    QStringList numbers;
    numbers.reserve(qsizetype(orders->size()));
    for (const db::LegacyOrder& o : *orders) numbers << o.OrderNo;
    auto existing = db::ListExistingOrderNos(*tavik, opts.TenantID, numbers);
    if (!existing) return core::fail(errorf("核对生产库订单失败: %w", existing.error()));
    // The store names the orders it holds as it stores them: matched back to
    // the legacy numbers as its collation compares them.
    QSet<QString> held;
    for (const QString& no : *existing) held.insert(core::caseBlankKey(no));

    std::vector<LegacyOrderInfo> infos;
    infos.reserve(orders->size());
    int exist = 0, returns = 0;
    for (const db::LegacyOrder& o : *orders) {
        const bool has = held.contains(core::caseBlankKey(o.OrderNo));
        infos.push_back({o.OrderNo, o.CreateTime, o.IsReturn, has});
        exist += has ? 1 : 0;
        returns += o.IsReturn ? 1 : 0;
    }
    logf(gofmt("核对完成：本门店已存在 %d、待同步 %d；其中退货单 %d（默认不勾选，可手动勾选）",
               exist, int(infos.size()) - exist, returns));
    return infos;
}

core::Result<BatchResult> SyncOrdersBatch(SyncOptions opts, const QStringList& orderNos, Logf logf,
                                          std::function<void(int)> progress) {
    logf = core::orNoop(std::move(logf));
    if (orderNos.isEmpty()) {
        return core::fail(QStringLiteral("订单清单为空，请先点「扫描老库订单」"));
    }
    VTRY_ASSIGN(const PoolPtr tavik, openTavik(opts.tavikEndpoint()));
    VTRY_ASSIGN(const PoolPtr mssql, openLegacy(opts.legacyEndpoint(), logf));
    auto small = loadSmallTables(*mssql);
    if (!small) return core::fail(errorf("读取老库支付方式/员工表失败: %w", small.error()));

    const int n = int(orderNos.size());
    logf(gofmt("两库连接成功，开始全量同步 %d 个订单…", n));
    orderBatch batch(*tavik, *mssql, *small, opts, logf, orderNos);
    for (int i = 1; i <= n; ++i) {
        const QString& orderNo = orderNos[i - 1];
        if (opts.ShouldStop && opts.ShouldStop()) {
            logf(gofmt("已请求停止，全量同步中断于 %s（已处理 %d/%d，剩余下次继续）", orderNo,
                       i - 1, n));
            break;
        }
        batch.run(i, orderNo);
        if (progress) progress(batch.dealtWith());
    }
    batch.logSummary();
    return batch.result();
}

core::Result<SyncResult> syncOrderOn(db::Pool& tavik, db::Pool& mssql, const erpSmallTables& small,
                                     const SyncOptions& opts, Logf logf, storeLookups* lookups) {
    logf = core::orNoop(std::move(logf));
    // An order written without a store would belong to none.
    VTRY(db::requireTenant(opts.TenantID));
    VTRY_ASSIGN(const erpOrderData d, readErpOrderData(mssql, opts.OrderNo, small));
    return writeOrder(
        tavik, opts, logf, lookups, d, [&] { return db::SumSelectionCounts(mssql, opts.OrderNo); },
        core::systemClock());
}

}  // namespace velmora::erpsync
