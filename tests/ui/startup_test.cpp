// The window as the program opens it, from a settings file.
#include "window_fixture.h"

#include "ui/fault.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QTimer>

#include <stdexcept>

using namespace velmora;
using velmora::testing::WindowTest;

namespace {

class StartupTest : public WindowTest {};

TEST(FontTest, ASimplifiedChineseFontIsInstalled) {
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
}

TEST_F(StartupTest, StoredTenantOpensOnTheLoginPanelAndGuardsActions) {
    config::Config cfg = config::Default();
    cfg.TenantID = 42;
    ui::ImportWindow& w = open(cfg);
    EXPECT_EQ(w.cfg.TenantID, 0);
    EXPECT_TRUE(w.loginPanel->isVisible());
    EXPECT_FALSE(w.mainPanel->isVisible());
    EXPECT_EQ(w.mw->windowTitle(), QStringLiteral("Velmora — 门店登录"));

    EXPECT_FALSE(w.requireLogin());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("需要登录"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("请先登录门店管理员账号后再操作。"));
    EXPECT_EQ(dialogs.boxes[0].icon, ui::Icon::None);
    EXPECT_EQ(dialogs.boxes[0].owner, w.mw);
    EXPECT_EQ(statusText(), QStringLiteral("请先登录门店管理员账号"));
}

TEST_F(StartupTest, FieldsComeFromTheSettingsFileWhichStaysUntouched) {
    const std::string bytes =
        R"({"dbHost":"10.0.0.5","dbPort":0,"dbUser":"tavik","dbPassword":"p w ","dbName":"tavik_prod",)"
        R"("tenantId":42,"orderNo":"ET1","originalRoot":"I:\\原片","selectedRoot":"I:\\选片",)"
        R"("photosJsonPath":"","defaultProductUid":"u-1","defaultProductName":"相册",)"
        R"("mssqlHost":"127.0.0.1","mssqlPort":1500,"mssqlUser":"sa","mssqlPassword":"legacy",)"
        R"("mssqlDbName":"OldDB"})";
    velmora::testing::writeFile(settingsFile(), bytes);
    auto cfg = config::LoadFrom(settingsFile());
    ASSERT_TRUE(cfg) << cfg.error().text().toStdString();
    ui::ImportWindow& w = open(*cfg);

    const std::pair<QLineEdit*, const char*> fields[] = {
        {w.connHostEdit, "10.0.0.5"},
        {w.connPortEdit, "0"},
        {w.connDBEdit, "tavik_prod"},
        {w.connUserEdit, "tavik"},
        {w.connPassEdit, "p w "},
        {w.orderNoEdit, "ET1"},
        {w.originalRootEdit, "I:\\原片"},
        {w.selectedRootEdit, "I:\\选片"},
        {w.photosJSONEdit, "/home/store/.config/Tavik/Lumidock/data/photos.json"},
        {w.mssqlHostEdit, "127.0.0.1"},
        {w.mssqlPortEdit, "1500"},
        {w.mssqlUserEdit, "sa"},
        {w.mssqlPassEdit, "legacy"},
        {w.mssqlDBEdit, "OldDB"},
        {w.mdfDBEdit, "OldDB"},
        {w.userEdit, ""},
        {w.passEdit, ""},
        {w.mdfPathEdit, ""},
    };
    for (const auto& [e, want] : fields) {
        EXPECT_EQ(e->text(), QString::fromUtf8(want)) << e->objectName().toStdString();
    }
    for (QLineEdit* masked : {w.mssqlPassEdit, w.connPassEdit, w.passEdit}) {
        EXPECT_EQ(masked->echoMode(), QLineEdit::Password) << masked->objectName().toStdString();
    }
    // The default product is kept, never shown.
    EXPECT_EQ(w.productCombo->count(), 0);
    EXPECT_FALSE(w.stopBtn->isEnabled());
    EXPECT_FALSE(w.erpStopBtn->isEnabled());
    EXPECT_TRUE(w.scanBtn->isEnabled());
    EXPECT_EQ(w.storeLabel->text(), QStringLiteral("—"));
    EXPECT_EQ(statusText(), QStringLiteral("请在本门店的管理员账号登录后开始操作"));
    EXPECT_EQ(velmora::testing::readFile(settingsFile()), bytes);
    EXPECT_EQ(saves, 0);
}

TEST(FaultTextTest, TheStackDumpIsCutAfter1200Bytes) {
    const QString head =
        QStringLiteral("工具遇到未预期的错误并已停止：\n\nboom\n\n请把这段信息截图发给开发。\n\n");
    struct Case {
        qsizetype size;
        QString dumpShown;
    };
    const Case cases[] = {
        {0, QString()},
        {1200, QString(1200, QLatin1Char('a'))},
        {1201, QString(1200, QLatin1Char('a')) + QStringLiteral("\n…（栈已截断）")},
        {5000, QString(1200, QLatin1Char('a')) + QStringLiteral("\n…（栈已截断）")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::faultText(QStringLiteral("boom"), QByteArray(c.size, 'a')),
                  head + c.dumpShown)
            << c.size;
    }
}

TEST(FaultHandlerTest, AFaultOnTheGuiThreadShowsTheBoxAndEndsTheLoop) {
    auto* app = static_cast<ui::Application*>(QCoreApplication::instance());
    velmora::testing::DialogRecorder boxes;
    app->setDialogs(&boxes);
    QTimer::singleShot(0, [] { throw std::runtime_error("索引越界"); });
    // Should the loop survive the fault, this ends it and the test fails.
    QTimer::singleShot(3000, [] { QCoreApplication::exit(7); });
    const int rc = QCoreApplication::exec();
    app->setDialogs(nullptr);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const velmora::testing::Box& b = boxes.boxes[0];
    EXPECT_EQ(b.title, QStringLiteral("程序内部错误"));
    EXPECT_EQ(b.icon, ui::Icon::Error);
    EXPECT_EQ(b.owner, nullptr);
    EXPECT_TRUE(b.text.startsWith(QStringLiteral(
        "工具遇到未预期的错误并已停止：\n\n索引越界\n\n请把这段信息截图发给开发。\n\n")))
        << b.text.toStdString();
    // A real dump follows: the frames of this very thread.
    EXPECT_GT(b.text.size(), 60);
}

}  // namespace
