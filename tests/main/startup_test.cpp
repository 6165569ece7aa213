// The program as a store PC starts it: settings beside the executable.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode;
    QString err;
};

// Copies the executable into `dir`, so that the settings file beside it is
// the test's, and starts it there.
void start(QProcess& p, const QTemporaryDir& dir, const QByteArray* settings) {
    const QString exe = dir.filePath(QStringLiteral("velmora"));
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

Outcome startWith(const QByteArray* settings) {
    QTemporaryDir dir;
    QProcess p;
    start(p, dir, settings);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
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
    }
}
