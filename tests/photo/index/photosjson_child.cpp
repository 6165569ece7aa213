// Child process of the index tests: a second importer racing for the lock,
// or one that is killed while it writes.
//
//   photosjson_child lock <index> <start, ms since the epoch>
//   photosjson_child churn <index> <records>

#include "photo/index/photosjson.h"
#include "photolists.h"

#include <QDateTime>
#include <QThread>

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
    return 2;
}
