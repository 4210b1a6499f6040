// The uploads of the stored files of sent messages ("uploading" entries), apart from the send
// queue, so that a file which cannot reach the server never holds back the messages after it.
// Transport failures retry with the outbox's back-off; a file the server refuses is dropped; an
// entry leaves the outbox once each of its files was answered. Every answered file is deleted at
// once, and a file whose answer never came is first looked for on the server, so no file is
// uploaded twice, across restarts included.
#pragma once

#include "data/CacheOutbox.h"
#include "data/OutboxBackoff.h"
#include "data/OutboxEntry.h"
#include "data/OutboxLock.h"

#include <QJsonObject>
#include <QObject>

namespace vantu::api {
class QueryCache;
struct ApiResult;
} // namespace vantu::api

namespace vantu::data {

class CacheDatabase;

namespace outbox {
// The user an entry was written for, by a copy of the program signed in to them; entries written
// before entries named their user belong to whoever runs the outbox.
inline constexpr const char *USER_ID_FIELD = "user_id";
bool isEntryOf(const QJsonObject &entry, const QString &userId);
} // namespace outbox

class OutboxUploads : public QObject
{
    Q_OBJECT
public:
    OutboxUploads(CacheDatabase &database, api::QueryCache &cache, const OutboxOptions &options,
                  const QString &lockFilePath, QObject *parent = nullptr);
    ~OutboxUploads() override;

    // Starts a pass over the "uploading" entries unless one is going; asked during a pass, the
    // pass makes one more.
    void flushUploads();
    // Only this user's entries are uploaded (see OutboxRunner::setUserId).
    void setUserId(const QString &userId) { m_userId = userId; }

    bool isRunning() const { return m_running; }
    bool isRetryPending() const { return m_backoff.isPending(); }
    int retryDelayMs() const { return m_backoff.delayMs(); }

signals:
    void runningChanged();
    void entryUpdated(const QJsonObject &entry);
    // Each file of the entry was answered and the entry deleted; `message` is the server's,
    // with the attachments uploaded.
    void entryRetired(const QJsonObject &entry, const QJsonObject &message);
    void retryScheduled(int delayMs);
    void passFinished();

private:
    void beginPass();
    void nextEntry();
    // An upload's answer never came: ask the server what the message holds before going on.
    void checkServerCopy(const QJsonObject &entry);
    void onServerCopy(const QJsonObject &entry, const QList<CacheOutboxFile> &files, const api::ApiResult &result);
    void uploadFiles(const QJsonObject &entry);
    void uploadNext(const QJsonObject &entry);
    void onUploaded(const QJsonObject &entry, const QJsonObject &attachment);
    void finishFile(const QJsonObject &entry, const std::optional<QJsonObject> &attachment);
    void retire(const QJsonObject &entry);
    // A step could not be done now: the pass ends and the back-off brings the next.
    void stopForRetry();
    void endPass();
    void publish(const std::optional<QJsonObject> &entry);

    CacheOutbox m_store;
    api::QueryCache &m_cache;
    OutboxLock m_lock;
    OutboxBackoff m_backoff;
    bool m_running = false;
    bool m_again = false;
    bool m_retryNeeded = false;
    QList<QJsonObject> m_entries;   // the pass's entries not yet handled
    QList<CacheOutboxFile> m_files; // the current entry's files not yet answered
    QString m_userId;
};

} // namespace vantu::data
