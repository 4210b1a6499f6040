// How a sent outbox entry meets the query cache: the server's message placed in the cached
// message list and thread, and the attachments uploaded after it.
#pragma once

#include "data/CacheOutboxRecords.h"

#include <QJsonObject>
#include <QList>

namespace vantu::api {
class QueryCache;
}

namespace vantu::data::outbox {

// Puts the server's message m for the entry into the cached results: a reply into its thread
// (and the parent's thread_last_reply_at), a top-level message into the channel's message list
// (created holding m alone when the list is not cached).
void reconcileSentMessage(api::QueryCache &cache, const QJsonObject &entry, const QJsonObject &message);

// Appends an uploaded attachment to the message in the channel's list and, for a reply, in its
// thread, unless an attachment with its id is there already.
void addUploadedAttachment(api::QueryCache &cache, const QJsonObject &entry, const QString &messageId,
                           const QJsonObject &attachment);

// The stored files that the server's message does not carry yet. A message sent again after a
// crash comes back (deduplicated by client_msg_id) with the attachments uploaded before it, so
// those are not uploaded twice; files are matched by the name the server keeps and their size.
QList<CacheOutboxFile> filesStillToUpload(const QList<CacheOutboxFile> &files, const QJsonObject &message);

} // namespace vantu::data::outbox
