#include "app/oneclick_sync.h"

#include "core/gofmt.h"

namespace velmora::app {

using core::gofmt;
using erpsync::Logf;
using erpsync::SyncOptions;

namespace {

const QString kJoin = QStringLiteral("、");

// One sync: what every stage reads and what it reports into.
struct Run {
    const Engines& e;
    const SyncOptions& opts;
    const std::function<bool()>& stopRequested;
    const Logf& logf;
    const SyncSink& sink;
    SyncReport rep;

    // A failed call: its failure-list entry and its warning.
    void failed(const core::Error& err, const QString& entry, const char* warning) {
        rep.fails << entry + err.text();
        logf(gofmt(warning, err));
    }

    // The stage line of one call: `text` of the result, or `failed` with the
    // error after the call's entry and warning are listed and logged.
    template <typename T, typename Text>
    QString line(const core::Result<T>& r, Text text, const char* entry, const char* warning,
                 const char* failed = "失败：") {
        if (r) return text(*r);
        this->failed(r.error(), QString::fromUtf8(entry), warning);
        return QString::fromUtf8(failed) + r.error().text();
    }

    void orders();
    // What an order batch is called in the report.
    struct BatchTexts {
        const char* stage;         // of the status bar
        const char* entry;         // failure-list entry of a failed call
        const char* warning;       // logged for a failed call
        const char* failedOrders;  // failure-list entry for failed orders
    };
    // One order batch; `base` is the orders of the batch before it, so the
    // bar keeps counting across both. Its failed orders and the stop request
    // go into the report; nothing when the call failed.
    std::optional<erpsync::BatchResult> batch(const QStringList& orderNos, bool statusOnly,
                                              const BatchTexts& texts, int base, int total);
    void members();
    void backfills();
};

std::optional<erpsync::BatchResult> Run::batch(const QStringList& orderNos, bool statusOnly,
                                               const BatchTexts& texts, int base, int total) {
    SyncOptions o = opts;
    o.StatusOnly = statusOnly;
    o.ShouldStop = stopRequested;
    // The value is computed here, on the worker: an update that lands after
    // the next batch began still shows its own batch's position.
    const SyncSink& s = sink;
    const QString stage = QString::fromUtf8(texts.stage);
    auto r = e.sync.syncOrdersBatch(o, orderNos, logf, [&s, stage, base, total](int done) {
        const int value = base + done;
        s.progress(value, gofmt("一键同步：%s %d/%d", stage, value, total));
    });
    if (!r) {
        failed(r.error(), QString::fromUtf8(texts.entry), texts.warning);
        return std::nullopt;
    }
    rep.failedOrders += r->Failed;
    if (!r->FailedList.isEmpty()) {
        rep.fails << gofmt(texts.failedOrders, r->Failed, r->FailedList.join(kJoin));
    }
    rep.stopped = stopRequested();
    return *r;
}

void Run::orders() {
    auto scan = e.sync.scanLegacyOrders(opts, logf);
    if (!scan) {
        // The table and the bar keep what they show.
        failed(scan.error(), QStringLiteral("订单核对："),
               "⚠️ 读取老库订单失败，跳过订单段：%v");
        rep.orderLine = QStringLiteral("失败：") + scan.error().text();
        return;
    }
    QStringList fresh;
    QStringList converted;
    for (const erpsync::LegacyOrderInfo& o : *scan) {
        if (o.IsReturn) continue;
        (o.Exists ? converted : fresh) << o.OrderNo;
    }
    sink.orders(buildErpRows(*scan));
    const auto total = static_cast<int>(fresh.size() + converted.size());
    if (total > 0) sink.range(total);

    if (fresh.isEmpty()) {
        logf(QStringLiteral("③-a 新订单：老库没有待导入的新订单。"));
    } else {
        logf(gofmt("—— ③-a 新订单：完整导入 %d 单 ——", fresh.size()));
        const auto r = batch(
            fresh, false,
            {"新订单导入", "新订单：", "⚠️ 新订单导入失败，继续补已转订单：%v",
             "新订单失败 %d 单：%s"},
            0, total);
        if (r) rep.imported = r->Ok;
    }

    if (rep.stopped) {
        logf(QStringLiteral("已按「停止」中断，跳过已转订单补状态（下次重跑接着补）。"));
    } else if (converted.isEmpty()) {
        logf(QStringLiteral("③-b 已转订单：本门店没有已转订单。"));
    } else {
        logf(gofmt("—— ③-b 已转订单：只补状态、取件资料、会员卡号 %d 单 ——", converted.size()));
        const auto r = batch(converted, true,
                             {"已转订单补状态", "已转订单补状态：",
                              "⚠️ 已转订单补状态失败：%v", "已转订单失败 %d 单：%s"},
                             static_cast<int>(fresh.size()), total);
        if (r) {
            rep.fixed = r->StatusFixed;
            rep.unchanged = r->Skipped;
        }
    }
    rep.orderLine = gofmt("新导入 %d 单、已转单补状态 %d 单（无变化 %d 单）、失败 %d 单",
                          rep.imported, rep.fixed, rep.unchanged, rep.failedOrders);
    // What the batches made of the list; an unreadable list now changes nothing.
    if (auto again = e.sync.scanLegacyOrders(opts, logf)) sink.orders(buildErpRows(*again));
}

void Run::members() {
    logf(QStringLiteral("—— 第 6 段前置：订单客户行会员卡号回填 ——"));
    const erpsync::CardNoFixRun card = e.sync.backfillOrderMemberCardNo(opts, logf);
    QString cardText;
    if (card.error) {
        failed(*card.error, QStringLiteral("会员卡号回填："),
               "⚠️ 会员卡号回填失败，继续导会员档案：%v");
        cardText = QStringLiteral("失败：") + card.error->text();
    } else {
        const erpsync::CardNoFixResult r = card.result.value_or(erpsync::CardNoFixResult{});
        cardText = gofmt("补写 %d 行、已有卡号跳过 %d 行", r.Plan.size(), r.Skipped);
        if (r.Conflict > 0) cardText += gofmt("、已有但不同 %d 行（不覆盖）", r.Conflict);
        if (r.Pending > 0) cardText += gofmt("、付款人非本单客户 %d 单未写", r.Pending);
    }

    logf(QStringLiteral("—— 第 6/7 段：会员档案与流水补录 ——"));
    auto data = e.sync.syncMemberData(opts, logf);
    QString memberText = line(
        data,
        [](const erpsync::MemberDataResult& r) {
            QString t = gofmt(
                "会员卡 %d 张（新建 %d、补资料 %d）、存款 %d、消费 %d、提现 %d、抹账 %d、积分 %d",
                r.Cards, r.Inserted, r.Updated, r.Deposits, r.Consumptions, r.Withdrawals,
                r.WriteOffs, r.PointsLogs);
            if (r.UnknownRows > 0) t += gofmt("、未知类型 %d 行未导", r.UnknownRows);
            const int renamed = r.DepositsFixed + r.WithdrawsFixed + r.WriteOffsFixed;
            if (renamed > 0) t += gofmt("、纠正类型名 %d 条", renamed);
            return t;
        },
        "会员档案与流水：", "⚠️ 会员档案与流水补录失败：%v");
    // The carry-over walks the members the member step has just completed,
    // and the card numbers the backfill gave the order customers: over
    // numbers half written its rows would be wrong for good (a re-run adds
    // what is missing, never withdraws), so it waits for a sync whose
    // backfill went through. A store without order customers has nothing to
    // backfill: its carry-over opens the balances.
    const bool cardsDone = !card.error || core::isError(*card.error, erpsync::ErrNoOrderCustomers);
    if (data && !cardsDone) {
        logf(
            QStringLiteral("⚠️ 会员卡号回填失败，本次不做兜底结转"
                           "（下次同步补齐卡号后再结转）"));
        memberText += QStringLiteral("；会员卡号回填失败，本次不做兜底结转");
    } else if (data) {
        auto flows = e.sync.backfillMemberFlows(opts, logf);
        if (!flows) {
            failed(flows.error(), QStringLiteral("会员兜底结转："),
                   "⚠️ 会员兜底结转失败：%v");
            memberText += QStringLiteral("；兜底结转失败：") + flows.error().text();
        } else if (flows->Consumption > 0 || flows->Deposits > 0) {
            memberText += gofmt("；兜底消费 %d、期初结转 %d（%d 位会员无老库台账）",
                                flows->Consumption, flows->Deposits, flows->Members);
        }
    }
    rep.flowLine =
        QStringLiteral("订单客户行卡号：") + cardText + QStringLiteral("；") + memberText;
}

void Run::backfills() {
    QStringList pieces;
    pieces << line(
        e.sync.backfillMobiles(opts, logf), [](int n) { return gofmt("手机号 %d 条", n); },
        "手机号回填：", "⚠️ 手机号回填失败：%v", "手机号回填失败：");
    pieces << line(
        e.sync.backfillStaffIDs(opts, logf), [](int n) { return gofmt("人员id %d 条", n); },
        "人员id回填：", "⚠️ 人员 id 回填失败：%v", "人员id回填失败：");
    pieces << line(
        e.sync.backfillPageCounts(opts, logf),
        [](const erpsync::PageCountResult& r) { return gofmt("P数 %d 行", r.Rows); }, "P数补录：",
        "⚠️ 商品 P 数补录失败：%v", "P数补录失败：");
    // Gaps a scan found are shown in the line, not counted: the scan did its
    // work. A scan that could not run checked nothing, and a store told ✅
    // then would take the migration as complete: it is a failure like any
    // other step's.
    // So is a comparison that could not run: its line says so, never "0
    // missing" (the scan has logged why).
    auto scan = e.sync.scanOrderGaps(opts, logf);
    if (!scan) {
        failed(scan.error(), QStringLiteral("完整性扫描："), "⚠️ 完整性扫描失败：%v");
        pieces << QStringLiteral("完整性扫描失败：") + scan.error().text();
    } else {
        const auto& productsNot = scan->ProductRowsNotChecked;
        const auto& shootsNot = scan->ShootRowsNotChecked;
        for (const auto* notChecked : {&productsNot, &shootsNot}) {
            if (*notChecked) rep.fails << QStringLiteral("完整性扫描：") + (*notChecked)->text();
        }
        if (scan->Gaps.empty() && !productsNot && !shootsNot) {
            pieces << gofmt("完整性扫描 %d 单无缺失", scan->Checked);
        } else {
            int missing = 0;
            int products = 0;
            int shoots = 0;
            QStringList sample;
            for (const erpsync::OrderGap& g : scan->Gaps) {
                missing += g.Kind == QLatin1String("missing_order") ? 1 : 0;
                products += g.Kind == QLatin1String("product_rows") ? 1 : 0;
                shoots += g.Kind == QLatin1String("shoot_rows") ? 1 : 0;
                if (sample.size() < 5) sample << g.OrderNo;
            }
            QString text = gofmt("⚠️ 漏单 %d、", missing) +
                           (productsNot ? QStringLiteral("商品行未比对")
                                        : gofmt("商品行缺失 %d 单", products)) +
                           kJoin +
                           (shootsNot ? QStringLiteral("拍摄记录未比对")
                                      : gofmt("拍摄记录缺失 %d 单", shoots));
            if (!sample.isEmpty()) text += gofmt("（如 %s）", sample.join(kJoin));
            pieces << text;
        }
    }
    rep.extraLine = pieces.join(kJoin);
}

}  // namespace

SyncReport runOneClickSync(const Engines& engines, const SyncOptions& opts,
                           const std::function<bool()>& stopRequested, const Logf& logf,
                           const SyncSink& sink) {
    Run run{engines, opts, stopRequested, logf, sink, {}};
    SyncReport& rep = run.rep;
    const SyncEngines& e = engines.sync;

    logf(QStringLiteral("—— 第 1/5 段：基础资料（商品 / 景点 / 套系）——"));
    rep.baseLine = run.line(
        e.syncBaseData(opts, logf),
        [](const erpsync::BaseDataResult& r) {
            return gofmt(
                "商品 %d、景点 %d、套系 %d、套系内容 %d 个套系、拍摄次数 %d "
                "个套系（每拍入册/底片 %d 行、服装套数 %d 行、新建分类 %d）",
                r.Product.Ok, r.Scenic.Ok, r.Series.Ok, r.SeriesFilled, r.ShootSeries,
                r.ShootMetrics, r.ShootCostumes, r.Categories);
        },
        "基础资料：", "⚠️ 基础资料同步失败，继续后面几段：%v");

    logf(QStringLiteral("—— 第 2/5 段：员工档案 ——"));
    rep.staffLine = run.line(
        e.syncStaff(opts, logf),
        [](const erpsync::StaffResult& r) {
            return gofmt("老库 %d 人（在职 %d）：新建 %d、复用 %d、角色 %d、岗位 %d", r.Total,
                         r.Active, r.Created, r.Reused, r.RoleBound, r.PosBound);
        },
        "员工：", "⚠️ 员工同步失败，订单段的人员列会为空：%v");

    logf(QStringLiteral("—— 第 3/5 段：老库订单（先新订单，再已转订单）——"));
    run.orders();

    sink.marquee();
    logf(QStringLiteral("—— 第 4/6 段：回填订单人员 ——"));
    rep.fillLine = run.line(
        e.backfillOrderStaff(opts, logf),
        [](const erpsync::StaffBackfillResult& r) {
            return gofmt("订单行补 %d 条、拍摄记录补 %d 条", r.LineUpd, r.RecUpd);
        },
        "订单人员：", "⚠️ 订单人员回填失败：%v");

    logf(QStringLiteral("—— 第 5/6 段：日历图钉 ——"));
    rep.pinLine = run.line(
        e.syncThumbtacks(opts, logf),
        [](const erpsync::ThumbtackResult& r) {
            QString t = gofmt("新增 %d、跳过 %d", r.Ok, r.Skipped);
            if (r.SkippedEmpty > 0) t += gofmt("、内容为空未导 %d", r.SkippedEmpty);
            return t;
        },
        "日历图钉：", "⚠️ 日历图钉同步失败：%v");

    run.members();

    logf(QStringLiteral("—— 第 7/7 段：商品 P 数、人员 id、手机号回填与完整性扫描 ——"));
    run.backfills();

    // A summary that could not be read is listed too: the box must not say
    // ✅ over a server that has gone away.
    if (auto summary = engines.summarizeOrders(opts); !summary) {
        run.failed(summary.error(), QStringLiteral("门店订单进度："),
                   "⚠️ 统计门店订单进度失败：%v");
    } else {
        rep.summary = *summary;
        sink.summary(*summary);
    }
    logf(QStringLiteral("========== 一键同步结束 =========="));
    return rep;
}

SyncOutcome syncOutcome(const QString& storeName, const SyncReport& r) {
    SyncOutcome out;
    out.text = gofmt(
        "门店：%s\n\n① 基础资料：%s\n② 员工：%s\n③ 订单：%s\n④ 订单人员：%s\n⑤ 日历图钉：%s\n⑥ "
        "会员档案与流水：%s\n⑦ P数与人员id/完整性：%s",
        storeName, r.baseLine, r.staffLine, r.orderLine, r.fillLine, r.pinLine, r.flowLine,
        r.extraLine);
    if (r.stopped) out.text += QStringLiteral("\n\n（已中途停止：剩余订单下次重跑会自动接着处理）");
    out.status = QStringLiteral("一键同步完成");
    if (r.summary) {
        out.text += QStringLiteral("\n\n门店订单进度：") + r.summary->String();
        out.status = gofmt("一键同步完成：新导入 %d、补状态 %d；门店未完成 %d 单", r.imported,
                           r.fixed, r.summary->Unfinished());
    }
    if (r.fails.isEmpty()) {
        out.text = QStringLiteral("✅ ") + out.text;
        return out;
    }
    out.warning = true;
    out.status = gofmt("一键同步完成（%d 项失败）", r.fails.size());
    out.text += QStringLiteral("\n\n⚠️ 有失败项：\n") + r.fails.join(QLatin1Char('\n')) +
                QStringLiteral(
                    "\n\n失败详情见上方日志与 import-log.txt，修好后重跑即可（已同步的会跳过）。");
    return out;
}

}  // namespace velmora::app
