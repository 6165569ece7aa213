// Pictures of the window for a person to look at (build/screenshots/*.png):
// the login panel, the store choice, the main panel, and the main panel busy.
#include "window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTableView>

using namespace velmora;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

class ScreenshotTest : public WindowTest {
protected:
    void shoot(const char* name) {
        waitUntil([] { return false; }, 100);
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
    auto* model = new ui::erpTableModel(
        {{QStringLiteral("ET230529013"), QStringLiteral("2023-05-29 10:12:00"), false, true},
         {QStringLiteral("ET230530002"), QStringLiteral("2023-05-30 15:40:00"), false, false},
         {QStringLiteral("ET230601007"), QStringLiteral("2023-06-01 09:03:00"), true, false}},
        win.get());
    win->erpTable->setModel(model);
    win->erpModel = model;
    shoot("main");

    win->setBusy(true, QStringLiteral("一键同步中…"));
    shoot("main-busy");
    win->setBusy(false, QString());
}

}  // namespace
