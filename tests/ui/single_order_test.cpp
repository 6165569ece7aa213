// "扫描预览" and "开始导入" against stub engines that record what they get.
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>

#include <atomic>

using namespace velmora;
using velmora::testing::settle;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

class SingleOrderTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        scanned.OrderID = 100;
        scanned.LineID = 1000;
        scanned.PhotosToImport = 12;
        scanned.PhotosToImportIfNoMatch = 2;
        scanned.Selections = 8;
        scanned.ProductUID = QStringLiteral("uid-album");
        scanned.ProductName = QStringLiteral("十寸相册");
        scanned.Products = {{QStringLiteral("uid-album"), QStringLiteral("十寸相册")},
                            {QStringLiteral("uid-frame"), QStringLiteral("摆台")}};
        env.engines.scanAndPreview =
            [this](photo::importer::Options o,
                   const core::Logf&) -> core::Result<photo::importer::Preview> {
            ++engineCalls;
            scanOptions = o;
            if (!scanError.isEmpty()) return core::fail(scanError);
            return scanned;
        };
        env.engines.execute = [this](photo::importer::Options o, photo::importer::Preview p,
                                     const core::Logf&, model::ImportResult& r) -> core::Status {
            ++engineCalls;
            importOptions = o;
            imported = p;
            if (!importError.isEmpty()) return core::fail(importError);
            r.PhotosImported = 12;
            r.PhotosSkipped = 1;
            r.SelectionsImported = 8;
            r.SelectionsSkipped = 0;
            r.BackupPath = "/data/photos.json.bak.20250307-090503";
            return {};
        };
    }
    // Clicks and waits for the action's result handler.
    void clickAndWait(QPushButton* b) {
        const int before = engineCalls;
        b->click();
        ASSERT_TRUE(waitUntil([&] { return engineCalls > before && b->isEnabled(); }));
        settle(30);
    }
    photo::importer::Preview scanned;
    QString scanError, importError;
    std::atomic<int> engineCalls{0};
    photo::importer::Options scanOptions, importOptions;
    std::optional<photo::importer::Preview> imported;
};

TEST_F(SingleOrderTest, AScanFillsTheProductChoiceAndTheImportTakesTheChosenProduct) {
    open();
    logIn();
    win->orderNoEdit->setText(QStringLiteral("ET1"));
    clickAndWait(win->scanBtn);
    EXPECT_EQ(scanOptions.OrderNo, QStringLiteral("ET1"));
    EXPECT_EQ(statusText(), QStringLiteral("扫描完成：原片 12 张、独立选片 2 张、选片记录 8 条"));
    EXPECT_TRUE(logBox().contains(QStringLiteral("—— 扫描预览完成，未写任何数据 ——")));
    ASSERT_EQ(win->productCombo->count(), 2);
    EXPECT_EQ(win->productCombo->itemText(1), QStringLiteral("摆台"));
    EXPECT_EQ(win->productCombo->currentIndex(), 0);

    win->productCombo->setCurrentIndex(1);
    // The reminder comes before any engine call, while the buttons still work.
    bool enabledAtBox = false;
    int callsAtBox = -1;
    dialogs.onBox = [&](const velmora::testing::Box& b) {
        if (b.title != QStringLiteral("导入提醒")) return;
        enabledAtBox = win->importBtn->isEnabled() && win->scanBtn->isEnabled();
        callsAtBox = engineCalls;
    };
    // The field changed after the scan: the scanned order is imported.
    win->orderNoEdit->setText(QStringLiteral("ET2"));
    clickAndWait(win->importBtn);
    EXPECT_TRUE(enabledAtBox);
    EXPECT_EQ(callsAtBox, 1);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->OrderID, 100);
    EXPECT_EQ(imported->ProductUID, QStringLiteral("uid-frame"));
    EXPECT_EQ(imported->ProductName, QStringLiteral("摆台"));
    EXPECT_EQ(importOptions.OrderNo, QStringLiteral("ET2"));
    EXPECT_EQ(win->lastScan->ProductUID, QStringLiteral("uid-frame"));
    EXPECT_TRUE(logBox().contains(
        QStringLiteral("开始导入流程（请确保已关闭 lumidock）…\n"
                       "准备导入：原片 12 张、选片 8 条、归属产品「十寸相册」、订单行 1000\n"
                       "选片归属产品：摆台")))
        << logBox().toStdString();
    EXPECT_EQ(statusText(), QStringLiteral("导入完成：照片新增 12/跳过 1，选片新增 8/跳过 0"));
    EXPECT_TRUE(logBox().contains(
        QStringLiteral("—— 导入完成，备份：/data/photos.json.bak.20250307-090503 ——\n"
                       "请重启照片服务端，然后在桌面端打开订单确认照片。")));
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].icon, ui::Icon::None);
    EXPECT_EQ(
        dialogs.boxes[0].text,
        QStringLiteral("请先关闭照片服务端（lumidock），否则其内存缓存会覆盖 photos.json。\n\n"
                       "点「确定」后开始导入，导入完成后请重启照片服务端。"));
    EXPECT_EQ(dialogs.boxes[1].title, QStringLiteral("导入完成"));
    EXPECT_EQ(dialogs.boxes[1].icon, ui::Icon::Information);
    EXPECT_EQ(dialogs.boxes[1].text,
              QStringLiteral("✅ 导入完成\n\n照片：新增 12 / 跳过 1\n选片：新增 8 / 跳过 0\n\n"
                             "请重启照片服务端，然后在桌面端打开订单确认。"));
}

TEST_F(SingleOrderTest, ImportBeforeAScanOrAfterAStoreSwitchOnlyAsksForAScan) {
    open();
    logIn();
    win->importBtn->click();
    clickAndWait(win->scanBtn);
    logIn(9, QStringLiteral("九店"));
    win->importBtn->click();
    settle(30);
    EXPECT_EQ(logBox().count(QStringLiteral("请先点击「扫描预览」加载订单。")), 2);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(imported);
    EXPECT_EQ(win->productCombo->count(), 0);
}

TEST_F(SingleOrderTest, WithoutProductsThePreviewKeepsItsOwnProduct) {
    scanned.Products.clear();
    open();
    logIn();
    clickAndWait(win->scanBtn);
    EXPECT_EQ(win->productCombo->count(), 0);
    clickAndWait(win->importBtn);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->ProductUID, QStringLiteral("uid-album"));
    EXPECT_FALSE(logBox().contains(QStringLiteral("选片归属产品：")));
}

TEST_F(SingleOrderTest, FailuresKeepTheLastScan) {
    open();
    logIn();
    clickAndWait(win->scanBtn);
    scanError = QStringLiteral("订单不存在");
    clickAndWait(win->scanBtn);
    EXPECT_EQ(statusText(), QStringLiteral("扫描失败：订单不存在"));
    ASSERT_TRUE(win->lastScan);
    EXPECT_EQ(win->productCombo->count(), 2);

    importError = QStringLiteral("photos.json 被锁定");
    clickAndWait(win->importBtn);
    EXPECT_EQ(statusText(), QStringLiteral("导入失败：photos.json 被锁定"));
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].title, QStringLiteral("导入失败"));
    EXPECT_EQ(dialogs.boxes[1].icon, ui::Icon::Error);
    EXPECT_EQ(dialogs.boxes[1].text, QStringLiteral("导入失败：\n\nphotos.json 被锁定"));
    EXPECT_TRUE(win->lastScan);
}

TEST_F(SingleOrderTest, BothNeedALogin) {
    open();
    win->scanBtn->click();
    win->importBtn->click();
    EXPECT_EQ(dialogs.boxes.size(), 2u);
    for (const auto& b : dialogs.boxes) EXPECT_EQ(b.title, QStringLiteral("需要登录"));
    EXPECT_EQ(engineCalls.load(), 0);
}

}  // namespace
