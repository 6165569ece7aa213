#include "ui/import_window.h"

#include "app/clock_guard.h"
#include "app/log.h"
#include "app/worker.h"
#include "config/config.h"
#include "core/fspath.h"
#include "ui/dialogs.h"
#include "ui/eliding_label.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

namespace velmora::ui {

WindowEnv productionEnv(DialogService* dialogs) {
    WindowEnv env;
    env.engines = app::productionEngines();
    env.dialogs = dialogs;
    env.saveSettings = config::Save;
    env.logFolder = app::defaultLogFolder();
    env.clock = core::systemClock();
    return env;
}

ImportWindow::ImportWindow(config::Config c, WindowEnv env)
    : cfg(std::move(c)), env_(std::move(env)) {
    // A stored tenant id is never trusted: only a login names the store.
    cfg.TenantID = 0;
}

ImportWindow::~ImportWindow() {
    delete mw;
}

namespace {

QPushButton* button(const QString& text, const char* name, int minWidth = 0) {
    auto* b = new QPushButton(text);
    if (name) b->setObjectName(QLatin1String(name));
    if (minWidth) b->setMinimumWidth(minWidth);
    return b;
}

QLineEdit* edit(const char* name, bool masked = false) {
    auto* e = new QLineEdit;
    e->setObjectName(QLatin1String(name));
    if (masked) e->setEchoMode(QLineEdit::Password);
    return e;
}

QLabel* label(const QString& text, const char* name = nullptr) {
    auto* l = new QLabel(text);
    if (name) l->setObjectName(QLatin1String(name));
    return l;
}

QGroupBox* group(const QString& title, QLayout* layout) {
    auto* g = new QGroupBox(title);
    g->setLayout(layout);
    return g;
}

// Fills a grid of `columns` row by row, as the layout is written down.
QGridLayout* grid(int columns, std::initializer_list<QWidget*> cells) {
    auto* g = new QGridLayout;
    int i = 0;
    for (QWidget* w : cells) {
        g->addWidget(w, i / columns, i % columns);
        ++i;
    }
    return g;
}

QTableView* table(const char* name, int minHeight, QAbstractItemModel* model,
                  std::initializer_list<int> widths) {
    auto* t = new QTableView;
    t->setObjectName(QLatin1String(name));
    t->setMinimumHeight(minHeight);
    t->setModel(model);
    int col = 0;
    for (int w : widths) t->setColumnWidth(col++, w);
    return t;
}

}  // namespace

void replaceModel(QTableView* table, QAbstractItemModel* model) {
    std::vector<int> widths;
    for (int c = 0; c < model->columnCount(); ++c) widths.push_back(table->columnWidth(c));
    table->setModel(model);
    for (size_t c = 0; c < widths.size(); ++c)
        table->setColumnWidth(static_cast<int>(c), widths[c]);
}

std::optional<int> decimalPort(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    if (!ok || text != text.trimmed()) return std::nullopt;
    return port;
}

int legacyPort(const QString& text) {
    return decimalPort(text).value_or(1433);
}

void ImportWindow::build() {
    mw = new QMainWindow;
    mw->setObjectName(QStringLiteral("mw"));
    mw->setWindowTitle(QStringLiteral("Velmora — 门店登录"));
    mw->setMinimumSize(720, 560);
    mw->resize(820, 700);
    auto* central = new QWidget;
    auto* root = new QVBoxLayout(central);
    root->addWidget(loginPanel = buildLoginPanel());
    root->addWidget(mainPanel = buildMainPanel());
    mw->setCentralWidget(central);
    status = new ElidingLabel(QStringLiteral("就绪"));
    status->setObjectName(QStringLiteral("status"));
    mw->statusBar()->addPermanentWidget(status, 1);
}

QWidget* ImportWindow::buildMainPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("mainPanel"));
    auto* outer = new QVBoxLayout(panel);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    scroll->setWidget(content);

    storeLabel = label(QStringLiteral("—"), "storeLabel");
    reloginBtn = button(QStringLiteral("重新登录…"), "reloginBtn");
    mdfPathEdit = edit("mdfPathEdit");
    pickMDFBtn = button(QStringLiteral("选择 mdf 并附加…"), "pickMDFBtn");
    mdfDBEdit = edit("mdfDBEdit");
    attachMDFBtn = button(QStringLiteral("重新附加（一般不用点）"), "attachMDFBtn");
    v->addWidget(
        group(QStringLiteral("当前门店与老库（门店由登录账号确定，换门店请点「重新登录」）"),
              grid(3, {label(QStringLiteral("当前门店:")), storeLabel, reloginBtn,
                       label(QStringLiteral("mdf 文件:")), mdfPathEdit, pickMDFBtn,
                       label(QStringLiteral("老库名:")), mdfDBEdit, attachMDFBtn})));
    connect(reloginBtn, &QPushButton::clicked, this, [this] { onRelogin(); });

    oneClickBtn = button(QStringLiteral("▶ 一键同步全部数据"), "oneClickBtn", 160);
    erpStopBtn = button(QStringLiteral("停止"), "erpStopBtn", 70);
    auto* syncRow = new QHBoxLayout;
    syncRow->addWidget(oneClickBtn);
    syncRow->addWidget(erpStopBtn);
    syncRow->addStretch();
    connect(oneClickBtn, &QPushButton::clicked, this, [this] { onOneClickSync(); });
    connect(erpStopBtn, &QPushButton::clicked, this, [this] { onErpStop(); });
    erpModel = new app::erpTableModel({}, this);
    erpTable = table("erpTable", 140, erpModel, {110, 130, 60, 90});
    syncSummaryLabel =
        label(QStringLiteral("门店订单进度：登录后自动统计，同步完成后刷新。"), "syncSummaryLabel");
    auto* sync = new QVBoxLayout;
    sync->addLayout(syncRow);
    // Wrapped: on one line it is wider than the window at its minimum size.
    auto* order = label(QStringLiteral(
        "顺序：基础资料 → 员工 → 新订单 → 已转订单补状态 → 订单人员 → 日历图钉 → 会员 → "
        "P数/人员id/手机号 → 漏单自检。"));
    order->setWordWrap(true);
    sync->addWidget(order);
    sync->addWidget(
        label(QStringLiteral("某一段失败不影响后面几段；重跑只补差异，已同步的自动跳过。")));
    sync->addWidget(label(QStringLiteral("转换结果对比（老库订单 → 本门店）：")));
    sync->addWidget(erpTable);
    sync->addWidget(syncSummaryLabel);
    v->addWidget(group(QStringLiteral("数据同步（一键完成，可反复重跑）"), sync));

    originalRootEdit = edit("originalRootEdit");
    selectedRootEdit = edit("selectedRootEdit");
    orderNoEdit = edit("orderNoEdit");
    pickOriginalBtn = button(QStringLiteral("选择…"), "pickOriginalBtn");
    pickSelectedBtn = button(QStringLiteral("选择…"), "pickSelectedBtn");
    v->addWidget(
        group(QStringLiteral("老照片根目录（门店 I 盘）"),
              grid(3, {label(QStringLiteral("客户原片:")), originalRootEdit, pickOriginalBtn,
                       label(QStringLiteral("客户选片:")), selectedRootEdit, pickSelectedBtn,
                       label(QStringLiteral("订单号:")), orderNoEdit,
                       label(QStringLiteral("（扫描预览/开始导入单个订单用）"))})));

    batchScanBtn = button(QStringLiteral("扫描原片目录"), "batchScanBtn");
    loadScanBtn = button(QStringLiteral("加载上次结果"), "loadScanBtn");
    batchImportBtn = button(QStringLiteral("批量导入选中"), "batchImportBtn");
    autoImportBtn = button(QStringLiteral("自动导入"), "autoImportBtn");
    stopBtn = button(QStringLiteral("停止"), "stopBtn");
    auto* batchRow = new QHBoxLayout;
    for (QPushButton* b : {batchScanBtn, loadScanBtn, batchImportBtn, autoImportBtn, stopBtn}) {
        batchRow->addWidget(b);
    }
    // The columns until the first batch scan fills the table with its model.
    auto* batchHeader = new QStandardItemModel(0, 5, this);
    batchHeader->setHorizontalHeaderLabels({QStringLiteral("订单号"), QStringLiteral("原片"),
                                            QStringLiteral("入册/入底"), QStringLiteral("老库已选"),
                                            QStringLiteral("状态")});
    orderTable = table("orderTable", 100, batchHeader, {110, 60, 90, 70, 170});
    auto* batch = new QVBoxLayout;
    batch->addLayout(batchRow);
    batch->addWidget(orderTable);
    v->addWidget(
        group(QStringLiteral("批量导入（扫描「客户原片」根目录下所有订单，从最新单开始）"), batch));

    photosJSONEdit = edit("photosJSONEdit");
    cleanupBtn = button(QStringLiteral("一键清理缓存/临时文件/旧备份"), "cleanupBtn");
    v->addWidget(group(QStringLiteral("lumidock 数据目录 + C 盘空间清理"),
                       grid(2, {label(QStringLiteral("photos.json 路径:")), photosJSONEdit,
                                label(QStringLiteral("C 盘清理:")), cleanupBtn})));

    productCombo = new QComboBox;
    productCombo->setObjectName(QStringLiteral("productCombo"));
    // Product names are long; the choice takes the row like the fields do.
    productCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    v->addWidget(group(QStringLiteral("选片归属产品（扫描后填充）"),
                       grid(2, {label(QStringLiteral("产品:")), productCombo})));

    mssqlHostEdit = edit("mssqlHostEdit");
    mssqlPortEdit = edit("mssqlPortEdit");
    mssqlUserEdit = edit("mssqlUserEdit");
    mssqlPassEdit = edit("mssqlPassEdit");
    mssqlDBEdit = edit("mssqlDBEdit");
    testMSSQLBtn = button(QStringLiteral("测试连接"), "testMSSQLBtn");
    v->addWidget(group(
        QStringLiteral(
            "老系统 SQL Server 库（选 mdf 后自动填充并附加，一般不用改；密码只需填一次）"),
        grid(4, {label(QStringLiteral("主机:")), mssqlHostEdit, label(QStringLiteral("端口:")),
                 mssqlPortEdit, label(QStringLiteral("用户:")), mssqlUserEdit,
                 label(QStringLiteral("密码:")), mssqlPassEdit, label(QStringLiteral("数据库:")),
                 mssqlDBEdit, label(QString()), testMSSQLBtn})));

    scanBtn = button(QStringLiteral("扫描预览"), "scanBtn");
    importBtn = button(QStringLiteral("开始导入"), "importBtn");
    saveBtn = button(QStringLiteral("保存配置"), "saveBtn");
    auto* actions = new QHBoxLayout;
    actions->addWidget(scanBtn);
    actions->addWidget(importBtn);
    actions->addWidget(saveBtn);
    actions->addStretch();
    v->addLayout(actions);

    progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    // Idle: empty and without text ("0%" would read as a task at its start).
    progress->setRange(0, 1);
    progress->reset();
    v->addWidget(progress);

    logEdit = new QPlainTextEdit;
    logEdit->setObjectName(QStringLiteral("logEdit"));
    logEdit->setReadOnly(true);
    logEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logEdit->setMinimumHeight(130);
    v->addWidget(logEdit);

    const std::pair<QPushButton*, void (ImportWindow::*)()> handlers[] = {
        {pickMDFBtn, &ImportWindow::onPickMDF},
        {attachMDFBtn, &ImportWindow::onAttachMDF},
        {pickOriginalBtn, &ImportWindow::pickOriginal},
        {pickSelectedBtn, &ImportWindow::pickSelected},
        {batchScanBtn, &ImportWindow::onBatchScan},
        {loadScanBtn, &ImportWindow::onLoadScanList},
        {batchImportBtn, &ImportWindow::onBatchImport},
        {autoImportBtn, &ImportWindow::onAutoImport},
        {stopBtn, &ImportWindow::onStop},
        {cleanupBtn, &ImportWindow::onCleanup},
        {testMSSQLBtn, &ImportWindow::onTestMSSQL},
        {scanBtn, &ImportWindow::onScan},
        {importBtn, &ImportWindow::onImport},
        {saveBtn, &ImportWindow::onSave},
    };
    for (const auto& [b, handler] : handlers) {
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    }
    return panel;
}

void ImportWindow::fillDefaults() {
    connHostEdit->setText(cfg.DBHost);
    connPortEdit->setText(QString::number(cfg.DBPort));
    connDBEdit->setText(cfg.DBName);
    connUserEdit->setText(cfg.DBUser);
    connPassEdit->setText(cfg.DBPassword);
    orderNoEdit->setText(cfg.OrderNo);
    originalRootEdit->setText(cfg.OriginalRoot);
    selectedRootEdit->setText(cfg.SelectedRoot);
    photosJSONEdit->setText(cfg.PhotosJSONPath.isEmpty() ? env_.engines.defaultPhotosJSONPath()
                                                         : cfg.PhotosJSONPath);
    mssqlHostEdit->setText(cfg.MSSQLHost);
    mssqlPortEdit->setText(QString::number(cfg.MSSQLPort));
    mssqlUserEdit->setText(cfg.MSSQLUser);
    mssqlPassEdit->setText(cfg.MSSQLPassword);
    mssqlPassEdit->setEchoMode(QLineEdit::Password);
    mssqlDBEdit->setText(cfg.MSSQLDBName);
    mdfDBEdit->setText(cfg.MSSQLDBName);
    stopBtn->setEnabled(false);
    erpStopBtn->setEnabled(false);
    storeLabel->setText(QStringLiteral("—"));
    setStatus(QStringLiteral("请在本门店的管理员账号登录后开始操作"));
}

void ImportWindow::open() {
    fillDefaults();
    mainPanel->hide();
    mw->show();
    focusFirstEmptyField();
}

void ImportWindow::setStatus(const QString& text) {
    status->setText(text);
}

void ImportWindow::setBusy(bool busy, const QString& hint) {
    if (QThread::currentThread() == thread()) {
        applyBusy(busy, hint);
        return;
    }
    app::queueToGui(this, [this, busy, hint] { applyBusy(busy, hint); });
}

void ImportWindow::applyBusy(bool busy, const QString& hint) {
    for (QPushButton* b : {scanBtn, importBtn, saveBtn, cleanupBtn, oneClickBtn, batchScanBtn,
                           loadScanBtn, batchImportBtn, autoImportBtn}) {
        b->setEnabled(!busy);
    }
    erpStopBtn->setEnabled(busy);
    stopBtn->setEnabled(busy);
    // A range of 0..0 is the toolkit's marquee.
    if (busy) {
        progress->setRange(0, 0);
        setStatus(hint);
    } else if (progress->maximum() == 0) {
        // Out of marquee; a bar a batch ranged keeps its range for the result.
        progress->setRange(0, 1);
        progress->reset();
    }
}

void ImportWindow::logLine(const QString& line) {
    app::appendLogFile(env_.logFolder, env_.clock, line);
    app::queueToGui(this, [this, line] { logEdit->appendPlainText(line); });
}

core::Logf ImportWindow::logCallback() {
    return [this](const QString& line) { logLine(line); };
}

// Both engines' options spell these fields alike: Tavik and the store from
// the settings copy the login wrote, the legacy server as typed.
template <typename O>
O ImportWindow::connectionOptions() const {
    O o;
    o.DBHost = cfg.DBHost;
    o.DBPort = cfg.DBPort;
    o.DBUser = cfg.DBUser;
    o.DBPassword = cfg.DBPassword;
    o.DBName = cfg.DBName;
    o.TenantID = cfg.TenantID;
    o.MSSQLHost = mssqlHostEdit->text();
    o.MSSQLPort = legacyPort(mssqlPortEdit->text());
    o.MSSQLUser = mssqlUserEdit->text();
    o.MSSQLPassword = mssqlPassEdit->text();
    return o;
}

photo::importer::Options ImportWindow::buildOptions() const {
    auto o = connectionOptions<photo::importer::Options>();
    o.MSSQLDBName = mssqlDBEdit->text();
    o.OrderNo = orderNoEdit->text();
    o.OriginalRoot = core::toPath(core::pathFromField(originalRootEdit->text()));
    o.SelectedRoot = core::toPath(core::pathFromField(selectedRootEdit->text()));
    o.PhotosJSONPath = core::toPath(core::pathFromField(photosJSONEdit->text()));
    return o;
}

erpsync::SyncOptions ImportWindow::buildSyncERPOptions() const {
    auto o = connectionOptions<erpsync::SyncOptions>();
    o.MSSQLName = mssqlDBEdit->text();
    o.InitialPasswordHash = cfg.StaffInitialPasswordHash;
    return o;
}

bool ImportWindow::requireLogin(bool box) {
    if (login && cfg.TenantID != 0) return true;
    setStatus(QStringLiteral("请先登录门店管理员账号"));
    if (box) {
        env_.dialogs->message(mw, Icon::None, QStringLiteral("需要登录"),
                              QStringLiteral("请先登录门店管理员账号后再操作。"));
    }
    return false;
}

bool ImportWindow::requireClock() {
    const core::Status ok = app::checkIDClock(env_.clock);
    if (ok) return true;
    setStatus(ok.error().text());
    logLine(QStringLiteral("❌ ") + ok.error().text());
    env_.dialogs->message(mw, Icon::Error, QStringLiteral("系统时间"), ok.error().text());
    return false;
}

void ImportWindow::runAction(const QString& hint, const QString& failPrefix,
                             std::function<std::function<void()>()> work) {
    setBusy(true, hint);
    app::startWorker(
        [this, work = std::move(work)] {
            std::function<void()> done = work();
            setBusy(false, QString());
            app::queueToGui(this, std::move(done));
        },
        [this, failPrefix](const core::Error& err) {
            setBusy(false, QString());
            logLine(failPrefix + err.text());
            app::queueToGui(this, [this, text = failPrefix + err.text()] { setStatus(text); });
        });
}

}  // namespace velmora::ui
