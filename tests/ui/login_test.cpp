// Login and store choice: the field checks against a recording engine, the
// rest against a real MariaDB through the production engines.
#include "window_fixture.h"

#include "app/engines.h"
#include "support/bcrypt_hash.h"
#include "support/mariadb.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <atomic>

using namespace velmora;
using velmora::testing::settle;
using velmora::testing::waitUntil;
using velmora::testing::WindowTest;

namespace {

db::TenantInfo store(qint64 id, const char* name) {
    return {id, QStringLiteral("S%1").arg(id), QString::fromUtf8(name)};
}

class LoginFieldsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        env.engines.loginStoreAdmin = [this](const db::Endpoint& s, const QString& user,
                                             const QString&) -> core::Result<db::StoreLogin> {
            seen.push_back(s);
            return db::StoreLogin{1, user, QString(), stores};
        };
    }
    void fill(const char* host, const char* port, const char* dbName, const char* dbUser,
              const char* dbPass, const char* user, const char* pass) {
        win->connHostEdit->setText(QString::fromUtf8(host));
        win->connPortEdit->setText(QString::fromUtf8(port));
        win->connDBEdit->setText(QString::fromUtf8(dbName));
        win->connUserEdit->setText(QString::fromUtf8(dbUser));
        win->connPassEdit->setText(QString::fromUtf8(dbPass));
        win->userEdit->setText(QString::fromUtf8(user));
        win->passEdit->setText(QString::fromUtf8(pass));
    }
    std::vector<db::Endpoint> seen;
    std::vector<db::TenantInfo> stores{store(5, "五店")};
};

TEST_F(LoginFieldsTest, IncompleteFieldsAndBadPortsAreRefusedBeforeAnyConnect) {
    const QString conn =
        QStringLiteral("请先填写上方的生产库连接信息（服务器 / 库名 / 账号 / 口令）。");
    const QString port = QStringLiteral("端口必须是 1–65535 的数字。");
    const QString account = QStringLiteral("请输入管理员账号和密码。");
    struct Case {
        const char* host;
        const char* port;
        const char* db;
        const char* dbUser;
        const char* dbPass;
        const char* user;
        const char* pass;
        QString shown;
    };
    const Case cases[] = {
        {" ", "3306", "d", "u", "p", "a", "b", conn},
        {"h", "3306", "", "u", "p", "a", "b", conn},
        {"h", "3306", "d", " ", "p", "a", "b", conn},
        {"h", "3306", "d", "u", "", "a", "b", conn},
        {"h", "0", "d", "u", "p", "a", "b", port},
        {"h", "65536", "d", "u", "p", "a", "b", port},
        {"h", "33a", "d", "u", "p", "a", "b", port},
        {"h", "-1", "d", "u", "p", "a", "b", port},
        {"h", "3306", "d", "u", "p", " ", "b", account},
        {"h", "3306", "d", "u", "p", "a", "", account},
    };
    open();
    for (const Case& c : cases) {
        fill(c.host, c.port, c.db, c.dbUser, c.dbPass, c.user, c.pass);
        win->loginBtn->click();
        EXPECT_EQ(win->loginStatus->text(), c.shown) << c.host << "|" << c.port << "|" << c.db;
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(win->loginPanel->isVisible());
}

TEST_F(LoginFieldsTest, PortsAndTextsReachTheLoginAsTheRulesSay) {
    const std::pair<const char*, int> ports[] = {
        {"", 3306}, {" 3307 ", 3307}, {"65535", 65535}, {"1", 1}};
    open();
    for (const auto& [typed, want] : ports) {
        if (win->login) win->reloginBtn->click();
        fill(" db.store ", typed, " tavik ", " root ", " pw ", " admin ", " secret ");
        win->loginBtn->click();
        ASSERT_FALSE(seen.empty()) << typed;
        EXPECT_EQ(seen.back().port, want) << typed;
        EXPECT_EQ(seen.back().host, QStringLiteral("db.store"));
        EXPECT_EQ(seen.back().database, QStringLiteral("tavik"));
        EXPECT_EQ(seen.back().user, QStringLiteral("root"));
        EXPECT_EQ(seen.back().password, QStringLiteral(" pw "));
        EXPECT_EQ(win->cfg.DBPort, want);
    }
}

TEST_F(LoginFieldsTest, AFailedSaveIsShownAndTheLoginGoesOn) {
    env.saveSettings = [](const config::Config&) -> core::Status {
        return core::fail(QStringLiteral("磁盘已满"));
    };
    stores = {store(5, "五店"), store(6, "六店")};
    open();
    fill("h", "", "d", "u", "p", "admin", "pw");
    win->loginBtn->click();
    EXPECT_EQ(statusText(), QStringLiteral("连接信息保存失败（下次启动需重填）：磁盘已满"));
    ASSERT_TRUE(win->pendingLogin.has_value());
    win->loginBtn->click();
    EXPECT_EQ(statusText(), QStringLiteral("已登录：admin，门店「五店」"));
}

TEST_F(LoginFieldsTest, EnterInAFieldOfThePanelPressesTheLoginButton) {
    stores = {store(5, "五店"), store(6, "六店")};
    open();
    EXPECT_TRUE(win->loginBtn->isDefault());
    fill("h", "", "d", "u", "p", "admin", "pw");
    QTest::keyClick(win->passEdit, Qt::Key_Return);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(win->pendingLogin.has_value());
    // The store choice: the account fields are off, Enter in another field
    // enters the chosen store as the relabelled button does.
    QTest::keyClick(win->connHostEdit, Qt::Key_Enter);
    EXPECT_EQ(statusText(), QStringLiteral("已登录：admin，门店「五店」"));
    EXPECT_TRUE(win->mainPanel->isVisible());

    win->reloginBtn->click();
    win->userEdit->setText(QStringLiteral("admin"));
    win->passEdit->setText(QStringLiteral("pw"));
    QTest::keyClick(win->userEdit, Qt::Key_Enter);
    EXPECT_EQ(seen.size(), 2u);
}

// Typing before any click lands in the panel's first empty field: the
// account once the connection is remembered, a connection field the settings
// lack, the account again after 「重新登录」 (which empties both).
TEST_F(LoginFieldsTest, WhatIsTypedAtStartAndAfterReloginLandsInTheFirstEmptyField) {
    config::Config remembered = config::Default();
    remembered.DBHost = QStringLiteral("192.168.1.20");
    remembered.DBName = QStringLiteral("tavik");
    remembered.DBUser = QStringLiteral("tavik_app");
    remembered.DBPassword = QStringLiteral("db-secret");
    config::Config noAccount = remembered;
    noAccount.DBUser.clear();
    noAccount.DBPassword.clear();
    const struct {
        const char* name;
        config::Config cfg;
        QLineEdit* ui::ImportWindow::*field;
    } cases[] = {
        {"connection remembered", remembered, &ui::ImportWindow::userEdit},
        {"first start", config::Default(), &ui::ImportWindow::connHostEdit},
        {"database account not saved", noAccount, &ui::ImportWindow::connUserEdit},
    };
    QWidget* const focused = nullptr;  // keys go to the focus, as a keyboard's do
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.cfg);
        ASSERT_TRUE(QTest::qWaitForWindowActive(win->mw));
        QLineEdit* want = (*win).*c.field;
        EXPECT_EQ(QApplication::focusWidget(), want);
        const QString before = want->text();
        QTest::keyClicks(focused, QStringLiteral("wang"));
        EXPECT_EQ(want->text(), before + QStringLiteral("wang"));
    }

    open(remembered);
    ASSERT_TRUE(QTest::qWaitForWindowActive(win->mw));
    QTest::keyClicks(focused, QStringLiteral("wang"));
    QTest::keyClick(focused, Qt::Key_Tab);
    QTest::keyClicks(focused, QStringLiteral("pw"));
    settle(50);
    velmora::testing::saveScreenshot(win->mw->grab().toImage(), QStringLiteral("login-typed"));
    QTest::keyClick(focused, Qt::Key_Return);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(win->login.has_value());
    EXPECT_EQ(win->login->Username, QStringLiteral("wang"));
    ASSERT_TRUE(win->mainPanel->isVisible());

    win->reloginBtn->click();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win->mw));
    EXPECT_EQ(QApplication::focusWidget(), win->userEdit);
    QTest::keyClicks(focused, QStringLiteral("li"));
    EXPECT_EQ(win->userEdit->text(), QStringLiteral("li"));
    EXPECT_TRUE(win->passEdit->text().isEmpty());
    settle(50);
    velmora::testing::saveScreenshot(win->mw->grab().toImage(), QStringLiteral("relogin-typed"));
}

TEST_F(LoginFieldsTest, AnotherServerWithTheSameStoreIdIsASwitch) {
    open();
    fill("h", "", "tavik_a", "u", "p", "admin", "pw");
    win->loginBtn->click();
    ASSERT_TRUE(win->login.has_value());
    auto* before = win->erpTable->model();
    win->products = {{QStringLiteral("u1"), QStringLiteral("相册")}};
    win->productCombo->addItem(QStringLiteral("相册"));
    win->reloginBtn->click();
    fill("h", "", "tavik_b", "u", "p", "admin", "pw");
    win->loginBtn->click();
    EXPECT_NE(win->erpTable->model(), before);
    EXPECT_TRUE(win->products.empty());
    EXPECT_EQ(win->productCombo->count(), 0);
    ASSERT_TRUE(waitUntil([&] { return logBox().contains(QStringLiteral("已切换门店")); }));
    EXPECT_TRUE(
        logBox().contains(QStringLiteral("已切换门店：五店 → 五店（账号 admin，tenant_id=5）")));
}

TEST_F(LoginFieldsTest, AbandonedStoreChoiceKeepsTheOptionsOnTheCurrentServer) {
    open();
    fill("h", "", "tavik_a", "u", "p", "admin", "pw");
    win->loginBtn->click();
    win->reloginBtn->click();
    stores = {store(7, "七店"), store(8, "八店")};
    fill("h", "", "tavik_b", "u", "p", "boss", "pw");
    win->loginBtn->click();
    ASSERT_TRUE(win->pendingLogin.has_value());
    win->backBtn->click();
    EXPECT_EQ(win->buildSyncERPOptions().DBName, QStringLiteral("tavik_a"));
    EXPECT_EQ(win->buildSyncERPOptions().TenantID, 5);
}

TEST_F(LoginFieldsTest, ASummaryOfAnEarlierLoginNeverFillsTheLabel) {
    std::atomic<bool> releaseFirst{false};
    std::atomic<int> calls{0};
    env.engines.summarizeOrders =
        [&](const erpsync::SyncOptions& o) -> core::Result<erpsync::OrderSummary> {
        ++calls;
        erpsync::OrderSummary s;
        s.Total = o.TenantID;
        if (o.TenantID == 5) {
            while (!releaseFirst) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return s;
    };
    open();
    fill("h", "", "d", "u", "p", "admin", "pw");
    win->loginBtn->click();
    win->reloginBtn->click();
    stores = {store(9, "九店")};
    fill("h", "", "d", "u", "p", "other", "pw");
    win->loginBtn->click();
    ASSERT_TRUE(waitUntil(
        [&] { return win->syncSummaryLabel->text().contains(QStringLiteral("共 9 单")); }));
    releaseFirst = true;
    settle(200);
    EXPECT_TRUE(win->syncSummaryLabel->text().startsWith(
        QStringLiteral("门店订单进度（2025-03-07 09:05）：共 9 单")))
        << win->syncSummaryLabel->text().toStdString();
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(LoginFieldsTest, AFailedSummaryIsLoggedAndTheLabelKeepsItsText) {
    env.engines.summarizeOrders =
        [](const erpsync::SyncOptions&) -> core::Result<erpsync::OrderSummary> {
        return core::fail(QStringLiteral("表不存在"));
    };
    open();
    fill("h", "", "d", "u", "p", "admin", "pw");
    win->loginBtn->click();
    ASSERT_TRUE(waitUntil([&] {
        return logBox().contains(
            QStringLiteral("⚠️ 统计门店订单进度失败：表不存在"));
    }));
    EXPECT_EQ(win->syncSummaryLabel->text(),
              QStringLiteral("门店订单进度：登录后自动统计，同步完成后刷新。"));
}

// Against MariaDB: the production login with a real bcrypt check.
class LoginDbTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(useTavik(tavik));
        // The summary of each login runs on a worker of its own against the
        // test database: it must be over before the database and the window go.
        env.engines.summarizeOrders =
            [this, real = env.engines.summarizeOrders](const erpsync::SyncOptions& o) {
                auto r = real(o);
                ++summaries;
                return r;
            };
        auto run = [this](const QString& script) {
            auto r = velmora::testing::execScript(tavik->admin(), script);
            ASSERT_TRUE(r) << r.error().text().toStdString();
        };
        run(QStringLiteral(
            "INSERT INTO sys_role (id, role_code, status) VALUES (1, 'STORE_ADMIN', 1);\n"
            "INSERT INTO sys_tenant (id, tenant_code, tenant_name, status) VALUES "
            "(10, 'S10', '一店', 1), (20, 'S20', '二店', 1);"));
        const std::pair<qint64, const char*> users[] = {{1, "solo"}, {2, "duo"}};
        for (const auto& [id, name] : users) {
            auto r = tavik->admin().exec(
                QStringLiteral("INSERT INTO sys_user (id, username, password, status, real_name) "
                               "VALUES (?, ?, ?, 1, NULL)"),
                {qlonglong(id), QString::fromLatin1(name),
                 velmora::testing::bcryptHash("$2b$", QStringLiteral("right-pw"))});
            ASSERT_TRUE(r) << r.error().text().toStdString();
        }
        run(QStringLiteral(
            "INSERT INTO sys_user_tenant_role (id, tenant_id, user_id, role_id) VALUES "
            "(1, 10, 1, 1), (2, 20, 2, 1), (3, 10, 2, 1);"));
    }
    void TearDown() override {
        // Every entered store started one summary (and logged one line).
        const auto entered = [this] {
            const QString log = logFile();
            return log.count(QStringLiteral("已登录门店管理员")) +
                   log.count(QStringLiteral("已切换门店："));
        };
        EXPECT_TRUE(waitUntil([&] { return summaries == entered(); }, 20000))
            << "summary still running";
        WindowTest::TearDown();
        tavik.reset();
    }
    void fillServer(const QString& dbPassword) {
        const auto& s = tavik->server();
        win->connHostEdit->setText(s.host);
        win->connPortEdit->setText(QString::number(s.port));
        win->connDBEdit->setText(tavik->name());
        win->connUserEdit->setText(s.user);
        win->connPassEdit->setText(dbPassword);
    }
    void loginAs(const char* user, const char* pass) {
        win->userEdit->setText(QString::fromLatin1(user));
        win->passEdit->setText(QString::fromLatin1(pass));
        win->loginBtn->click();
    }
    // Everything the operator can see or find afterwards.
    QString everythingShown() {
        QString all = logFile() + logBox() + statusText() + win->loginStatus->text();
        for (const auto& b : dialogs.boxes) all += b.title + b.text;
        return all + QString::fromStdString(velmora::testing::readFile(settingsFile()));
    }
    std::unique_ptr<velmora::testing::TavikDb> tavik;
    std::atomic<int> summaries{0};  // finished
};

TEST_F(LoginDbTest, OneStoreEntersTheMainPanelAndSavesTheConnection) {
    open();
    fillServer(tavik->server().password);
    loginAs("solo", "right-pw");
    EXPECT_TRUE(win->mainPanel->isVisible());
    EXPECT_FALSE(win->loginPanel->isVisible());
    EXPECT_EQ(win->mw->windowTitle(), QStringLiteral("Velmora — 一店"));
    EXPECT_EQ(win->storeLabel->text(), QStringLiteral("一店"));
    EXPECT_EQ(statusText(), QStringLiteral("已登录：solo，门店「一店」"));
    EXPECT_EQ(win->cfg.TenantID, 10);
    EXPECT_EQ(saves, 1);
    auto saved = config::LoadFrom(settingsFile());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->DBName, tavik->name());
    EXPECT_EQ(saved->DBPassword, tavik->server().password);
    ASSERT_TRUE(waitUntil(
        [&] { return win->syncSummaryLabel->text().contains(QStringLiteral("共 0 单")); }));
    EXPECT_TRUE(win->syncSummaryLabel->text().startsWith(
        QStringLiteral("门店订单进度（2025-03-07 09:05）：")));
    EXPECT_TRUE(logBox().contains(
        QStringLiteral("已登录门店管理员 solo，本次只会向门店「一店」(tenant_id=10) 写入数据")));
}

TEST_F(LoginDbTest, AWrongPasswordLeavesFieldsAndFileAndFocusesThePassword) {
    velmora::testing::writeFile(settingsFile(), "{}");
    open();
    fillServer(tavik->server().password);
    loginAs("solo", "wrong-pw");
    EXPECT_EQ(win->loginStatus->text(), QStringLiteral("密码错误"));
    EXPECT_TRUE(win->passEdit->text().isEmpty());
    EXPECT_EQ(win->mw->focusWidget(), win->passEdit);
    EXPECT_EQ(win->userEdit->text(), QStringLiteral("solo"));
    EXPECT_EQ(win->connDBEdit->text(), tavik->name());
    EXPECT_TRUE(win->loginBtn->isEnabled());
    EXPECT_EQ(velmora::testing::readFile(settingsFile()), "{}");
    EXPECT_FALSE(win->login.has_value());

    loginAs("nobody", "x");
    EXPECT_EQ(win->loginStatus->text(), QStringLiteral("账号不存在"));
}

TEST_F(LoginDbTest, TwoStoresAskForTheChoiceAndEnterTheSelectedOne) {
    open();
    fillServer(tavik->server().password);
    loginAs("duo", "right-pw");
    ASSERT_TRUE(win->pendingLogin.has_value());
    EXPECT_TRUE(win->loginStoreCombo->isVisible());
    EXPECT_TRUE(win->loginStoreLabel->isVisible());
    ASSERT_EQ(win->loginStoreCombo->count(), 2);
    EXPECT_EQ(win->loginStoreCombo->itemText(0), QStringLiteral("一店"));
    EXPECT_EQ(win->loginStoreCombo->itemText(1), QStringLiteral("二店"));
    EXPECT_EQ(win->loginStoreCombo->currentIndex(), 0);
    EXPECT_FALSE(win->userEdit->isEnabled());
    EXPECT_FALSE(win->passEdit->isEnabled());
    EXPECT_EQ(win->loginBtn->text(), QStringLiteral("进 入"));
    EXPECT_EQ(win->loginStatus->text(),
              QStringLiteral("该账号管理 2 家门店，请选择本次要导入的门店后点「进入」。"));
    EXPECT_FALSE(win->mainPanel->isVisible());

    win->loginStoreCombo->setCurrentIndex(1);
    win->loginBtn->click();
    EXPECT_EQ(win->cfg.TenantID, 20);
    EXPECT_EQ(win->mw->windowTitle(), QStringLiteral("Velmora — 二店"));
    EXPECT_FALSE(win->pendingLogin.has_value());
    EXPECT_FALSE(win->userEdit->isEnabled());

    win->reloginBtn->click();
    EXPECT_TRUE(win->userEdit->isEnabled());
    EXPECT_TRUE(win->passEdit->isEnabled());
    EXPECT_EQ(win->loginBtn->text(), QStringLiteral("登 录"));
    EXPECT_FALSE(win->loginStoreCombo->isVisible());
}

TEST_F(LoginDbTest, ReloginIntoTheSameStoreKeepsItsStateAndASwitchClearsIt) {
    open();
    fillServer(tavik->server().password);
    loginAs("solo", "right-pw");
    auto* model =
        new app::erpTableModel({{QStringLiteral("ET1"), QString(), false, true}}, win.get());
    win->erpTable->setModel(model);
    win->erpModel = model;
    win->products = {{QStringLiteral("u1"), QStringLiteral("相册")}};
    win->productCombo->addItem(QStringLiteral("相册"));

    win->reloginBtn->click();
    EXPECT_EQ(win->mw->windowTitle(), QStringLiteral("Velmora — 切换门店"));
    EXPECT_TRUE(win->backBtn->isVisible());
    EXPECT_EQ(win->loginStatus->text(),
              QStringLiteral("当前门店：一店。输入其他门店的管理员账号可切换。"));
    EXPECT_EQ(win->connDBEdit->text(), tavik->name());
    loginAs("solo", "right-pw");
    EXPECT_EQ(win->erpTable->model()->rowCount(), 1);
    EXPECT_EQ(win->products.size(), 1u);
    EXPECT_EQ(win->productCombo->count(), 1);
    ASSERT_TRUE(
        waitUntil([&] { return logBox().count(QStringLiteral("已登录门店管理员 solo")) == 2; }));

    win->reloginBtn->click();
    loginAs("duo", "right-pw");
    win->loginStoreCombo->setCurrentIndex(1);
    win->loginBtn->click();
    EXPECT_EQ(win->erpTable->model()->rowCount(), 0);
    EXPECT_TRUE(win->products.empty());
    EXPECT_EQ(win->productCombo->count(), 0);
    ASSERT_TRUE(waitUntil([&] { return logBox().contains(QStringLiteral("已切换门店")); }));
    EXPECT_TRUE(logBox().contains(
        QStringLiteral("已切换门店：一店 → 二店（账号 duo，tenant_id=20）\n"
                       "转换结果清单已清空，点「一键同步全部数据」会按新门店重新核对。")));
}

TEST_F(LoginDbTest, BackAfterReloginReturnsToTheSameStore) {
    open();
    fillServer(tavik->server().password);
    loginAs("solo", "right-pw");
    win->reloginBtn->click();
    win->backBtn->click();
    EXPECT_TRUE(win->mainPanel->isVisible());
    EXPECT_FALSE(win->loginPanel->isVisible());
    EXPECT_FALSE(win->backBtn->isVisible());
    EXPECT_EQ(win->mw->windowTitle(), QStringLiteral("Velmora — 一店"));
    EXPECT_EQ(win->cfg.TenantID, 10);
}

TEST_F(LoginDbTest, ADatabasePasswordNeverShowsOnAFailedConnection) {
    const QString sentinel = QStringLiteral("Sentinel-Pw-7731");
    open();
    fillServer(sentinel);
    loginAs("solo", "right-pw");
    EXPECT_TRUE(win->loginStatus->text().startsWith(QStringLiteral("生产库连接失败：")))
        << win->loginStatus->text().toStdString();
    // Nothing to the file on a failed connection, and the password stays typed.
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(win->passEdit->text(), QStringLiteral("right-pw"));
    // Unreachable port too.
    win->connPortEdit->setText(QStringLiteral("1"));
    loginAs("solo", "right-pw");
    EXPECT_TRUE(win->loginStatus->text().startsWith(QStringLiteral("生产库连接失败：")));
    settle(50);
    EXPECT_FALSE(everythingShown().contains(sentinel));
    EXPECT_FALSE(everythingShown().contains(QStringLiteral("7731")));
}

}  // namespace
