/*
 * Helpers that read and build outbox entries, plain JSON objects whose keys come from outboxfield.
 * They shape the new entry the composer queues, the sendMessage arguments taken from it, the
 * merging of uploaded attachments and the reason kept when the server refuses a send.
 */
#include "data/OutboxEntry.h"

#include "data/CacheOutboxRecords.h"

#include <QCoreApplication>

namespace vantu::data::outbox {

QString text(const QJsonObject &entry, const char *field)
{
    // A missing or non-string field reads as an empty string.
    return entry.value(QLatin1StringView(field)).toString();
}

int attempts(const QJsonObject &entry)
{
    // A missing field counts as zero attempts.
    return entry.value(QLatin1StringView(outboxfield::ATTEMPTS)).toInt();
}

void addAttachmentOnce(QJsonObject &message, const QJsonObject &attachment)
{
    const QLatin1StringView attachmentsKey("attachments");
    const QLatin1StringView idKey("id");
    // toArray gives a copy, so the list is written back into the message at the end.
    QJsonArray list = message.value(attachmentsKey).toArray();
    const QString id = attachment.value(idKey).toString();
    // Matching is by id text alone; an attachment without an id matches any other without one.
    for (const QJsonValue &existing : std::as_const(list))
        if (existing.toObject().value(idKey).toString() == id)
            return;
    list.append(attachment);
    message.insert(attachmentsKey, list);
}

bool isMessageRecord(const QJsonValue &answer)
{
    const QJsonValue id = answer.toObject().value(QLatin1StringView("id"));
    // An empty id string is not taken as naming a message.
    return id.isString() && !id.toString().isEmpty();
}

QJsonObject makeEntry(const OutboxMessage &message, const QString &clientMsgId, const QString &createdAt,
                      const QJsonArray &files)
{
    using namespace outboxfield;
    // An empty parent is stored as JSON null, not "", for a top-level message.
    return {{QLatin1StringView(CLIENT_MSG_ID), clientMsgId},
            {QLatin1StringView(ORG_ID), message.orgId},
            {QLatin1StringView(CHANNEL_ID), message.channelId},
            {QLatin1StringView(PARENT_MESSAGE_ID),
             message.parentMessageId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(message.parentMessageId)},
            {QLatin1StringView(BODY), message.body},
            {QLatin1StringView(CREATED_AT), createdAt},
            {QLatin1StringView(STATUS), QLatin1StringView(OUTBOX_QUEUED)},
            {QLatin1StringView(ATTEMPTS), 0},
            {QLatin1StringView(FILES), files}};
}

QJsonObject sendArguments(const QJsonObject &entry)
{
    using namespace outboxfield;
    const QString parent = parentMessageId(entry);
    // The keys mix camelCase and snake_case; each is kept as sendMessage reads it.
    return {{QStringLiteral("orgId"), text(entry, ORG_ID)},
            {QStringLiteral("channelId"), text(entry, CHANNEL_ID)},
            {QStringLiteral("body"), text(entry, BODY)},
            {QStringLiteral("parent_message_id"), parent.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(parent)},
            {QStringLiteral("client_msg_id"), clientMsgId(entry)}};
}

QString refusalText(const QJsonValue &errorData, const QString &status)
{
    const QJsonValue detail = errorData.toObject().value(QLatin1StringView("detail"));
    if (detail.isString())
        return detail.toString();
    // With neither a text detail nor a status, the reason reads "Request failed (unknown)",
    // translated.
    return QCoreApplication::translate("Outbox", "Request failed (%1)")
        .arg(status.isEmpty() ? QCoreApplication::translate("Outbox", "unknown") : status);
}

} // namespace vantu::data::outbox
