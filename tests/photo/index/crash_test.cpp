#include "photo/index/photosjson.h"

#include "photolists.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace velmora::photo::photosjson {
namespace {

// Which of the child's two lists `path` holds: 'A', 'B', or '?' when it is
// neither (torn, or unreadable).
char whichList(const QString& path, int n) {
    auto index = LoadPhotos(path);
    if (!index) return '?';
    auto records = index->records();
    if (!records) return '?';
    const QList<PhotoMeta>& loaded = *records;
    for (const auto& [tag, list] : {std::pair{'A', testing::makePhotos(n, "aaaaaaaa")},
                                    std::pair{'B', testing::makePhotos(n + 1, "bbbbbbbb")}}) {
        if (loaded.size() != list.size()) continue;
        if (loaded.first().PhotoID == list.first().PhotoID &&
            loaded.last().PhotoID == list.last().PhotoID && loaded.last().MD5 == list.last().MD5)
            return tag;
    }
    return '?';
}

TEST(PhotosJsonCrashTest, KilledWriterLeavesAWholeIndexAndWholeBackups) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/photos.json";
    constexpr int n = 4000;  // about 2.5 MB: a write takes a while
    ASSERT_TRUE(SavePhotos(path, testing::makePhotos(n, "aaaaaaaa")));

    const unsigned seed = std::random_device()();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayMs(0, 400);
    QString seen;
    for (int kill = 0; kill < 30; ++kill) {
        QProcess child;
        child.start(PHOTOSJSON_CHILD, {"churn", path, QString::number(n)});
        ASSERT_TRUE(child.waitForReadyRead(20000)) << "child did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
        child.kill();  // SIGKILL: no cleanup of any kind
        ASSERT_TRUE(child.waitForFinished(20000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child stopped by itself";

        const char index = whichList(path, n);
        seen += index;
        EXPECT_NE(index, '?') << "kill " << kill << " (seed " << seed << "): index torn";
        auto backups = listBackups(path);
        ASSERT_TRUE(backups);
        for (const QString& b : *backups)
            EXPECT_NE(whichList(b, n), '?')
                << "kill " << kill << " (seed " << seed << "): backup torn: " << b.toStdString();
        // A kill between a new backup and the cleanup after it leaves one
        // more; the next backup removes it.
        EXPECT_LE(backups->size(), keepBaks + 1);
    }
    std::printf("index after each kill: %s\n", seen.toStdString().c_str());
}

// The records of `path` when they are the first m of the import child's list
// for an m of `n` plus whole steps, each once and in order; else -1.
int importedCount(const QString& path, int n, int step) {
    auto index = LoadPhotos(path);
    if (!index) return -1;
    auto records = index->records();
    if (!records) return -1;
    const QList<PhotoMeta>& loaded = *records;
    const int m = int(loaded.size());
    if (m < n || (m - n) % step != 0) return -1;
    const QList<PhotoMeta> want = testing::makePhotos(m, "aaaaaaaa");
    for (int i = 0; i < m; ++i) {
        if (loaded[i].PhotoID != want[i].PhotoID || loaded[i].MD5 != want[i].MD5 ||
            loaded[i].OriginalPath != want[i].OriginalPath)
            return -1;
    }
    return m;
}

// The import's round trip (load, back up, merge, save) killed at random
// points: the index always loads, holds every record it held before the kill
// once, and the backups load too.
TEST(PhotosJsonCrashTest, KilledImportLosesAndDoublesNothing) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/photos.json";
    constexpr int n = 3000, step = 50;
    ASSERT_TRUE(SavePhotos(path, testing::makePhotos(n, "aaaaaaaa")));

    const unsigned seed = std::random_device()();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayMs(0, 300);
    int before = n;
    for (int kill = 0; kill < 20; ++kill) {
        QProcess child;
        child.start(PHOTOSJSON_CHILD, {"import", path, QString::number(step)});
        ASSERT_TRUE(child.waitForReadyRead(20000)) << "child did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(20000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child stopped by itself";

        const int now = importedCount(path, n, step);
        ASSERT_GE(now, before) << "kill " << kill << " (seed " << seed
                               << "): index torn, doubled or short";
        before = now;
        auto backups = listBackups(path);
        ASSERT_TRUE(backups);
        for (const QString& b : *backups)
            EXPECT_GE(importedCount(b, n, step), n)
                << "kill " << kill << " (seed " << seed << "): backup torn: " << b.toStdString();
        EXPECT_LE(backups->size(), keepBaks + 1);
    }
    std::printf("records after the last kill: %d\n", before);
}

}  // namespace
}  // namespace velmora::photo::photosjson
