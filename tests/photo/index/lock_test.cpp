#include "photo/index/photosjson.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::photo::photosjson {
namespace {

const QDateTime T = QDateTime::fromString("2026-12-15 10:00:00", "yyyy-MM-dd HH:mm:ss");

core::Clock at(const QDateTime& t) {
    return [t] { return t; };
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void setModified(const QString& path, const QDateTime& modified) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

// A lock left by another process, last written at `modified`.
void leftLock(const QString& lockPath, const QByteArray& content, const QDateTime& modified) {
    {
        QFile f(lockPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    setModified(lockPath, modified);
}

QString lockedText(const QString& lockPath, const QString& holder) {
    return QString(
               "另一个导入进程正在写 photos.json（锁文件 %1%2）。请等它结束后重试；"
               "确认没有进程在跑时，删除该 .lock 文件即可")
        .arg(lockPath, holder);
}

class LockTest : public ::testing::Test {
protected:
    QString index() const { return tmp_.path() + "/data/photos.json"; }
    QString lockPath() const { return index() + ".lock"; }
    QTemporaryDir tmp_;
};

TEST_F(LockTest, HeldUntilUnlockAndNotReentrant) {
    auto first = LockPhotos(index(), at(T));  // makes the folder
    ASSERT_TRUE(first) << first.error().text().toStdString();
    const QString mine =
        QString("pid=%1 time=2026-12-15 10:00:00").arg(QCoreApplication::applicationPid());
    EXPECT_EQ(readBytes(lockPath()), mine + "\n");

    auto second = LockPhotos(index(), at(T));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), lockedText(lockPath(), "，占用者 " + mine));

    first->unlock();
    EXPECT_FALSE(QFile::exists(lockPath()));
    {
        auto again = LockPhotos(index(), at(T));
        ASSERT_TRUE(again);
    }
    EXPECT_FALSE(QFile::exists(lockPath()));  // released with the object
}

TEST_F(LockTest, EmptyLockFileNamesNoHolder) {
    QDir().mkpath(tmp_.path() + "/data");
    leftLock(lockPath(), " \n", T);
    auto lock = LockPhotos(index(), at(T));
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().text(), lockedText(lockPath(), ""));
}

TEST_F(LockTest, StaleOnlyWhenOlderThanThirtyMinutes) {
    QDir().mkpath(tmp_.path() + "/data");
    leftLock(lockPath(), "pid=1 time=2026-12-15 09:30:00\n", T.addSecs(-30 * 60));
    auto blocked = LockPhotos(index(), at(T));
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().text().contains("，占用者 pid=1 time=2026-12-15 09:30:00）"));

    leftLock(lockPath(), "pid=1 time=2026-12-15 09:29:59\n", T.addSecs(-30 * 60 - 1));
    auto taken = LockPhotos(index(), at(T));
    ASSERT_TRUE(taken) << taken.error().text().toStdString();
    EXPECT_EQ(readBytes(lockPath()),
              QString("pid=%1 time=2026-12-15 10:00:00\n").arg(QCoreApplication::applicationPid()));
}

TEST_F(LockTest, UnlockAfterTakeoverLeavesTheNewOwnersLock) {
    auto old = LockPhotos(index(), at(T));
    ASSERT_TRUE(old);
    // The first holder hangs for more than half an hour; another import takes over.
    setModified(lockPath(), T);
    auto taker = LockPhotos(index(), at(T.addSecs(31 * 60)));
    ASSERT_TRUE(taker) << taker.error().text().toStdString();
    const QByteArray takersText = readBytes(lockPath());

    old->unlock();
    EXPECT_EQ(readBytes(lockPath()), takersText);
    EXPECT_FALSE(LockPhotos(index(), at(T.addSecs(31 * 60))));
    taker->unlock();
    EXPECT_FALSE(QFile::exists(lockPath()));
}

// The same rule as LockPhotos, asked without taking or removing the lock.
TEST_F(LockTest, CheckTellsALiveLockWithItsTextAndLeavesEveryLockAlone) {
    QDir().mkpath(tmp_.path() + "/data");
    EXPECT_TRUE(CheckPhotosLock(index(), at(T))) << "no lock file";
    const QByteArray held = "pid=1 time=2026-12-15 09:30:00\n";
    struct Case {
        const char* name;
        int ageSeconds;
        bool live;
    };
    const Case cases[] = {
        {"just written", 0, true},
        {"exactly 30 minutes", 30 * 60, true},
        {"a second older", 30 * 60 + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leftLock(lockPath(), held, T.addSecs(-c.ageSeconds));
        const core::Status st = CheckPhotosLock(index(), at(T));
        EXPECT_EQ(bool(st), !c.live);
        if (!st) {
            EXPECT_EQ(st.error().text(),
                      lockedText(lockPath(), "，占用者 pid=1 time=2026-12-15 09:30:00"));
            auto lock = LockPhotos(index(), at(T));
            ASSERT_FALSE(lock);
            EXPECT_EQ(lock.error().text(), st.error().text()) << "the import's own text";
        }
        EXPECT_EQ(readBytes(lockPath()), held);
    }
}

TEST_F(LockTest, OfTwoProcessesExactlyOneWins) {
    for (int round = 0; round < 5; ++round) {
        QFile::remove(lockPath());
        QDir().mkpath(tmp_.path() + "/data");
        const QString start = QString::number(QDateTime::currentMSecsSinceEpoch() + 400);
        QProcess a, b;
        a.start(PHOTOSJSON_CHILD, {"lock", index(), start});
        b.start(PHOTOSJSON_CHILD, {"lock", index(), start});
        ASSERT_TRUE(a.waitForFinished(20000) && b.waitForFinished(20000));
        const QByteArray results = a.readAllStandardOutput() + b.readAllStandardOutput();
        EXPECT_EQ(results.count("won"), 1) << results.toStdString();
        EXPECT_EQ(results.count("lost"), 1) << results.toStdString();
    }
}

}  // namespace
}  // namespace velmora::photo::photosjson
