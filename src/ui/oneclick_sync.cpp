// The sync group: "▶ 一键同步全部数据", its "停止" and the conversion table.
// The stages themselves run in app::runOneClickSync; this file only starts
// them and shows what they queue.
#include "ui/import_window.h"

#include "app/worker.h"
#include "ui/dialogs.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTableView>

namespace velmora::ui {

using core::gofmt;

void ImportWindow::onOneClickSync() {
    if (!requireLogin() || !requireClock()) return;
    const QString store = storeName();
    // Modal: the sync starts once the operator has closed it.
    env_.dialogs->message(
        mw, Icon::None, QStringLiteral("一键同步"),
        gofmt("将按顺序把老库数据同步到当前门店：\n\n「%s」\n\n① 基础资料（商品/景点/套系）\n② "
              "员工档案（账号/角色/岗位）\n③ 订单：先导入新订单，再补已转订单的状态\n④ "
              "订单人员回填（摄影师/化妆师）\n⑤ 日历图钉\n⑥ 订单客户行会员卡号回填 + "
              "会员档案与流水（老库真实台账/积分/余额）\n⑦ 商品P数、接待人/责任人 "
              "id、手机号回填，最后做一次漏单自检\n\n退货单不导入；已同步的自动跳过，可反复重跑。"
              "\n中途可点「停止」，已完成的保留。\n\n点「确定」开始。",
              store));
    const erpsync::SyncOptions opts = buildSyncERPOptions();
    stopFlag->store(false);
    runAction(
        QStringLiteral("一键同步中…"), QStringLiteral("❌ 一键同步中断："),
        [this, opts, store, engines = env_.engines, stop = stopFlag, sink = syncSink()] {
            logf("========== 一键同步开始 → 门店 %s ==========", store);
            const app::SyncReport report = app::runOneClickSync(
                engines, opts, [stop] { return stop->load(); }, logCallback(), sink);
            return std::function<void()>([this, store, report] { showSyncResult(store, report); });
        });
}

void ImportWindow::onErpStop() {
    stopFlag->store(true);
    setStatus(QStringLiteral("已请求停止，完成当前订单后中断…"));
    logLine(QStringLiteral(
        "已请求停止，一键同步将在完成当前订单后中断（已完成结果保留，可下次续跑）。"));
}

void ImportWindow::showErpRows(std::vector<app::erpRow> rows) {
    auto* fresh = new app::erpTableModel(std::move(rows), this);
    replaceModel(erpTable, fresh);
    delete erpModel;
    erpModel = fresh;
    // The widths are minimums: a creation time stays on one line.
    erpTable->setWordWrap(false);
    for (int c = 0; c < fresh->columnCount(); ++c) {
        const int minimum = erpTable->columnWidth(c);
        erpTable->resizeColumnToContents(c);
        if (erpTable->columnWidth(c) < minimum) erpTable->setColumnWidth(c, minimum);
    }
}

app::SyncSink ImportWindow::syncSink() {
    app::SyncSink s;
    s.orders = [this](std::vector<app::erpRow> rows) {
        app::queueToGui(this, [this, rows = std::move(rows)] { showErpRows(rows); });
    };
    s.range = [this](int total) {
        app::queueToGui(this, [this, total] {
            progress->setRange(0, total);
            progress->setValue(0);
        });
    };
    s.progress = [this](int value, const QString& text) {
        app::queueToGui(this, [this, value, text] {
            progress->setValue(value);
            setStatus(text);
        });
    };
    // A range of 0..0 is the toolkit's marquee.
    s.marquee = [this] { app::queueToGui(this, [this] { progress->setRange(0, 0); }); };
    s.summary = [this](const erpsync::OrderSummary& summary) {
        app::queueToGui(
            this, [this, text = orderSummaryLine(summary)] { syncSummaryLabel->setText(text); });
    };
    return s;
}

void ImportWindow::showSyncResult(const QString& store, const app::SyncReport& report) {
    const app::SyncOutcome out = app::syncOutcome(store, report);
    setStatus(out.status);
    env_.dialogs->message(mw, out.warning ? Icon::Warning : Icon::Information,
                          QStringLiteral("一键同步"), out.text);
}

}  // namespace velmora::ui
