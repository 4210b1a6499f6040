/*
 * Writes the server's answer for a sent outbox entry into the query cache, and matches an entry's
 * stored files against the attachments the server's message already holds. The entry's org id,
 * channel id and parent message id choose the cached queries to touch. A top-level message goes
 * into the channel's LIST_MESSAGES result. A reply is appended to the GET_THREAD result and may
 * move its parent's thread_last_reply_at in the channel list. filesOnServer works only on the JSON
 * and file records it is given, without the cache.
 */
#include "data/OutboxReconcile.h"

#include "api/ChatEndpoints.h"
#include "api/MessageListRules.h"
#include "api/QueryCache.h"
#include "data/OutboxEntry.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace vantu::data::outbox {

namespace {

const QLatin1StringView ATTACHMENTS("attachments");
const QLatin1StringView ID("id");

QJsonObject channelArgs(const QJsonObject &entry)
{
    return api::endpoints::channelArgs(text(entry, outboxfield::ORG_ID), text(entry, outboxfield::CHANNEL_ID));
}

QJsonObject threadArgs(const QJsonObject &entry)
{
    return api::endpoints::messageArgs(text(entry, outboxfield::ORG_ID), text(entry, outboxfield::CHANNEL_ID),
                                       parentMessageId(entry));
}

// The name the server keeps for an uploaded file: its last path component, at most 255
// characters, "file" when nothing is left.
QString keptName(QString name)
{
    // Backslashes become slashes first so that QFileInfo takes the last component of a
    // Windows-style path as well: "C:\docs\a.txt" yields "a.txt".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = QFileInfo(name).fileName().left(255);
    return name.isEmpty() ? QStringLiteral("file") : name;
}

QString fileKey(const QString &name, qint64 size)
{
    // A stored file and a server attachment match when these keys are equal. For example, "a.txt"
    // of 12 bytes gives "a.txt\n12".
    return keptName(name) + QLatin1Char('\n') + QString::number(size);
}

} // namespace

void reconcileSentMessage(api::QueryCache &cache, const QJsonObject &entry, const QJsonObject &message)
{
    const QString parentId = parentMessageId(entry);
    if (parentId.isEmpty()) {
        // When the channel's list is not cached, this becomes the list. It holds only the new
        // message and is marked as not having reached the channel's start.
        const QJsonObject value{{QLatin1StringView(api::messagelist::ITEMS), QJsonArray{message}},
                                {QLatin1StringView(api::messagelist::HAS_REACHED_START), false}};
        cache.upsertQueryResult(api::endpoints::LIST_MESSAGES, channelArgs(entry), value);
        return;
    }
    cache.patchQueryResult(api::endpoints::GET_THREAD, threadArgs(entry),
                           [&message](QJsonValue &thread) { api::messagelist::appendToThread(thread, message); });
    const QJsonValue createdAt = message.value(QLatin1StringView("created_at"));
    cache.patchQueryRecord(api::endpoints::LIST_MESSAGES, channelArgs(entry), parentId,
                           [&createdAt](QJsonObject &parent) {
                               const QLatin1StringView key("thread_last_reply_at");
                               const QJsonValue current = parent.value(key);
                               // The comparison is textual, so it orders the two times only when
                               // they share one fixed-width format. A parent with no string value
                               // always takes the reply's time.
                               if (!current.isString() || createdAt.toString() > current.toString())
                                   parent.insert(key, createdAt);
                           });
}

void addUploadedAttachment(api::QueryCache &cache, const QJsonObject &entry, const QString &messageId,
                           const QJsonObject &attachment)
{
    const auto append = [&attachment](QJsonObject &message) {
        addAttachmentOnce(message, attachment);
    };
    cache.patchQueryRecord(api::endpoints::LIST_MESSAGES, channelArgs(entry), messageId, append);
    if (!parentMessageId(entry).isEmpty())
        cache.patchQueryRecord(api::endpoints::GET_THREAD, threadArgs(entry), messageId, append);
}

QStringList filesOnServer(const QList<CacheOutboxFile> &files, const QJsonObject &serverMessage,
                          const QJsonObject &knownMessage)
{
    QSet<QString> known;
    for (const QJsonValue &value : knownMessage.value(ATTACHMENTS).toArray())
        known.insert(value.toObject().value(ID).toString());
    QHash<QString, int> present;
    for (const QJsonValue &value : serverMessage.value(ATTACHMENTS).toArray()) {
        const QJsonObject attachment = value.toObject();
        if (known.contains(attachment.value(ID).toString()))
            continue;
        // A missing size reads as -1. No stored file has that size, so such an attachment matches
        // nothing.
        ++present[fileKey(attachment.value(QLatin1StringView("filename")).toString(),
                          attachment.value(QLatin1StringView("size")).toInteger(-1))];
    }
    QStringList uploaded;
    for (const CacheOutboxFile &file : files) {
        // The counts act as a multiset. Two stored "a.png" files of 10 bytes against one such
        // server attachment yield only the first file's id. operator[] inserts 0 for a key the
        // server lacks, so that file is not counted.
        int &count = present[fileKey(file.name, file.bytes.size())];
        if (count > 0) {
            --count;
            uploaded.append(file.id);
        }
    }
    return uploaded;
}

} // namespace vantu::data::outbox
