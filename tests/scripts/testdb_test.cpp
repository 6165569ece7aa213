// scripts/testdb, which every test run and the demo start their server with:
// a port that another process takes between the check and the server's bind
// is given up for another, and a start that fails says why in one line.
#include "support/files.h"
#include "support/loopback.h"
#include "support/tempdir.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A loopback port bound and never listened on: a connect to it is refused, as
// to a free port, while the server's bind fails with "Address already in use".
class TakenPort {
public:
    TakenPort() {
        auto held = velmora::testing::loopback::bound();
        if (!held) {
            ADD_FAILURE() << "no loopback port to hold: " << held.error();
            return;
        }
        socket_ = std::move(*held);
    }
    int port() const { return socket_.localPort(); }

private:
    velmora::testing::loopback::Socket socket_;
};

// A port nobody holds at this moment.
int freePort() {
    const int port = velmora::testing::loopback::freePort();
    if (port == 0) ADD_FAILURE() << "no free loopback port";
    return port;
}

struct Outcome {
    int code = -1;
    QString out, err;
};

Outcome testdb(const fs::path& build, const QString& command, const QString& ports = QString()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_TESTDB_PORTS"), ports);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {QStringLiteral(VELMORA_SOURCE_DIR "/scripts/testdb"), command,
                                     QString::fromStdString(build.string())});
    Outcome r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "testdb " << command.toStdString() << " did not end";
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A build folder of the test's own, whose server is stopped however the test
// ends.
class TestDbScriptTest : public ::testing::Test {
protected:
    void TearDown() override { testdb(build.path(), QStringLiteral("stop")); }
    fs::path log() const { return build.path() / "testdb" / "mysqld.log"; }
    velmora::testing::TempDir build;
};

TEST_F(TestDbScriptTest, APortTakenBeforeTheServerBindsItIsGivenUpForAnother) {
    const TakenPort taken;
    const QStringList free{QString::number(freePort()), QString::number(freePort()),
                           QString::number(freePort())};
    const Outcome r = testdb(build.path(), QStringLiteral("start"),
                             QString::number(taken.port()) + u' ' + free.join(u' '));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(
        QStringLiteral("testdb: port %1 was taken before the server bound it; trying %2\n")
            .arg(taken.port())
            .arg(free.front())))
        << r.err.toStdString();
    static const QRegularExpression on(
        QStringLiteral(R"(\Atestdb: MariaDB on 127\.0\.0\.1:(\d+) )"));
    const QString port = on.match(r.out).captured(1);
    EXPECT_TRUE(free.contains(port)) << r.out.toStdString();
    const std::string env = velmora::testing::readFile(build.path() / "testdb" / "env");
    EXPECT_NE(env.find("export VELMORA_TEST_DB_PORT=" + port.toStdString() + "\n"),
              std::string::npos)
        << env;
    // The server answers there.
    QProcess ping;
    ping.start(QStringLiteral("mariadb-admin"),
               {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=tcp"),
                QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=") + port,
                QStringLiteral("--user=velmora_test"), QStringLiteral("--password=v3l@m:o/r?a&1"),
                QStringLiteral("ping")});
    ASSERT_TRUE(ping.waitForFinished(30000));
    EXPECT_EQ(ping.exitCode(), 0) << ping.readAllStandardError().toStdString();
}

TEST_F(TestDbScriptTest, AStartThatFailsSaysWhyInOneLineWithTheLogsPath) {
    const TakenPort taken;
    const Outcome r = testdb(build.path(), QStringLiteral("start"), QString::number(taken.port()));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.toStdString(),
              "testdb: server did not start: Can't start server: Bind on TCP/IP port. Got error: "
              "98: Address already in use (log: " +
                  log().string() + ")\n");
    EXPECT_EQ(r.out, QString());
    // The whole story stays in the log.
    EXPECT_NE(velmora::testing::readFile(log()).find("Do you already have another server running"),
              std::string::npos);
}

}  // namespace
