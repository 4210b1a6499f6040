#include "channel/MessageListLayout.h"

#include "app/DownloadFiles.h"
#include "channel/MessageRowText.h"

#include <QLocale>
#include <QSet>

namespace vantu::channel {

namespace {
const QString ID = QStringLiteral("id");
const QString AUTHOR_ID = QStringLiteral("author_id");
const QString CREATED_AT = QStringLiteral("created_at");
const QString CLIENT_MSG_ID = QStringLiteral("client_msg_id");

QString text(const QJsonObject &record, const QString &key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value.toString() : QString();
}

bool withinGroupGap(const QDateTime &previous, const QDateTime &next)
{
    if (!previous.isValid() || !next.isValid() || previous.date() != next.date())
        return false;
    const qint64 gap = previous.msecsTo(next);
    return gap >= 0 && gap < GROUP_GAP_MS;
}

QString dayLabelOf(const QDateTime &local)
{
    return local.isValid() ? QLocale(QLocale::English).toString(local.date(), QStringLiteral("dddd, MMMM d"))
                           : QString();
}

void placeInTime(RowContent &content, const QString &createdAt)
{
    content.localTime = localTime(createdAt);
    if (content.localTime.isValid()) {
        content.day = content.localTime.date().toString(Qt::ISODate);
        content.dayLabel = dayLabelOf(content.localTime);
    }
}

ListRow plainRow(RowKind kind, const QString &key)
{
    ListRow row;
    row.kind = kind;
    row.key = key;
    return row;
}

std::shared_ptr<const RowContent> describeAny(RowKind kind, const QJsonObject &record, const QString &currentUserId)
{
    return kind == RowKind::Pending ? describePending(record, currentUserId) : describeMessage(record, currentUserId);
}
} // namespace

std::shared_ptr<const RowContent> describeMessage(const QJsonObject &message, const QString &currentUserId)
{
    auto content = std::make_shared<RowContent>();
    content->messageId = text(message, ID);
    content->clientMsgId = text(message, CLIENT_MSG_ID);
    content->parentMessageId = text(message, QStringLiteral("parent_message_id"));
    content->topLevel = content->parentMessageId.isEmpty();
    content->authorId = text(message, AUTHOR_ID);
    placeInTime(*content, text(message, CREATED_AT));
    content->authorName = authorDisplayName(message);
    content->avatarName = authorAvatarName(message);
    content->avatarImage = text(message, QStringLiteral("author_image"));
    content->profileLabel = profileButtonLabel(message);
    content->timeText = messageTime(content->localTime, false);
    content->compactTimeText = messageTime(content->localTime, true);
    content->body = text(message, QStringLiteral("body"));
    for (const QJsonValue &value : message.value(QLatin1String("attachments")).toArray()) {
        const QJsonObject attachment = value.toObject();
        content->attachments.append(
            QVariantMap{{QStringLiteral("id"), text(attachment, ID)},
                        {QStringLiteral("name"), app::attachmentName(text(attachment, QStringLiteral("filename")))},
                        {QStringLiteral("mimeType"), text(attachment, QStringLiteral("mime_type"))},
                        {QStringLiteral("isImage"), isImageAttachment(attachment)},
                        {QStringLiteral("url"), text(attachment, QStringLiteral("url"))}});
    }
    content->deleteText = deleteConfirmationText(!content->attachments.isEmpty());
    content->own = isOwnMessage(message, currentUserId);
    content->edited = isEdited(message);
    content->pinned = message.value(QLatin1String("is_pinned")).toBool();
    return content;
}

std::shared_ptr<const RowContent> describePending(const QJsonObject &entry, const QString &currentUserId)
{
    auto content = std::make_shared<RowContent>();
    content->clientMsgId = text(entry, CLIENT_MSG_ID);
    content->parentMessageId = text(entry, QStringLiteral("parent_message_id"));
    content->topLevel = content->parentMessageId.isEmpty();
    content->authorId = currentUserId;
    placeInTime(*content, text(entry, CREATED_AT));
    content->body = text(entry, QStringLiteral("body"));
    for (const QJsonValue &value : entry.value(QLatin1String("files")).toArray()) {
        const QJsonObject file = value.toObject();
        content->attachments.append(
            QVariantMap{{QStringLiteral("id"), QString()},
                        {QStringLiteral("name"), app::attachmentName(text(file, QStringLiteral("name")))},
                        {QStringLiteral("mimeType"), text(file, QStringLiteral("mime_type"))},
                        {QStringLiteral("isImage"), false},
                        {QStringLiteral("url"), QString()}});
    }
    content->own = true;
    content->failed = text(entry, QStringLiteral("status")) == QLatin1String("failed");
    content->lastError = text(entry, QStringLiteral("last_error"));
    return content;
}

int newMessagesDividerIndex(qsizetype loadedCount, int unreadAtOpen)
{
    if (unreadAtOpen <= 0 || unreadAtOpen > loadedCount)
        return -1;
    return int(loadedCount - unreadAtOpen);
}

bool continuesGroup(const QString &previousAuthor, const QDateTime &previousTime, const QString &author,
                    const QDateTime &time)
{
    return !author.isEmpty() && previousAuthor == author && withinGroupGap(previousTime, time);
}

bool continuesGroup(const QString &previousAuthor, const QString &previousCreatedAt, const QString &author,
                    const QString &createdAt)
{
    return continuesGroup(previousAuthor, localTime(previousCreatedAt), author, localTime(createdAt));
}

bool continuesGroup(const QJsonObject &previous, const QJsonObject &message)
{
    return continuesGroup(previous.value(AUTHOR_ID).toString(), previous.value(CREATED_AT).toString(),
                          message.value(AUTHOR_ID).toString(), message.value(CREATED_AT).toString());
}

QString dayLabel(const QString &createdAt)
{
    return dayLabelOf(localTime(createdAt));
}

QList<ListRow> layoutRows(const ListInput &input)
{
    return layoutRows(input, [&input](RowKind kind, const QJsonObject &record) {
        return describeAny(kind, record, input.currentUserId);
    });
}

QList<ListRow> layoutRows(const ListInput &input, const DescribeRow &describe)
{
    // A record without an id, or an id seen before, would break the rows' keys: such input is dropped.
    struct Described
    {
        QJsonObject record;
        std::shared_ptr<const RowContent> content;
    };
    const qsizetype total = input.messages.size();
    QList<Described> messages;
    messages.reserve(total);
    QSet<QString> seen;
    seen.reserve(total);
    for (qsizetype i = 0; i < total; ++i) {
        const QJsonValue value = input.messages.at(input.messagesNewestFirst ? total - 1 - i : i);
        if (!value.isObject())
            continue;
        const QJsonObject record = value.toObject();
        std::shared_ptr<const RowContent> content = describe(RowKind::Message, record);
        if (!content || content->messageId.isEmpty() || seen.contains(content->messageId))
            continue;
        seen.insert(content->messageId);
        messages.append({record, std::move(content)});
    }
    const qsizetype count = messages.size();
    QList<ListRow> rows;
    rows.reserve(count + count / 8 + input.pending.size() + 4);

    if (input.historyHeader) {
        if (!input.hasReachedStart)
            rows << plainRow(RowKind::OlderSentinel, QStringLiteral("older"));
        else if (count > 0)
            rows << plainRow(RowKind::HistoryStart, QStringLiteral("history-start"));
        if (count == 0)
            rows << plainRow(RowKind::EmptyState, QStringLiteral("empty"));
    }

    // Sent messages are keyed by their client id, as their pending rows were; a client id given
    // twice keys the later message by its own id.
    QSet<QString> sentKeys;
    const int divider = newMessagesDividerIndex(count, input.unreadAtOpen);
    const RowContent *previous = nullptr;
    for (qsizetype i = 0; i < count; ++i) {
        const RowContent &content = *messages.at(i).content;
        const bool valid = content.localTime.isValid();
        const bool newDay = !previous || !valid || !previous->localTime.isValid() || content.day != previous->day;
        if (newDay) {
            ListRow day = plainRow(RowKind::DaySeparator, QString());
            day.label = content.dayLabel;
            // A message without a usable time gets a separator of its own.
            day.key = valid ? QStringLiteral("day:") + content.day : QStringLiteral("day:?") + content.messageId;
            rows << day;
        }
        if (i == divider)
            rows << plainRow(RowKind::NewMessagesDivider, QStringLiteral("new-messages"));
        QString key;
        if (!content.clientMsgId.isEmpty() && !sentKeys.contains(content.clientMsgId)) {
            sentKeys.insert(content.clientMsgId);
            key = QStringLiteral("sent:") + content.clientMsgId;
        } else {
            key = QStringLiteral("message:") + content.messageId;
        }
        ListRow row = plainRow(RowKind::Message, key);
        row.record = messages.at(i).record;
        row.compact =
            !newDay && continuesGroup(previous->authorId, previous->localTime, content.authorId, content.localTime);
        row.content = messages.at(i).content;
        rows << row;
        previous = &content;
    }

    // The first pending row continues the last message only when that one is the user's own;
    // later pending rows always follow one of the user's.
    QString previousAuthor = previous ? previous->authorId : QString();
    QDateTime previousTime = previous ? previous->localTime : QDateTime();
    for (qsizetype i = 0; i < input.pending.size(); ++i) {
        const QJsonObject entry = input.pending.at(i).toObject();
        std::shared_ptr<const RowContent> content = describe(RowKind::Pending, entry);
        if (!content)
            continue;
        const QString clientId = content->clientMsgId;
        const bool free = !clientId.isEmpty() && !sentKeys.contains(clientId);
        sentKeys.insert(clientId);
        ListRow row = plainRow(RowKind::Pending, free ? QStringLiteral("sent:") + clientId
                                                      : QStringLiteral("pending:%1:%2").arg(i).arg(clientId));
        row.record = entry;
        row.compact = continuesGroup(previousAuthor, previousTime, input.currentUserId, content->localTime);
        row.content = std::move(content);
        previousAuthor = input.currentUserId;
        previousTime = row.content->localTime;
        rows << row;
    }
    return rows;
}

ScrollAction scrollAfterChange(const ScrollSituation &situation)
{
    if (!situation.hasData)
        return ScrollAction::None;
    if (!situation.firstDataHandled) {
        if (situation.highlightLoaded)
            return ScrollAction::None;
        return situation.dividerDrawn ? ScrollAction::CentreDivider : ScrollAction::ToEnd;
    }
    const bool follow = !situation.viewportAvailable || situation.distanceFromBottom < FOLLOW_DISTANCE_PX ||
                        situation.newestIsOwn || situation.hasPending;
    return follow ? ScrollAction::ToEnd : ScrollAction::None;
}

} // namespace vantu::channel
