// The local cache database: the persisted copy of channels, messages, members, organisations,
// outbox entries and drafts behind the query cache. Every operation is queued to one worker thread
// and answers through an optional callback, run on this object's thread while `context` (this
// object when none is given) still exists. Call it only from the thread that created it.
#pragma once

#include "data/CacheRecords.h"
#include "data/CacheResult.h"
#include "data/CacheWorker.h"
#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <type_traits>

namespace vantu::data {

Q_DECLARE_LOGGING_CATEGORY(lcCacheDatabase)

inline constexpr const char *CACHE_FILE_NAME = "vantu-chat.sqlite";

class CacheDatabase : public QObject
{
    Q_OBJECT

public:
    // The file CACHE_FILE_NAME in the per-user data folder.
    explicit CacheDatabase(QObject *parent = nullptr);
    explicit CacheDatabase(const QString &filePath, QObject *parent = nullptr);
    // Lets queued writes finish, then closes the connection.
    ~CacheDatabase() override;

    static QString defaultFilePath();
    QString filePath() const;

    // Lifecycle. The database also opens by itself on first use, and again after close().
    void open(QObject *context = nullptr, CacheCallback<CacheOpenInfo> done = {});
    void close(QObject *context = nullptr, CacheCallback<CacheDone> done = {});
    // Empties everything, outbox and drafts included; the database stays usable. Never fails.
    void wipeCacheDatabase(QObject *context = nullptr, CacheCallback<CacheDone> done = {});
    // Wipes when the stored owner differs from userId, then records userId. Fails when the owner
    // could not be read or the previous owner's data could not be wiped; nothing is recorded then.
    void checkCacheOwner(const QString &userId, QObject *context = nullptr, CacheCallback<CacheDone> done = {});

    // Writers
    void replaceOrgChannels(const QString &orgId, const QJsonArray &channels, QObject *context = nullptr,
                            CacheCallback<CacheDone> done = {});
    void putChannel(const QJsonObject &channel, QObject *context = nullptr, CacheCallback<CacheDone> done = {});
    // Stores the messages, then queues pruneChannelMessages for each of their channels.
    void putMessages(const QString &orgId, const QJsonArray &messages, QObject *context = nullptr,
                     CacheCallback<CacheDone> done = {});
    void deleteCachedMessage(const QString &messageId, QObject *context = nullptr, CacheCallback<CacheDone> done = {});
    void markChannelStartReached(const QString &channelId, QObject *context = nullptr,
                                 CacheCallback<CacheDone> done = {});
    void replaceChannelMembers(const QString &orgId, const QString &channelId, const QJsonArray &members,
                               QObject *context = nullptr, CacheCallback<CacheDone> done = {});
    void putOrgMembers(const QString &orgId, const QJsonArray &members, QObject *context = nullptr,
                       CacheCallback<CacheDone> done = {});
    void saveOrgList(const QJsonArray &organizations, QObject *context = nullptr, CacheCallback<CacheDone> done = {});
    // Realtime writes, not awaited, failures ignored. Queued in order with every other job, but
    // consecutive ones share one transaction, so a burst of events is not a commit each.
    void putEventMessage(const QString &orgId, const QJsonObject &message);
    void deleteEventMessage(const QString &messageId);
    // The value is the number of messages removed.
    void pruneChannelMessages(const QString &channelId, QObject *context = nullptr, CacheCallback<int> done = {});

    // Readers; records come back without the fields the cache adds.
    void readOrgChannels(const QString &orgId, QObject *context, CacheCallback<QJsonArray> done);
    void readChannel(const QString &channelId, QObject *context, CacheCallback<std::optional<QJsonObject>> done);
    void readMessagePage(const QString &channelId, int limit, const std::optional<QString> &before, QObject *context,
                         CacheCallback<CacheMessagePage> done);
    void readThreadReplies(const QString &parentMessageId, QObject *context, CacheCallback<QJsonArray> done);
    void readChannelMembers(const QString &channelId, QObject *context, CacheCallback<QJsonArray> done);
    // Always succeeds: a missing, unreadable or failing value gives the empty list.
    void readOrgList(QObject *context, CacheCallback<QJsonArray> done);

    // Runs work(sqlite::SqlConnection &) on the worker; its return value (or CacheDone for void) is the
    // result, a thrown sqlite::SqlError the error. `what` names the operation in warnings.
    template <typename T, typename Work> void run(const char *what, Work work, QObject *context, CacheCallback<T> done);

private:
    void queuePrune(const QSet<QString> &channelIds);
    void queueEventWrite(CacheEventWrite write);
    template <typename T> void deliver(QPointer<QObject> guard, CacheCallback<T> done, CacheResult<T> result);

    std::unique_ptr<CacheWorker> m_worker;
    // The writes of the last event job queued; filled under the worker's queue lock until it runs.
    std::shared_ptr<QList<CacheEventWrite>> m_eventWrites;
};

template <typename T, typename Work>
void CacheDatabase::run(const char *what, Work work, QObject *context, CacheCallback<T> done)
{
    QPointer<QObject> guard(context ? context : this);
    m_worker->post([this, what, work = std::move(work), guard = std::move(guard),
                    done = std::move(done)](CacheWorker &worker) mutable {
        CacheResult<T> result;
        try {
            if constexpr (std::is_same_v<T, CacheDone>) {
                work(worker.connection());
                result = CacheResult<T>::success({});
            } else {
                result = CacheResult<T>::success(work(worker.connection()));
            }
        } catch (const std::exception &error) {
            qCWarning(lcCacheDatabase) << what << "failed:" << error.what();
            result = CacheResult<T>::failure(QString::fromUtf8(error.what()));
        }
        if (done)
            deliver(std::move(guard), std::move(done), std::move(result));
    });
}

template <typename T> void CacheDatabase::deliver(QPointer<QObject> guard, CacheCallback<T> done, CacheResult<T> result)
{
    // Posted to this object, which outlives the worker; the guard is checked on this thread.
    QMetaObject::invokeMethod(
        this,
        [guard = std::move(guard), done = std::move(done), result = std::move(result)] {
            if (guard)
                done(result);
        },
        Qt::QueuedConnection);
}

} // namespace vantu::data
