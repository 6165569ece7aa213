#pragma once
// Every box and picker the window shows goes through here, so tests answer
// them with a recorder instead of a modal loop. Boxes are modal with an OK
// button only.

#include "core/error.h"

#include <QString>

#include <memory>

class QDialog;
class QWidget;

namespace velmora::ui {

enum class Icon { None, Information, Warning, Error };

class DialogService {
public:
    virtual ~DialogService() = default;
    // `owner` null: a box of its own (the start-up and fault boxes).
    virtual void message(QWidget* owner, Icon icon, const QString& title, const QString& text) = 0;
    // The chosen file, "" when cancelled. `filter` in the toolkit's form
    // ("描述 (*.mdf);;所有文件 (*.*)"); the working folder stays as it was.
    virtual core::Result<QString> openFile(QWidget* owner, const QString& title,
                                           const QString& filter, const QString& initial) = 0;
    // The chosen folder, "" when cancelled.
    virtual core::Result<QString> pickFolder(QWidget* owner, const QString& title) = 0;
};

// The box `MessageBoxes` shows, built and not yet shown. The text is shown
// whole and as given, in a scrolling area that the box's screen caps: a
// sync that lists many failures still leaves its OK button on the screen.
// OK is the default button; Enter and Escape close the box. An owner deletes
// its boxes with itself, so drop the box before its owner.
std::unique_ptr<QDialog> messageBox(QWidget* owner, Icon icon, const QString& title,
                                    const QString& text);

// The real boxes and pickers: the toolkit's file picker, and as the folder
// picker the shell's own dialog on Windows, the toolkit's elsewhere.
class MessageBoxes : public DialogService {
public:
    void message(QWidget* owner, Icon icon, const QString& title, const QString& text) override;
    core::Result<QString> openFile(QWidget* owner, const QString& title, const QString& filter,
                                   const QString& initial) override;
    core::Result<QString> pickFolder(QWidget* owner, const QString& title) override;
};

// The folder dialog, through the service's picker on every system. "" when
// cancelled; a title holding NUL is refused before any dialog opens.
core::Result<QString> BrowseFolder(QWidget* owner, const QString& title, DialogService& dialogs);

}  // namespace velmora::ui
