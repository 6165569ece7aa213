#include "config/config.h"
#include "core/gofmt.h"
#include "platform/errorbox.h"
#include "ui/dialogs.h"
#include "ui/fault.h"
#include "ui/run.h"

#include <QDateTime>

#include <cstdio>

int main(int argc, char** argv) {
    // Before any window: a bad settings file stops the program without one.
    auto cfg = velmora::config::Load();
    if (!cfg) {
        const QString when =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        std::fputs(
            velmora::core::gofmt("%s 读取配置失败：%v\n", when, cfg.error()).toUtf8().constData(),
            stderr);
        velmora::platform::showStartupError(
            "错误", velmora::core::gofmt("读取配置失败：%v", cfg.error()).toStdString());
        return 1;
    }
    velmora::ui::Application app(argc, argv);
    velmora::ui::MessageBoxes boxes;
    app.setDialogs(&boxes);
    velmora::ui::exitNow(velmora::ui::Run(*cfg, velmora::ui::productionEnv(&boxes)));
}
