#pragma once
// The last resort on the GUI thread: a fault that escapes a handler becomes a
// box the operator can photograph, and the program ends instead of running on
// in an unknown state.

#include <QApplication>
#include <QByteArray>
#include <QString>

namespace velmora::ui {

class DialogService;

// The box text: the fault, then the stack dump cut to its first 1200 bytes
// (marked when cut), so the box still fits on the screen.
QString faultText(const QString& fault, const QByteArray& stackDump);

// The program's application. It also speaks Qt's own texts (the boxes'
// buttons, the file dialog) in Chinese, as the window's texts expect
// ("点「确定」开始。"): "qtbase_zh_CN.qm" (or windeployqt's "qt_zh_CN.qm")
// from "translations" beside the executable, where a Windows install carries
// it, or else from Qt's own translations folder; without one those texts
// stay English.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    // Where the fault box goes; unset, a fault ends the loop without a box.
    void setDialogs(DialogService* dialogs) { dialogs_ = dialogs; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void fault(const QString& what);
    DialogService* dialogs_ = nullptr;
    bool faulted_ = false;
};

}  // namespace velmora::ui
