#include "data/OutboxReconcile.h"

#include "api/MessageListRules.h"
#include "api/QueryCache.h"
#include "data/OutboxEntry.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>

namespace vantu::data::outbox {

namespace {

const QString LIST_MESSAGES = QStringLiteral("listMessages");
const QString GET_THREAD = QStringLiteral("getThread");
const QLatin1StringView ATTACHMENTS("attachments");
const QLatin1StringView ID("id");

QJsonObject channelArgs(const QJsonObject &entry)
{
    return {{QStringLiteral("orgId"), text(entry, outboxfield::ORG_ID)},
            {QStringLiteral("channelId"), text(entry, outboxfield::CHANNEL_ID)}};
}

QJsonObject threadArgs(const QJsonObject &entry)
{
    QJsonObject args = channelArgs(entry);
    args.insert(QStringLiteral("messageId"), parentMessageId(entry));
    return args;
}

// The name the server keeps for an uploaded file: its last path component, at most 255
// characters, "file" when nothing is left.
QString keptName(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = QFileInfo(name).fileName().left(255);
    return name.isEmpty() ? QStringLiteral("file") : name;
}

QString fileKey(const QString &name, qint64 size)
{
    return keptName(name) + QLatin1Char('\n') + QString::number(size);
}

void appendAttachment(QJsonObject &message, const QJsonObject &attachment)
{
    QJsonArray list = message.value(ATTACHMENTS).toArray();
    const QString id = attachment.value(ID).toString();
    for (const QJsonValue &existing : std::as_const(list))
        if (existing.toObject().value(ID).toString() == id)
            return;
    list.append(attachment);
    message.insert(ATTACHMENTS, list);
}

} // namespace

void reconcileSentMessage(api::QueryCache &cache, const QJsonObject &entry, const QJsonObject &message)
{
    const QString parentId = parentMessageId(entry);
    if (parentId.isEmpty()) {
        const QJsonObject value{{QLatin1StringView(api::messagelist::ITEMS), QJsonArray{message}},
                                {QLatin1StringView(api::messagelist::HAS_REACHED_START), false}};
        cache.upsertQueryResult(LIST_MESSAGES, channelArgs(entry), value);
        return;
    }
    cache.patchQueryResult(GET_THREAD, threadArgs(entry),
                           [&message](QJsonValue &thread) { api::messagelist::appendToThread(thread, message); });
    const QJsonValue createdAt = message.value(QLatin1StringView("created_at"));
    cache.patchQueryRecord(LIST_MESSAGES, channelArgs(entry), parentId, [&createdAt](QJsonObject &parent) {
        const QLatin1StringView key("thread_last_reply_at");
        const QJsonValue current = parent.value(key);
        if (!current.isString() || createdAt.toString() > current.toString())
            parent.insert(key, createdAt);
    });
}

void addUploadedAttachment(api::QueryCache &cache, const QJsonObject &entry, const QString &messageId,
                           const QJsonObject &attachment)
{
    const auto append = [&attachment](QJsonObject &message) {
        appendAttachment(message, attachment);
    };
    cache.patchQueryRecord(LIST_MESSAGES, channelArgs(entry), messageId, append);
    if (!parentMessageId(entry).isEmpty())
        cache.patchQueryRecord(GET_THREAD, threadArgs(entry), messageId, append);
}

QList<CacheOutboxFile> filesStillToUpload(const QList<CacheOutboxFile> &files, const QJsonObject &message)
{
    QHash<QString, int> present;
    for (const QJsonValue &value : message.value(ATTACHMENTS).toArray()) {
        const QJsonObject attachment = value.toObject();
        ++present[fileKey(attachment.value(QLatin1StringView("filename")).toString(),
                          attachment.value(QLatin1StringView("size")).toInteger(-1))];
    }
    QList<CacheOutboxFile> remaining;
    for (const CacheOutboxFile &file : files) {
        int &count = present[fileKey(file.name, file.bytes.size())];
        if (count > 0)
            --count;
        else
            remaining.append(file);
    }
    return remaining;
}

} // namespace vantu::data::outbox
