// The demo: the production program on a sample store, for a first look
// without a store of one's own. `scripts/run --demo` starts a throwaway
// MariaDB, sets VELMORA_TEST_DB_* to it and runs this with the demo folder and
// the program; docs/demo.md says what the sample store holds and where each
// file goes.
//
// This program only holds the sample store and the legacy stand-in's TDS door
// while the production program runs: it copies `velmora` into the demo
// folder, where the program finds its settings, log and scan cache beside
// itself, and starts it there with the demo's environment. It ends when the
// program ends, and the program ends with it (support/childjob.h).
//
// Usage: velmora_demo <demo folder> <velmora program>
#include "core/fspath.h"
#include "core/gofmt.h"
#include "demo/demo_folder.h"
#include "demo/sample_store.h"
#include "support/childjob.h"
#include "support/mariadb.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

void print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void printError(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
}

// The program's copy in the demo folder: a hard link where the file system
// allows one, else a copy. Not a symbolic link: the program would find its
// folder through it, and its settings beside the build's executable.
velmora::core::Status placeProgram(const fs::path& program, const fs::path& copy) {
    std::error_code ec;
    fs::remove(copy, ec);
    fs::create_hard_link(program, copy, ec);
    if (ec) fs::copy_file(program, copy, ec);
    if (ec) {
        return velmora::core::fail(velmora::core::gofmt("复制 %s 到演示目录失败：%s",
                                                        velmora::core::pathString(program),
                                                        QString::fromStdString(ec.message())));
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    if (argc != 3) {
        printError(QStringLiteral(
            "usage: velmora_demo <demo folder> <velmora program>   (scripts/run --demo)\n"));
        return 2;
    }
    if (!velmora::testing::testServer()) {
        printError(QStringLiteral(
            "velmora_demo: no MariaDB named by VELMORA_TEST_DB_*; start the demo with "
            "scripts/run --demo\n"));
        return 1;
    }
    QCoreApplication app(argc, argv);
    const demo::DemoFolder folder{fs::absolute(core::toPath(app.arguments().at(1)))};
    const fs::path program = fs::absolute(core::toPath(app.arguments().at(2)));
    auto store = demo::SampleStore::create(folder);
    if (!store) {
        printError(core::gofmt("velmora_demo: 准备演示数据失败：%v\n", store.error()));
        return 1;
    }
    const fs::path copy = folder.root / program.filename();
    if (auto st = placeProgram(program, copy); !st) {
        printError(core::gofmt("velmora_demo: %v\n", st.error()));
        return 1;
    }
    const config::Config& cfg = (*store)->settings();
    print(core::gofmt(
        "\nVelmora demo: the program opens on the login panel of the sample store.\n"
        "  Tavik database (filled in): %s:%d, 库名 %s, 账号 %s\n"
        "  管理员账号: %s\n"
        "  密码:       %s   (made for this run)\n"
        "  Legacy store (filled in): a sample studio in the legacy stand-in, reached at\n"
        "    %s:%d through its TDS door by the program's own SQL Server client\n"
        "  Files: %s (the program, settings, log, photos, photos.json, the folders 一键清理 "
        "empties)\n"
        "  Close the window to end the demo.\n\n",
        cfg.DBHost, cfg.DBPort, cfg.DBName, cfg.DBUser, demo::SampleStore::adminUser(),
        (*store)->adminPassword(), cfg.MSSQLHost, cfg.MSSQLPort, core::pathString(folder.root)));

    // The environment SampleStore::create confined this process to (the
    // program's temporary, data and key folders) goes to the program too.
    QProcess velmora;
    velmora.setProcessChannelMode(QProcess::ForwardedChannels);
#ifdef _WIN32
    if (!velmora::testing::endLaterChildrenWithThisProcess()) {
        printError(QStringLiteral(
            "velmora_demo: 无法让程序随演示结束（作业对象），演示异常结束时请手动关闭它\n"));
    }
#else
    velmora.setChildProcessModifier(
        [parent = ::getpid()] { velmora::testing::endWithParent(parent, SIGTERM); });
#endif
    velmora.start(core::pathString(copy), {});
    if (!velmora.waitForStarted()) {
        printError(core::gofmt("velmora_demo: 启动 %s 失败：%s\n", core::pathString(copy),
                               velmora.errorString()));
        return 1;
    }
    velmora.waitForFinished(-1);
    return velmora.exitStatus() == QProcess::NormalExit ? velmora.exitCode() : 1;
}
