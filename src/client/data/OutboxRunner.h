// The outbox runner: stores every message the user sends as an outbox entry, posts the entries
// one by one in the order written and retires them; network failures wait and retry with
// back-off, refusals stay "failed" for the user. A sent message's files go on to OutboxUploads,
// which uploads them without holding back the queue. Every step writes the database before it
// tells the slice, so whatever instant the program ends at, the next start sends each message
// once (the server recognises a message sent again by its client_msg_id).
#pragma once

#include "data/CacheOutbox.h"
#include "data/OutboxBackoff.h"
#include "data/OutboxEntry.h"
#include "data/OutboxLock.h"
#include "data/OutboxUploads.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>

namespace vantu::api {
class QueryCache;
struct ApiResult;
} // namespace vantu::api

namespace vantu::data {

class CacheDatabase;
class OutboxSlice;

// The outcome of enqueueMessage once the entry is stored (or not).
struct OutboxEnqueued
{
    bool ok = false;
    QString clientMsgId;
    QString error;
};

class OutboxRunner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
public:
    OutboxRunner(CacheDatabase &database, api::QueryCache &cache, OutboxOptions options = {},
                 QObject *parent = nullptr);
    ~OutboxRunner() override;

    // Remembers the slice to publish to (each call replaces it); the first call of a run of the
    // program loads the stored entries ("sending" ones left by an ended program become "queued"),
    // then listens for the network's return and starts a run.
    void startOutbox(OutboxSlice *slice);

    // Stores the entry and its files (file contents included), then publishes it and starts a
    // run. Returns the new client_msg_id at once; `done` (while `context` lives) says whether it
    // was stored. When storing fails nothing is published or sent.
    QString enqueueMessage(const OutboxMessage &message, QObject *context = nullptr,
                           std::function<void(const OutboxEnqueued &)> done = {});

    // The signed-in user: new entries are written for them, and a run sends (and uploads the files
    // of) only their entries. Copies of the program signed in to other accounts share the database,
    // and an entry is never sent with another user's session.
    void setUserId(const QString &userId);
    // Starts a run unless no slice is known; asked during a run, the run makes one more pass.
    Q_INVOKABLE void flushOutbox();
    // A "failed" entry becomes "queued" again and is sent; any other entry is left alone.
    Q_INVOKABLE void retryOutboxEntry(const QString &clientMsgId);
    // Deletes the entry and its files.
    Q_INVOKABLE void discardOutboxEntry(const QString &clientMsgId);
    // The server announced this entry's message: a queued or failed entry is retired; one being
    // sent is left to its run, one whose files are uploading to its uploads. An entry whose files
    // are still stored is sent (again) instead, so the files reach the message that the server
    // already has.
    Q_INVOKABLE void acknowledgeOutboxEntry(const QString &clientMsgId);

    bool isStarted() const { return m_started; }
    // A run of the queue, or a pass of the uploads, is going.
    bool isRunning() const { return m_running || m_uploads.isRunning(); }
    bool isRetryPending() const { return m_backoff.isPending(); }
    // The queue's current back-off delay; 0 when none.
    int retryDelayMs() const { return m_backoff.delayMs(); }
    QString lockFilePath() const { return m_lock.path(); }
    OutboxUploads &uploads() { return m_uploads; }

signals:
    void runningChanged();
    // The stored entries were loaded into the slice (after the first startOutbox).
    void outboxStarted();
    // A run of the queue, or a pass of the uploads, ended.
    void runFinished();
    void retryScheduled(int delayMs);
    // An entry was retired after its message (the server's record, attachments included) was
    // sent; the message is empty when the server's answer did not name it.
    void entrySent(const QString &clientMsgId, const QJsonObject &message);
    void entryFailed(const QString &clientMsgId, const QString &lastError);

private:
    // Every stored entry by created_at; first turns leftover "sending" entries into "queued".
    void readEntries(bool requeueLeftovers, CacheCallback<QJsonArray> done);
    void beginPass();
    void sendNext();
    void sendEntry(const QJsonObject &entry);
    void onSent(const QJsonObject &entry, const api::ApiResult &result);
    // The server holds the message: the entry is retired, or handed to the uploads while files
    // remain to be uploaded.
    void handOver(const QJsonObject &entry, const QJsonObject &message);
    void retire(const QJsonObject &entry, const QJsonObject &message);
    // Stores the entry back as "queued" and ends the run with a retry scheduled.
    void requeueAndStop(const QJsonObject &entry);
    // A database step failed: the run ends and tries again after the back-off delay.
    void stopForRetry();
    void endRun();
    // The entries of this runner's user (a copy signed in to another account writes its own).
    QJsonArray ownEntries(const QJsonArray &entries) const;
    void syncSlice(const QJsonArray &entries);
    void publishUpsert(const QJsonObject &entry);
    void publishRemoved(const QString &clientMsgId, const QString &channelId);
    QString nextCreatedAt();

    CacheDatabase &m_database;
    CacheOutbox m_store;
    api::QueryCache &m_cache;
    QPointer<OutboxSlice> m_slice;
    QString m_userId;
    OutboxLock m_lock;
    OutboxBackoff m_backoff;
    OutboxUploads m_uploads;
    bool m_started = false;
    bool m_running = false;
    bool m_flushAgain = false;
    bool m_retryNeeded = false;
    QList<QJsonObject> m_queue; // the pass's queued entries not yet sent
    qint64 m_lastCreatedAtMs = 0;
};

} // namespace vantu::data
