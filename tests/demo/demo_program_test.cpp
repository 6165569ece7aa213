// The demo program and `scripts/run` as a newcomer starts them, and the
// production program kept free of what the demo links.
#include "db/admin_auth.h"
#include "db/mssql.h"
#include "db/mysql.h"
#include "support/mariadb.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

using namespace velmora;

namespace {

namespace fs = std::filesystem;

struct Started {
    QString password;
    QString database;
    QString legacyHost;
    int legacyPort = 0;
};

// Starts a copy of the demo program in `dir` (so that nothing it writes can
// hide beside the build's executables) on the folder `dir`/demo, headless,
// and reads what it prints until the password.
Started startDemo(QProcess& p, const fs::path& dir) {
    const QString exe = QString::fromStdString((dir / "velmora_demo").string());
    EXPECT_TRUE(QFile::copy(QStringLiteral(VELMORA_DEMO_EXE), exe));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(exe, {QString::fromStdString((dir / "demo").string()), QStringLiteral(VELMORA_EXE)});
    QString out;
    static const QRegularExpression password(QStringLiteral(R"(密码:\s+(\S+))"));
    static const QRegularExpression database(QStringLiteral(R"(库名 (\S+),)"));
    static const QRegularExpression legacy(QStringLiteral(R"(reached at\s+(\S+):([0-9]+) )"));
    while (!legacy.match(out).hasMatch() && p.waitForReadyRead(30000)) {
        out += QString::fromUtf8(p.readAllStandardOutput());
    }
    EXPECT_TRUE(legacy.match(out).hasMatch())
        << out.toStdString() << p.readAllStandardError().toStdString();
    const auto at = legacy.match(out);
    return {password.match(out).captured(1), database.match(out).captured(1), at.captured(1),
            at.captured(2).toInt()};
}

// The processes whose program is `exe`.
int runningCopiesOf(const fs::path& exe) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(e.path() / "exe", linkError);
        n += !linkError && target == exe ? 1 : 0;
    }
    return n;
}

core::Result<db::StoreLogin> logIn(const Started& demo, const QString& password) {
    const auto server = velmora::testing::testServer();
    if (!server) return core::fail(QStringLiteral("no test server"));
    VTRY_ASSIGN(const auto pool, db::Open({server->host, server->port, server->user,
                                           server->password, demo.database}));
    return db::LoginStoreAdmin(*pool, QStringLiteral("demo_admin"), password);
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Two runs: each stays open on its window, prints a password of its own that
// logs in as the store's administrator, and writes only into its folder.
TEST(DemoProgramTest, StartsHeadlessAndPrintsAPasswordOfItsOwnThatLogsIn) {
    velmora::testing::TempDir first, second;
    QProcess a, b;
    const Started one = startDemo(a, first.path());
    const Started two = startDemo(b, second.path());
    EXPECT_FALSE(a.waitForFinished(1500)) << a.readAllStandardError().toStdString();
    ASSERT_FALSE(one.password.isEmpty());
    EXPECT_NE(one.password, two.password);
    for (const Started& s : {one, two}) {
        auto login = logIn(s, s.password);
        ASSERT_TRUE(login) << login.error().text().toStdString();
        ASSERT_EQ(login->Stores.size(), 1u);
        EXPECT_EQ(login->Stores.front().Name, QStringLiteral("演示门店"));
    }
    auto refused = logIn(one, two.password);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(db::ErrAuthWrongPassword));
    EXPECT_EQ(namesIn(first.path()), (std::set<std::string>{"demo", "velmora_demo"}));
    EXPECT_TRUE(fs::exists(first.path() / "demo" / "import-tool.json"));
    // The window is the production program's, run from the demo folder, and
    // the legacy store answers its client at the address the demo printed.
    const fs::path program = fs::weakly_canonical(first.path() / "demo" / "velmora");
    EXPECT_EQ(runningCopiesOf(program), 1);
    auto legacy = db::OpenMSSQL({one.legacyHost, one.legacyPort, QStringLiteral("sa"),
                                 QStringLiteral("p@ss:w/rd"), QStringLiteral("StoreDb")});
    ASSERT_TRUE(legacy) << legacy.error().text().toStdString();
    auto orders = (*legacy)->queryRow(QStringLiteral("SELECT COUNT(*) FROM tb_ErpOrder"));
    ASSERT_TRUE(orders) << orders.error().text().toStdString();
    EXPECT_EQ(db::int64At(*orders, 0).value_or(0), 5);
    legacy->reset();
    for (QProcess* p : {&a, &b}) {
        p->kill();
        p->waitForFinished();
    }
    // The program ends with the demo, however the demo ends.
    for (int i = 0; i < 100 && runningCopiesOf(program) > 0; ++i) QThread::msleep(50);
    EXPECT_EQ(runningCopiesOf(program), 0);
}

// The production program carries none of the test support the demo links
// (the legacy stand-in, the MariaDB rig, GoogleTest); the demo program does,
// which shows the check can see it.
TEST(DemoProgramTest, TheProductionProgramLinksNoTestSupport) {
    auto symbols = [](const char* exe) {
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-C"), QString::fromUtf8(exe)});
        EXPECT_TRUE(nm.waitForFinished(60000));
        EXPECT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
        return QString::fromUtf8(nm.readAllStandardOutput());
    };
    const QString demo = symbols(VELMORA_DEMO_EXE);
    const QString production = symbols(VELMORA_EXE);
    ASSERT_TRUE(production.contains(QStringLiteral("velmora::ui::ImportWindow::build")));
    for (const char* marker :
         {"velmora::testing::LegacyStandIn", "velmora::testing::TavikDb", "testing::internal::"}) {
        EXPECT_TRUE(demo.contains(QLatin1String(marker))) << marker;
        EXPECT_FALSE(production.contains(QLatin1String(marker))) << marker;
    }
}

// Without a display, `scripts/run` says so and how to go on, before it
// configures or builds anything, instead of the toolkit's abort.
TEST(DemoProgramTest, RunWithoutADisplaySaysHowToGoOn) {
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("--demo")}}) {
        velmora::testing::TempDir build;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QLatin1String(name));
        }
        env.insert(QStringLiteral("BUILD_DIR"), QString::fromStdString(build.path().string()));
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("bash"),
                  QStringList{QStringLiteral(VELMORA_SOURCE_DIR "/scripts/run")} + args);
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString err = QString::fromUtf8(run.readAllStandardError());
        EXPECT_EQ(run.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("needs a display"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("xvfb-run -a scripts/run --demo")));
        EXPECT_TRUE(err.contains(QStringLiteral("QT_QPA_PLATFORM=offscreen scripts/run --demo")));
        EXPECT_TRUE(fs::is_empty(build.path())) << args.join(u' ').toStdString();
    }
}

// scripts/run --demo deletes its demo folder at every start: were anything the
// build makes in it, every start would build the demo again.
TEST(DemoProgramTest, TheFolderEachDemoStartDeletesHoldsNothingTheBuildMakes) {
    QFile run(QStringLiteral(VELMORA_SOURCE_DIR "/scripts/run"));
    ASSERT_TRUE(run.open(QIODevice::ReadOnly));
    static const QRegularExpression named(
        QStringLiteral(R"(^folder=\$\(cd "\$build" && pwd\)/(\S+)$)"),
        QRegularExpression::MultilineOption);
    const QString folder = named.match(QString::fromUtf8(run.readAll())).captured(1);
    ASSERT_FALSE(folder.isEmpty()) << "scripts/run names its demo folder as folder=…/<name>";
    const QString inFolder = folder + u'/';

    // Every output of the build, relative to the build folder.
    QProcess ninja;
    ninja.start(QStringLiteral(VELMORA_NINJA),
                {QStringLiteral("-C"), QStringLiteral(VELMORA_BUILD_DIR), QStringLiteral("-t"),
                 QStringLiteral("targets"), QStringLiteral("all")});
    ASSERT_TRUE(ninja.waitForFinished(60000));
    ASSERT_EQ(ninja.exitCode(), 0) << ninja.readAllStandardError().toStdString();
    QStringList outputs;
    for (const QString& line : QString::fromUtf8(ninja.readAllStandardOutput()).split(u'\n'))
        if (const qsizetype colon = line.indexOf(QStringLiteral(": ")); colon > 0)
            outputs << line.left(colon);
    // The demo's own objects are among them, so the check sees what it must.
    EXPECT_TRUE(std::any_of(outputs.begin(), outputs.end(), [](const QString& o) {
        return o.endsWith(QStringLiteral("sample_store.cpp.o"));
    }));
    for (const QString& o : outputs)
        EXPECT_FALSE(o == folder || o.startsWith(inFolder)) << o.toStdString();

    // Nor a folder CMake builds a target in.
    QFile targets(QStringLiteral(VELMORA_BUILD_DIR "/CMakeFiles/TargetDirectories.txt"));
    ASSERT_TRUE(targets.open(QIODevice::ReadOnly));
    const QString demoRun = QStringLiteral(VELMORA_BUILD_DIR "/") + folder;
    for (const QString& dir : QString::fromUtf8(targets.readAll()).split(u'\n', Qt::SkipEmptyParts))
        EXPECT_FALSE(dir == demoRun || dir.startsWith(demoRun + u'/')) << dir.toStdString();
}

}  // namespace
