// The single-order and batch photo actions.
#include "ui/import_window.h"

#include "app/worker.h"
#include "core/fspath.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QTableView>

#include <array>

namespace velmora::ui {

using photo::importer::BatchOrderInfo;

namespace {

const QString kScanFirst = QStringLiteral("请先点击「扫描预览」加载订单。");

// Up to this many photos an imported order is still worth a second run.
constexpr int kTopUpLimit = 50;

const std::array<QString, 5> kBatchTitles{QStringLiteral("订单号"), QStringLiteral("原片"),
                                          QStringLiteral("入册/入底"), QStringLiteral("老库已选"),
                                          QStringLiteral("状态")};

}  // namespace

QString orderStateText(const BatchOrderInfo& info) {
    if (!info.FoundInDB) return QStringLiteral("新系统无此订单");
    if (info.PhotoCount > kTopUpLimit) return QStringLiteral("已导入（完整）");
    if (info.PhotoCount >= 1) return core::gofmt("已导入%d张（可补齐）", info.PhotoCount);
    return info.OriginalCount <= 0 ? QStringLiteral("未导入（目录无原片）")
                                   : QStringLiteral("未导入");
}

batchTableModel::batchTableModel(std::vector<batchRow> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {}

QString batchTableModel::Value(int row, int column) const {
    if (row < 0 || row >= RowCount()) return {};
    const BatchOrderInfo& i = rows_[static_cast<size_t>(row)].info;
    switch (column) {
        case 0:
            return i.OrderNo;
        case 1:
            return QString::number(i.OriginalCount);
        case 2:
            return core::gofmt("%d/%d", i.AlbumCount, i.NegativeCount);
        case 3:
            return QString::number(i.SelectionCount);
        case 4:
            return orderStateText(i);
        default:
            return {};
    }
}

bool batchTableModel::Checked(int row) const {
    return row >= 0 && row < RowCount() && rows_[static_cast<size_t>(row)].checked;
}

void batchTableModel::SetChecked(int row, bool checked) {
    if (row < 0 || row >= RowCount()) return;
    rows_[static_cast<size_t>(row)].checked = checked;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

int batchTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int batchTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kBatchTitles.size());
}

QVariant batchTableModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::DisplayRole) return Value(index.row(), index.column());
    if (role == Qt::CheckStateRole && index.column() == 0 && index.row() < RowCount()) {
        return Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
    }
    return {};
}

bool batchTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != 0) return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags batchTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant batchTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(kBatchTitles.size())) {
        return {};
    }
    return kBatchTitles[static_cast<size_t>(section)];
}

void ImportWindow::onScan() {
    if (!requireLogin()) return;
    const photo::importer::Options opts = buildOptions();
    runAction(QStringLiteral("扫描中…"), QStringLiteral("扫描失败："),
              [this, opts, scan = env_.engines.scanAndPreview, log = logCallback()] {
                  auto preview = scan(opts, log);
                  return std::function<void()>([this, preview = std::move(preview)] {
                      if (!preview) {
                          setStatus(core::gofmt("扫描失败：%v", preview.error()));
                          return;
                      }
                      lastScan = *preview;
                      products = preview->Products;
                      productCombo->clear();
                      for (const db::LineProduct& p : products)
                          productCombo->addItem(p.ProductName);
                      if (!products.empty()) productCombo->setCurrentIndex(0);
                      setStatus(core::gofmt("扫描完成：原片 %d 张、独立选片 %d 张、选片记录 %d 条",
                                            preview->PhotosToImport,
                                            preview->PhotosToImportIfNoMatch, preview->Selections));
                      logLine(QStringLiteral("—— 扫描预览完成，未写任何数据 ——"));
                  });
              });
}

std::optional<db::LineProduct> ImportWindow::chosenProduct() const {
    const int i = productCombo->currentIndex();
    if (i < 0 || i >= static_cast<int>(products.size())) return std::nullopt;
    return products[static_cast<size_t>(i)];
}

void ImportWindow::onImport() {
    if (!requireLogin() || !requireClock()) return;
    if (!lastScan) {
        logLine(kScanFirst);
        return;
    }
    env_.dialogs->message(
        mw, Icon::None, QStringLiteral("导入提醒"),
        QStringLiteral("请先关闭照片服务端（lumidock），否则其内存缓存会覆盖 photos.json。\n\n"
                       "点「确定」后开始导入，导入完成后请重启照片服务端。"));
    // Taken here: the worker reads neither the preview nor the choice again.
    const photo::importer::Preview scanned = *lastScan;
    const std::optional<db::LineProduct> chosen = chosenProduct();
    if (chosen) {
        lastScan->ProductUID = chosen->UID;
        lastScan->ProductName = chosen->ProductName;
    }
    const photo::importer::Options opts = buildOptions();
    runAction(QStringLiteral("导入中…"), QStringLiteral("导入失败："),
              [this, opts, scanned, chosen, run = env_.engines.execute, log = logCallback()] {
                  logLine(QStringLiteral("开始导入流程（请确保已关闭 lumidock）…"));
                  log(core::gofmt("准备导入：原片 %d 张、选片 %d 条、归属产品「%s」、订单行 %d",
                                  scanned.PhotosToImport, scanned.Selections, scanned.ProductName,
                                  scanned.LineID));
                  photo::importer::Preview p = scanned;
                  if (chosen) {
                      p.ProductUID = chosen->UID;
                      p.ProductName = chosen->ProductName;
                      logLine(QStringLiteral("选片归属产品：") + chosen->ProductName);
                  }
                  model::ImportResult r;
                  const core::Status done = run(opts, std::move(p), log, r);
                  return std::function<void()>([this, done, r] {
                      if (!done) {
                          setStatus(core::gofmt("导入失败：%v", done.error()));
                          env_.dialogs->message(mw, Icon::Error, QStringLiteral("导入失败"),
                                                core::gofmt("导入失败：\n\n%v", done.error()));
                          return;
                      }
                      setStatus(core::gofmt("导入完成：照片新增 %d/跳过 %d，选片新增 %d/跳过 %d",
                                            r.PhotosImported, r.PhotosSkipped, r.SelectionsImported,
                                            r.SelectionsSkipped));
                      logf("—— 导入完成，备份：%s ——", core::pathString(r.BackupPath));
                      logLine(QStringLiteral("请重启照片服务端，然后在桌面端打开订单确认照片。"));
                      env_.dialogs->message(
                          mw, Icon::Information, QStringLiteral("导入完成"),
                          core::gofmt("✅ 导入完成\n\n照片：新增 %d / 跳过 %d\n选片：新增 %d / 跳过 "
                                      "%d\n\n请重启照片服务端，然后在桌面端打开订单确认。",
                                      r.PhotosImported, r.PhotosSkipped, r.SelectionsImported,
                                      r.SelectionsSkipped));
                  });
              });
}

void ImportWindow::fillBatchTable(const std::vector<BatchOrderInfo>& list) {
    std::vector<batchRow> rows;
    int ticked = 0;
    for (const BatchOrderInfo& info : list) {
        const bool tick = info.FoundInDB && info.PhotoCount <= kTopUpLimit;
        ticked += tick;
        rows.push_back({tick, info});
    }
    auto* fresh = new batchTableModel(std::move(rows), this);
    replaceModel(orderTable, fresh);
    // 110 is the least; a long order number beside its check box needs more.
    orderTable->resizeColumnToContents(0);
    orderTable->setColumnWidth(0, std::max(orderTable->columnWidth(0), 110));
    delete batchModel;
    batchModel = fresh;
    const int n = static_cast<int>(list.size());
    setStatus(core::gofmt("发现 %d 个订单，默认勾选 %d 个（未导入或可补齐）", n, ticked));
    logf("—— 批量清单：%d 个订单，默认勾选 %d 个（未导入 + 照片偏少的已导入订单）——", n, ticked);
}

photo::importer::Options ImportWindow::stoppableOptions() {
    photo::importer::Options o = buildOptions();
    stopFlag->store(false);
    o.ShouldStop = [flag = stopFlag] { return flag->load(); };
    return o;
}

void ImportWindow::showProgress(int done, int total) {
    progress->setRange(0, total);
    progress->setValue(done);
}

void ImportWindow::onBatchScan() {
    if (!requireLogin()) return;
    const photo::importer::Options opts = stoppableOptions();
    runAction(QStringLiteral("扫描原片目录…"), QStringLiteral("扫描清单失败："),
              [this, opts, scan = env_.engines.scanBatchOrders, log = logCallback()] {
                  auto list = scan(opts.OriginalRoot, opts, log);
                  return std::function<void()>([this, list = std::move(list)] {
                      if (!list) {
                          setStatus(core::gofmt("扫描清单失败：%v", list.error()));
                          return;
                      }
                      fillBatchTable(*list);
                  });
              });
}

void ImportWindow::onLoadScanList() {
    if (!requireLogin()) return;
    const QString title = QStringLiteral("加载上次结果");
    auto list =
        env_.engines.loadScanList(core::toPath(core::pathFromField(originalRootEdit->text())));
    if (!list) {
        env_.dialogs->message(mw, Icon::Error, title, list.error().text());
        return;
    }
    if (list->empty()) {
        env_.dialogs->message(mw, Icon::Information, title,
                              QStringLiteral("暂无扫描缓存（batch_scan_cache.json）。\n"
                                             "请先点「扫描原片目录」扫描一次，之后即可用本按钮直接"
                                             "加载续跑。"));
        return;
    }
    fillBatchTable(*list);
    logf("—— 已从扫描缓存加载 %d 个订单，无需重新扫描 ——", static_cast<int>(list->size()));
}

void ImportWindow::onBatchImport() {
    if (!requireLogin() || !requireClock()) return;
    if (!batchModel) {
        logLine(QStringLiteral("请先点击「扫描原片目录」加载订单。"));
        return;
    }
    QStringList orders;
    for (int i = 0; i < batchModel->RowCount(); ++i) {
        if (batchModel->Checked(i) && batchModel->row(i).info.FoundInDB) {
            orders << batchModel->row(i).info.OrderNo;
        }
    }
    if (orders.isEmpty()) {
        logLine(QStringLiteral("没有可导入的勾选订单（新系统无此订单的已跳过）。"));
        return;
    }
    const int total = static_cast<int>(orders.size());
    env_.dialogs->message(mw, Icon::None, QStringLiteral("批量导入提醒"),
                          core::gofmt("请先关闭照片服务端（lumidock）。\n\n将对 %d "
                                      "个订单批量导入（已有照片的订单将补齐缺失，不会重复）。\n"
                                      "点「确定」后开始导入。",
                                      total));
    photo::importer::Options opts = stoppableOptions();
    opts.OnProgress = [this](int done, int all, const QString& orderNo) {
        app::queueToGui(this, [this, done, all, orderNo] {
            progress->setValue(done);
            setStatus(core::gofmt("批量导入中… %d/%d（%s）", done + 1, all, orderNo));
        });
    };
    runAction(core::gofmt("批量导入中… 0/%d", total), QStringLiteral("批量导入失败："),
              [this, opts, orders, total, run = env_.engines.executeOrders, log = logCallback()] {
                  log(core::gofmt("开始批量导入 %d 个订单（请确保已关闭 lumidock）…", total));
                  app::queueToGui(this, [this, total] { showProgress(0, total); });
                  const photo::importer::BatchImportResult r = run(opts, orders, log);
                  return std::function<void()>([this, r, total] {
                      showProgress(total, total);
                      setStatus(core::gofmt("批量导入完成：成功 %d、失败 %d", r.OK, r.Failed));
                      logLine(QStringLiteral(
                          "—— 批量导入结束，请重启照片服务端，再点「扫描原片目录」刷新状态 ——"));
                  });
              });
}

void ImportWindow::onAutoImport() {
    if (!requireLogin() || !requireClock()) return;
    photo::importer::Options opts = stoppableOptions();
    opts.OnProgress = [this](int done, int total, const QString& orderNo) {
        app::queueToGui(this, [this, done, total, orderNo] {
            showProgress(done, total);
            setStatus(core::gofmt("自动导入中… %d/%d（%s）", done + 1, total, orderNo));
        });
    };
    runAction(QStringLiteral("自动导入中（边扫边导）…"), QStringLiteral("自动导入失败："),
              [this, opts, run = env_.engines.scanAndImportOrders, log = logCallback()] {
                  auto r = run(opts, log);
                  return std::function<void()>([this, r = std::move(r)] {
                      if (!r) {
                          setStatus(core::gofmt("自动导入失败：%v", r.error()));
                          return;
                      }
                      if (progress->maximum() > 0) progress->setValue(progress->maximum());
                      setStatus(core::gofmt("自动导入完成：导入 %d、跳过 %d、失败 %d", r->Imported,
                                            r->Skipped, r->Failed));
                      logf("—— 自动导入结束，请重启照片服务端查看（导入 %d / 跳过 %d / 失败 %d）——",
                           r->Imported, r->Skipped, r->Failed);
                      if (r->Failed <= 0) return;
                      env_.dialogs->message(
                          mw, Icon::Information, QStringLiteral("自动导入完成"),
                          core::gofmt("自动导入完成：\n\n✅ 导入成功 %d 单\n⏭ 跳过 %d "
                                      "单（已导入/无原片/无订单）\n❌ 失败 %d 单\n\n失败订单：%s\n\n"
                                      "失败详情请看上方日志。",
                                      r->Imported, r->Skipped, r->Failed,
                                      r->FailedList.join(QStringLiteral("、"))));
                  });
              });
}

void ImportWindow::onStop() {
    stopFlag->store(true);
    setStatus(QStringLiteral("已请求停止，完成当前订单后中断…"));
    logLine(QStringLiteral("已请求停止，完成当前订单后中断（已处理结果保留，可下次继续）。"));
}

}  // namespace velmora::ui
