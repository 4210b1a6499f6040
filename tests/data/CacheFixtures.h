// Small record builders and helpers shared by the cache database tests.
#pragma once

#include "data/CacheResult.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vantu::data::fixtures {

// ISO times that sort as text in the order of `second`.
inline QString timeAt(int second)
{
    // The base time is built once, and in UTC, so the output does not depend on the machine's time
    // zone. The fixed-width ISO form makes text order equal time order.
    static const QDateTime base(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    return base.addSecs(second).toString(Qt::ISODateWithMs);
}

// When no last-message second is given, last_message_at is JSON null rather than a missing key.
// The name simply repeats the id.
inline QJsonObject channel(const QString &id, const QString &orgId, std::optional<int> lastMessageSecond = {},
                           int createdSecond = 0)
{
    return {{"id", id},
            {"organization_id", orgId},
            {"type", "public"},
            {"name", id},
            {"last_message_at", lastMessageSecond ? QJsonValue(timeAt(*lastMessageSecond)) : QJsonValue()},
            {"created_at", timeAt(createdSecond)},
            {"unread_count", 0}};
}

// An empty parentId becomes null, which makes a top-level message; any other value makes the
// message a reply.
inline QJsonObject message(const QString &id, const QString &channelId, int second, const QString &parentId = QString())
{
    return {{"id", id},
            {"channel_id", channelId},
            {"parent_message_id", parentId.isEmpty() ? QJsonValue() : QJsonValue(parentId)},
            {"author_id", "u1"},
            {"body", "message " + id},
            {"created_at", timeAt(second)},
            {"reactions", QJsonArray()},
            {"attachments", QJsonArray()}};
}

// `count` top-level messages m<first>… one second apart.
inline QJsonArray messages(const QString &channelId, int count, int first = 0, const QString &prefix = "m")
{
    QJsonArray out;
    // Runs from first to first + count - 1, so messages("c", 3, 5) gives m5, m6 and m7 at seconds
    // 5, 6 and 7. A count of 0 gives an empty array.
    for (int i = first; i < first + count; ++i)
        out.append(message(prefix + QString::number(i), channelId, i));
    return out;
}

inline QJsonObject member(const QString &id, const QString &channelId, const QString &userId)
{
    return {{"id", id}, {"channel_id", channelId}, {"user_id", userId}, {"role", "member"}};
}

// Each entry starts with zero attempts and no files; only the status can be overridden.
inline QJsonObject outboxEntry(const QString &clientMsgId, const QString &channelId, int second,
                               const QString &status = "queued")
{
    return {{"client_msg_id", clientMsgId},
            {"org_id", "o1"},
            {"channel_id", channelId},
            {"parent_message_id", QJsonValue()},
            {"body", "hello"},
            {"created_at", timeAt(second)},
            {"status", status},
            {"attempts", 0},
            {"files", QJsonArray()}};
}

inline QJsonObject draft(const QString &id, const QString &orgId, const QString &channelId, int second)
{
    return {{"id", id},
            {"org_id", orgId},
            {"channel_id", channelId},
            {"parent_message_id", QJsonValue()},
            {"body", "draft"},
            {"updated_at", timeAt(second)}};
}

inline QStringList ids(const QJsonArray &records, const char *key = "id")
{
    QStringList out;
    for (const QJsonValue &record : records)
        out.append(record.toObject().value(QLatin1StringView(key)).toString());
    return out;
}

// Collects one asynchronous result; tests wait with QTRY_VERIFY(awaited.result).
template <typename T> struct Awaited
{
    // Stays empty until the callback runs, which is what QTRY_VERIFY polls for.
    std::optional<CacheResult<T>> result;
    CacheCallback<T> callback()
    {
        // The lambda captures this, so the Awaited must outlive the operation it was handed to.
        return [this](const CacheResult<T> &r) {
            // Each call overwrites the last one, so only the latest result is kept.
            result = r;
        };
    }
};

} // namespace vantu::data::fixtures
