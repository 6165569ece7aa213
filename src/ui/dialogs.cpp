#include "ui/dialogs.h"

#include <QMessageBox>

namespace velmora::ui {

void MessageBoxes::message(QWidget* owner, Icon icon, const QString& title, const QString& text) {
    static constexpr QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                                  QMessageBox::Warning, QMessageBox::Critical};
    QMessageBox box(icons[static_cast<int>(icon)], title, text, QMessageBox::Ok, owner);
    box.exec();
}

}  // namespace velmora::ui
