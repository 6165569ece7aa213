// The disk cleanup, "保存配置" and the folder pickers of the photo roots.
#include "ui/import_window.h"

#include "core/fspath.h"
#include "core/units.h"
#include "ui/dialogs.h"

#include <QLineEdit>
#include <QMainWindow>

namespace velmora::ui {

QString cleanupReportText(const photo::cleanup::Report& report) {
    QString text = core::gofmt("一键清理完成，共释放约 %s\n\n", core::humanBytes(report.Total));
    for (const photo::cleanup::Item& item : report.Items) {
        const QString mark = !item.Err.isEmpty() ? QStringLiteral("⚠")
                             : item.Skipped      ? QStringLiteral("—")
                                                 : QStringLiteral("✔");
        QString detail = item.Err;
        if (detail.isEmpty()) {
            detail = item.Freed > 0
                         ? core::gofmt("%s（释放 %s）", item.Detail, core::humanBytes(item.Freed))
                         : item.Detail;
        }
        text += core::gofmt("%s %s：%s\n", mark, item.Name, detail);
    }
    return text + QStringLiteral("\n仅清理缓存/临时/旧备份，photos.json 与照片文件未动。");
}

void ImportWindow::onCleanup() {
    QString index = core::pathFromField(photosJSONEdit->text());
    if (index.isEmpty()) index = env_.engines.defaultPhotosJSONPath();
    runAction(QStringLiteral("清理中…（只清缓存/临时/旧备份，不影响照片数据）"),
              QStringLiteral("清理失败："),
              [this, path = core::toPath(index), cleanup = env_.engines.cleanup] {
                  const QString text = cleanupReportText(cleanup(path, 1));
                  // The busy hint must not outlive the cleanup; the report's
                  // first line is what the bar can hold.
                  const QString status = text.section(QLatin1Char('\n'), 0, 0);
                  return std::function<void()>([this, text, status] {
                      setStatus(status);
                      env_.dialogs->message(mw, Icon::None, QStringLiteral("清理完成"), text);
                      logLine(text);
                  });
              });
}

void ImportWindow::onSave() {
    cfg.OrderNo = orderNoEdit->text();
    cfg.OriginalRoot = core::pathFromField(originalRootEdit->text());
    cfg.SelectedRoot = core::pathFromField(selectedRootEdit->text());
    cfg.PhotosJSONPath = core::pathFromField(photosJSONEdit->text());
    if (const auto chosen = chosenProduct()) {
        cfg.DefaultProductUID = chosen->UID;
        cfg.DefaultProductName = chosen->ProductName;
    }
    cfg.MSSQLHost = mssqlHostEdit->text();
    if (const auto port = decimalPort(mssqlPortEdit->text())) cfg.MSSQLPort = *port;
    cfg.MSSQLUser = mssqlUserEdit->text();
    cfg.MSSQLPassword = mssqlPassEdit->text();
    cfg.MSSQLDBName = mssqlDBEdit->text();
    if (auto saved = env_.saveSettings(cfg); !saved) {
        logf("保存配置失败：%v", saved.error());
        return;
    }
    setStatus(QStringLiteral("配置已保存到 import-tool.json"));
}

void ImportWindow::pickDir(QLineEdit* target, const QString& title) {
    auto chosen = BrowseFolder(mw, title, *env_.dialogs);
    if (!chosen) {
        setStatus(core::gofmt("选择目录失败：%v", chosen.error()));
        return;
    }
    if (!chosen->isEmpty()) target->setText(*chosen);
}

void ImportWindow::pickOriginal() {
    pickDir(originalRootEdit, QStringLiteral("选择客户原片根目录"));
}

void ImportWindow::pickSelected() {
    pickDir(selectedRootEdit, QStringLiteral("选择客户选片根目录"));
}

}  // namespace velmora::ui
