// A lock file that lets one process of the program at a time work on the outbox: taken without
// waiting, and while another live process holds it, asked for again at a fixed interval.
#pragma once

#include "data/OutboxEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QTimer>

#include <functional>
#include <memory>

namespace vantu::data {

Q_DECLARE_LOGGING_CATEGORY(lcOutbox)

class OutboxLock
{
public:
    OutboxLock(const QString &path, int retryMs, QObject *context, std::function<void()> acquired)
        : m_path(path)
        , m_retryMs(retryMs)
        , m_acquired(std::move(acquired))
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_file = std::make_unique<QLockFile>(path);
        // Work may hold the lock for minutes, yet age never takes a held lock away: QLockFile
        // removes a file only when no process holds it. With no stale time at all, a file that a
        // killed process created but never wrote its id into would stop the outbox for good.
        m_file->setStaleLockTime(OUTBOX_LOCK_STALE_MS);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, context, [this] { acquire(); });
    }

    // Calls `acquired` once the lock is held, at once when it is free; where no lock file can be
    // made at all, the work goes on without it.
    void acquire()
    {
        if (m_file->tryLock(0)) {
            m_acquired();
            return;
        }
        if (m_file->error() == QLockFile::LockFailedError) {
            m_timer.start(m_retryMs);
            return;
        }
        qCWarning(lcOutbox) << "no outbox lock at" << m_path << "- working without it";
        m_acquired();
    }
    bool tryLockNow() { return m_file->tryLock(0); }
    // Stops asking and gives the lock back when held.
    void release()
    {
        m_timer.stop();
        if (m_file->isLocked())
            m_file->unlock();
    }
    bool isLocked() const { return m_file->isLocked(); }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_retryMs;
    std::function<void()> m_acquired;
    std::unique_ptr<QLockFile> m_file;
    QTimer m_timer;
};

} // namespace vantu::data
