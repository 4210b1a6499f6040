#include "data/LocalSearchIndex.h"

#include "data/CacheRecords.h"
#include "sqlite/SqlConnection.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace vantu::data {

namespace {

// A trigger's statements that drop what the search index holds for the message row `old`.
#define FORGET_OLD_ROW                                                                                                 \
    "    DELETE FROM message_search WHERE rowid = (SELECT search_rowid FROM message_search_keys\n"                     \
    "        WHERE message_rowid = old.rowid);\n"                                                                      \
    "    DELETE FROM message_search_keys WHERE message_rowid = old.rowid;\n"                                           \
    "    DELETE FROM message_mentions WHERE message_rowid = old.rowid;\n"

// The trigram index, keyed by a number that grows with the message's time, so that the newest
// matches come first straight from the index and a search stops after the first few; the key of
// each message row; and who each message mentions, so that a member's new name reaches only the
// messages that mention them. The triggers keep all three in step with the messages table: BEFORE
// INSERT covered INSERT OR REPLACE, whose deletion of the old row fires no delete trigger, until
// SEARCH_UPSERT_SCHEMA replaced it.
constexpr const char *SEARCH_SCHEMA = R"sql(
CREATE VIRTUAL TABLE message_search USING fts5(search_text, tokenize = 'trigram');
CREATE TABLE message_search_keys (
    message_rowid INTEGER PRIMARY KEY NOT NULL,
    search_rowid INTEGER NOT NULL UNIQUE
);
CREATE TABLE message_mentions (
    message_rowid INTEGER NOT NULL,
    user_id TEXT NOT NULL,
    label TEXT NOT NULL,
    PRIMARY KEY (message_rowid, user_id)
) WITHOUT ROWID;
CREATE INDEX message_mentions_user_id ON message_mentions (user_id);
CREATE INDEX messages_org_id_created_at ON messages (org_id, created_at);
CREATE INDEX members_user_id ON members (user_id);
CREATE INDEX orgMembers_user_id ON orgMembers (json_extract(record, '$.user_id'));
CREATE TRIGGER messages_search_replace BEFORE INSERT ON messages BEGIN
    DELETE FROM message_search WHERE rowid = (SELECT search_rowid FROM message_search_keys
        WHERE message_rowid = (SELECT rowid FROM messages WHERE id = new.id));
    DELETE FROM message_search_keys WHERE message_rowid = (SELECT rowid FROM messages WHERE id = new.id);
    DELETE FROM message_mentions WHERE message_rowid = (SELECT rowid FROM messages WHERE id = new.id);
END;
CREATE TRIGGER messages_search_delete AFTER DELETE ON messages BEGIN
)sql" FORGET_OLD_ROW R"sql(END;
)sql";

// Messages are stored by upsert, which skips rows that did not change; an INSERT trigger would
// fire for those too. Instead, a change of the indexed text (body, or the time the key is made of)
// drops the row's search entries, and CacheRecords indexes every written row that has none. A
// damaged stored record counts as changed rather than stopping the write.
constexpr const char *SEARCH_UPSERT_SCHEMA = R"sql(
DROP TRIGGER messages_search_replace;
CREATE TRIGGER messages_search_update AFTER UPDATE OF record ON messages
WHEN CASE WHEN json_valid(old.record) AND json_valid(new.record)
    THEN json_extract(old.record, '$.body') IS NOT json_extract(new.record, '$.body')
        OR json_extract(old.record, '$.created_at') IS NOT json_extract(new.record, '$.created_at')
    ELSE 1 END
BEGIN
)sql" FORGET_OLD_ROW R"sql(END;
)sql";

// Room for this many messages in the same millisecond; the key stays far inside 63 bits.
constexpr qint64 KEYS_PER_MS = 4096;

// "@{id}" as the composer writes it, or a bare "@" + UUID as older messages may hold.
const QRegularExpression &mentionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(@(?:\{([^{}\s]{1,64})\}|([0-9a-fA-F]{8}-(?:[0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12})))"));
    return pattern;
}

// Labels are stored as text, never NULL, so that `label IS NOT ?` compares like with like.
QString labelText(const QString &name)
{
    return name.isNull() ? QStringLiteral("") : name;
}

bool hasIndex(sqlite::SqlConnection &db)
{
    sqlite::SqlStatement statement =
        db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'message_search'");
    return statement.next();
}

// The name the cache knows for a user: a channel membership's, else an organisation membership's;
// the full name, else the e-mail address.
QString cachedNameOf(sqlite::SqlConnection &db, const QString &userId)
{
    sqlite::SqlStatement rows = db.prepare(
        "SELECT json_extract(record, '$.full_name'), json_extract(record, '$.email') FROM members WHERE user_id = ?1"
        " UNION ALL SELECT json_extract(record, '$.full_name'), json_extract(record, '$.email') FROM orgMembers"
        " WHERE json_extract(record, '$.user_id') = ?1");
    rows.bind(1, userId);
    QString email;
    while (rows.next()) {
        const QString fullName = rows.text(0).trimmed();
        if (!fullName.isEmpty())
            return fullName;
        if (email.isEmpty())
            email = rows.text(1).trimmed();
    }
    return email;
}

void forgetRow(sqlite::SqlConnection &db, qint64 rowid)
{
    db.prepare("DELETE FROM message_search WHERE rowid ="
               " (SELECT search_rowid FROM message_search_keys WHERE message_rowid = ?1)")
        .bind(1, rowid)
        .run();
    db.prepare("DELETE FROM message_search_keys WHERE message_rowid = ?1").bind(1, rowid).run();
}

// A free key after every key of earlier times; a message without a readable time sorts oldest.
qint64 searchKey(sqlite::SqlConnection &db, const QString &createdAt)
{
    const QDateTime time = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    const qint64 base = std::max<qint64>(time.isValid() ? time.toMSecsSinceEpoch() : 0, 0) * KEYS_PER_MS;
    sqlite::SqlStatement last =
        db.prepare("SELECT max(search_rowid) FROM message_search_keys WHERE search_rowid BETWEEN ?1 AND ?2");
    last.bind(1, base).bind(2, base + KEYS_PER_MS - 1);
    if (!last.next() || last.isNull(0))
        return base;
    if (last.integer(0) + 1 < base + KEYS_PER_MS)
        return last.integer(0) + 1;
    // A full millisecond: past every key in use, which keeps keys unique at the cost of order.
    sqlite::SqlStatement highest = db.prepare("SELECT max(search_rowid) FROM message_search_keys");
    return highest.next() ? highest.integer(0) + 1 : base;
}

// `fresh`: the row has no search entries yet, so there is nothing to remove first.
void indexRow(sqlite::SqlConnection &db, qint64 rowid, const QJsonObject &message, QHash<QString, QString> &names,
              bool fresh = false)
{
    const auto nameOf = [&db, &names](const QString &userId) {
        auto known = names.constFind(userId);
        if (known == names.cend())
            known = names.insert(userId, cachedNameOf(db, userId));
        return *known;
    };
    QList<std::pair<QString, QString>> mentions;
    const QString text =
        LocalSearchIndex::searchText(message.value(QLatin1StringView("body")).toString(), nameOf, &mentions);
    if (!fresh)
        forgetRow(db, rowid);
    const qint64 key = searchKey(db, message.value(QLatin1StringView("created_at")).toString());
    db.prepare("INSERT INTO message_search (rowid, search_text) VALUES (?1, ?2)").bind(1, key).bind(2, text).run();
    db.prepare("INSERT INTO message_search_keys (message_rowid, search_rowid) VALUES (?1, ?2)")
        .bind(1, rowid)
        .bind(2, key)
        .run();
    if (!fresh)
        db.prepare("DELETE FROM message_mentions WHERE message_rowid = ?1").bind(1, rowid).run();
    for (const auto &[userId, label] : std::as_const(mentions)) {
        db.prepare("INSERT OR REPLACE INTO message_mentions (message_rowid, user_id, label) VALUES (?1, ?2, ?3)")
            .bind(1, rowid)
            .bind(2, userId)
            .bind(3, labelText(label))
            .run();
    }
}

QJsonValue textOrNull(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value : QJsonValue(QJsonValue::Null);
}

QJsonObject resultRow(sqlite::SqlConnection &db, const QString &messageId, const QByteArray &record,
                      const QString &searchText, QHash<QString, QJsonObject> &channels)
{
    const QJsonObject message = parseCacheRecord(record, "messages", messageId).value_or(QJsonObject());
    const QString channelId = message.value(QLatin1StringView("channel_id")).toString();
    auto channel = channels.constFind(channelId);
    if (channel == channels.cend())
        channel = channels.insert(channelId, CacheRecords::readChannel(db, channelId).value_or(QJsonObject()));
    return {{"message", message},
            {"channel_name", textOrNull(*channel, QLatin1StringView("name"))},
            {"channel_type", textOrNull(*channel, QLatin1StringView("type"))},
            {"body_text", searchText}};
}

// FTS5 reads a double-quoted string as one phrase: with trigrams, the query as a substring.
QString phraseOf(QString query)
{
    return QLatin1Char('"') + query.replace(QLatin1Char('"'), QLatin1StringView("\"\"")) + QLatin1Char('"');
}

QJsonArray searchIndexed(sqlite::SqlConnection &db, const QString &orgId, const QString &query, int limit)
{
    // Newest first straight from the index: the scan stops at the limit.
    sqlite::SqlStatement rows =
        db.prepare("SELECT m.id, m.record, s.search_text FROM message_search s"
                   " CROSS JOIN message_search_keys k ON k.search_rowid = s.rowid"
                   " CROSS JOIN messages m ON m.rowid = k.message_rowid"
                   " WHERE message_search MATCH ?1 AND m.org_id = ?2 ORDER BY s.rowid DESC LIMIT ?3");
    rows.bind(1, phraseOf(query)).bind(2, orgId).bind(3, qint64(limit));
    QJsonArray out;
    QHash<QString, QJsonObject> channels;
    while (rows.next())
        out.append(resultRow(db, rows.text(0), rows.blob(1), rows.text(2), channels));
    return out;
}

// Too short for trigrams: reads the newest cached texts of the organisation, a bounded number.
QJsonArray searchRecent(sqlite::SqlConnection &db, const QString &orgId, const QString &query, int limit)
{
    struct Hit
    {
        QString createdAt;
        QString id;
        QByteArray record;
        QString text;
    };
    QList<Hit> hits;
    {
        sqlite::SqlStatement rows = db.prepare("SELECT m.id, m.record, m.created_at, s.search_text FROM messages m"
                                               " CROSS JOIN message_search_keys k ON k.message_rowid = m.rowid"
                                               " CROSS JOIN message_search s ON s.rowid = k.search_rowid"
                                               " WHERE m.org_id = ?1 ORDER BY m.created_at DESC LIMIT ?2");
        rows.bind(1, orgId).bind(2, qint64(LOCAL_SEARCH_SCAN_LIMIT));
        while (rows.next() && hits.size() < limit) {
            if (rows.text(3).contains(query, Qt::CaseInsensitive))
                hits.append({rows.text(2), rows.text(0), rows.blob(1), rows.text(3)});
        }
    }
    // The index orders by time only; equal times go by id, as the indexed search does.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
    QJsonArray out;
    QHash<QString, QJsonObject> channels;
    for (const Hit &hit : std::as_const(hits))
        out.append(resultRow(db, hit.id, hit.record, hit.text, channels));
    return out;
}

} // namespace

void LocalSearchIndex::create(sqlite::SqlConnection &db)
{
    db.exec(SEARCH_SCHEMA);
    QHash<QString, QString> names;
    sqlite::SqlStatement rows = db.prepare("SELECT rowid, id, record FROM messages");
    while (rows.next()) {
        if (auto message = parseCacheRecord(rows.blob(2), "messages", rows.text(1)))
            indexRow(db, rows.integer(0), *message, names);
    }
}

void LocalSearchIndex::createUpsertTriggers(sqlite::SqlConnection &db)
{
    db.exec(SEARCH_UPSERT_SCHEMA);
}

void LocalSearchIndex::indexMessages(sqlite::SqlConnection &db, const QList<std::pair<qint64, QJsonObject>> &messages)
{
    if (messages.isEmpty() || !hasIndex(db))
        return;
    QHash<QString, QString> names;
    for (const auto &[rowid, message] : messages) {
        // Still indexed: the update left the body as it was.
        sqlite::SqlStatement indexed = db.prepare("SELECT 1 FROM message_search_keys WHERE message_rowid = ?1");
        indexed.bind(1, rowid);
        if (indexed.next())
            continue;
        indexRow(db, rowid, message, names, true);
    }
}

void LocalSearchIndex::refreshMentions(sqlite::SqlConnection &db, const QSet<QString> &userIds)
{
    if (userIds.isEmpty() || !hasIndex(db))
        return;
    QSet<qint64> stale;
    for (const QString &userId : userIds) {
        sqlite::SqlStatement rows =
            db.prepare("SELECT message_rowid FROM message_mentions WHERE user_id = ?1 AND label IS NOT ?2");
        rows.bind(1, userId).bind(2, labelText(cachedNameOf(db, userId)));
        while (rows.next())
            stale.insert(rows.integer(0));
    }
    QHash<QString, QString> names;
    for (const qint64 rowid : std::as_const(stale)) {
        sqlite::SqlStatement row = db.prepare("SELECT id, record FROM messages WHERE rowid = ?1");
        row.bind(1, rowid);
        if (!row.next())
            continue;
        const std::optional<QJsonObject> message = parseCacheRecord(row.blob(1), "messages", row.text(0));
        if (message)
            indexRow(db, rowid, *message, names);
    }
}

QJsonArray LocalSearchIndex::search(sqlite::SqlConnection &db, const QString &orgId, const QString &query, int limit)
{
    const QString q = query.trimmed().left(LOCAL_SEARCH_MAX_QUERY);
    if (q.isEmpty() || limit <= 0)
        return {};
    if (q.toUcs4().size() >= LOCAL_SEARCH_INDEXED_MIN_CHARS)
        return searchIndexed(db, orgId, q, limit);
    return searchRecent(db, orgId, q, limit);
}

QString LocalSearchIndex::searchText(const QString &body, const std::function<QString(const QString &)> &nameOf,
                                     QList<std::pair<QString, QString>> *mentions)
{
    QString out;
    out.reserve(body.size());
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = mentionPattern().globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString userId = match.hasCaptured(1) ? match.captured(1) : match.captured(2);
        const QString name = nameOf ? nameOf(userId) : QString();
        if (mentions)
            mentions->append({userId, name});
        out += QStringView(body).mid(copied, match.capturedStart() - copied);
        out += name.isEmpty() ? match.captured() : QLatin1Char('@') + name;
        copied = match.capturedEnd();
    }
    out += QStringView(body).mid(copied);
    return out;
}

} // namespace vantu::data
