// The outbox's record of a message waiting to be sent, as stored in the cache database and
// mirrored in the outbox slice: a JSON object with snake_case fields. This file names the fields,
// the constants of the outbox and the helpers that read and build entries.
#pragma once

#include "api/RequestDescription.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vantu::data {

// The back-off after network failures, of the send queue and (on a timer of their own) of the
// uploads of sent messages' files.
inline constexpr int OUTBOX_RETRY_FIRST_MS = 1500;
inline constexpr int OUTBOX_RETRY_MAX_MS = 30000;
// How often a run asks again for the lock while another process holds it.
inline constexpr int OUTBOX_LOCK_RETRY_MS = 250;
// A lock file this old whose holder has no hold on it is abandoned: a process ended between
// creating it and writing its id there, or its id now names another live process. A live
// holder keeps a system lock on the file, so its lock is never taken away, however old.
inline constexpr int OUTBOX_LOCK_STALE_MS = 5000;
inline constexpr const char *OUTBOX_LOCK_NAME = "vantu-chat-outbox";

namespace outboxfield {
inline constexpr const char *CLIENT_MSG_ID = "client_msg_id";
inline constexpr const char *ORG_ID = "org_id";
inline constexpr const char *CHANNEL_ID = "channel_id";
inline constexpr const char *PARENT_MESSAGE_ID = "parent_message_id";
inline constexpr const char *BODY = "body";
inline constexpr const char *CREATED_AT = "created_at";
inline constexpr const char *STATUS = "status";
inline constexpr const char *ATTEMPTS = "attempts";
inline constexpr const char *FILES = "files";
inline constexpr const char *LAST_ERROR = "last_error";
// While "uploading": the server's message, with the attachments uploaded so far.
inline constexpr const char *MESSAGE = "message";
// While "uploading": the stored file whose upload has started and not been answered.
inline constexpr const char *UPLOAD_IN_FLIGHT = "upload_in_flight";
} // namespace outboxfield

struct OutboxOptions
{
    // The cross-process lock file; empty: OUTBOX_LOCK_NAME + ".lock" beside the cache database.
    // The uploads' own lock lies beside it.
    QString lockFilePath;
    int retryFirstMs = OUTBOX_RETRY_FIRST_MS;
    int retryMaxMs = OUTBOX_RETRY_MAX_MS;
    int lockRetryMs = OUTBOX_LOCK_RETRY_MS;
};

// What the composer hands over. A file is either bytes in memory or a path read when stored.
struct OutboxMessage
{
    QString orgId;
    QString channelId;
    QString parentMessageId; // empty for a top-level message
    QString body;
    QList<api::UploadFile> files;
};

namespace outbox {

QString text(const QJsonObject &entry, const char *field);
inline QString clientMsgId(const QJsonObject &entry)
{
    return text(entry, outboxfield::CLIENT_MSG_ID);
}
inline QString channelId(const QJsonObject &entry)
{
    return text(entry, outboxfield::CHANNEL_ID);
}
inline QString status(const QJsonObject &entry)
{
    return text(entry, outboxfield::STATUS);
}
inline QString parentMessageId(const QJsonObject &entry)
{
    return text(entry, outboxfield::PARENT_MESSAGE_ID);
}
int attempts(const QJsonObject &entry);

// Appends the attachment to the message's `attachments` unless one with its id is there.
void addAttachmentOnce(QJsonObject &message, const QJsonObject &attachment);

// A server answer that names a stored message: an object with a text id.
bool isMessageRecord(const QJsonValue &answer);

// A new "queued" entry with no attempts; `files` holds one {name, mime_type, size} per file.
QJsonObject makeEntry(const OutboxMessage &message, const QString &clientMsgId, const QString &createdAt,
                      const QJsonArray &files);

// The sendMessage arguments for an entry.
QJsonObject sendArguments(const QJsonObject &entry);

// The reason kept with a refused entry: the error body's text `detail`, else
// "Request failed (" + status + ")".
QString refusalText(const QJsonValue &errorData, const QString &status);

} // namespace outbox

} // namespace vantu::data
