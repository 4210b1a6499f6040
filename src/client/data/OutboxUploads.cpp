/*
 * Uploads the stored files of this user's "uploading" outbox entries one at a time, in passes
 * guarded by a lock and repeated through a back-off after failures. A pass reads the entries and
 * handles each in turn. If an upload was in flight, it first checks the server's copy of the
 * message; otherwise it reads the entry's files. Each file is marked started, uploaded, then
 * finished in the store, and an entry with no files left is deleted. Every store and network step
 * is asynchronous, so the pass moves from callback to callback, with m_entries and m_files holding
 * the work still left. A step that cannot finish now ends the pass through stopForRetry.
 */
#include "data/OutboxUploads.h"

#include "api/AttachmentUpload.h"
#include "api/QueryCache.h"
#include "api/RequestLayer.h"
#include "data/OutboxReconcile.h"

#include <QJsonArray>

namespace vantu::data {

namespace {

const QLatin1StringView ID("id");

QJsonObject keptMessage(const QJsonObject &entry)
{
    return entry.value(QLatin1StringView(outboxfield::MESSAGE)).toObject();
}

QString messagesPath(const QJsonObject &entry)
{
    // The org and channel ids go through api::pathSegment before being placed in the path.
    return QStringLiteral("/organizations/%1/channels/%2/messages")
        .arg(api::pathSegment(outbox::text(entry, outboxfield::ORG_ID)), api::pathSegment(outbox::channelId(entry)));
}

// Reads the server's copy of the entry's message and changes nothing there: a reply from its
// thread; a top-level message as the only one of a page whose cursor sorts just after it (pages
// run by created_at, then id, both as text, newest first).
api::RequestDescription serverCopyRequest(const QJsonObject &entry)
{
    const QJsonObject message = keptMessage(entry);
    const QString parentId = outbox::parentMessageId(entry);
    if (!parentId.isEmpty())
        return {messagesPath(entry) + QLatin1Char('/') + api::pathSegment(parentId) + QStringLiteral("/thread")};
    // For a top-level message, before is its created_at and the appended character makes before_id
    // sort after the message's own id. With limit 1, the newest message before that cursor is
    // therefore the message itself.
    api::RequestDescription request(messagesPath(entry));
    request.params =
        api::cleanParams(QJsonObject{{QStringLiteral("before"), message.value(QLatin1StringView("created_at"))},
                                     {QStringLiteral("before_id"), message.value(ID).toString() + QChar(0xFFFF)},
                                     {QStringLiteral("limit"), 1}});
    return request;
}

std::optional<QJsonObject> findMessage(const QJsonValue &answer, const QString &messageId)
{
    // A reply that is not an array yields no match; messages are matched by id only.
    for (const QJsonValue &value : answer.toArray()) {
        if (value.toObject().value(ID).toString() == messageId)
            return value.toObject();
    }
    return std::nullopt;
}

} // namespace

OutboxUploads::OutboxUploads(CacheDatabase &database, api::QueryCache &cache, const OutboxOptions &options,
                             const QString &lockFilePath, QObject *parent)
    : QObject(parent)
    , m_store(database)
    , m_cache(cache)
    , m_lock(lockFilePath, options.lockRetryMs, this, [this] { beginPass(); })
    , m_backoff(options.retryFirstMs, options.retryMaxMs, this, [this] { flushUploads(); })
{
}

OutboxUploads::~OutboxUploads() = default;

void OutboxUploads::flushUploads()
{
    // During a pass, a request is only noted; nextEntry or endPass acts on it later.
    if (m_running) {
        m_again = true;
        return;
    }
    m_running = true;
    m_again = false;
    m_retryNeeded = false;
    emit runningChanged();
    // beginPass was handed to the lock as its callback in the constructor; flushUploads was handed
    // to the back-off the same way.
    m_lock.acquire();
}

bool outbox::isEntryOf(const QJsonObject &entry, const QString &userId)
{
    const QString of = entry.value(QLatin1StringView(USER_ID_FIELD)).toString();
    // An entry without user_id belongs to whoever runs the outbox. For example, user_id "u1"
    // matches only userId "u1", while a missing user_id matches "u1" and "u2" alike.
    return of.isEmpty() || of == userId;
}

void OutboxUploads::beginPass()
{
    // Cleared here so that only flush requests arriving after this read cause another pass.
    m_again = false;
    m_store.readOutboxEntries(this, [this](const CacheResult<QJsonArray> &result) {
        // A failed read ends the pass for a retry before any entry is touched.
        if (!result.ok()) {
            stopForRetry();
            return;
        }
        m_entries.clear();
        // Entries in another state, or written for another user, are not collected in this pass.
        for (const QJsonValue &value : result.value()) {
            if (outbox::status(value.toObject()) == QLatin1StringView(OUTBOX_UPLOADING) &&
                outbox::isEntryOf(value.toObject(), m_userId))
                m_entries.append(value.toObject());
        }
        nextEntry();
    });
}

void OutboxUploads::nextEntry()
{
    if (m_entries.isEmpty()) {
        // A flush asked for during the pass rereads the entries while still holding the lock;
        // otherwise the pass ends.
        if (m_again)
            beginPass();
        else
            endPass();
        return;
    }
    const QJsonObject entry = m_entries.takeFirst();
    // An entry marked as having an upload in flight lost its answer, so the server is asked before
    // anything is sent again.
    if (entry.contains(QLatin1StringView(outboxfield::UPLOAD_IN_FLIGHT)))
        checkServerCopy(entry);
    else
        uploadFiles(entry);
}

void OutboxUploads::checkServerCopy(const QJsonObject &entry)
{
    // The files are read first so that onServerCopy can compare them with the server's message.
    m_store.readOutboxFiles(
        outbox::clientMsgId(entry), this, [this, entry](const CacheResult<QList<CacheOutboxFile>> &files) {
            if (!files.ok()) {
                stopForRetry();
                return;
            }
            m_cache.requests().apiRequest(serverCopyRequest(entry), this,
                                          [this, entry, files = files.value()](const api::ApiResult &result) {
                                              onServerCopy(entry, files, result);
                                          });
        });
}

void OutboxUploads::onServerCopy(const QJsonObject &entry, const QList<CacheOutboxFile> &files,
                                 const api::ApiResult &result)
{
    // Only an answer that settles it (the message or its absence) lets the files go.
    if (api::isNetworkError(result) || (result.error && result.error->httpStatus >= 500)) {
        stopForRetry();
        return;
    }
    const QJsonObject kept = keptMessage(entry);
    // A failed request that is neither a network error nor a 5xx, such as a 404, gives no copy,
    // just like a reply that lacks the message; both cases retire the entry.
    const std::optional<QJsonObject> copy =
        result.ok() ? findMessage(result.data, kept.value(ID).toString()) : std::nullopt;
    if (!copy) {
        // The message is gone (or out of reach): its files have nothing to attach to.
        qCInfo(lcOutbox) << "message" << kept.value(ID).toString() << "is no longer on the server;" << files.size()
                         << "file(s) dropped";
        retire(entry);
        return;
    }
    // The list from filesOnServer goes to the store together with the server's copy. Each server
    // attachment is added to the query cache before the store write.
    const QStringList arrived = outbox::filesOnServer(files, *copy, kept);
    for (const QJsonValue &attachment : copy->value(QLatin1StringView("attachments")).toArray())
        outbox::addUploadedAttachment(m_cache, entry, kept.value(ID).toString(), attachment.toObject());
    m_store.markOutboxEntryPosted(outbox::clientMsgId(entry), *copy, arrived, this,
                                  [this](const CacheResult<std::optional<QJsonObject>> &stored) {
                                      if (!stored.ok()) {
                                          stopForRetry();
                                          return;
                                      }
                                      publish(stored.value());
                                      // When the store hands back an entry, its remaining files
                                      // are uploaded; an empty result moves on to the next entry.
                                      if (stored.value())
                                          uploadFiles(*stored.value());
                                      else
                                          nextEntry();
                                  });
}

void OutboxUploads::uploadFiles(const QJsonObject &entry)
{
    m_store.readOutboxFiles(outbox::clientMsgId(entry), this,
                            [this, entry](const CacheResult<QList<CacheOutboxFile>> &files) {
                                if (!files.ok()) {
                                    stopForRetry();
                                    return;
                                }
                                // m_files now holds this entry's files and is consumed front to
                                // back by uploadNext and finishFile.
                                m_files = files.value();
                                uploadNext(entry);
                            });
}

void OutboxUploads::uploadNext(const QJsonObject &entry)
{
    // With no file left, the entry is deleted from the outbox.
    if (m_files.isEmpty()) {
        retire(entry);
        return;
    }
    // Noted before the request leaves, so that an answer lost with the program is looked for.
    m_store.markOutboxUploadStarted(
        outbox::clientMsgId(entry), m_files.first().id, this,
        [this](const CacheResult<std::optional<QJsonObject>> &stored) {
            if (!stored.ok()) {
                stopForRetry();
                return;
            }
            if (!stored.value()) { // discarded meanwhile
                nextEntry();
                return;
            }
            const QJsonObject marked = *stored.value();
            // m_files.first() is always the file being handled; finishFile removes it only after
            // the store confirms.
            const CacheOutboxFile &file = m_files.first();
            api::uploadAttachmentWithProgress(
                m_cache.requests(), outbox::text(marked, outboxfield::ORG_ID), outbox::channelId(marked),
                keptMessage(marked).value(ID).toString(), api::UploadFile{file.name, file.mimeType, file.bytes, {}}, {},
                [this, marked, name = file.name](const api::AttachmentUpload::Outcome &outcome) {
                    if (outcome.ok) {
                        onUploaded(marked, outcome.attachment);
                    } else if (outcome.networkError || outcome.cancelled) {
                        // The file stays, marked in flight: the next pass first asks the server.
                        stopForRetry();
                    } else {
                        qCInfo(lcOutbox) << "attachment" << name << "refused:" << outcome.failure;
                        // A refused file is finished without an attachment, so it is dropped
                        // rather than retried.
                        finishFile(marked, std::nullopt);
                    }
                },
                this);
        });
}

void OutboxUploads::onUploaded(const QJsonObject &entry, const QJsonObject &attachment)
{
    // The attachment is added to the message in the query cache before the store finishes the
    // file.
    outbox::addUploadedAttachment(m_cache, entry, keptMessage(entry).value(ID).toString(), attachment);
    finishFile(entry, attachment);
}

void OutboxUploads::finishFile(const QJsonObject &entry, const std::optional<QJsonObject> &attachment)
{
    m_store.finishOutboxUpload(outbox::clientMsgId(entry), m_files.first().id, attachment, this,
                               [this](const CacheResult<std::optional<QJsonObject>> &stored) {
                                   if (!stored.ok()) {
                                       stopForRetry();
                                       return;
                                   }
                                   publish(stored.value());
                                   // Removed only after the store answers. If the store write
                                   // fails, the pass ends and endPass clears m_files.
                                   m_files.removeFirst();
                                   if (stored.value())
                                       uploadNext(*stored.value());
                                   else
                                       nextEntry();
                               });
}

void OutboxUploads::retire(const QJsonObject &entry)
{
    m_store.deleteOutboxEntry(outbox::clientMsgId(entry), this,
                              [this, entry](const CacheResult<std::optional<QJsonObject>> &removed) {
                                  if (!removed.ok()) {
                                      stopForRetry();
                                      return;
                                  }
                                  // entryRetired fires only when the store returns the deleted
                                  // entry; either way the pass continues with the next entry.
                                  if (removed.value())
                                      emit entryRetired(*removed.value(), keptMessage(*removed.value()));
                                  nextEntry();
                              });
}

void OutboxUploads::stopForRetry()
{
    // The flag makes endPass ask the back-off for a retry.
    m_retryNeeded = true;
    endPass();
}

void OutboxUploads::endPass()
{
    m_entries.clear();
    m_files.clear();
    // Every pass end, whether successful or failed, releases the lock here before m_running drops.
    m_lock.release();
    m_running = false;
    // afterRun receives whether this pass needs a retry; a non-zero delay is announced through
    // retryScheduled.
    if (const int delay = m_backoff.afterRun(m_retryNeeded))
        emit retryScheduled(delay);
    emit runningChanged();
    emit passFinished();
    // A flush asked for after the last nextEntry check starts a new pass immediately.
    if (m_again)
        flushUploads();
}

void OutboxUploads::publish(const std::optional<QJsonObject> &entry)
{
    // A store call that returns no entry produces no entryUpdated.
    if (entry)
        emit entryUpdated(*entry);
}

} // namespace vantu::data
