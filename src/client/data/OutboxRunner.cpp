/*
 * Runs the outbox queue. flushOutbox takes the lock file, and beginPass reads the user's entries
 * and fills m_queue with the queued ones. sendNext and sendEntry then post them one at a time.
 * onSent settles each answer through handOver, retire, requeueAndStop or a "failed" status, and
 * each of these either calls sendNext again or ends the run in endRun. m_running and m_flushAgain
 * turn a flush asked for during a run into one more pass rather than a second run. endRun gives
 * back the lock and lets OutboxBackoff decide on a delayed retry. Database steps run off this
 * thread and answer through callbacks bound to this object.
 */
#include "data/OutboxRunner.h"

#include "api/AttachmentUpload.h"
#include "api/ChatEndpoints.h"
#include "api/NetworkStatus.h"
#include "api/QueryCache.h"
#include "data/CacheDatabase.h"
#include "data/OutboxReconcile.h"
#include "data/OutboxSlice.h"
#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

namespace vantu::data {

Q_LOGGING_CATEGORY(lcOutbox, "vantu.outbox")

namespace {

// Ignored: nothing changed. Retired: the entry was deleted. SendAgain: the entry was kept, and
// requeued if it had failed, so that it is posted again.
enum class Acknowledged { Ignored, Retired, SendAgain };

struct AcknowledgeOutcome
{
    // The default is Ignored, so `return {}` means "leave it alone" with an empty entry.
    Acknowledged outcome = Acknowledged::Ignored;
    QJsonObject entry;
};

bool hasStatus(const QJsonObject &entry, const char *status)
{
    return outbox::status(entry) == QLatin1StringView(status);
}

// Runs on the database thread: reads files given by path there, so the interface never waits on
// a large file, and stores the entry with every file in one transaction.
QJsonObject storeNewEntry(sqlite::SqlConnection &db, const OutboxMessage &message, const QString &clientMsgId,
                          const QString &createdAt, const QString &userId)
{
    QList<CacheOutboxFile> stored;
    QJsonArray descriptions;
    for (const api::UploadFile &file : message.files) {
        QByteArray bytes = file.bytes;
        QString name = file.fileName;
        // isNull tells "no bytes given" apart from an empty file handed over as bytes. An empty
        // but non-null array is stored as a zero-length file, and the path is not read.
        if (bytes.isNull() && !file.path.isEmpty()) {
            QFile source(file.path);
            if (!source.open(QIODevice::ReadOnly))
                throw sqlite::SqlError(0, QStringLiteral("cannot read %1: %2").arg(file.path, source.errorString()));
            bytes = source.readAll();
            if (name.isEmpty())
                name = QFileInfo(file.path).fileName();
        }
        // Each file gets its own id. Its recorded size is the size of the bytes actually stored.
        stored.append({QUuid::createUuid().toString(QUuid::WithoutBraces), clientMsgId, name, file.mimeType,
                       bytes.size(), bytes});
        descriptions.append(QJsonObject{{QStringLiteral("name"), name},
                                        {QStringLiteral("mime_type"), file.mimeType},
                                        {QStringLiteral("size"), qint64(bytes.size())}});
    }
    QJsonObject entry = outbox::makeEntry(message, clientMsgId, createdAt, descriptions);
    // With no user id, the entry is written without a user field.
    if (!userId.isEmpty())
        entry.insert(QLatin1StringView(outbox::USER_ID_FIELD), userId);
    CacheOutboxRecords::putOutboxEntry(db, entry, stored);
    return entry;
}

AcknowledgeOutcome acknowledgeStored(sqlite::SqlConnection &db, const QString &clientMsgId)
{
    std::optional<QJsonObject> entry = CacheOutboxRecords::readOutboxEntry(db, clientMsgId);
    // An entry in "sending" or "uploading" belongs to a running send or upload pass, which settles
    // it. A missing entry needs nothing.
    if (!entry || hasStatus(*entry, OUTBOX_SENDING) || hasStatus(*entry, OUTBOX_UPLOADING))
        return {};
    if (!CacheOutboxRecords::readOutboxFiles(db, clientMsgId).isEmpty()) {
        // Retiring it would lose files the server has never seen; sending it again is answered
        // with the server's message, and the files follow.
        if (hasStatus(*entry, OUTBOX_FAILED)) {
            // The attempt count is kept and the last error is cleared. setOutboxEntryStatus yields
            // an optional, which is why value_or is used below.
            entry = CacheOutboxRecords::setOutboxEntryStatus(db, clientMsgId, QLatin1StringView(OUTBOX_QUEUED),
                                                             outbox::attempts(*entry), std::nullopt);
        }
        return {Acknowledged::SendAgain, entry.value_or(QJsonObject())};
    }
    // An entry without stored files has nothing left to deliver, so it is deleted outright.
    CacheOutboxRecords::deleteOutboxEntry(db, clientMsgId);
    return {Acknowledged::Retired, *entry};
}

QString runLockPath(const CacheDatabase &database, const OutboxOptions &options)
{
    if (!options.lockFilePath.isEmpty())
        return options.lockFilePath;
    // The default lock sits beside the database file: a database in /x gives
    // /x/<OUTBOX_LOCK_NAME>.lock.
    return QFileInfo(database.filePath()).dir().filePath(QLatin1StringView(OUTBOX_LOCK_NAME) + QStringLiteral(".lock"));
}

// The uploads take a lock of their own beside the queue's, so either goes on while the other waits.
QString uploadsLockPath(const QString &runLock)
{
    const QString suffix = QStringLiteral(".lock");
    // For example, "/x/q.lock" becomes "/x/q-uploads.lock", and a path without ".lock" just gets
    // "-uploads.lock" appended.
    const QString stem = runLock.endsWith(suffix) ? runLock.chopped(suffix.size()) : runLock;
    return stem + QStringLiteral("-uploads") + suffix;
}

} // namespace

// m_uploads reads m_lock.path(), so m_lock must stay declared before m_uploads. The lock's
// callback begins a pass once the lock is held, and the back-off's callback flushes again after
// its delay.
OutboxRunner::OutboxRunner(CacheDatabase &database, api::QueryCache &cache, OutboxOptions options, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_store(database)
    , m_cache(cache)
    , m_lock(runLockPath(database, options), options.lockRetryMs, this, [this] { beginPass(); })
    , m_backoff(options.retryFirstMs, options.retryMaxMs, this, [this] { flushOutbox(); })
    , m_uploads(database, cache, options, uploadsLockPath(m_lock.path()))
{
    // The uploads' events come out through this runner's own signals. As a result, runningChanged,
    // runFinished and entrySent cover both the queue and the uploads.
    connect(&m_uploads, &OutboxUploads::entryUpdated, this, &OutboxRunner::publishUpsert);
    connect(&m_uploads, &OutboxUploads::entryRetired, this,
            [this](const QJsonObject &entry, const QJsonObject &message) {
                publishRemoved(outbox::clientMsgId(entry), outbox::channelId(entry));
                emit entrySent(outbox::clientMsgId(entry), message);
            });
    connect(&m_uploads, &OutboxUploads::runningChanged, this, &OutboxRunner::runningChanged);
    connect(&m_uploads, &OutboxUploads::passFinished, this, &OutboxRunner::runFinished);
}

OutboxRunner::~OutboxRunner() = default;

QJsonArray OutboxRunner::ownEntries(const QJsonArray &entries) const
{
    QJsonArray own;
    for (const QJsonValue &value : entries) {
        // Entries that isEntryOf does not give to m_userId are dropped. Another account's entries
        // are never shown or sent.
        if (outbox::isEntryOf(value.toObject(), m_userId))
            own.append(value);
    }
    return own;
}

void OutboxRunner::setUserId(const QString &userId)
{
    m_userId = userId;
    m_uploads.setUserId(userId);
}

void OutboxRunner::startOutbox(OutboxSlice *slice)
{
    m_slice = slice;
    // A later call only swaps the slice. Loading and the network hookup happen once per runner.
    if (m_started)
        return;
    m_started = true;
    // Every time the network comes back online, a run is asked for.
    connect(&m_cache.networkStatus(), &api::NetworkStatus::online, this, &OutboxRunner::flushOutbox);

    // An entry left "sending" is a leftover only while no other process runs the queue, which
    // holding the lock proves; otherwise the first run requeues it under the lock.
    const bool locked = m_lock.tryLockNow();
    readEntries(locked, [this, locked](const CacheResult<QJsonArray> &result) {
        // The lock is given back before flushOutbox, which takes it again through acquire for the
        // run. Without the lock, leftovers are not requeued here.
        if (locked)
            m_lock.release();
        if (m_slice)
            m_slice->outboxLoaded(result.ok() ? ownEntries(result.value()) : QJsonArray());
        emit outboxStarted();
        flushOutbox();
    });
}

void OutboxRunner::readEntries(bool requeueLeftovers, CacheCallback<QJsonArray> done)
{
    m_database.run<QJsonArray>(
        "readOutboxEntries",
        [requeueLeftovers](sqlite::SqlConnection &db) {
            if (requeueLeftovers)
                CacheOutboxRecords::requeueSendingOutboxEntries(db);
            return CacheOutboxRecords::readOutboxEntries(db);
        },
        this, std::move(done));
}

QString OutboxRunner::enqueueMessage(const OutboxMessage &message, QObject *context,
                                     std::function<void(const OutboxEnqueued &)> done)
{
    // The id is made up front so that the caller has it before the database answers.
    const QString clientMsgId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString createdAt = nextCreatedAt();
    QPointer<QObject> caller(context);
    // No context means done is always called. A context that has since been destroyed means done
    // is skipped, which the QPointer tells.
    const bool hasCaller = context != nullptr;
    m_database.run<QJsonObject>(
        "enqueueMessage",
        [message, clientMsgId, createdAt, userId = m_userId](sqlite::SqlConnection &db) {
            return storeNewEntry(db, message, clientMsgId, createdAt, userId);
        },
        this,
        [this, clientMsgId, caller, hasCaller, done = std::move(done)](const CacheResult<QJsonObject> &result) {
            if (result.ok()) {
                publishUpsert(result.value());
                flushOutbox();
            } else {
                qCWarning(lcOutbox) << "could not store a new entry:" << result.error();
            }
            if (done && (!hasCaller || caller))
                done({result.ok(), clientMsgId, result.error()});
        });
    return clientMsgId;
}

void OutboxRunner::flushOutbox()
{
    // Without a slice nothing happens, not even for the uploads.
    if (!m_slice)
        return;
    // Whatever brings the queue back (the network, the socket, a new message) serves the
    // uploads of sent messages as well.
    m_uploads.flushUploads();
    if (m_running) {
        m_flushAgain = true;
        return;
    }
    m_running = true;
    m_flushAgain = false;
    m_retryNeeded = false;
    emit runningChanged();
    // While another process runs the queue, its run ends by itself and the lock comes free.
    m_lock.acquire();
}

void OutboxRunner::beginPass()
{
    // Only flushes asked for after this read trigger another pass.
    m_flushAgain = false;
    // Holding the lock, no run anywhere is sending: a "sending" entry was left by a process that
    // ended mid-send.
    readEntries(m_lock.isLocked(), [this](const CacheResult<QJsonArray> &result) {
        if (!result.ok()) {
            stopForRetry();
            return;
        }
        const QJsonArray entries = ownEntries(result.value());
        syncSlice(entries);
        m_queue.clear();
        for (const QJsonValue &value : entries) {
            if (hasStatus(value.toObject(), OUTBOX_QUEUED))
                m_queue.append(value.toObject());
        }
        // A pass that finds nothing queued starts another pass if a flush was asked for meanwhile,
        // or else ends the run.
        if (!m_queue.isEmpty())
            sendNext();
        else if (m_flushAgain)
            beginPass();
        else
            endRun();
    });
}

void OutboxRunner::sendNext()
{
    if (m_queue.isEmpty()) {
        // A drained queue rereads the table, so entries stored during the pass are sent in the
        // same run. The run ends only when a pass finds nothing queued.
        beginPass();
        return;
    }
    sendEntry(m_queue.takeFirst());
}

void OutboxRunner::sendEntry(const QJsonObject &entry)
{
    // "sending" and the raised attempt count are written before the request. A program that ends
    // mid-send leaves the entry "sending", and a later locked pass requeues it.
    m_store.setOutboxEntryStatus(
        outbox::clientMsgId(entry), QLatin1StringView(OUTBOX_SENDING), outbox::attempts(entry) + 1, std::nullopt, this,
        [this](const CacheResult<std::optional<QJsonObject>> &stored) {
            if (!stored.ok()) {
                stopForRetry();
                return;
            }
            // An empty optional means the row is gone, so this entry is skipped.
            if (!stored.value()) { // discarded or acknowledged meanwhile
                sendNext();
                return;
            }
            const QJsonObject sending = *stored.value();
            publishUpsert(sending);
            m_cache.startEndpoint(api::endpoints::SEND_MESSAGE, outbox::sendArguments(sending), false, this,
                                  [this, sending](const api::ApiResult &result) { onSent(sending, result); });
        });
}

void OutboxRunner::onSent(const QJsonObject &entry, const api::ApiResult &result)
{
    // Any 2xx means the server stored the message, whatever the shape of its answer.
    const bool accepted =
        result.ok() || (result.error && result.error->httpStatus >= 200 && result.error->httpStatus <= 299);
    if (accepted && outbox::isMessageRecord(result.data)) {
        const QJsonObject message = result.data.toObject();
        outbox::reconcileSentMessage(m_cache, entry, message);
        handOver(entry, message);
        return;
    }
    if (accepted) {
        // Nothing to place in the lists: the socket's echo or the next fetch brings the message.
        // Files cannot follow a message that the answer does not name.
        qCWarning(lcOutbox) << "the server stored" << outbox::clientMsgId(entry)
                            << "but answered without the message; its files are dropped";
        retire(entry, {});
        return;
    }
    // A network error does not count against the entry. It goes back to "queued" and the run stops
    // for a back-off retry.
    if (api::isNetworkError(result)) {
        requeueAndStop(entry);
        return;
    }
    const QString clientMsgId = outbox::clientMsgId(entry);
    // A refusal keeps the attempt count already raised by sendEntry, and the run goes on with the
    // next entry.
    const QString lastError = outbox::refusalText(result.error->data, result.error->statusText());
    m_store.setOutboxEntryStatus(clientMsgId, QLatin1StringView(OUTBOX_FAILED), outbox::attempts(entry), lastError,
                                 this,
                                 [this, clientMsgId, lastError](const CacheResult<std::optional<QJsonObject>> &stored) {
                                     if (!stored.ok()) {
                                         stopForRetry();
                                         return;
                                     }
                                     // If the row vanished meanwhile, there is nothing to publish,
                                     // but entryFailed is still emitted.
                                     if (stored.value())
                                         publishUpsert(*stored.value());
                                     emit entryFailed(clientMsgId, lastError);
                                     sendNext();
                                 });
}

void OutboxRunner::handOver(const QJsonObject &entry, const QJsonObject &message)
{
    const QString clientMsgId = outbox::clientMsgId(entry);
    m_store.readOutboxFiles(
        clientMsgId, this, [this, entry, message, clientMsgId](const CacheResult<QList<CacheOutboxFile>> &files) {
            if (!files.ok()) {
                // Still "sending": sent again later, deduplicated, files and all.
                stopForRetry();
                return;
            }
            // A message sent again after a crash may hold some of its files already.
            const QStringList onServer = outbox::filesOnServer(files.value(), message);
            // This also holds for an entry with no files (0 == 0), which is retired at once.
            if (onServer.size() == files.value().size()) {
                retire(entry, message);
                return;
            }
            // The entry is stored as posted, together with the server's message and the files
            // already there. The uploads then pick up the rest, and the queue moves on without
            // waiting for them.
            m_store.markOutboxEntryPosted(clientMsgId, message, onServer, this,
                                          [this](const CacheResult<std::optional<QJsonObject>> &posted) {
                                              if (!posted.ok()) {
                                                  stopForRetry();
                                                  return;
                                              }
                                              if (posted.value())
                                                  publishUpsert(*posted.value());
                                              m_uploads.flushUploads();
                                              sendNext();
                                          });
        });
}

void OutboxRunner::retire(const QJsonObject &entry, const QJsonObject &message)
{
    const QString clientMsgId = outbox::clientMsgId(entry);
    m_store.deleteOutboxEntry(
        clientMsgId, this, [this, clientMsgId, entry, message](const CacheResult<std::optional<QJsonObject>> &removed) {
            if (!removed.ok()) {
                stopForRetry();
                return;
            }
            // The deletion is written before the slice and listeners hear of it.
            publishRemoved(clientMsgId, outbox::channelId(entry));
            emit entrySent(clientMsgId, message);
            sendNext();
        });
}

void OutboxRunner::requeueAndStop(const QJsonObject &entry)
{
    m_retryNeeded = true;
    m_store.setOutboxEntryStatus(outbox::clientMsgId(entry), QLatin1StringView(OUTBOX_QUEUED), outbox::attempts(entry),
                                 std::nullopt, this, [this](const CacheResult<std::optional<QJsonObject>> &stored) {
                                     if (stored.ok() && stored.value())
                                         publishUpsert(*stored.value());
                                     // The run ends even if the write fails. The entry then stays
                                     // "sending", and the next locked pass requeues it.
                                     endRun();
                                 });
}

void OutboxRunner::stopForRetry()
{
    m_retryNeeded = true;
    endRun();
}

void OutboxRunner::endRun()
{
    m_queue.clear();
    // The lock is given back and m_running cleared before any signal. A handler that calls
    // flushOutbox therefore starts a fresh run, and its reset of m_flushAgain keeps the check
    // below from starting another.
    m_lock.release();
    m_running = false;
    // afterRun returns a nonzero delay only when it schedules a retry; that delay is then
    // announced.
    if (const int delay = m_backoff.afterRun(m_retryNeeded))
        emit retryScheduled(delay);
    emit runningChanged();
    emit runFinished();
    if (m_flushAgain)
        flushOutbox();
}

void OutboxRunner::retryOutboxEntry(const QString &clientMsgId)
{
    m_database.run<std::optional<QJsonObject>>(
        "retryOutboxEntry",
        [clientMsgId](sqlite::SqlConnection &db) -> std::optional<QJsonObject> {
            const std::optional<QJsonObject> entry = CacheOutboxRecords::readOutboxEntry(db, clientMsgId);
            if (!entry || !hasStatus(*entry, OUTBOX_FAILED))
                return std::nullopt;
            return CacheOutboxRecords::setOutboxEntryStatus(db, clientMsgId, QLatin1StringView(OUTBOX_QUEUED),
                                                            outbox::attempts(*entry), std::nullopt);
        },
        this,
        [this](const CacheResult<std::optional<QJsonObject>> &queued) {
            if (!queued.ok() || !queued.value())
                return;
            publishUpsert(*queued.value());
            flushOutbox();
        });
}

void OutboxRunner::discardOutboxEntry(const QString &clientMsgId)
{
    m_store.deleteOutboxEntry(clientMsgId, this,
                              [this, clientMsgId](const CacheResult<std::optional<QJsonObject>> &removed) {
                                  if (!removed.ok())
                                      return;
                                  QString channelId;
                                  // The channel comes from the deleted row, or from the slice when
                                  // the row was already gone. An entry unknown to both publishes
                                  // nothing.
                                  if (removed.value())
                                      channelId = outbox::channelId(*removed.value());
                                  else if (m_slice && m_slice->entry(clientMsgId))
                                      channelId = outbox::channelId(*m_slice->entry(clientMsgId));
                                  else
                                      return;
                                  publishRemoved(clientMsgId, channelId);
                              });
}

void OutboxRunner::acknowledgeOutboxEntry(const QString &clientMsgId)
{
    // An empty id cannot name an entry, so nothing is asked of the database.
    if (clientMsgId.isEmpty())
        return;
    m_database.run<AcknowledgeOutcome>(
        "acknowledgeOutboxEntry",
        [clientMsgId](sqlite::SqlConnection &db) { return acknowledgeStored(db, clientMsgId); }, this,
        [this, clientMsgId](const CacheResult<AcknowledgeOutcome> &result) {
            if (!result.ok())
                return;
            switch (result.value().outcome) {
            case Acknowledged::Ignored:
                return;
            case Acknowledged::Retired:
                publishRemoved(clientMsgId, outbox::channelId(result.value().entry));
                return;
            case Acknowledged::SendAgain:
                // The entry may be empty when the row vanished while it was requeued; the flush
                // still runs.
                if (!result.value().entry.isEmpty())
                    publishUpsert(result.value().entry);
                flushOutbox();
                return;
            }
        });
}

void OutboxRunner::syncSlice(const QJsonArray &entries)
{
    if (!m_slice)
        return;
    // The table may have changed under another process's hands; the slice follows it.
    QSet<QString> stored;
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QString id = outbox::clientMsgId(entry);
        stored.insert(id);
        const std::optional<QJsonObject> shown = m_slice->entry(id);
        if (!shown || *shown != entry)
            m_slice->outboxUpserted(entry);
    }
    for (const QString &channelId : m_slice->channels()) {
        for (const QString &id : m_slice->idsForChannel(channelId)) {
            if (!stored.contains(id))
                m_slice->outboxRemoved(id, channelId);
        }
    }
}

void OutboxRunner::publishUpsert(const QJsonObject &entry)
{
    if (m_slice)
        m_slice->outboxUpserted(entry);
}

void OutboxRunner::publishRemoved(const QString &clientMsgId, const QString &channelId)
{
    if (m_slice)
        m_slice->outboxRemoved(clientMsgId, channelId);
}

QString OutboxRunner::nextCreatedAt()
{
    // Strictly increasing within the program, so entries enqueued within one millisecond keep
    // their order wherever the outbox sorts by created_at.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // For example, two calls in millisecond 1000 give 1000 and 1001. A clock that steps back still
    // yields increasing times, written in UTC with milliseconds.
    m_lastCreatedAtMs = std::max(now, m_lastCreatedAtMs + 1);
    return QDateTime::fromMSecsSinceEpoch(m_lastCreatedAtMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace vantu::data
