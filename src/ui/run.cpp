#include "ui/run.h"

#include "ui/dialogs.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace velmora::ui {

int Run(config::Config cfg, WindowEnv env) {
    DialogService* dialogs = env.dialogs;
    ImportWindow w(std::move(cfg), std::move(env));
    try {
        w.build();
    } catch (const std::exception& e) {
        dialogs->message(nullptr, Icon::Error, QStringLiteral("错误"),
                         QStringLiteral("构建窗口失败：") + QString::fromUtf8(e.what()));
        return 0;
    }
    w.open();
    QApplication::exec();
    return 0;
}

void exitNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace velmora::ui
