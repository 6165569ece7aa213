#pragma once
// The one window of the program: the login panel, the main panel, the busy
// state every action shares, and the log.
//
// Only the GUI thread touches widgets and fields. A worker gets copies of
// what it needs before it starts and reaches the window only through logLine
// and the queue onto `this` (app/worker.h), which keeps order: a worker's
// "not busy" always lands before its result handler.

#include "app/engines.h"
#include "app/erp_table.h"
#include "app/oneclick_sync.h"
#include "config/config.h"
#include "core/gofmt.h"
#include "core/timetext.h"

#include <QObject>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QWidget;

namespace velmora::ui {

class DialogService;

// What the window is given from outside: everything a test replaces.
struct WindowEnv {
    app::Engines engines;
    DialogService* dialogs = nullptr;
    std::function<core::Status(const config::Config&)> saveSettings;
    std::optional<std::filesystem::path> logFolder;
    core::Clock clock;
};
WindowEnv productionEnv(DialogService* dialogs);

struct batchRow {
    bool checked = false;
    photo::importer::BatchOrderInfo info;
};

// The batch table's rows with a check box on column 0; only the ticks change
// after the model is made, and every new list gets a new model.
class batchTableModel : public QAbstractTableModel {
public:
    explicit batchTableModel(std::vector<batchRow> rows, QObject* parent = nullptr);
    int RowCount() const { return static_cast<int>(rows_.size()); }
    QString Value(int row, int column) const;
    bool Checked(int row) const;
    void SetChecked(int row, bool checked);
    const batchRow& row(int i) const { return rows_[static_cast<size_t>(i)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    std::vector<batchRow> rows_;
};

// Gives `table` a new model; the column widths stay as they were set.
void replaceModel(QTableView* table, QAbstractItemModel* model);

QString orderStateText(const photo::importer::BatchOrderInfo& info);

// The cleanup's report as the box shows it.
QString cleanupReportText(const photo::cleanup::Report& report);

// A port field as a decimal number exactly as given (no blanks around it);
// nullopt when it is not one.
std::optional<int> decimalPort(const QString& text);
// The legacy port field as the engines get it: 1433 unless it is a decimal
// number exactly as typed.
int legacyPort(const QString& text);

struct loginResult {
    db::TenantInfo Store;
    QString Username;
    QString RealName;
};

class ImportWindow : public QObject {
public:
    ImportWindow(config::Config cfg, WindowEnv env);
    ~ImportWindow() override;

    void build();
    void fillDefaults();
    // After a build: filled from the settings and shown on the login panel.
    void open();

    // On the GUI thread the change applies at once, so a second click cannot
    // land before it; from a worker it is queued behind earlier queued work.
    void setBusy(bool busy, const QString& hint);
    void logLine(const QString& line);
    template <typename... A>
    void logf(const QString& format, const A&... args);
    // The engines' log callback: bound to this window, callable from any thread.
    core::Logf logCallback();

    photo::importer::Options buildOptions() const;
    erpsync::SyncOptions buildSyncERPOptions() const;
    // A logged-in store, else the status asks for a login and, with `box`,
    // a box does too.
    bool requireLogin(bool box = true);
    // A clock the row ids can count from (app/clock_guard.h), else the
    // status, the log and an error box say what to do. Every action that
    // writes rows or the photo index asks before anything else starts.
    bool requireClock();

    // The worker pattern of every long action. On the GUI thread: busy with
    // `hint`, then `work` runs on a worker and returns the result handler,
    // which is queued after busy is cleared. A fault in `work` clears busy
    // and is shown as "<failPrefix><fault>" in the status bar and the log.
    void runAction(const QString& hint, const QString& failPrefix,
                   std::function<std::function<void()>()> work);

    // Login panel.
    void onLogin();
    void doLogin();
    void confirmLoginStore();
    void enterMain(const loginResult& next);
    void onRelogin();
    void onBackToMain();
    // The keyboard focus in the panel's first empty field, so that what the
    // operator types goes somewhere: the account once the connection is
    // remembered, the server on a first start.
    void focusFirstEmptyField();
    void refreshOrderSummary();
    // The logged-in store's name, "（未登录）" without one.
    QString storeName() const;

    // The sync group.
    void onOneClickSync();
    void onErpStop();
    // The conversion table gets a new model holding `rows`.
    void showErpRows(std::vector<app::erpRow> rows);

    // Single order.
    void onScan();
    void onImport();

    // Batch.
    void fillBatchTable(const std::vector<photo::importer::BatchOrderInfo>& list);
    void onBatchScan();
    void onLoadScanList();
    void onBatchImport();
    void onAutoImport();
    void onStop();

    // Legacy server.
    void onTestMSSQL();
    void onPickMDF();
    void onAttachMDF();
    void fillMSSQLDefaults();
    void startAttachMDF(bool silent);
    void persistMSSQLConfig();

    // Cleanup, save, folder pickers.
    void onCleanup();
    void onSave();
    void pickDir(QLineEdit* target, const QString& title);
    void pickOriginal();
    void pickSelected();

    config::Config cfg;
    QMainWindow* mw = nullptr;
    QLineEdit* orderNoEdit = nullptr;
    QLineEdit* originalRootEdit = nullptr;
    QLineEdit* selectedRootEdit = nullptr;
    QLineEdit* photosJSONEdit = nullptr;
    QComboBox* productCombo = nullptr;
    QPlainTextEdit* logEdit = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status = nullptr;
    QPushButton* scanBtn = nullptr;
    QPushButton* importBtn = nullptr;
    QPushButton* cleanupBtn = nullptr;
    QPushButton* saveBtn = nullptr;
    QPushButton* oneClickBtn = nullptr;
    QPushButton* erpStopBtn = nullptr;
    QTableView* erpTable = nullptr;
    app::erpTableModel* erpModel = nullptr;
    QLabel* syncSummaryLabel = nullptr;
    QLineEdit* mssqlHostEdit = nullptr;
    QLineEdit* mssqlPortEdit = nullptr;
    QLineEdit* mssqlUserEdit = nullptr;
    QLineEdit* mssqlPassEdit = nullptr;
    QLineEdit* mssqlDBEdit = nullptr;
    QPushButton* testMSSQLBtn = nullptr;
    QLabel* storeLabel = nullptr;
    QPushButton* reloginBtn = nullptr;
    QLineEdit* mdfPathEdit = nullptr;
    QLineEdit* mdfDBEdit = nullptr;
    QPushButton* pickMDFBtn = nullptr;
    QPushButton* attachMDFBtn = nullptr;
    std::vector<db::LineProduct> products;
    // The last successful single-order scan, the one "开始导入" imports.
    std::optional<photo::importer::Preview> lastScan;
    QPushButton* pickOriginalBtn = nullptr;
    QPushButton* pickSelectedBtn = nullptr;
    QPushButton* batchScanBtn = nullptr;
    QPushButton* loadScanBtn = nullptr;
    QPushButton* batchImportBtn = nullptr;
    QPushButton* autoImportBtn = nullptr;
    QPushButton* stopBtn = nullptr;
    QTableView* orderTable = nullptr;
    batchTableModel* batchModel = nullptr;
    // Shared with the workers of stoppable actions (their ShouldStop).
    std::shared_ptr<std::atomic<bool>> stopFlag = std::make_shared<std::atomic<bool>>(false);
    QWidget* loginPanel = nullptr;
    QWidget* mainPanel = nullptr;
    QLineEdit* userEdit = nullptr;
    QLineEdit* passEdit = nullptr;
    QPushButton* loginBtn = nullptr;
    QPushButton* backBtn = nullptr;
    QPushButton* quitBtn = nullptr;
    QLabel* loginStatus = nullptr;
    QLineEdit* connHostEdit = nullptr;
    QLineEdit* connPortEdit = nullptr;
    QLineEdit* connDBEdit = nullptr;
    QLineEdit* connUserEdit = nullptr;
    QLineEdit* connPassEdit = nullptr;
    QLabel* loginStoreLabel = nullptr;
    QComboBox* loginStoreCombo = nullptr;
    std::optional<loginResult> login;
    std::optional<db::StoreLogin> pendingLogin;

private:
    QWidget* buildMainPanel();
    QWidget* buildLoginPanel();
    template <typename O>
    O connectionOptions() const;
    void applyBusy(bool busy, const QString& hint);
    void setStatus(const QString& text);
    // Drops what the single-order import holds of the previous store.
    void clearSingleOrder();
    // The product the combo shows of the last scan's; none without a scan.
    std::optional<db::LineProduct> chosenProduct() const;
    // The stoppable batches' options: ShouldStop reads stopFlag.
    photo::importer::Options stoppableOptions();
    void showProgress(int done, int total);
    // The legacy fields as typed, the port read as the engines read it.
    db::Endpoint legacyServer(const QString& database) const;
    // "门店订单进度（<now>）：<summary>"; callable from any thread.
    QString orderSummaryLine(const erpsync::OrderSummary& summary) const;
    // The sync's window updates, each queued onto the GUI thread.
    app::SyncSink syncSink();
    void showSyncResult(const QString& store, const app::SyncReport& report);

    WindowEnv env_;
    // The Tavik server each login was made on, and a count of logins: a
    // summary started under one login must not fill the label under another.
    std::optional<db::Endpoint> loginServer_;
    std::optional<db::Endpoint> pendingServer_;
    quint64 loginSeq_ = 0;
};

template <typename... A>
void ImportWindow::logf(const QString& format, const A&... args) {
    logLine(core::gofmt(format, args...));
}

}  // namespace velmora::ui
