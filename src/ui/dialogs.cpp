#include "ui/dialogs.h"

#include "core/fspath.h"
#include "platform/folderpicker.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

namespace velmora::ui {

void MessageBoxes::message(QWidget* owner, Icon icon, const QString& title, const QString& text) {
    static constexpr QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                                  QMessageBox::Warning, QMessageBox::Critical};
    QMessageBox box(icons[static_cast<int>(icon)], title, text, QMessageBox::Ok, owner);
    box.exec();
}

core::Result<QString> MessageBoxes::openFile(QWidget* owner, const QString& title,
                                             const QString& filter, const QString& initial) {
    // The toolkit's dialog never changes the working folder.
    return QDir::toNativeSeparators(QFileDialog::getOpenFileName(owner, title, initial, filter));
}

core::Result<QString> MessageBoxes::pickFolder(QWidget* owner, const QString& title) {
    return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(owner, title));
}

core::Result<QString> BrowseFolder(QWidget* owner, const QString& title, DialogService& dialogs) {
#ifdef _WIN32
    void* handle = owner ? reinterpret_cast<void*>(owner->winId()) : nullptr;
    auto chosen = platform::browseFolder(handle, title.toStdString());
    if (!chosen) return core::fail(QString::fromStdString(chosen.error()));
    return core::pathString(*chosen);
#else
    if (auto ok = platform::checkDialogTitle(title.toStdString()); !ok) {
        return core::fail(QString::fromStdString(ok.error()));
    }
    return dialogs.pickFolder(owner, title);
#endif
}

}  // namespace velmora::ui
