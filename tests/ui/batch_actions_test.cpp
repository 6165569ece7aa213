// The batch table and its actions against stub engines.
#include "window_fixture.h"

#include "app/engines.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>

#include <atomic>

using namespace velmora;
using photo::importer::BatchOrderInfo;
using velmora::testing::batchOrder;
using velmora::testing::settle;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

TEST(BatchTableTest, StateTextsTicksAndCells) {
    struct Case {
        BatchOrderInfo info;
        QString state;
    };
    const Case cases[] = {
        {batchOrder("A", true, 60, 50), QStringLiteral("已导入50张（可补齐）")},
        {batchOrder("B", true, 60, 51), QStringLiteral("已导入（完整）")},
        {batchOrder("C", true, 0, 0), QStringLiteral("未导入（目录无原片）")},
        {batchOrder("D", true, 12, 0), QStringLiteral("未导入")},
        {batchOrder("E", true, 12, 1), QStringLiteral("已导入1张（可补齐）")},
        {batchOrder("F", false, 12, 0), QStringLiteral("新系统无此订单")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::orderStateText(c.info), c.state) << c.info.OrderNo.toStdString();
    }
}

class BatchActionsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        env.engines.scanBatchOrders =
            [this](const std::filesystem::path& root, photo::importer::Options,
                   const core::Logf&) -> core::Result<std::vector<BatchOrderInfo>> {
            scannedRoot = root;
            ++calls;
            return list;
        };
        env.engines.loadScanList =
            [this](const std::filesystem::path& root) -> core::Result<std::vector<BatchOrderInfo>> {
            scannedRoot = root;
            if (!loadError.isEmpty()) return core::fail(loadError);
            return list;
        };
    }
    void TearDown() override {
        photo::importer::setScanCacheFolderForTesting({});  // set by the tests of the cache
        WindowTest::TearDown();
    }
    void scan() {
        const int before = calls;
        win->batchScanBtn->click();
        ASSERT_TRUE(waitUntil([&] { return calls > before && win->batchScanBtn->isEnabled(); }));
        settle(30);
    }
    std::vector<BatchOrderInfo> list{batchOrder("ET5", true, 60, 50),
                                     batchOrder("ET4", true, 60, 51), batchOrder("ET3", true, 0, 0),
                                     batchOrder("ET2", false, 9, 0)};
    std::filesystem::path scannedRoot;
    QString loadError;
    std::atomic<int> calls{0};
};

TEST_F(BatchActionsTest, AScanFillsTheTableWithTheDefaultTicks) {
    open();
    logIn();
    win->originalRootEdit->setText(QStringLiteral("/mnt/I/原片"));
    scan();
    EXPECT_EQ(scannedRoot, std::filesystem::path(u8"/mnt/I/原片"));
    ui::batchTableModel* m = win->batchModel;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(win->orderTable->model(), m);
    ASSERT_EQ(m->RowCount(), 4);
    const bool ticks[] = {true, false, true, false};
    for (int r = 0; r < 4; ++r) EXPECT_EQ(m->Checked(r), ticks[r]) << r;
    EXPECT_EQ(m->Value(0, 0), QStringLiteral("ET5"));
    EXPECT_EQ(m->Value(0, 1), QStringLiteral("60"));
    EXPECT_EQ(m->Value(0, 2), QStringLiteral("3/20"));
    EXPECT_EQ(m->Value(0, 3), QStringLiteral("7"));
    EXPECT_EQ(m->Value(0, 4), QStringLiteral("已导入50张（可补齐）"));
    EXPECT_EQ(m->Value(4, 0), QString());
    EXPECT_EQ(m->Value(0, 5), QString());
    EXPECT_FALSE(m->Checked(-1));
    EXPECT_FALSE(m->Checked(4));
    m->SetChecked(9, true);  // outside: ignored
    // The check box the toolkit draws and toggles is column 0.
    EXPECT_EQ(m->data(m->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(m->flags(m->index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(win->orderTable->columnWidth(4), 170);
    EXPECT_EQ(statusText(), QStringLiteral("发现 4 个订单，默认勾选 2 个（未导入或可补齐）"));
    EXPECT_TRUE(logBox().contains(
        QStringLiteral("—— 批量清单：4 个订单，默认勾选 2 个（未导入 + 照片偏少的已导入订单）——")));
}

TEST_F(BatchActionsTest, TheBatchImportTakesTickedFoundOrdersAndStopsBetweenOrders) {
    list = {batchOrder("ET5", true, 9, 0), batchOrder("ET4", true, 9, 0),
            batchOrder("ET3", true, 9, 0), batchOrder("ET2", true, 9, 0),
            batchOrder("ET1", true, 9, 0), batchOrder("ET0", false, 9, 0)};
    QStringList got;
    std::atomic<bool> done{false};
    env.engines.executeOrders = [&](photo::importer::Options o, const QStringList& orders,
                                    const core::Logf&) {
        got = orders;
        photo::importer::BatchImportResult r;
        for (int i = 0; i < orders.size(); ++i) {
            if (o.ShouldStop()) break;
            o.OnProgress(i, int(orders.size()), orders[i]);
            ++r.OK;
            // The operator stops during the second order.
            if (i == 1)
                QMetaObject::invokeMethod(
                    win.get(), [&] { win->stopBtn->click(); }, Qt::BlockingQueuedConnection);
        }
        done = true;
        return r;
    };
    open();
    logIn();
    win->batchImportBtn->click();  // before any list
    settle(30);
    EXPECT_TRUE(logBox().contains(QStringLiteral("请先点击「扫描原片目录」加载订单。")));
    scan();
    win->batchModel->SetChecked(5, true);  // not in the store: still left out
    win->batchModel->SetChecked(4, false);
    win->batchImportBtn->click();
    ASSERT_TRUE(waitUntil([&] { return done && win->batchImportBtn->isEnabled(); }));
    settle(30);
    EXPECT_EQ(got, (QStringList{"ET5", "ET4", "ET3", "ET2"}));
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("批量导入提醒"));
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("请先关闭照片服务端（lumidock）。\n\n将对 4 "
                             "个订单批量导入（已有照片的订单将补齐缺失，不会重复）。\n"
                             "点「确定」后开始导入。"));
    EXPECT_EQ(win->progress->maximum(), 4);
    EXPECT_EQ(win->progress->value(), 4);
    EXPECT_EQ(statusText(), QStringLiteral("批量导入完成：成功 2、失败 0"));
    EXPECT_TRUE(logBox().contains(
        QStringLiteral("已请求停止，完成当前订单后中断（已处理结果保留，可下次继续）。")));
    EXPECT_TRUE(
        logBox().contains(QStringLiteral("开始批量导入 4 个订单（请确保已关闭 lumidock）…")));
    EXPECT_TRUE(logBox().contains(
        QStringLiteral("—— 批量导入结束，请重启照片服务端，再点「扫描原片目录」刷新状态 ——")));

    // Nothing importable ticked.
    for (int r = 0; r < 5; ++r) win->batchModel->SetChecked(r, false);
    win->batchImportBtn->click();
    settle(30);
    EXPECT_TRUE(
        logBox().contains(QStringLiteral("没有可导入的勾选订单（新系统无此订单的已跳过）。")));
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

TEST_F(BatchActionsTest, TheAutomaticImportShowsABoxOnlyForFailures) {
    photo::importer::AutoImportResult result{3, 2, 0, {}};
    QString error;
    std::atomic<int> runs{0};
    env.engines.scanAndImportOrders =
        [&](photo::importer::Options o,
            const core::Logf&) -> core::Result<photo::importer::AutoImportResult> {
        o.OnProgress(0, 5, QStringLiteral("ET5"));
        ++runs;
        if (!error.isEmpty()) return core::fail(error);
        return result;
    };
    open();
    logIn();
    auto run = [&] {
        const int before = runs;
        win->autoImportBtn->click();
        ASSERT_TRUE(waitUntil([&] { return runs > before && win->autoImportBtn->isEnabled(); }));
        settle(30);
    };
    run();
    EXPECT_EQ(statusText(), QStringLiteral("自动导入完成：导入 3、跳过 2、失败 0"));
    EXPECT_TRUE(logBox().contains(
        QStringLiteral("—— 自动导入结束，请重启照片服务端查看（导入 3 / 跳过 2 / 失败 0）——")));
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(win->progress->value(), win->progress->maximum());

    result = {1, 0, 2, {QStringLiteral("ET4"), QStringLiteral("ET2")}};
    run();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("自动导入完成"));
    EXPECT_EQ(dialogs.boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("自动导入完成：\n\n✅ 导入成功 1 单\n⏭ 跳过 0 "
                             "单（已导入/无原片/无订单）\n❌ 失败 2 单\n\n失败订单：ET4、ET2\n\n"
                             "失败详情请看上方日志。"));

    error = QStringLiteral("原片根目录不存在");
    run();
    EXPECT_EQ(statusText(), QStringLiteral("自动导入失败：原片根目录不存在"));
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

TEST_F(BatchActionsTest, LoadingTheLastListShowsWhyItCannot) {
    open();
    logIn();
    win->originalRootEdit->setText(QStringLiteral(" /mnt/I/原片"));
    list.clear();
    win->loadScanBtn->click();
    EXPECT_EQ(scannedRoot, std::filesystem::path(u8"/mnt/I/原片")) << "a path field drops blanks";
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, ui::Icon::Information);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("加载上次结果"));
    EXPECT_EQ(
        dialogs.boxes[0].text,
        QStringLiteral("暂无扫描缓存（batch_scan_cache.json）。\n请先点「扫描原片目录」扫描一次，"
                       "之后即可用本按钮直接加载续跑。"));
    EXPECT_EQ(win->batchModel, nullptr);

    loadError = QStringLiteral("扫描缓存为空，请重新扫描");
    win->loadScanBtn->click();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].icon, ui::Icon::Error);
    EXPECT_EQ(dialogs.boxes[1].text, loadError);

    loadError.clear();
    list = {batchOrder("ET5", true, 60, 50)};
    win->loadScanBtn->click();
    ASSERT_NE(win->batchModel, nullptr);
    EXPECT_EQ(win->batchModel->RowCount(), 1);
    settle(30);
    EXPECT_TRUE(logBox().contains(QStringLiteral("—— 已从扫描缓存加载 1 个订单，无需重新扫描 ——")));
}

// The cache as the production engine reads it: a damaged file, another
// root's and an empty one each show the engine's error in the box.
TEST_F(BatchActionsTest, AnUnusableCacheShowsTheEnginesError) {
    env.engines.loadScanList = app::productionEngines().loadScanList;
    photo::importer::setScanCacheFolderForTesting(dir.path());
    open();
    logIn();
    win->originalRootEdit->setText(QStringLiteral("/mnt/I/原片"));
    const auto save = [](const QString& root, bool withOrder) {
        photo::importer::ScanCache c;
        c.Root = root;
        if (withOrder) c.Orders[QStringLiteral("ET5")] = batchOrder("ET5", true, 9, 0);
        photo::importer::saveScanCache(c, velmora::testing::fixedNow);
    };
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] {}, ""},  // no file: the information box
        {[&] { velmora::testing::writeFile(photo::importer::scanCachePath(), "{"); },
         "扫描缓存文件损坏："},
        {[&] { save(QStringLiteral("/mnt/J/原片"), true); }, "扫描缓存属于其它根目录"},
        {[&] { save(QStringLiteral("/mnt/I/原片"), false); }, "扫描缓存为空，请重新扫描"},
    };
    for (const auto& [prepare, error] : cases) {
        SCOPED_TRACE(error);
        dialogs.boxes.clear();
        prepare();
        win->loadScanBtn->click();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].icon, *error ? ui::Icon::Error : ui::Icon::Information);
        EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QString::fromUtf8(error)))
            << dialogs.boxes[0].text.toStdString();
    }
    save(QStringLiteral("/mnt/I/原片"), true);
    win->loadScanBtn->click();
    ASSERT_NE(win->batchModel, nullptr);
    EXPECT_EQ(win->batchModel->Value(0, 0), QStringLiteral("ET5"));
}

}  // namespace
