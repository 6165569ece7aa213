// Child process of the index tests: a second importer racing for the lock,
// or one that is killed while it writes.
//
//   photosjson_child lock <index> <start, ms since the epoch>
//   photosjson_child churn <index> <records>
//   photosjson_child import <index> <step>

#include "photo/index/photosjson.h"
#include "photolists.h"

#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace velmora;
using namespace velmora::photo::photosjson;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "lock") == 0) {
        const qint64 start = QByteArray(argv[3]).toLongLong();
        while (QDateTime::currentMSecsSinceEpoch() < start) QThread::usleep(200);
        auto lock = LockPhotos(path, core::systemClock());
        std::printf("%s\n", lock ? "won" : "lost");
        std::fflush(stdout);
        QThread::msleep(800);  // held while the other one tries
        return 0;
    }
    if (std::strcmp(argv[1], "churn") == 0) {
        const int n = QByteArray(argv[3]).toInt();
        const QList<PhotoMeta> lists[] = {testing::makePhotos(n, "aaaaaaaa"),
                                          testing::makePhotos(n + 1, "bbbbbbbb")};
        std::printf("ready\n");
        std::fflush(stdout);
        for (int i = 0;; i ^= 1) {
            if (!BackupPhotos(path, core::systemClock())) return 3;
            if (!SavePhotos(path, lists[i])) return 4;
        }
    }
    if (std::strcmp(argv[1], "import") == 0) {
        // An import's round trip over and over, each adding `step` records
        // and offering a few known ones again.
        const int step = QByteArray(argv[3]).toInt();
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            auto index = LoadPhotos(path);
            if (!index) return 3;
            const int n = int(index->size());
            if (!BackupPhotos(path, core::systemClock())) return 4;
            QList<PhotoMeta> incoming = testing::makePhotos(step, "aaaaaaaa", n);
            incoming += testing::makePhotos(std::min(n, 10), "aaaaaaaa", n - std::min(n, 10));
            if (!SavePhotos(path, MergePhotos(std::move(*index), incoming).Photos)) return 5;
        }
    }
    return 2;
}
