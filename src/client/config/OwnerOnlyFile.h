#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>

namespace vantu::config {

// Replaces `path` atomically with `bytes`, readable and writable by the owner only (0600) from the
// first byte on: the new content goes to a fresh sibling created 0600 and is renamed over the old
// file, so a file that was once looser is owner-only after its next write. Several running copies
// may write at once: each uses its own sibling.
bool writeOwnerOnlyFile(const QString &path, const QByteArray &bytes);

// Holds "<path>.lock" while a copy of the program reads, changes and writes a shared file, so two
// copies cannot both start from the same old content and drop each other's change. Gives up after
// a short wait (a copy that hangs must not stop the others); the write then goes ahead unlocked.
class FileUpdateLock
{
public:
    explicit FileUpdateLock(const QString &path);
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock &) = delete;
    FileUpdateLock &operator=(const FileUpdateLock &) = delete;

    bool isLocked() const { return m_locked; }

private:
    QLockFile m_lock;
    bool m_locked = false;
};

} // namespace vantu::config
