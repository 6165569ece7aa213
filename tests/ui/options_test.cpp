// What the sync engines get from the window.
#include "window_fixture.h"

#include <QLineEdit>

using namespace velmora;
using velmora::testing::WindowTest;

namespace {

class OptionsTest : public WindowTest {
protected:
    // A window logged in to store 77 of "db.store"; the login fields then edited.
    void openLoggedIn() {
        config::Config cfg = config::Default();
        cfg.DBHost = QStringLiteral("db.store");
        cfg.DBPort = 3307;
        cfg.DBUser = QStringLiteral("tavik");
        cfg.DBPassword = QStringLiteral("pw ");
        cfg.DBName = QStringLiteral("tavik_prod");
        cfg.StaffInitialPasswordHash = QStringLiteral("$2a$10$hash");
        open(cfg);
        win->cfg.TenantID = 77;
        // Tavik is the server of the login (the settings copy), never the
        // connection fields as they stand now.
        win->connHostEdit->setText(QStringLiteral("elsewhere"));
        win->connDBEdit->setText(QStringLiteral("elsewhere"));
    }
    template <typename O>
    void expectTavikOfTheLogin(const O& o) {
        EXPECT_EQ(o.DBHost, QStringLiteral("db.store"));
        EXPECT_EQ(o.DBPort, 3307);
        EXPECT_EQ(o.DBUser, QStringLiteral("tavik"));
        EXPECT_EQ(o.DBPassword, QStringLiteral("pw "));
        EXPECT_EQ(o.DBName, QStringLiteral("tavik_prod"));
        EXPECT_EQ(o.TenantID, 77);
        EXPECT_FALSE(o.ShouldStop);
    }
};

TEST(LegacyPortTest, OnlyADecimalNumberAsTypedCounts) {
    const std::pair<const char*, int> cases[] = {
        {"", 1433},      {"abc", 1433},  {" 1433", 1433}, {" 1500", 1433},
        {"1500 ", 1433}, {"1500", 1500}, {"15x", 1433},
    };
    for (const auto& [typed, port] : cases) {
        EXPECT_EQ(ui::legacyPort(QString::fromUtf8(typed)), port) << typed;
    }
}

TEST_F(OptionsTest, SyncOptionsTakeTavikFromTheSettingsAndLegacyAsTyped) {
    openLoggedIn();
    win->mssqlHostEdit->setText(QStringLiteral(" 127.0.0.1 "));
    win->mssqlPortEdit->setText(QStringLiteral("1500"));
    win->mssqlUserEdit->setText(QStringLiteral(" sa"));
    win->mssqlPassEdit->setText(QStringLiteral("legacy "));
    win->mssqlDBEdit->setText(QStringLiteral("OldDB "));

    const erpsync::SyncOptions o = win->buildSyncERPOptions();
    expectTavikOfTheLogin(o);
    EXPECT_TRUE(o.OrderNo.isEmpty());
    EXPECT_EQ(o.MSSQLHost, QStringLiteral(" 127.0.0.1 "));
    EXPECT_EQ(o.MSSQLPort, 1500);
    EXPECT_EQ(o.MSSQLUser, QStringLiteral(" sa"));
    EXPECT_EQ(o.MSSQLPassword, QStringLiteral("legacy "));
    EXPECT_EQ(o.MSSQLName, QStringLiteral("OldDB "));
    EXPECT_EQ(o.InitialPasswordHash, QStringLiteral("$2a$10$hash"));
    EXPECT_FALSE(o.StatusOnly);
}

// The path fields drop the blanks around them (path_fields_test.cpp).
TEST_F(OptionsTest, PhotoOptionsTakeTavikFromTheSettingsAndEveryOtherEditAsTyped) {
    openLoggedIn();
    win->orderNoEdit->setText(QStringLiteral(" ET1 "));
    win->originalRootEdit->setText(QStringLiteral("/mnt/I/原片 "));
    win->selectedRootEdit->setText(QStringLiteral(" /mnt/I/选片"));
    win->photosJSONEdit->setText(QStringLiteral("/data/photos.json "));
    win->mssqlHostEdit->setText(QStringLiteral(" 127.0.0.1"));
    win->mssqlUserEdit->setText(QStringLiteral("sa "));
    win->mssqlPassEdit->setText(QStringLiteral(" legacy"));
    win->mssqlDBEdit->setText(QStringLiteral("Old DB"));

    const std::pair<const char*, int> ports[] = {
        {"", 1433}, {"abc", 1433}, {" 1433", 1433}, {"1500", 1500}};
    for (const auto& [typed, port] : ports) {
        win->mssqlPortEdit->setText(QString::fromUtf8(typed));
        const photo::importer::Options o = win->buildOptions();
        EXPECT_EQ(o.MSSQLPort, port) << typed;
        expectTavikOfTheLogin(o);
        EXPECT_EQ(o.OrderNo, QStringLiteral(" ET1 "));
        EXPECT_EQ(o.OriginalRoot, std::filesystem::path(u8"/mnt/I/原片"));
        EXPECT_EQ(o.SelectedRoot, std::filesystem::path(u8"/mnt/I/选片"));
        EXPECT_EQ(o.PhotosJSONPath, std::filesystem::path("/data/photos.json"));
        EXPECT_EQ(o.MSSQLHost, QStringLiteral(" 127.0.0.1"));
        EXPECT_EQ(o.MSSQLUser, QStringLiteral("sa "));
        EXPECT_EQ(o.MSSQLPassword, QStringLiteral(" legacy"));
        EXPECT_EQ(o.MSSQLDBName, QStringLiteral("Old DB"));
        EXPECT_FALSE(o.OnProgress);
    }
}

}  // namespace
