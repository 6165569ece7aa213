// The one-click sync through the window, over stub engines: the login guard,
// the start box, busy state, progress and stop while a batch runs, and what
// the window shows when the final box comes up.
#include "window_fixture.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velmora;
using velmora::testing::settle;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

// What the window showed at the moment a box came up.
struct Seen {
    bool stopEnabled = false;
    bool syncEnabled = false;
    QString summary;
    int tableRows = -1;
};

class OneClickWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        env.dialogs = &boxes;
        boxes.win = &win;
        app::SyncEngines& s = env.engines.sync;
        s.syncBaseData = [this](const erpsync::SyncOptions& o, erpsync::Logf) {
            seen(o);
            return core::Result<erpsync::BaseDataResult>(erpsync::BaseDataResult{});
        };
        s.syncStaff = [](const erpsync::SyncOptions&, erpsync::Logf) {
            return core::Result<erpsync::StaffResult>(erpsync::StaffResult{});
        };
        s.scanLegacyOrders = [this](const erpsync::SyncOptions&, erpsync::Logf) {
            return core::Result<std::vector<erpsync::LegacyOrderInfo>>(orders);
        };
        s.syncOrdersBatch = [this](const erpsync::SyncOptions& o, const QStringList& nos,
                                   erpsync::Logf, std::function<void(int)> progress) {
            batches << (o.StatusOnly ? QStringLiteral("status") : QStringLiteral("full"));
            if (!o.StatusOnly && holdFirstBatch) {
                // One order done, then wait for the operator's stop.
                progress(1);
                batchRunning = true;
                for (int i = 0; i < 500 && !o.ShouldStop(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                erpsync::BatchResult r;
                r.Total = static_cast<int>(nos.size());
                r.Ok = 1;
                return core::Result<erpsync::BatchResult>(r);
            }
            for (int i = 1; i <= nos.size(); ++i) progress(i);
            erpsync::BatchResult r;
            r.Total = static_cast<int>(nos.size());
            (o.StatusOnly ? r.Skipped : r.Ok) = r.Total;
            return core::Result<erpsync::BatchResult>(r);
        };
        s.backfillOrderStaff = [](const erpsync::SyncOptions&, erpsync::Logf) {
            return core::Result<erpsync::StaffBackfillResult>(erpsync::StaffBackfillResult{});
        };
        s.syncThumbtacks = [](const erpsync::SyncOptions&, erpsync::Logf) {
            return core::Result<erpsync::ThumbtackResult>(erpsync::ThumbtackResult{});
        };
        s.backfillOrderMemberCardNo = [](const erpsync::SyncOptions&, erpsync::Logf) {
            return erpsync::CardNoFixRun{erpsync::CardNoFixResult{}, std::nullopt};
        };
        s.syncMemberData = [](const erpsync::SyncOptions&, erpsync::Logf) {
            return core::Result<erpsync::MemberDataResult>(erpsync::MemberDataResult{});
        };
        s.backfillMemberFlows = [](const erpsync::SyncOptions&, erpsync::Logf) {
            return core::Result<erpsync::MemberFlowResult>(erpsync::MemberFlowResult{});
        };
        s.backfillMobiles = [](const erpsync::SyncOptions&, erpsync::Logf) {
            return core::Result<int>(0);
        };
        s.backfillStaffIDs = [](const erpsync::SyncOptions&, erpsync::Logf) {
            return core::Result<int>(0);
        };
        s.backfillPageCounts = [](const erpsync::SyncOptions&, erpsync::Logf) {
            return core::Result<erpsync::PageCountResult>(erpsync::PageCountResult{});
        };
        s.scanOrderGaps = [](const erpsync::SyncOptions&, erpsync::Logf) {
            erpsync::OrderScanResult r;
            r.Checked = 3;
            return core::Result<erpsync::OrderScanResult>(r);
        };
        env.engines.summarizeOrders = [](const erpsync::SyncOptions&) {
            return core::Result<erpsync::OrderSummary>(erpsync::OrderSummary{3, 1, 0, 2, 0, 0, 0});
        };
    }

    void seen(const erpsync::SyncOptions& o) {
        std::lock_guard lock(mu);
        opts = o;
    }

    void loggedIn() {
        open();
        win->mssqlHostEdit->setText(QStringLiteral("10.0.0.5"));
        win->mssqlPortEdit->setText(QStringLiteral("1500"));
        win->mssqlDBEdit->setText(QStringLiteral("StoreDb"));
        win->enterMain({{42, QStringLiteral("S42"), QStringLiteral("旗舰店")},
                        QStringLiteral("wang"),
                        QStringLiteral("王店长")});
    }

    // Records the boxes and what the window showed when each came up.
    struct Boxes : velmora::testing::DialogRecorder {
        void message(QWidget* owner, ui::Icon icon, const QString& title,
                     const QString& text) override {
            DialogRecorder::message(owner, icon, title, text);
            ui::ImportWindow& w = **win;
            at.push_back({w.erpStopBtn->isEnabled(), w.oneClickBtn->isEnabled(),
                          w.syncSummaryLabel->text(), w.erpModel->RowCount()});
        }
        std::unique_ptr<ui::ImportWindow>* win = nullptr;
        std::vector<Seen> at;
    } boxes;

    std::vector<erpsync::LegacyOrderInfo> orders{
        {QStringLiteral("N1"), QStringLiteral("2024-01-02"), false, false},
        {QStringLiteral("N2"), QStringLiteral("2024-01-03"), false, false},
        {QStringLiteral("C1"), QStringLiteral("2024-01-01"), false, true}};
    std::atomic<bool> holdFirstBatch = false;
    std::atomic<bool> batchRunning = false;
    QStringList batches;  // written by the worker, read after it ended
    std::mutex mu;
    std::optional<erpsync::SyncOptions> opts;
};

TEST_F(OneClickWindowTest, NeedsALoginFirst) {
    open();
    win->oneClickBtn->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("需要登录"));
    EXPECT_EQ(statusText(), QStringLiteral("请先登录门店管理员账号"));
    settle(100);
    EXPECT_FALSE(opts.has_value());
}

TEST_F(OneClickWindowTest, StartBoxThenStagesThenTheFinalBoxAfterBusyEnds) {
    loggedIn();
    win->oneClickBtn->click();
    ASSERT_GE(boxes.boxes.size(), 1u);
    const velmora::testing::Box& start = boxes.boxes[0];
    EXPECT_EQ(start.owner, win->mw);
    EXPECT_EQ(start.icon, ui::Icon::None);
    EXPECT_EQ(start.title, QStringLiteral("一键同步"));
    EXPECT_EQ(
        start.text,
        QStringLiteral(
            "将按顺序把老库数据同步到当前门店：\n\n「旗舰店」\n\n① 基础资料（商品/景点/套系）\n② "
            "员工档案（账号/角色/岗位）\n③ 订单：先导入新订单，再补已转订单的状态\n④ "
            "订单人员回填（摄影师/化妆师）\n⑤ 日历图钉\n⑥ 订单客户行会员卡号回填 + "
            "会员档案与流水（老库真实台账/积分/余额）\n⑦ 商品P数、接待人/责任人 "
            "id、手机号回填，最后做一次漏单自检\n\n退货单不导入；已同步的自动跳过，可反复重跑。\n"
            "中途可点「停止」，已完成的保留。\n\n点「确定」开始。"));
    // Busy from the click on.
    EXPECT_FALSE(win->oneClickBtn->isEnabled());
    EXPECT_TRUE(win->erpStopBtn->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return boxes.boxes.size() == 2; }));

    const velmora::testing::Box& done = boxes.boxes[1];
    EXPECT_EQ(done.icon, ui::Icon::Information);
    EXPECT_EQ(done.title, QStringLiteral("一键同步"));
    EXPECT_TRUE(done.text.startsWith(QStringLiteral("✅ 门店：旗舰店\n\n")));
    EXPECT_TRUE(done.text.contains(
        QStringLiteral("③ 订单：新导入 2 单、已转单补状态 0 单（无变化 1 单）、失败 0 单")));
    EXPECT_EQ(statusText(), QStringLiteral("一键同步完成：新导入 2、补状态 0；门店未完成 2 单"));
    // Table, summary label and the end of busy all landed before the box.
    ASSERT_EQ(boxes.at.size(), 2u);
    EXPECT_FALSE(boxes.at[1].stopEnabled);
    EXPECT_TRUE(boxes.at[1].syncEnabled);
    EXPECT_EQ(boxes.at[1].tableRows, 3);
    EXPECT_EQ(
        boxes.at[1].summary,
        QStringLiteral("门店订单进度（2025-03-07 09:05）：共 3 单：已完成 1、未完成 2（待拍摄 "
                       "2、待选片 0、待取件 0）"));
    EXPECT_EQ(win->erpModel->Value(0, 0), QStringLiteral("N2"));
    EXPECT_EQ(win->erpModel->Value(2, 3), QStringLiteral("已转换"));
    EXPECT_EQ(win->erpTable->model(), win->erpModel);
    // Out of ranged mode once idle.
    EXPECT_EQ(win->progress->maximum(), 1);

    // The options the stages got come from the login and the legacy fields.
    ASSERT_TRUE(opts.has_value());
    EXPECT_EQ(opts->TenantID, 42);
    EXPECT_EQ(opts->MSSQLHost, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(opts->MSSQLPort, 1500);
    EXPECT_EQ(opts->MSSQLName, QStringLiteral("StoreDb"));
    EXPECT_FALSE(opts->StatusOnly);
    EXPECT_FALSE(opts->ShouldStop);

    const QStringList log = logBox().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype started =
        log.indexOf(QStringLiteral("========== 一键同步开始 → 门店 旗舰店 =========="));
    ASSERT_GE(started, 0);
    ASSERT_LT(started + 1, log.size());
    EXPECT_EQ(log.at(started + 1),
              QStringLiteral("—— 第 1/5 段：基础资料（商品 / 景点 / 套系）——"));
    EXPECT_EQ(log.last(), QStringLiteral("========== 一键同步结束 =========="));
    EXPECT_TRUE(logFile().contains(QStringLiteral("2025-03-07 09:05:03 ========== 一键同步开始")));

    velmora::testing::showBox(done, QStringLiteral("box-sync-done"));
}

TEST_F(OneClickWindowTest, ProgressShowsWhileABatchRunsAndStopSkipsTheConvertedOrders) {
    holdFirstBatch = true;
    loggedIn();
    win->oneClickBtn->click();
    ASSERT_TRUE(waitUntil([&] {
        return batchRunning && statusText() == QStringLiteral("一键同步：新订单导入 1/3");
    }));
    EXPECT_EQ(win->progress->minimum(), 0);
    EXPECT_EQ(win->progress->maximum(), 3);
    EXPECT_EQ(win->progress->value(), 1);
    EXPECT_EQ(win->erpModel->RowCount(), 3);

    win->erpStopBtn->click();
    EXPECT_EQ(statusText(), QStringLiteral("已请求停止，完成当前订单后中断…"));
    ASSERT_TRUE(waitUntil([&] { return boxes.boxes.size() == 2; }));
    EXPECT_EQ(batches, QStringList{QStringLiteral("full")});
    const QString text = boxes.boxes[1].text;
    EXPECT_TRUE(text.contains(
        QStringLiteral("\n\n（已中途停止：剩余订单下次重跑会自动接着处理）\n\n门店订单进度：")))
        << text.toStdString();
    const QString log = logBox();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "已请求停止，一键同步将在完成当前订单后中断（已完成结果保留，可下次续跑）。")));
    // The later stages still ran after the stop.
    EXPECT_LT(
        log.indexOf(QStringLiteral("已按「停止」中断，跳过已转订单补状态（下次重跑接着补）。")),
        log.indexOf(QStringLiteral("—— 第 7/7 段：商品 P 数、人员 id、手机号回填与完整性扫描 ——")));

    // The next sync clears the flag and runs both batches again.
    holdFirstBatch = false;
    batches.clear();
    win->oneClickBtn->click();
    ASSERT_TRUE(waitUntil([&] { return boxes.boxes.size() == 4; }));
    EXPECT_EQ(batches, (QStringList{QStringLiteral("full"), QStringLiteral("status")}));
    EXPECT_FALSE(boxes.boxes[3].text.contains(QStringLiteral("已中途停止")));
}

// An engine stub whose every call fails with `err`.
template <typename T>
auto failingWith(const core::Error& err) {
    return [err](auto&&...) { return core::Result<T>(core::fail(err)); };
}

// A likely first day: the legacy server cannot be reached, and every stage
// that reads it fails with the same driver error (a long one in the form
// Qt's ODBC driver gave, longer than our client's: the harder case for the
// boxes). On a store PC's smallest screen both boxes of the sync are whole
// with their OK button; the final one keeps its text and scrolls the part
// that does not fit.
TEST_F(OneClickWindowTest, WithTheLegacyServerUnreachableBothBoxesFitOnTheStoreScreen) {
    velmora::testing::expectStoreScreen();
    const core::Error driver(QStringLiteral(
        "连接老库失败: [FreeTDS][SQL Server]Unable to connect: Adaptive Server is unavailable "
        "or does not exist [FreeTDS][SQL Server]Unable to connect to data source QODBC: Unable "
        "to connect"));
    app::SyncEngines& s = env.engines.sync;
    s.syncBaseData = failingWith<erpsync::BaseDataResult>(driver);
    s.syncStaff = failingWith<erpsync::StaffResult>(driver);
    s.scanLegacyOrders = failingWith<std::vector<erpsync::LegacyOrderInfo>>(driver);
    s.backfillOrderStaff = failingWith<erpsync::StaffBackfillResult>(driver);
    s.syncThumbtacks = failingWith<erpsync::ThumbtackResult>(driver);
    s.backfillOrderMemberCardNo = [driver](const erpsync::SyncOptions&, erpsync::Logf) {
        return erpsync::CardNoFixRun{std::nullopt, driver};
    };
    s.syncMemberData = failingWith<erpsync::MemberDataResult>(driver);
    s.backfillMobiles = failingWith<int>(driver);
    s.backfillStaffIDs = failingWith<int>(driver);
    s.backfillPageCounts = failingWith<erpsync::PageCountResult>(driver);
    s.scanOrderGaps = failingWith<erpsync::OrderScanResult>(driver);
    loggedIn();
    win->oneClickBtn->click();
    ASSERT_TRUE(waitUntil([&] { return boxes.boxes.size() == 2; }));
    const velmora::testing::Box& done = boxes.boxes[1];
    ASSERT_EQ(done.icon, ui::Icon::Warning);
    EXPECT_GE(done.text.count(driver.text()), 10);

    velmora::testing::showBox(boxes.boxes[0], QStringLiteral("box-sync-start"));
    const auto box = velmora::testing::showBox(done, QStringLiteral("box-sync-legacy-unreachable"));
    auto* scroll = box->findChild<QScrollArea*>(QStringLiteral("messageScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle(50);
    velmora::testing::saveScreenshot(velmora::testing::screenImage({win->mw, box.get()}),
                                     QStringLiteral("box-sync-legacy-unreachable-end"));
}

}  // namespace
