// Pictures of the window for a person to look at (build/screenshots/*.png):
// the login panel, the store choice, the main panel, and the main panel busy.
#include "window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QTableView>

using namespace velmora;
using velmora::testing::settle;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

class ScreenshotTest : public WindowTest {
protected:
    void shoot(const char* name) {
        settle(100);
        QDir().mkpath(QStringLiteral(VELMORA_SCREENSHOT_DIR));
        const QString file =
            QStringLiteral(VELMORA_SCREENSHOT_DIR "/%1.png").arg(QLatin1String(name));
        const QImage shot = win->mw->grab().toImage();
        ASSERT_FALSE(shot.isNull()) << name;
        EXPECT_EQ(shot.size(), win->mw->size()) << name;
        ASSERT_TRUE(shot.save(file)) << file.toStdString();
    }
};

TEST_F(ScreenshotTest, LoginStoreChoiceMainAndBusy) {
    env.engines.loginStoreAdmin = [](const db::Endpoint&, const QString& user,
                                     const QString&) -> core::Result<db::StoreLogin> {
        return db::StoreLogin{1,
                              user,
                              QStringLiteral("王店长"),
                              {{10, QStringLiteral("S10"), QStringLiteral("旗舰店")},
                               {20, QStringLiteral("S20"), QStringLiteral("万达店")}}};
    };
    env.engines.summarizeOrders =
        [](const erpsync::SyncOptions&) -> core::Result<erpsync::OrderSummary> {
        return erpsync::OrderSummary{120, 80, 5, 20, 10, 3, 2};
    };
    config::Config cfg = config::Default();
    cfg.DBHost = QStringLiteral("192.168.1.20");
    cfg.DBName = QStringLiteral("tavik");
    cfg.DBUser = QStringLiteral("tavik_app");
    cfg.DBPassword = QStringLiteral("db-secret");
    open(cfg);
    win->userEdit->setText(QStringLiteral("wang"));
    win->passEdit->setText(QStringLiteral("pw"));
    shoot("login");

    win->loginBtn->click();
    ASSERT_TRUE(win->pendingLogin.has_value());
    shoot("store-choice");

    win->loginBtn->click();
    ASSERT_TRUE(waitUntil(
        [&] { return win->syncSummaryLabel->text().contains(QStringLiteral("共 120 单")); }));
    // Through the window's own path, so the picture has the widths a sync gives.
    win->showErpRows(
        {{QStringLiteral("ET230529013"), QStringLiteral("2023-05-29 10:12:00"), false, true},
         {QStringLiteral("ET230530002"), QStringLiteral("2023-05-30 15:40:00"), false, false},
         {QStringLiteral("ET230601007"), QStringLiteral("2023-06-01 09:03:00"), true, false}});
    shoot("main");

    win->setBusy(true, QStringLiteral("一键同步中…"));
    shoot("main-busy");
    win->setBusy(false, QString());
}

TEST_F(ScreenshotTest, BatchTableProductChoiceAndCleanupReport) {
    open();
    logIn(10, QStringLiteral("旗舰店"));
    const std::vector<photo::importer::BatchOrderInfo> list = {
        velmora::testing::batchOrder("ET230601007", true, 86, 0),
        velmora::testing::batchOrder("ET230530002", true, 40, 40),
        velmora::testing::batchOrder("ET230529013", true, 120, 120),
        velmora::testing::batchOrder("ET230528001", false, 30, 0)};
    win->fillBatchTable(list);
    win->products = {{QStringLiteral("uid-a"), QStringLiteral("十寸相册")},
                     {QStringLiteral("uid-b"), QStringLiteral("摆台 8 寸")}};
    win->productCombo->addItems({QStringLiteral("十寸相册"), QStringLiteral("摆台 8 寸")});
    win->productCombo->setCurrentIndex(1);
    // The batch group and the product choice in view.
    win->orderTable->parentWidget()->setFocus();
    if (auto* scroll = win->mainPanel->findChild<QScrollArea*>()) {
        scroll->ensureWidgetVisible(win->productCombo);
    }
    shoot("main-batch");

    photo::cleanup::Report report;
    report.Total = 734003200;
    report.Items = {
        {QStringLiteral("lumidock 缓存"), QStringLiteral("删除 1203 个文件"), 524288000, false, {}},
        {QStringLiteral("photos.json 旧备份"),
         QStringLiteral("保留最新 1 个，删除 4 个"),
         209715200,
         false,
         {}},
        {QStringLiteral("系统临时目录"), QStringLiteral("删除 0 个文件"), 0, false,
         QStringLiteral("拒绝访问")},
        {QStringLiteral("Windows 更新缓存"), QStringLiteral("需要管理员权限"), 0, true, {}},
        {QStringLiteral("回收站"), QStringLiteral("已清空"), 0, false, {}},
    };
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("清理完成"), ui::cleanupReportText(report),
                    QMessageBox::Ok, win->mw);
    box.show();
    settle(100);
    const QImage shot = box.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QStringLiteral(VELMORA_SCREENSHOT_DIR "/cleanup-report.png")));
}

}  // namespace
