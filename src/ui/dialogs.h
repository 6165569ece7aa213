#pragma once
// Every box the window shows goes through here, so tests answer them with a
// recorder instead of a modal loop. Boxes are modal with an OK button only.

#include <QString>

class QWidget;

namespace velmora::ui {

enum class Icon { None, Information, Warning, Error };

class DialogService {
public:
    virtual ~DialogService() = default;
    // `owner` null: a box of its own (the start-up and fault boxes).
    virtual void message(QWidget* owner, Icon icon, const QString& title, const QString& text) = 0;
};

// The real boxes.
class MessageBoxes : public DialogService {
public:
    void message(QWidget* owner, Icon icon, const QString& title, const QString& text) override;
};

}  // namespace velmora::ui
