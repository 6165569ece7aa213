#include "ui/import_window.h"

#include "app/worker.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <array>

namespace velmora::ui {

namespace {

QLineEdit* edit(const char* name, bool masked = false) {
    auto* e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    if (masked) e->setEchoMode(QLineEdit::Password);
    return e;
}

// The port as the login reads it: trimmed, empty meaning 3306.
std::optional<int> tavikPort(const QString& typed) {
    const QString t = typed.trimmed();
    if (t.isEmpty()) return 3306;
    bool ok = false;
    const int port = t.toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return port;
}

void setTavik(config::Config& cfg, const db::Endpoint& server) {
    cfg.DBHost = server.host;
    cfg.DBPort = server.port;
    cfg.DBUser = server.user;
    cfg.DBPassword = server.password;
    cfg.DBName = server.database;
}

bool sameServer(const db::Endpoint& a, const db::Endpoint& b) {
    return a.host == b.host && a.port == b.port && a.database == b.database;
}

// The panel's fields, top to bottom.
std::array<QLineEdit*, 7> loginFields(const ImportWindow& w) {
    return {w.connHostEdit, w.connPortEdit, w.connDBEdit, w.connUserEdit,
            w.connPassEdit, w.userEdit,     w.passEdit};
}

}  // namespace

QString ImportWindow::storeName() const {
    return login && !login->Store.Name.isEmpty() ? login->Store.Name : QStringLiteral("（未登录）");
}

QString ImportWindow::orderSummaryLine(const erpsync::OrderSummary& summary) const {
    return core::gofmt("门店订单进度（%s）：%s",
                       env_.clock().toString(QStringLiteral("yyyy-MM-dd HH:mm")), summary.String());
}

QWidget* ImportWindow::buildLoginPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("loginPanel"));
    auto* v = new QVBoxLayout(panel);
    v->addWidget(new QLabel(QStringLiteral("请使用本门店的管理员账号登录。")));
    v->addWidget(new QLabel(
        QStringLiteral("登录后本工具只会向该账号所属门店写入数据，无需也无法另外选择门店。")));

    connHostEdit = edit("connHostEdit");
    connPortEdit = edit("connPortEdit");
    connDBEdit = edit("connDBEdit");
    connUserEdit = edit("connUserEdit");
    connPassEdit = edit("connPassEdit", true);
    auto* conn = new QGridLayout;
    const std::pair<const char*, QLineEdit*> connRows[] = {{"服务器:", connHostEdit},
                                                           {"端口:", connPortEdit},
                                                           {"库名:", connDBEdit},
                                                           {"账号:", connUserEdit},
                                                           {"口令:", connPassEdit}};
    int row = 0;
    for (const auto& [text, e] : connRows) {
        conn->addWidget(new QLabel(QString::fromUtf8(text)), row, 0);
        conn->addWidget(e, row++, 1);
    }
    auto* connGroup =
        new QGroupBox(QStringLiteral("生产库连接（首次使用需填写一次，之后自动记住）"));
    connGroup->setLayout(conn);
    v->addWidget(connGroup);

    userEdit = edit("userEdit");
    passEdit = edit("passEdit", true);
    loginStoreLabel = new QLabel(QStringLiteral("导入到门店:"));
    loginStoreLabel->setObjectName(QStringLiteral("loginStoreLabel"));
    loginStoreCombo = new QComboBox;
    loginStoreCombo->setObjectName(QStringLiteral("loginStoreCombo"));
    loginStoreLabel->hide();
    loginStoreCombo->hide();
    auto* account = new QWidget;
    auto* ag = new QGridLayout(account);
    ag->addWidget(new QLabel(QStringLiteral("管理员账号:")), 0, 0);
    ag->addWidget(userEdit, 0, 1);
    ag->addWidget(new QLabel(QStringLiteral("密码:")), 1, 0);
    ag->addWidget(passEdit, 1, 1);
    ag->addWidget(loginStoreLabel, 2, 0);
    ag->addWidget(loginStoreCombo, 2, 1);
    v->addWidget(account);

    auto* buttons = new QWidget;
    auto* h = new QHBoxLayout(buttons);
    loginBtn = new QPushButton(QStringLiteral("登 录"));
    backBtn = new QPushButton(QStringLiteral("返 回"));
    quitBtn = new QPushButton(QStringLiteral("退 出"));
    loginBtn->setObjectName(QStringLiteral("loginBtn"));
    backBtn->setObjectName(QStringLiteral("backBtn"));
    quitBtn->setObjectName(QStringLiteral("quitBtn"));
    for (QPushButton* b : {loginBtn, backBtn, quitBtn}) {
        b->setMinimumWidth(100);
        h->addWidget(b);
    }
    backBtn->hide();
    // The login button is the panel's default: Enter in any of its fields
    // presses it (a main window has no default button of its own).
    loginBtn->setDefault(true);
    for (QLineEdit* e : loginFields(*this)) {
        connect(e, &QLineEdit::returnPressed, loginBtn, &QPushButton::click);
    }
    connect(loginBtn, &QPushButton::clicked, this, [this] { onLogin(); });
    connect(backBtn, &QPushButton::clicked, this, [this] { onBackToMain(); });
    connect(quitBtn, &QPushButton::clicked, this, [this] { mw->close(); });
    v->addWidget(buttons);
    v->addStretch();
    loginStatus = new QLabel(QStringLiteral("请输入门店管理员账号和密码。"));
    loginStatus->setObjectName(QStringLiteral("loginStatus"));
    loginStatus->setWordWrap(true);
    v->addWidget(loginStatus);
    return panel;
}

void ImportWindow::onLogin() {
    if (pendingLogin) {
        confirmLoginStore();
    } else {
        doLogin();
    }
}

void ImportWindow::doLogin() {
    const QString user = userEdit->text().trimmed();
    db::Endpoint server;
    server.host = connHostEdit->text().trimmed();
    server.database = connDBEdit->text().trimmed();
    server.user = connUserEdit->text().trimmed();
    server.password = connPassEdit->text();
    const QString password = passEdit->text();
    if (server.host.isEmpty() || server.database.isEmpty() || server.user.isEmpty() ||
        server.password.isEmpty()) {
        loginStatus->setText(
            QStringLiteral("请先填写上方的生产库连接信息（服务器 / 库名 / 账号 / 口令）。"));
        return;
    }
    const std::optional<int> port = tavikPort(connPortEdit->text());
    if (!port) {
        loginStatus->setText(QStringLiteral("端口必须是 1–65535 的数字。"));
        return;
    }
    server.port = *port;
    if (user.isEmpty() || password.isEmpty()) {
        loginStatus->setText(QStringLiteral("请输入管理员账号和密码。"));
        return;
    }

    loginBtn->setEnabled(false);
    loginStatus->setText(QStringLiteral("正在连接生产库校验账号…"));
    // The connect blocks this thread; paint the prompt first so it shows.
    loginStatus->repaint();
    auto result = env_.engines.loginStoreAdmin(server, user, password);
    loginBtn->setEnabled(true);
    if (!result) {
        const core::Error& err = result.error();
        if (err.is(app::ErrTavikUnreachable)) {
            loginStatus->setText(QStringLiteral("生产库连接失败：") + err.text());
            return;
        }
        loginStatus->setText(app::isAuthError(err) ? err.text()
                                                   : QStringLiteral("登录失败：") + err.text());
        passEdit->clear();
        passEdit->setFocus();
        return;
    }

    setTavik(cfg, server);
    if (auto saved = env_.saveSettings(cfg); !saved) {
        setStatus(QStringLiteral("连接信息保存失败（下次启动需重填）：") + saved.error().text());
    }
    // The server a login was made on decides, with the store, whether the
    // next login is a switch.
    pendingServer_ = server;
    if (result->Stores.size() == 1) {
        enterMain({result->Stores.front(), result->Username, result->RealName});
        return;
    }
    const auto n = static_cast<int>(result->Stores.size());
    loginStoreCombo->clear();
    for (const db::TenantInfo& t : result->Stores) loginStoreCombo->addItem(t.Name);
    loginStoreCombo->setCurrentIndex(0);
    pendingLogin = std::move(*result);
    loginStoreLabel->show();
    loginStoreCombo->show();
    userEdit->setEnabled(false);
    passEdit->setEnabled(false);
    loginBtn->setText(QStringLiteral("进 入"));
    loginStatus->setText(
        core::gofmt("该账号管理 %d 家门店，请选择本次要导入的门店后点「进入」。", n));
}

void ImportWindow::confirmLoginStore() {
    const int i = loginStoreCombo->currentIndex();
    if (!pendingLogin || i < 0 || i >= static_cast<int>(pendingLogin->Stores.size())) {
        loginStatus->setText(QStringLiteral("请选择本次要导入的门店。"));
        return;
    }
    const db::StoreLogin pending = *pendingLogin;
    pendingLogin.reset();
    enterMain({pending.Stores[static_cast<size_t>(i)], pending.Username, pending.RealName});
}

void ImportWindow::enterMain(const loginResult& next) {
    // Another server or database is another store too: the table, the
    // preview and the products name ids of the old database.
    const bool switched =
        login && (login->Store.ID != next.Store.ID ||
                  (loginServer_ && pendingServer_ && !sameServer(*loginServer_, *pendingServer_)));
    const QString previous = storeName();
    login = next;
    cfg.TenantID = next.Store.ID;
    if (pendingServer_) loginServer_ = pendingServer_;
    ++loginSeq_;
    if (switched) {
        showErpRows({});
        clearSingleOrder();
    }
    loginPanel->hide();
    mainPanel->show();
    mw->setWindowTitle(QStringLiteral("Velmora — ") + next.Store.Name);
    storeLabel->setText(next.Store.Name);
    setStatus(core::gofmt("已登录：%s，门店「%s」", next.Username, next.Store.Name));
    refreshOrderSummary();
    if (switched) {
        logf("已切换门店：%s → %s（账号 %s，tenant_id=%d）", previous, next.Store.Name,
             next.Username, next.Store.ID);
        logLine(QStringLiteral("转换结果清单已清空，点「一键同步全部数据」会按新门店重新核对。"));
    } else {
        logf("已登录门店管理员 %s，本次只会向门店「%s」(tenant_id=%d) 写入数据", next.Username,
             next.Store.Name, next.Store.ID);
    }
}

void ImportWindow::clearSingleOrder() {
    lastScan.reset();
    products.clear();
    productCombo->clear();
}

void ImportWindow::refreshOrderSummary() {
    const erpsync::SyncOptions opts = buildSyncERPOptions();
    const quint64 seq = loginSeq_;
    auto summarize = env_.engines.summarizeOrders;
    app::startWorker(
        [this, opts, seq, summarize] {
            auto summary = summarize(opts);
            if (!summary) {
                logf("⚠️ 统计门店订单进度失败：%v", summary.error());
                return;
            }
            const QString text = orderSummaryLine(*summary);
            app::queueToGui(this, [this, seq, text] {
                if (seq == loginSeq_) syncSummaryLabel->setText(text);
            });
        },
        [this](const core::Error& err) {
            logf("⚠️ 统计门店订单进度失败：%v", err);
        });
}

void ImportWindow::onRelogin() {
    if (erpStopBtn->isEnabled() || stopBtn->isEnabled()) {
        env_.dialogs->message(mw, Icon::Information, QStringLiteral("重新登录"),
                              QStringLiteral("有任务正在进行，请等当前任务结束后再切换门店。"));
        return;
    }
    pendingLogin.reset();
    userEdit->setEnabled(true);
    passEdit->setEnabled(true);
    userEdit->clear();
    passEdit->clear();
    loginBtn->setEnabled(true);
    loginBtn->setText(QStringLiteral("登 录"));
    loginStoreLabel->hide();
    loginStoreCombo->hide();
    backBtn->show();
    loginStatus->setText(
        core::gofmt("当前门店：%s。输入其他门店的管理员账号可切换。", storeName()));
    mainPanel->hide();
    loginPanel->show();
    mw->setWindowTitle(QStringLiteral("Velmora — 切换门店"));
    focusFirstEmptyField();
}

void ImportWindow::focusFirstEmptyField() {
    for (QLineEdit* e : loginFields(*this)) {
        if (e->isEnabled() && e->text().isEmpty()) {
            e->setFocus();
            return;
        }
    }
}

void ImportWindow::onBackToMain() {
    if (!login) return;
    // An abandoned store choice must not leave the options pointing at its
    // server while the store is still the old one.
    if (pendingLogin && loginServer_) {
        setTavik(cfg, *loginServer_);
    }
    pendingLogin.reset();
    loginPanel->hide();
    mainPanel->show();
    backBtn->hide();
    mw->setWindowTitle(QStringLiteral("Velmora — ") + login->Store.Name);
}

}  // namespace velmora::ui
