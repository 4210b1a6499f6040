/*
 * Turns database rows into the JSON records the API returns for users, organisations, channels,
 * channel members, messages and code sessions. Channel queries share one SELECT that LEFT JOINs
 * the viewer's channel membership, so each row carries per-viewer flags and counts. Message
 * queries share MESSAGE_SELECT, whose fixed column order messageFromRow reads by index, and each
 * message record pulls its reactions and attachments through further queries. Single-record
 * lookups return an empty object when the id is unknown.
 */
#include "RecordBuilder.h"

#include "FileStore.h"
#include "ServerDatabase.h"

namespace vantu::server {

namespace {

// Maps an SQL NULL column to JSON null instead of an empty string.
QJsonValue nullable(const sqlite::SqlStatement &row, int column)
{
    return row.isNull(column) ? QJsonValue(QJsonValue::Null) : QJsonValue(row.text(column));
}

// Channel columns with the viewer's membership; the first bound parameter is the viewer id.
constexpr const char *CHANNEL_SELECT =
    "SELECT c.id, c.organization_id, c.type, c.name, c.topic, c.description, c.icon_emoji, c.icon_image, "
    "c.is_archived, COALESCE(cm.is_starred, 0), COALESCE(cm.is_muted, 0), COALESCE(cm.notification_pref, 'all'), "
    "c.last_message_at, c.created_at, "
    "(SELECT COUNT(*) FROM channel_members x WHERE x.channel_id = c.id), "
    "CASE WHEN cm.id IS NULL THEN 0 ELSE (SELECT COUNT(*) FROM messages m WHERE m.channel_id = c.id "
    "  AND m.parent_message_id IS NULL AND m.author_id <> cm.user_id AND m.seq > cm.last_read_seq) END, "
    "CASE WHEN cm.id IS NULL THEN 0 ELSE EXISTS(SELECT 1 FROM messages m WHERE m.channel_id = c.id "
    "  AND m.parent_message_id IS NULL AND m.author_id <> cm.user_id AND m.seq > cm.last_read_seq "
    "  AND instr(m.body, '@{' || cm.user_id || '}') > 0) END, "
    "cm.id IS NOT NULL "
    "FROM channels c LEFT JOIN channel_members cm ON cm.channel_id = c.id AND cm.user_id = ? ";

// Sorts channels by latest activity, using the creation time for a channel with no message yet; id
// descending breaks ties.
constexpr const char *CHANNEL_ORDER = " ORDER BY COALESCE(c.last_message_at, c.created_at) DESC, c.id DESC";

} // namespace

// The column order is fixed: columns 0–13 feed messageFromRow, 14 is the organisation id used in
// attachment URLs, and 15 and 16 are the channel name and type that messageRowsFromQuery adds.
// Callers append their own WHERE and ORDER BY after the trailing space.
const char *const RecordBuilder::MESSAGE_SELECT =
    "SELECT m.id, m.channel_id, m.parent_message_id, m.author_id, COALESCE(u.full_name, u.email), u.image, "
    "m.body, m.created_at, m.edited_at, m.is_pinned, m.pinned_at, m.client_msg_id, "
    "(SELECT COUNT(*) FROM messages r WHERE r.parent_message_id = m.id), "
    "(SELECT MAX(r.created_at) FROM messages r WHERE r.parent_message_id = m.id), c.organization_id, c.name, c.type "
    "FROM messages m JOIN users u ON u.id = m.author_id JOIN channels c ON c.id = m.channel_id ";

// Returns {} for an unknown user. id and email are always strings, while the other fields may be
// null.
QJsonObject RecordBuilder::user(const QString &userId) const
{
    sqlite::SqlStatement row = m_db.prepare("SELECT id, email, full_name, title, phone, image FROM users WHERE id = ?");
    row.bindAll(userId);
    if (!row.next())
        return {};
    return QJsonObject{{QStringLiteral("id"), row.text(0)},
                       {QStringLiteral("email"), row.text(1)},
                       {QStringLiteral("full_name"), nullable(row, 2)},
                       {QStringLiteral("title"), nullable(row, 3)},
                       {QStringLiteral("phone"), nullable(row, 4)},
                       {QStringLiteral("image"), nullable(row, 5)}};
}

// Returns {} for an unknown organisation; image is the only field that may be null.
QJsonObject RecordBuilder::organization(const QString &orgId) const
{
    sqlite::SqlStatement row = m_db.prepare("SELECT id, name, slug, image, created_at FROM organizations WHERE id = ?");
    row.bindAll(orgId);
    if (!row.next())
        return {};
    return QJsonObject{{QStringLiteral("id"), row.text(0)},
                       {QStringLiteral("name"), row.text(1)},
                       {QStringLiteral("slug"), row.text(2)},
                       {QStringLiteral("image"), nullable(row, 3)},
                       {QStringLiteral("created_at"), row.text(4)}};
}

QJsonObject RecordBuilder::channelFromRow(const sqlite::SqlStatement &row) const
{
    // Columns 8–10, 16 and 17 are 0/1 integers turned into booleans. The membership columns fall
    // back to not starred, not muted and "all" when the viewer is not a member.
    QJsonObject channel{{QStringLiteral("id"), row.text(0)},
                        {QStringLiteral("organization_id"), row.text(1)},
                        {QStringLiteral("type"), row.text(2)},
                        {QStringLiteral("name"), nullable(row, 3)},
                        {QStringLiteral("topic"), nullable(row, 4)},
                        {QStringLiteral("description"), nullable(row, 5)},
                        {QStringLiteral("icon_emoji"), nullable(row, 6)},
                        {QStringLiteral("icon_image"), nullable(row, 7)},
                        {QStringLiteral("is_archived"), row.integer(8) != 0},
                        {QStringLiteral("is_starred"), row.integer(9) != 0},
                        {QStringLiteral("is_muted"), row.integer(10) != 0},
                        {QStringLiteral("notification_pref"), row.text(11)},
                        {QStringLiteral("last_message_at"), nullable(row, 12)},
                        {QStringLiteral("created_at"), row.text(13)},
                        {QStringLiteral("member_count"), row.integer(14)},
                        {QStringLiteral("unread_count"), row.integer(15)},
                        {QStringLiteral("has_unread_mention"), row.integer(16) != 0},
                        {QStringLiteral("is_member"), row.integer(17) != 0}};
    const QString type = row.text(2);
    // member_ids follows join time, then user id, and lists whoever is in the conversation now.
    if (type == QLatin1String("dm") || type == QLatin1String("group_dm")) {
        // Direct conversations are named from their members; the ids save the client a lookup.
        QJsonArray ids;
        sqlite::SqlStatement members =
            m_db.prepare("SELECT user_id FROM channel_members WHERE channel_id = ? ORDER BY joined_at, user_id");
        members.bindAll(row.text(0));
        while (members.next())
            ids.append(members.text(0));
        channel.insert(QStringLiteral("member_ids"), ids);
    }
    return channel;
}

QJsonObject RecordBuilder::channel(const QString &channelId, const QString &viewerId) const
{
    // The viewer id fills the LEFT JOIN's ? and so is bound before the channel id. A non-member
    // still gets the channel, with is_member false and both unread fields 0. For a member,
    // unread_count counts top-level messages by others with seq above their last_read_seq, and
    // has_unread_mention is true when one of those contains "@{" + viewer id + "}".
    sqlite::SqlStatement row = m_db.prepare((QByteArray(CHANNEL_SELECT) + "WHERE c.id = ?").constData());
    row.bindAll(viewerId, channelId);
    return row.next() ? channelFromRow(row) : QJsonObject();
}

QJsonArray RecordBuilder::channelsOf(const QString &orgId, const QString &viewerId) const
{
    sqlite::SqlStatement rows = m_db.prepare(
        (QByteArray(CHANNEL_SELECT) + "WHERE c.organization_id = ? AND cm.id IS NOT NULL" + CHANNEL_ORDER).constData());
    rows.bindAll(viewerId, orgId);
    QJsonArray list;
    while (rows.next())
        list.append(channelFromRow(rows));
    return list;
}

QJsonArray RecordBuilder::publicChannels(const QString &orgId, const QString &viewerId) const
{
    sqlite::SqlStatement rows = m_db.prepare(
        (QByteArray(CHANNEL_SELECT) + "WHERE c.organization_id = ? AND c.type = 'public' ORDER BY c.name, c.id")
            .constData());
    rows.bindAll(viewerId, orgId);
    QJsonArray list;
    while (rows.next())
        list.append(channelFromRow(rows));
    return list;
}

QJsonObject RecordBuilder::channelMember(const QString &channelId, const QString &userId) const
{
    // Returns {} when the user is not in the channel.
    sqlite::SqlStatement row = m_db.prepare(
        "SELECT cm.id, cm.channel_id, cm.user_id, cm.role, u.full_name, u.email, u.image, cm.is_starred, cm.is_muted, "
        "cm.notification_pref, cm.joined_at FROM channel_members cm JOIN users u ON u.id = cm.user_id "
        "WHERE cm.channel_id = ? AND cm.user_id = ?");
    row.bindAll(channelId, userId);
    if (!row.next())
        return {};
    return QJsonObject{{QStringLiteral("id"), row.text(0)},
                       {QStringLiteral("channel_id"), row.text(1)},
                       {QStringLiteral("user_id"), row.text(2)},
                       {QStringLiteral("role"), row.text(3)},
                       {QStringLiteral("full_name"), nullable(row, 4)},
                       {QStringLiteral("email"), nullable(row, 5)},
                       {QStringLiteral("image"), nullable(row, 6)},
                       {QStringLiteral("is_starred"), row.integer(7) != 0},
                       {QStringLiteral("is_muted"), row.integer(8) != 0},
                       {QStringLiteral("notification_pref"), row.text(9)},
                       {QStringLiteral("joined_at"), row.text(10)}};
}

QJsonArray RecordBuilder::channelMembers(const QString &channelId) const
{
    // Members are ordered by name, or by e-mail where no name is set, then by id; each one is then
    // loaded by its own channelMember query.
    sqlite::SqlStatement rows = m_db.prepare(
        "SELECT cm.user_id FROM channel_members cm JOIN users u ON u.id = cm.user_id WHERE cm.channel_id = ? "
        "ORDER BY COALESCE(u.full_name, u.email), u.id");
    rows.bindAll(channelId);
    QJsonArray list;
    while (rows.next())
        list.append(channelMember(channelId, rows.text(0)));
    return list;
}

QJsonObject RecordBuilder::message(const QString &messageId, const QString &viewerId) const
{
    sqlite::SqlStatement row = m_db.prepare((QByteArray(MESSAGE_SELECT) + "WHERE m.id = ?").constData());
    // Only the message id is bound; the viewer affects nothing but reacted_by_me.
    row.bindAll(messageId);
    return row.next() ? messageFromRow(row, viewerId) : QJsonObject();
}

QJsonObject RecordBuilder::messageFromRow(const sqlite::SqlStatement &row, const QString &viewerId) const
{
    const QString id = row.text(0);
    const QString channelId = row.text(1);
    // Reactions and attachments come from separate queries keyed on the message id, and the
    // attachment URLs use the organisation id from column 14.
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("channel_id"), channelId},
                       {QStringLiteral("parent_message_id"), nullable(row, 2)},
                       {QStringLiteral("author_id"), row.text(3)},
                       {QStringLiteral("author_name"), nullable(row, 4)},
                       {QStringLiteral("author_image"), nullable(row, 5)},
                       {QStringLiteral("body"), row.text(6)},
                       {QStringLiteral("created_at"), row.text(7)},
                       {QStringLiteral("edited_at"), nullable(row, 8)},
                       {QStringLiteral("is_pinned"), row.integer(9) != 0},
                       {QStringLiteral("pinned_at"), nullable(row, 10)},
                       {QStringLiteral("client_msg_id"), nullable(row, 11)},
                       {QStringLiteral("reply_count"), row.integer(12)},
                       {QStringLiteral("thread_last_reply_at"), nullable(row, 13)},
                       {QStringLiteral("reactions"), reactionsOf(id, viewerId)},
                       {QStringLiteral("attachments"), attachmentsOf(row.text(14), channelId, id)}};
}

// Reads every remaining row of a query the caller has already bound, so that query must select
// MESSAGE_SELECT's columns.
QJsonArray RecordBuilder::messagesFromQuery(sqlite::SqlStatement &query, const QString &viewerId) const
{
    QJsonArray list;
    while (query.next())
        list.append(messageFromRow(query, viewerId));
    return list;
}

// Does the same as messagesFromQuery but wraps each message with its channel's type and name,
// where the name is null for a channel created without one, as direct conversations are.
QJsonArray RecordBuilder::messageRowsFromQuery(sqlite::SqlStatement &query, const QString &viewerId) const
{
    QJsonArray list;
    while (query.next()) {
        list.append(QJsonObject{{QStringLiteral("message"), messageFromRow(query, viewerId)},
                                {QStringLiteral("channel_name"), nullable(query, 15)},
                                {QStringLiteral("channel_type"), query.text(16)}});
    }
    return list;
}

// Groups reactions by emoji in order of first appearance: the rows (x,a), (y,b), (x,c) give x with
// count 2 and user_ids [a,c], then y with count 1 and [b].
QJsonArray RecordBuilder::reactionsOf(const QString &messageId, const QString &viewerId) const
{
    sqlite::SqlStatement rows =
        m_db.prepare("SELECT emoji, user_id FROM reactions WHERE message_id = ? ORDER BY created_seq, rowid");
    rows.bindAll(messageId);
    QJsonArray list;
    QStringList order;
    QHash<QString, QJsonArray> users;
    while (rows.next()) {
        const QString emoji = rows.text(0);
        if (!users.contains(emoji))
            order.append(emoji);
        users[emoji].append(rows.text(1));
    }
    for (const QString &emoji : order) {
        // reacted_by_me holds when the viewer is among that emoji's users.
        const QJsonArray ids = users.value(emoji);
        list.append(QJsonObject{{QStringLiteral("emoji"), emoji},
                                {QStringLiteral("count"), ids.size()},
                                {QStringLiteral("reacted_by_me"), ids.contains(viewerId)},
                                {QStringLiteral("user_ids"), ids}});
    }
    return list;
}

QJsonArray RecordBuilder::attachmentsOf(const QString &orgId, const QString &channelId, const QString &messageId) const
{
    sqlite::SqlStatement rows = m_db.prepare(
        "SELECT id, filename, mime_type, size FROM attachments WHERE message_id = ? ORDER BY created_at, id");
    rows.bindAll(messageId);
    QJsonArray list;
    while (rows.next()) {
        const QString id = rows.text(0);
        // The url points at the attachment route under its organisation, channel and message.
        list.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("url"), QStringLiteral("/api/v1/organizations/%1/channels/%2/messages/%3/attachments/%4")
                                        .arg(orgId, channelId, messageId, id)},
            // Names stored before they were cleaned on upload are cleaned on the way out.
            {QStringLiteral("filename"), FileStore::displayFileName(rows.text(1))},
            {QStringLiteral("mime_type"), rows.text(2)},
            {QStringLiteral("size"), rows.integer(3)}});
    }
    return list;
}

// Returns {} for an unknown session. active_connection_count comes from the m_activeConnections
// callback when one is set, and is 0 otherwise.
QJsonObject RecordBuilder::codeSession(const QString &sessionId) const
{
    sqlite::SqlStatement row = m_db.prepare("SELECT id, channel_id, title, language, status, created_by, created_at, "
                                            "last_active_at FROM code_sessions WHERE id = ?");
    row.bindAll(sessionId);
    if (!row.next())
        return {};
    return QJsonObject{
        {QStringLiteral("id"), row.text(0)},
        {QStringLiteral("channel_id"), row.text(1)},
        {QStringLiteral("title"), row.text(2)},
        {QStringLiteral("language"), row.text(3)},
        {QStringLiteral("status"), row.text(4)},
        {QStringLiteral("created_by"), row.text(5)},
        {QStringLiteral("created_at"), row.text(6)},
        {QStringLiteral("last_active_at"), nullable(row, 7)},
        {QStringLiteral("active_connection_count"), m_activeConnections ? m_activeConnections(sessionId) : 0}};
}

// Recomputes reacted_by_me from each reaction's stored user_ids without querying, so a record
// built for one viewer can be adjusted for another. The message is taken by value and returned
// changed.
QJsonObject RecordBuilder::personalise(QJsonObject message, const QString &viewerId)
{
    QJsonArray reactions = message.value(QStringLiteral("reactions")).toArray();
    for (qsizetype i = 0; i < reactions.size(); ++i) {
        QJsonObject reaction = reactions[i].toObject();
        reaction.insert(QStringLiteral("reacted_by_me"),
                        reaction.value(QStringLiteral("user_ids")).toArray().contains(viewerId));
        reactions[i] = reaction;
    }
    message.insert(QStringLiteral("reactions"), reactions);
    return message;
}

} // namespace vantu::server
