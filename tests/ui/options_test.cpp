// What the sync engines get from the window.
#include "window_fixture.h"

#include <QLineEdit>

using namespace velmora;
using velmora::testing::WindowTest;

namespace {

class OptionsTest : public WindowTest {};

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
    config::Config cfg = config::Default();
    cfg.DBHost = QStringLiteral("db.store");
    cfg.DBPort = 3307;
    cfg.DBUser = QStringLiteral("tavik");
    cfg.DBPassword = QStringLiteral("pw ");
    cfg.DBName = QStringLiteral("tavik_prod");
    open(cfg);
    win->cfg.TenantID = 77;
    win->mssqlHostEdit->setText(QStringLiteral(" 127.0.0.1 "));
    win->mssqlPortEdit->setText(QStringLiteral("1500"));
    win->mssqlUserEdit->setText(QStringLiteral(" sa"));
    win->mssqlPassEdit->setText(QStringLiteral("legacy "));
    win->mssqlDBEdit->setText(QStringLiteral("OldDB "));
    // Edited after start: the options read the edits, never the settings.
    win->connHostEdit->setText(QStringLiteral("elsewhere"));

    const erpsync::SyncOptions o = win->buildSyncERPOptions();
    EXPECT_EQ(o.DBHost, QStringLiteral("db.store"));
    EXPECT_EQ(o.DBPort, 3307);
    EXPECT_EQ(o.DBUser, QStringLiteral("tavik"));
    EXPECT_EQ(o.DBPassword, QStringLiteral("pw "));
    EXPECT_EQ(o.DBName, QStringLiteral("tavik_prod"));
    EXPECT_EQ(o.TenantID, 77);
    EXPECT_TRUE(o.OrderNo.isEmpty());
    EXPECT_EQ(o.MSSQLHost, QStringLiteral(" 127.0.0.1 "));
    EXPECT_EQ(o.MSSQLPort, 1500);
    EXPECT_EQ(o.MSSQLUser, QStringLiteral(" sa"));
    EXPECT_EQ(o.MSSQLPassword, QStringLiteral("legacy "));
    EXPECT_EQ(o.MSSQLName, QStringLiteral("OldDB "));
    EXPECT_FALSE(o.StatusOnly);
    EXPECT_FALSE(o.ShouldStop);
}

}  // namespace
