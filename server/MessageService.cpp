/*
 * Writes messages to the database and tells connected clients about each change. post first looks
 * for a repeated client id and checks the thread parent. It then inserts the message, updates the
 * channel's last_message_at, sets the author's read marker and writes notifications through
 * notify, all in one transaction. Only after the commit does it build the record and push
 * "message.created" through the hub. remove collects attachment file names, deletes the rows in a
 * transaction, then removes the files and pushes "message.deleted"; announce re-sends a message's
 * current record under any event type.
 */
#include "MessageService.h"

#include "AccessControl.h"
#include "ApiError.h"
#include "ChatHub.h"
#include "Clock.h"
#include "FileStore.h"
#include "RecordBuilder.h"
#include "Secrets.h"
#include "ServerContext.h"
#include "ServerDatabase.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

namespace vantu::server {

namespace {
// Longest notification body, ellipsis included.
constexpr int NOTIFICATION_PREVIEW = 140;
constexpr int CLIENT_MSG_ID_MAX = 128;

// Runs of whitespace and line breaks become single spaces before the cut. A 200-character body
// becomes its first 139 characters plus one ellipsis character, 140 in all; a body of 140 or fewer
// characters stays whole.
QString preview(const QString &body)
{
    const QString flat = body.simplified();
    return flat.size() <= NOTIFICATION_PREVIEW ? flat : flat.left(NOTIFICATION_PREVIEW - 1) + QChar(0x2026);
}
} // namespace

QString MessageService::validBody(const QJsonValue &body)
{
    if (!body.isString())
        throw ApiError(422, QStringLiteral("body must be a text"));
    // Trimming comes before both checks. A body of only spaces is therefore empty, and surrounding
    // whitespace does not count toward BODY_MAX_LENGTH. Non-string JSON values such as numbers or
    // null are refused, not converted.
    const QString text = body.toString().trimmed();
    if (text.isEmpty())
        throw ApiError(422, QStringLiteral("body must not be empty"));
    if (text.size() > BODY_MAX_LENGTH)
        throw ApiError(422, QStringLiteral("body is longer than %1 characters").arg(BODY_MAX_LENGTH));
    return text;
}

MessageService::Posted MessageService::post(const QString &orgId, const QString &channelId, const QString &authorId,
                                            const QString &body, const QString &parentId, const QString &clientMsgId)
{
    ServerDatabase &db = *m_ctx.db;
    if (clientMsgId.size() > CLIENT_MSG_ID_MAX)
        throw ApiError(422, QStringLiteral("client_msg_id is too long"));
    // An empty client id skips the duplicate lookup and is stored as NULL.
    if (!clientMsgId.isEmpty()) {
        // The same client id from the same author is the same message, however late it comes.
        sqlite::SqlStatement existing = db.prepare("SELECT id FROM messages WHERE author_id = ? AND client_msg_id = ?");
        existing.bindAll(authorId, clientMsgId);
        // A repeat returns the stored message with created false. It skips the parent check,
        // insert, notifications and broadcast, so a retry produces no second event.
        if (existing.next())
            return Posted{m_ctx.records->message(existing.text(0), authorId), false};
    }
    // Replies may only hang off a root message of the same channel, which keeps threads one level
    // deep; a parent from another channel fails like an unknown one.
    if (!parentId.isEmpty()) {
        sqlite::SqlStatement parent =
            db.prepare("SELECT 1 FROM messages WHERE id = ? AND channel_id = ? AND parent_message_id IS NULL");
        parent.bindAll(parentId, channelId);
        if (!parent.next())
            throw ApiError(422, QStringLiteral("parent_message_id is not a top-level message of this channel"));
    }

    const QString id = secrets::newId();
    const QString now = m_ctx.clock->nowIso();
    sqlite::SqlTransaction tx(db.connection());
    db.exec("INSERT INTO messages(id, channel_id, parent_message_id, author_id, body, created_at, client_msg_id) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            id, channelId, parentId.isEmpty() ? QVariant() : QVariant(parentId), authorId, body, now,
            clientMsgId.isEmpty() ? QVariant() : QVariant(clientMsgId));
    db.exec("UPDATE channels SET last_message_at = ? WHERE id = ?", now, channelId);
    // Writing in a channel means having read it up to here.
    if (parentId.isEmpty()) {
        // The subquery reads seq from the row just inserted, so it must follow the INSERT inside
        // the same transaction. Thread replies leave the author's read marker where it is.
        db.exec("UPDATE channel_members SET last_read_seq = (SELECT seq FROM messages WHERE id = ?) "
                "WHERE channel_id = ? AND user_id = ?",
                id, channelId, authorId);
    }
    // Runs before commit, so notification rows are committed only together with their message.
    notify(channelId, id, authorId, body, parentId);
    tx.commit();

    // Built after commit with the author as viewer; the same record is broadcast and returned.
    const QJsonObject record = m_ctx.records->message(id, authorId);
    m_ctx.hub->sendToChannel(orgId, channelId, QStringLiteral("message.created"), record, true);
    return Posted{record, true};
}

void MessageService::notify(const QString &channelId, const QString &messageId, const QString &authorId,
                            const QString &body, const QString &parentId)
{
    ServerDatabase &db = *m_ctx.db;
    // Only users in the channel's audience are notified, so mentions of outsiders are dropped.
    const QSet<QString> audience = m_ctx.access->channelAudience(channelId);
    sqlite::SqlStatement info = db.prepare(
        "SELECT COALESCE(u.full_name, u.email), c.name, c.type FROM users u, channels c WHERE u.id = ? AND c.id = ?");
    info.bindAll(authorId, channelId);
    // A missing author or channel row means no notifications, while the post itself still goes
    // ahead.
    if (!info.next())
        return;
    const QString author = info.text(0);
    // Any channel type other than public or private is titled as a direct message, without a
    // channel name.
    const bool direct = info.text(2) != QLatin1String("public") && info.text(2) != QLatin1String("private");
    const QString place = direct ? QStringLiteral("a direct message") : QStringLiteral("#") + info.text(1);
    // A thread reply's notification points at its parent. This is why remove can clear all thread
    // notifications by the root id.
    const QString target = parentId.isEmpty() ? messageId : parentId;
    const QString now = m_ctx.clock->nowIso();

    auto add = [&](const QString &userId, const QString &title) {
        db.exec("INSERT INTO notifications(id, user_id, title, body, channel_id, message_id, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                secrets::newId(), userId, title, preview(body), channelId, target, now);
    };

    QSet<QString> notified;
    // A mention is @{...} around 36 lowercase hex digits and hyphens, so ids written in uppercase
    // never match.
    static const QRegularExpression mention(QStringLiteral("@\\{([0-9a-f-]{36})\\}"));
    for (auto it = mention.globalMatch(body); it.hasNext();) {
        const QString userId = it.next().captured(1);
        if (userId == authorId || notified.contains(userId) || !audience.contains(userId))
            continue;
        // notified is shared with the participant loop below. A mentioned thread participant
        // therefore gets one notification, the mention, and repeated mentions count once.
        notified.insert(userId);
        add(userId, QStringLiteral("%1 mentioned you in %2").arg(author, place));
    }
    if (parentId.isEmpty())
        return;
    // Returns the parent's author plus every reply author, with UNION removing duplicates. The new
    // reply is already inserted, so its author appears here and is skipped by the authorId test.
    sqlite::SqlStatement participants =
        db.prepare("SELECT author_id FROM messages WHERE id = ?1 UNION SELECT author_id FROM "
                   "messages WHERE parent_message_id = ?1");
    participants.bindAll(parentId);
    while (participants.next()) {
        const QString userId = participants.text(0);
        if (userId == authorId || notified.contains(userId) || !audience.contains(userId))
            continue;
        notified.insert(userId);
        add(userId, QStringLiteral("%1 replied to a thread in %2").arg(author, place));
    }
}

QJsonObject MessageService::announce(const QString &orgId, const QString &channelId, const QString &messageId,
                                     const QString &type)
{
    // Built with no viewer. An empty record means the message is gone, and then nothing is sent.
    const QJsonObject record = m_ctx.records->message(messageId, QString());
    if (!record.isEmpty())
        m_ctx.hub->sendToChannel(orgId, channelId, type, record, true);
    return record;
}

void MessageService::remove(const QString &orgId, const QString &channelId, const QString &messageId)
{
    ServerDatabase &db = *m_ctx.db;
    // Names are read before the deletes, because afterwards the join has no message rows left to
    // match.
    QStringList storedNames;
    sqlite::SqlStatement files =
        db.prepare("SELECT a.stored_name FROM attachments a JOIN messages m ON m.id = a.message_id "
                   "WHERE m.id = ?1 OR m.parent_message_id = ?1");
    files.bindAll(messageId);
    while (files.next())
        storedNames.append(files.text(0));

    sqlite::SqlTransaction tx(db.connection());
    db.exec("DELETE FROM notifications WHERE message_id = ?", messageId);
    db.exec("DELETE FROM messages WHERE parent_message_id = ?", messageId);
    db.exec("DELETE FROM messages WHERE id = ?", messageId);
    db.exec("UPDATE code_sessions SET card_message_id = NULL WHERE card_message_id = ?", messageId);
    // Recomputed from the messages that remain; with none left, MAX yields NULL.
    db.exec("UPDATE channels SET last_message_at = (SELECT MAX(created_at) FROM messages WHERE channel_id = ?1) "
            "WHERE id = ?1",
            channelId);
    tx.commit();
    // Files are removed only after the commit, so a failed transaction never loses files whose
    // rows still exist.
    for (const QString &name : storedNames)
        m_ctx.files->remove(name);
    m_ctx.hub->sendToChannel(orgId, channelId, QStringLiteral("message.deleted"),
                             QJsonObject{{QStringLiteral("message_id"), messageId}}, false);
}

} // namespace vantu::server
