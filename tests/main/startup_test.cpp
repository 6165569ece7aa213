// The program as a store PC starts it: settings beside the executable.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef _WIN32
#include "support/process_window.h"
#endif

namespace {

struct Outcome {
    int exitCode;
    QString err;
    // The error box's title and text (Windows), empty when none showed.
    QString boxTitle, boxText;
};

// Copies the executable into `dir`, so that the settings file beside it is
// the test's, and starts it there.
void start(QProcess& p, const QTemporaryDir& dir, const QByteArray* settings) {
    const QString exe = dir.filePath(QFileInfo(QStringLiteral(VELMORA_EXE)).fileName());
    EXPECT_TRUE(QFile::copy(QStringLiteral(VELMORA_EXE), exe));
    if (settings) {
        QFile f(dir.filePath(QStringLiteral("import-tool.json")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*settings);
    }
    // A store PC has a display; this machine may not.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(exe, {});
}

#ifdef _WIN32
// The system's message box of process `pid` once it shows (within 30 s):
// its title and text, read before its button is pressed, as an operator
// would.
struct Box {
    QString title, text;
};

Box answerErrorBox(qint64 pid) {
    // "#32770": the dialog class message boxes are made of. A box shows once
    // its texts are in.
    const HWND box = velmora::testing::waitForWindowOf(
        DWORD(pid),
        [](HWND w) { return IsWindowVisible(w) && velmora::testing::windowClass(w) == L"#32770"; },
        std::chrono::seconds(30));
    if (!box) return {};
    wchar_t text[2048] = {};
    // 0xFFFF: the id of a message box's text.
    GetDlgItemTextW(box, 0xFFFF, text, 2048);
    const QString title = QString::fromStdWString(velmora::testing::windowTitle(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return {title, QString::fromWCharArray(text)};
}
#endif

Outcome startWith(const QByteArray* settings) {
    QTemporaryDir dir;
    QProcess p;
    start(p, dir, settings);
    Outcome r;
#ifdef _WIN32
    // The program waits for the operator to close its box.
    EXPECT_TRUE(p.waitForStarted());
    const Box box = answerErrorBox(p.processId());
    r.boxTitle = box.title;
    r.boxText = box.text;
#endif
    EXPECT_TRUE(p.waitForFinished(30000));
    r.exitCode = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace

// With good settings the window stays open until it is closed, here by the
// test: a quick exit would mean the program never reached its loop.
TEST(StartupTest, GoodSettingsKeepTheWindowOpen) {
    const QByteArray good(R"({"dbHost":"db.store","tenantId":42})");
    for (const QByteArray* settings : {static_cast<const QByteArray*>(nullptr), &good}) {
        QTemporaryDir dir;
        QProcess p;
        start(p, dir, settings);
        ASSERT_TRUE(p.waitForStarted());
        EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
        p.kill();
        p.waitForFinished();
    }
}

TEST(StartupTest, UnreadableSettingsStopWithExitCodeOne) {
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("{"), QByteArray(R"({"dbPort":"3306"})")}) {
        Outcome r = startWith(&bad);
        EXPECT_EQ(r.exitCode, 1) << bad.toStdString();
        static const QRegularExpression line(
            QStringLiteral(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} 读取配置失败：.+\n$)"));
        EXPECT_TRUE(line.match(r.err).hasMatch()) << r.err.toStdString();
#ifdef _WIN32
        // Without a console nobody reads standard error: the box says it.
        EXPECT_EQ(r.boxTitle, QStringLiteral("错误"));
        EXPECT_TRUE(r.boxText.startsWith(QStringLiteral("读取配置失败：")))
            << r.boxText.toStdString();
        EXPECT_TRUE(r.err.trimmed().endsWith(r.boxText)) << r.boxText.toStdString();
#endif
    }
}
