/*
 * Provides the atomic owner-only write and the cross-process update lock that the storage classes
 * combine. A caller holds a FileUpdateLock on the target path while it reads, changes and calls
 * writeOwnerOnlyFile. On Unix the write uses POSIX calls on a temporary sibling; elsewhere
 * QSaveFile does the temporary-and-rename.
 */
#include "config/OwnerOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcOwnerOnlyFile, "vantu.storage")

namespace vantu::config {

namespace {
constexpr int UPDATE_LOCK_WAIT_MS = 2000;
} // namespace

bool writeOwnerOnlyFile(const QString &path, const QByteArray &bytes)
{
    // The folder must exist before the sibling can be created in it. mkpath's result is not
    // checked; a failure shows up as mkstemp failing.
    QDir().mkpath(QFileInfo(path).absolutePath());
#ifdef Q_OS_UNIX
    // mkstemp creates the sibling 0600 under a name no other writer uses.
    QByteArray tmp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    qsizetype written = 0;
    // write may store fewer bytes than asked, so the loop resumes at the offset reached. An error
    // or a zero return removes the sibling and gives up.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.constData());
            return false;
        }
        written += n;
    }
    // fsync comes before the rename so that the renamed file's content has been flushed to disk.
    // The results of close and rename are checked too, and any failure removes the sibling.
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed || ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(tmp.constData());
        return false;
    }
    return true;
#else
    // Elsewhere the per-user application data folder is private to its user already.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
#endif
}

FileUpdateLock::FileUpdateLock(const QString &path)
    : m_lock(path + QStringLiteral(".lock"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // tryLock waits up to 2000 ms for "<path>.lock"; m_locked tells the destructor whether there
    // is anything to unlock.
    m_locked = m_lock.tryLock(UPDATE_LOCK_WAIT_MS);
    if (!m_locked)
        qCWarning(lcOwnerOnlyFile) << "another copy holds" << QFileInfo(path).fileName()
                                   << "; writing without the lock";
}

FileUpdateLock::~FileUpdateLock()
{
    if (m_locked)
        m_lock.unlock();
}

} // namespace vantu::config
