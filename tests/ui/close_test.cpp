// Closing the window while a worker still runs ends the program at once.
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

TEST(CloseTest, ClosingWithABlockedWorkerExitsZeroAtOnce) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELMORA_CLOSE_PROBE), {});
    ASSERT_TRUE(p.waitForStarted());
    // The probe closes its window 200 ms after the login; start-up included,
    // a hang or a wait for the worker would far exceed this.
    ASSERT_TRUE(p.waitForFinished(1500)) << "still running";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_LT(t.elapsed(), 1500);
}
