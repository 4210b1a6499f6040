#include "channel/MessageListLayout.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>

namespace vantu::channel {

namespace {
const QString ID = QStringLiteral("id");
const QString AUTHOR_ID = QStringLiteral("author_id");
const QString CREATED_AT = QStringLiteral("created_at");
const QString CLIENT_MSG_ID = QStringLiteral("client_msg_id");

// Local time of a record's timestamp; invalid for a missing or malformed one.
QDateTime localTime(const QString &iso)
{
    QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(iso, Qt::ISODate);
    return time.isValid() ? time.toLocalTime() : QDateTime();
}

bool withinGroupGap(const QDateTime &previous, const QDateTime &next)
{
    if (!previous.isValid() || !next.isValid() || previous.date() != next.date())
        return false;
    const qint64 gap = previous.msecsTo(next);
    return gap >= 0 && gap < GROUP_GAP_MS;
}

ListRow plainRow(RowKind kind, const QString &key)
{
    ListRow row;
    row.kind = kind;
    row.key = key;
    return row;
}
} // namespace

int newMessagesDividerIndex(qsizetype loadedCount, int unreadAtOpen)
{
    if (unreadAtOpen <= 0 || unreadAtOpen > loadedCount)
        return -1;
    return int(loadedCount - unreadAtOpen);
}

bool continuesGroup(const QString &previousAuthor, const QString &previousCreatedAt, const QString &author,
                    const QString &createdAt)
{
    return !author.isEmpty() && previousAuthor == author &&
           withinGroupGap(localTime(previousCreatedAt), localTime(createdAt));
}

bool continuesGroup(const QJsonObject &previous, const QJsonObject &message)
{
    return continuesGroup(previous.value(AUTHOR_ID).toString(), previous.value(CREATED_AT).toString(),
                          message.value(AUTHOR_ID).toString(), message.value(CREATED_AT).toString());
}

QString dayLabel(const QString &createdAt)
{
    const QDateTime time = localTime(createdAt);
    return time.isValid() ? QLocale(QLocale::English).toString(time.date(), QStringLiteral("dddd, MMMM d")) : QString();
}

QList<ListRow> layoutRows(const ListInput &input)
{
    QList<ListRow> rows;
    // A record without an id, or an id seen before, would break the rows' keys: such input is dropped.
    QJsonArray messages;
    QSet<QString> seen;
    for (const QJsonValue &value : input.messages) {
        const QString id = value.toObject().value(ID).toString();
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            messages.append(value);
        }
    }
    const qsizetype count = messages.size();
    rows.reserve(count * 5 / 4 + input.pending.size() + 3);

    if (input.historyHeader) {
        if (!input.hasReachedStart)
            rows << plainRow(RowKind::OlderSentinel, QStringLiteral("older"));
        else if (count > 0)
            rows << plainRow(RowKind::HistoryStart, QStringLiteral("history-start"));
        if (count == 0)
            rows << plainRow(RowKind::EmptyState, QStringLiteral("empty"));
    }

    const int divider = newMessagesDividerIndex(count, input.unreadAtOpen);
    QJsonObject previous;
    QDate previousDay;
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonObject message = messages.at(i).toObject();
        const QDateTime time = localTime(message.value(CREATED_AT).toString());
        const bool newDay = i == 0 || !time.isValid() || time.date() != previousDay;
        if (newDay) {
            ListRow day = plainRow(RowKind::DaySeparator, QString());
            day.label = time.isValid() ? dayLabel(message.value(CREATED_AT).toString()) : QString();
            // A message without a usable time gets a separator of its own.
            day.key = time.isValid() ? QStringLiteral("day:") + time.date().toString(Qt::ISODate)
                                     : QStringLiteral("day:?") + message.value(ID).toString();
            rows << day;
        }
        if (i == divider)
            rows << plainRow(RowKind::NewMessagesDivider, QStringLiteral("new-messages"));
        ListRow row = plainRow(RowKind::Message, QStringLiteral("message:") + message.value(ID).toString());
        row.record = message;
        row.compact = !newDay && continuesGroup(previous, message);
        rows << row;
        previous = message;
        previousDay = time.date();
    }

    // The first pending row continues the last message only when that one is the user's own;
    // later pending rows always follow one of the user's.
    QString previousAuthor = previous.value(AUTHOR_ID).toString();
    QString previousCreatedAt = previous.value(CREATED_AT).toString();
    for (const QJsonValue &value : input.pending) {
        const QJsonObject entry = value.toObject();
        ListRow row = plainRow(RowKind::Pending, QStringLiteral("pending:") + entry.value(CLIENT_MSG_ID).toString());
        row.record = entry;
        const QString createdAt = entry.value(CREATED_AT).toString();
        row.compact = continuesGroup(previousAuthor, previousCreatedAt, input.currentUserId, createdAt);
        rows << row;
        previousAuthor = input.currentUserId;
        previousCreatedAt = createdAt;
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
