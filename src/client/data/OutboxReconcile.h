// How a sent outbox entry meets the query cache: the server's message placed in the cached
// message list and thread, and the attachments uploaded after it.
#pragma once

#include "data/CacheOutboxRecords.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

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

// The ids of the stored files that the server's copy of the message already holds, not counting
// the attachments of `knownMessage` (those whose upload was already answered). A message sent
// again after a crash, or a file whose upload answer never came, may be on the server already;
// files are matched by the name the server keeps and their size.
QStringList filesOnServer(const QList<CacheOutboxFile> &files, const QJsonObject &serverMessage,
                          const QJsonObject &knownMessage = {});

} // namespace vantu::data::outbox
