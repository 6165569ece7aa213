// The demo: the program's window on a sample store, for a first look without
// a store of one's own. `scripts/run --demo` starts a throwaway MariaDB, sets
// VELMORA_TEST_DB_* to it and runs this with the demo folder; docs/demo.md
// says what the sample store holds and where each file goes.
//
// Usage: velmora_demo <demo folder>
#include "core/fspath.h"
#include "core/gofmt.h"
#include "demo/demo_folder.h"
#include "demo/sample_store.h"
#include "support/mariadb.h"
#include "ui/dialogs.h"
#include "ui/fault.h"
#include "ui/run.h"

#include <QStringList>

#include <cstdio>
#include <filesystem>

namespace {

void print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void printError(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    if (argc != 2) {
        printError(QStringLiteral("usage: velmora_demo <demo folder>   (scripts/run --demo)\n"));
        return 2;
    }
    if (!velmora::testing::testServer()) {
        printError(QStringLiteral(
            "velmora_demo: no MariaDB named by VELMORA_TEST_DB_*; start the demo with "
            "scripts/run --demo\n"));
        return 1;
    }
    ui::Application app(argc, argv);
    const demo::DemoFolder folder{std::filesystem::absolute(core::toPath(app.arguments().at(1)))};
    auto store = demo::SampleStore::create(folder);
    if (!store) {
        printError(core::gofmt("velmora_demo: 准备演示数据失败：%v\n", store.error()));
        return 1;
    }
    const config::Config& cfg = (*store)->settings();
    print(core::gofmt(
        "\nVelmora demo: the window opens on the login panel of the sample store.\n"
        "  Tavik database (filled in): %s:%d, 库名 %s, 账号 %s\n"
        "  管理员账号: %s\n"
        "  密码:       %s   (made for this run)\n"
        "  Legacy store: a sample studio, served by the stand-in (any host and password).\n"
        "  Files: %s (settings, log, photos, photos.json, the folders 一键清理 empties)\n"
        "  Close the window to end the demo.\n\n",
        cfg.DBHost, cfg.DBPort, cfg.DBName, cfg.DBUser, demo::SampleStore::adminUser(),
        (*store)->adminPassword(), core::pathString(folder.root)));

    ui::MessageBoxes boxes;
    app.setDialogs(&boxes);
    // As the program ends: at once, with any worker cut off where it stands.
    ui::exitNow(ui::Run(cfg, demo::windowEnv(folder, &boxes)));
}
