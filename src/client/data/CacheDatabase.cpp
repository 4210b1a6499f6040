/*
 * Asynchronous front end of the cache database. Each public call posts a job to a CacheWorker and
 * hands the outcome to a callback, tied to a context object or to this database. Most jobs go
 * through run<T>, wrapping one CacheRecords call under a label; open, close, wipe and the owner
 * check use the worker directly. Message writes queue a prune of every channel they touched behind
 * themselves. Event-stream writes are batched: each one joins the pending event job while that
 * batch holds fewer than 1000, and a batch that fails on a record-level error is retried one write
 * at a time.
 */
#include "data/CacheDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <sqlite3.h>

namespace vantu::data {

Q_LOGGING_CATEGORY(lcCacheDatabase, "vantu.data.cache")

namespace {

// Wall-clock milliseconds, passed to the record writers as the write time.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Bounds one event transaction, so that the writes queued behind it do not wait long.
constexpr qsizetype EVENT_WRITES_PER_TRANSACTION = 1000;

// A failure that one record may have caused, so the others can still be written without it; a
// busy, full or failing file would fail them all again, each after the busy timeout.
bool causedByOneRecord(const sqlite::SqlError &error)
{
    // Masked to the primary code as elsewhere: a too-big or constraint-violating record fails
    // alone, while SQLITE_BUSY or SQLITE_FULL would fail every retry too, each after the busy
    // timeout.
    const int primary = error.code() & 0xff;
    return primary == SQLITE_ERROR || primary == SQLITE_TOOBIG || primary == SQLITE_CONSTRAINT ||
           primary == SQLITE_MISMATCH;
}

} // namespace

CacheDatabase::CacheDatabase(QObject *parent)
    : CacheDatabase(defaultFilePath(), parent)
{
}

CacheDatabase::CacheDatabase(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_worker(std::make_unique<CacheWorker>(filePath))
{
}

CacheDatabase::~CacheDatabase()
{
    // Not m_worker.reset(): queued writes still post their prunes through m_worker while draining.
    m_worker->finish();
}

QString CacheDatabase::defaultFilePath()
{
    // The per-application data folder; the cache file sits directly inside it.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QLatin1StringView(CACHE_FILE_NAME));
}

QString CacheDatabase::filePath() const
{
    return m_worker->filePath();
}

void CacheDatabase::open(QObject *context, CacheCallback<CacheOpenInfo> done)
{
    // The callback is tied to `context`, or to this database when none is given; the QPointer
    // turns null if that object is destroyed before the job is done.
    QPointer<QObject> guard(context ? context : this);
    m_worker->post([this, guard, done = std::move(done)](CacheWorker &worker) mutable {
        CacheResult<CacheOpenInfo> result;
        try {
            // Any exception becomes a failure result carrying its message, so the callback is
            // always answered.
            result = CacheResult<CacheOpenInfo>::success(worker.open());
        } catch (const std::exception &error) {
            qCWarning(lcCacheDatabase) << "opening the cache database failed:" << error.what();
            result = CacheResult<CacheOpenInfo>::failure(QString::fromUtf8(error.what()));
        }
        if (done)
            deliver(std::move(guard), std::move(done), std::move(result));
    });
}

void CacheDatabase::close(QObject *context, CacheCallback<CacheDone> done)
{
    QPointer<QObject> guard(context ? context : this);
    m_worker->post([this, guard, done = std::move(done)](CacheWorker &worker) mutable {
        // Closing has no error path; the callback always gets success.
        worker.close();
        if (done)
            deliver(std::move(guard), std::move(done), CacheResult<CacheDone>::success({}));
    });
}

void CacheDatabase::wipeCacheDatabase(QObject *context, CacheCallback<CacheDone> done)
{
    QPointer<QObject> guard(context ? context : this);
    m_worker->post([this, guard, done = std::move(done)](CacheWorker &worker) mutable {
        try {
            // A failed wipe is only logged; the callback gets success either way.
            worker.wipe();
        } catch (const std::exception &error) {
            qCWarning(lcCacheDatabase) << "wiping the cache database failed:" << error.what();
        }
        if (done)
            deliver(std::move(guard), std::move(done), CacheResult<CacheDone>::success({}));
    });
}

void CacheDatabase::checkCacheOwner(const QString &userId, QObject *context, CacheCallback<CacheDone> done)
{
    QPointer<QObject> guard(context ? context : this);
    m_worker->post([this, userId, guard, done = std::move(done)](CacheWorker &worker) mutable {
        // One job: nothing queued behind it can see the previous owner's data.
        CacheResult<CacheDone> result = CacheResult<CacheDone>::success({});
        try {
            // No recorded owner (a new or wiped file) means no wipe; the user is simply recorded.
            // Stored "u1" with userId "u2" wipes and then records "u2"; the same user just
            // rewrites the entry.
            const std::optional<QString> owner =
                CacheRecords::readMeta(worker.connection(), QString::fromLatin1(META_LAST_USER_ID));
            if (owner && *owner != userId)
                worker.wipe(owner);
            CacheRecords::writeMeta(worker.connection(), QString::fromLatin1(META_LAST_USER_ID), userId);
        } catch (const std::exception &error) {
            // The previous owner's data may still be there: the caller must not read it.
            qCWarning(lcCacheDatabase) << "checking the cache owner failed:" << error.what();
            result = CacheResult<CacheDone>::failure(QString::fromUtf8(error.what()));
        }
        if (done)
            deliver(std::move(guard), std::move(done), std::move(result));
    });
}

void CacheDatabase::replaceOrgChannels(const QString &orgId, const QJsonArray &channels, QObject *context,
                                       CacheCallback<CacheDone> done)
{
    run<CacheDone>(
        "replaceOrgChannels",
        [orgId, channels](sqlite::SqlConnection &db) {
            CacheRecords::replaceOrgChannels(db, orgId, channels, nowMs());
        },
        context, std::move(done));
}

void CacheDatabase::putChannel(const QJsonObject &channel, QObject *context, CacheCallback<CacheDone> done)
{
    run<CacheDone>(
        "putChannel", [channel](sqlite::SqlConnection &db) { CacheRecords::putChannel(db, channel, nowMs()); }, context,
        std::move(done));
}

void CacheDatabase::putMessages(const QString &orgId, const QJsonArray &messages, QObject *context,
                                CacheCallback<CacheDone> done)
{
    // An empty batch is answered as success without posting a job.
    if (messages.isEmpty()) {
        if (done)
            deliver(QPointer<QObject>(context ? context : this), std::move(done), CacheResult<CacheDone>::success({}));
        return;
    }
    run<CacheDone>(
        "putMessages",
        [this, orgId, messages](sqlite::SqlConnection &db) {
            const QSet<QString> channels = CacheRecords::putMessages(db, orgId, messages, nowMs());
            // Posted from inside the write job, so each prune is queued after that write.
            queuePrune(channels);
        },
        context, std::move(done));
}

void CacheDatabase::queuePrune(const QSet<QString> &channelIds)
{
    // Runs on the worker, behind the write that asked for it; nobody waits and failures are ignored.
    for (const QString &channelId : channelIds) {
        // One job per channel, so a failing prune does not stop the others.
        m_worker->post([channelId](CacheWorker &worker) {
            try {
                CacheRecords::pruneChannelMessages(worker.connection(), channelId);
            } catch (const std::exception &error) {
                qCWarning(lcCacheDatabase) << "pruning failed:" << error.what();
            }
        });
    }
}

void CacheDatabase::putEventMessage(const QString &orgId, const QJsonObject &message)
{
    // A put carries the org and message with no id; a delete carries only the message id.
    queueEventWrite({orgId, message, {}});
}

void CacheDatabase::deleteEventMessage(const QString &messageId)
{
    queueEventWrite({{}, {}, messageId});
}

void CacheDatabase::queueEventWrite(CacheEventWrite write)
{
    // Its address is a key unique to event writes, marking which queued jobs may take more writes.
    static const char key = 0;
    // Called by postJoinable during this call, so capturing `write` by reference is enough; it
    // adds the write to the pending batch if one exists and is not full.
    const auto join = [this, &write] {
        // With 1000 writes already pending, the 1001st is refused and starts a new batch.
        if (!m_eventWrites || m_eventWrites->size() >= EVENT_WRITES_PER_TRANSACTION)
            return false;
        m_eventWrites->append(write);
        return true;
    };
    // The new batch starts with this write and is shared between the job and m_eventWrites, so
    // later writes can join it while the job waits.
    auto writes = std::make_shared<QList<CacheEventWrite>>(QList<CacheEventWrite>{write});
    const auto job = [this, writes](CacheWorker &worker) {
        QSet<QString> channels;
        try {
            channels = CacheRecords::writeEvents(worker.connection(), *writes, nowMs());
        } catch (const sqlite::SqlError &error) {
            qCWarning(lcCacheDatabase) << "writing" << writes->size() << "events failed:" << error.what();
            // A one-write batch or a file-wide failure is not retried; `channels` stays empty, so
            // nothing is pruned. A batch of three failing on SQLITE_CONSTRAINT is rewritten one by
            // one, and the channels of the two that succeed are pruned.
            if (writes->size() == 1 || !causedByOneRecord(error))
                return;
            // One failing write must not take the others with it: each again on its own.
            for (const CacheEventWrite &one : std::as_const(*writes)) {
                try {
                    channels.unite(CacheRecords::writeEvents(worker.connection(), {one}, nowMs()));
                } catch (const std::exception &again) {
                    qCWarning(lcCacheDatabase) << "writing an event failed:" << again.what();
                }
            }
        }
        queuePrune(channels);
    };
    // Only this thread posts with the key, so a job joined is always the one m_eventWrites feeds.
    if (!m_worker->postJoinable(&key, join, job))
        m_eventWrites = std::move(writes);
}

void CacheDatabase::deleteCachedMessage(const QString &messageId, QObject *context, CacheCallback<CacheDone> done)
{
    run<CacheDone>(
        "deleteCachedMessage",
        [messageId](sqlite::SqlConnection &db) { CacheRecords::deleteCachedMessage(db, messageId); }, context,
        std::move(done));
}

void CacheDatabase::markChannelStartReached(const QString &channelId, QObject *context, CacheCallback<CacheDone> done)
{
    run<CacheDone>(
        "markChannelStartReached",
        [channelId](sqlite::SqlConnection &db) { CacheRecords::markChannelStartReached(db, channelId); }, context,
        std::move(done));
}

void CacheDatabase::replaceChannelMembers(const QString &orgId, const QString &channelId, const QJsonArray &members,
                                          QObject *context, CacheCallback<CacheDone> done)
{
    run<CacheDone>(
        "replaceChannelMembers",
        [orgId, channelId, members](sqlite::SqlConnection &db) {
            CacheRecords::replaceChannelMembers(db, orgId, channelId, members);
        },
        context, std::move(done));
}

void CacheDatabase::putOrgMembers(const QString &orgId, const QJsonArray &members, QObject *context,
                                  CacheCallback<CacheDone> done)
{
    run<CacheDone>(
        "putOrgMembers",
        [orgId, members](sqlite::SqlConnection &db) { CacheRecords::putOrgMembers(db, orgId, members); }, context,
        std::move(done));
}

void CacheDatabase::saveOrgList(const QJsonArray &organizations, QObject *context, CacheCallback<CacheDone> done)
{
    run<CacheDone>(
        "saveOrgList", [organizations](sqlite::SqlConnection &db) { CacheRecords::saveOrgList(db, organizations); },
        context, std::move(done));
}

void CacheDatabase::pruneChannelMessages(const QString &channelId, QObject *context, CacheCallback<int> done)
{
    run<int>(
        "pruneChannelMessages",
        [channelId](sqlite::SqlConnection &db) { return CacheRecords::pruneChannelMessages(db, channelId); }, context,
        std::move(done));
}

void CacheDatabase::readOrgChannels(const QString &orgId, QObject *context, CacheCallback<QJsonArray> done)
{
    run<QJsonArray>(
        "readOrgChannels", [orgId](sqlite::SqlConnection &db) { return CacheRecords::readOrgChannels(db, orgId); },
        context, std::move(done));
}

void CacheDatabase::readChannel(const QString &channelId, QObject *context,
                                CacheCallback<std::optional<QJsonObject>> done)
{
    run<std::optional<QJsonObject>>(
        "readChannel", [channelId](sqlite::SqlConnection &db) { return CacheRecords::readChannel(db, channelId); },
        context, std::move(done));
}

void CacheDatabase::readMessagePage(const QString &channelId, int limit, const std::optional<QString> &before,
                                    QObject *context, CacheCallback<CacheMessagePage> done)
{
    run<CacheMessagePage>(
        "readMessagePage",
        [channelId, limit, before](sqlite::SqlConnection &db) {
            return CacheRecords::readMessagePage(db, channelId, limit, before);
        },
        context, std::move(done));
}

void CacheDatabase::readThreadReplies(const QString &parentMessageId, QObject *context, CacheCallback<QJsonArray> done)
{
    run<QJsonArray>(
        "readThreadReplies",
        [parentMessageId](sqlite::SqlConnection &db) { return CacheRecords::readThreadReplies(db, parentMessageId); },
        context, std::move(done));
}

void CacheDatabase::readChannelMembers(const QString &channelId, QObject *context, CacheCallback<QJsonArray> done)
{
    run<QJsonArray>(
        "readChannelMembers",
        [channelId](sqlite::SqlConnection &db) { return CacheRecords::readChannelMembers(db, channelId); }, context,
        std::move(done));
}

void CacheDatabase::readOrgList(QObject *context, CacheCallback<QJsonArray> done)
{
    // Unlike the other reads, the callback given here never sees a failure.
    run<QJsonArray>(
        "readOrgList", [](sqlite::SqlConnection &db) { return CacheRecords::readOrgList(db); }, context,
        [done = std::move(done)](const CacheResult<QJsonArray> &result) {
            // Any failure reads as "no organisations known".
            if (done)
                done(result.ok() ? result : CacheResult<QJsonArray>::success({}));
        });
}

} // namespace vantu::data
