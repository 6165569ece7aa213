#include "config/config.h"
#include "core/gofmt.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto cfg = velmora::config::Load();
    if (!cfg) {
        std::fputs(velmora::core::gofmt("读取配置失败：%v\n", cfg.error()).toUtf8().constData(),
                   stderr);
        return 1;
    }
    return 0;
}
