#include "core/gofmt.h"
#include "core/text.h"
#include "photo/index/photosjson.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora::photo::photosjson {

namespace {

constexpr auto lockPerms = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ReadGroup | QFileDevice::ReadOther;

QString ifStr(bool cond, const QString& text) {
    return cond ? text : QString();
}

bool createExclusive(QFile& f) {
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly, lockPerms);
}

// Left by a process that ended without unlocking: last written more than
// lockStale ago. A time that cannot be read never makes a lock stale.
bool staleLock(const QString& lockPath, const core::Clock& clock) {
    const QDateTime modified = QFileInfo(lockPath).lastModified();
    return modified.isValid() && modified.msecsTo(clock()) > qint64(lockStale.count()) * 60 * 1000;
}

core::Error lockedError(const QString& lockPath) {
    QString holder;
    if (QFile held(lockPath); held.open(QIODevice::ReadOnly))
        holder = core::trimSpace(QString::fromUtf8(held.readAll()));
    return core::Error(
        core::gofmt("另一个导入进程正在写 photos.json（锁文件 "
                    "%s%s）。请等它结束后重试；确认没有进程在跑时，"
                    "删除该 .lock 文件即可",
                    lockPath, ifStr(!holder.isEmpty(), QStringLiteral("，占用者 ") + holder)));
}

}  // namespace

PhotosLock& PhotosLock::operator=(PhotosLock&& other) noexcept {
    if (this != &other) {
        unlock();
        path_ = std::exchange(other.path_, QString());
        content_ = std::exchange(other.content_, QByteArray());
    }
    return *this;
}

void PhotosLock::unlock() {
    if (path_.isEmpty()) return;
    const QString path = std::exchange(path_, QString());
    QFile f(path);
    // Another import may have found this lock stale and taken the file over.
    if (f.open(QIODevice::ReadOnly) && f.readAll() == content_) {
        f.close();
        QFile::remove(path);
    }
}

core::Result<PhotosLock> LockPhotos(const QString& path, const core::Clock& clock) {
    const QString lockPath = path + QStringLiteral(".lock");
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return core::fail(core::gofmt("创建目录 %s 失败", QDir::toNativeSeparators(folder)));

    QFile f(lockPath);
    bool created = createExclusive(f);
    if (!created && QFile::exists(lockPath) && staleLock(lockPath, clock)) {
        QFile::remove(lockPath);
        created = createExclusive(f);
    }
    if (!created) return core::fail(lockedError(lockPath));
    const QByteArray content =
        core::gofmt("pid=%d time=%s\n", QCoreApplication::applicationPid(), core::timeText(clock()))
            .toUtf8();
    f.write(content);  // the lock holds without its text; only the message lacks the owner
    f.close();
    // What unlock() compares against is what the file really holds.
    QByteArray written;
    if (QFile back(lockPath); back.open(QIODevice::ReadOnly)) written = back.readAll();
    return PhotosLock(lockPath, written);
}

core::Status CheckPhotosLock(const QString& path, const core::Clock& clock) {
    const QString lockPath = path + QStringLiteral(".lock");
    if (!QFileInfo::exists(lockPath) || staleLock(lockPath, clock)) return {};
    return core::fail(lockedError(lockPath));
}

}  // namespace velmora::photo::photosjson
