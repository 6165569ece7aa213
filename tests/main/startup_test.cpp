// The program as a store PC starts it: settings beside the executable.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode;
    QString err;
};

// Copies the executable into a folder of its own, so that the settings file
// beside it is the test's.
Outcome startWith(const QByteArray* settings) {
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("velmora"));
    EXPECT_TRUE(QFile::copy(QStringLiteral(VELMORA_EXE), exe));
    if (settings) {
        QFile f(dir.filePath(QStringLiteral("import-tool.json")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*settings);
    }
    QProcess p;
    p.start(exe, {});
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

}  // namespace

TEST(StartupTest, MissingSettingsStartWithDefaults) {
    Outcome r = startWith(nullptr);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

TEST(StartupTest, UnreadableSettingsStopWithExitCodeOne) {
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("{"), QByteArray(R"({"dbPort":"3306"})")}) {
        Outcome r = startWith(&bad);
        EXPECT_EQ(r.exitCode, 1) << bad.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("读取配置失败："))) << r.err.toStdString();
    }
}
