/*
 * Stores server records (channels, messages, channel members, organisation members) as compact
 * JSON rows, with separate columns for the values that queries filter and sort on and for the
 * fields the cache adds. Writers that touch several rows open a transaction, skip records without
 * an id, and log the count after committing. Readers parse each row back and drop the ones that do
 * not parse. Message writes pass only the rows actually inserted or changed to LocalSearchIndex,
 * and member writes refresh mentions for the affected users. Meta key/value storage, pruning and
 * whole-database clearing share the same connection.
 */
#include "data/CacheRecords.h"

#include "data/LocalSearchIndex.h"
#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"
#include "sqlite/SqlTransaction.h"

#include <QHash>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace vantu::data {

// Warnings about dropped or unreadable records are logged under this category.
Q_DECLARE_LOGGING_CATEGORY(lcCacheDatabase)

namespace {

// Fields the cache adds to server records; they live in columns, never in the stored JSON, so a
// record read back is the server's record.
const QStringList CHANNEL_ADDED_FIELDS = {QStringLiteral("cached_at"), QStringLiteral("has_reached_start")};
// org_id and cached_at of a message come from the caller and the clock, so they are kept out of
// the stored JSON.
const QStringList MESSAGE_ADDED_FIELDS = {QStringLiteral("org_id"), QStringLiteral("cached_at")};
const QStringList MEMBER_ADDED_FIELDS = {QStringLiteral("org_id")};

// Takes the record by value, so the caller's object is not changed.
QJsonObject without(QJsonObject record, const QStringList &fields)
{
    for (const QString &field : fields)
        record.remove(field);
    return record;
}

// A text field, or nothing for null, absent, empty or non-text values.
std::optional<QString> textField(const QJsonObject &record, QLatin1StringView key)
{
    // Unlike cacheNullableText, the empty string also gives nothing; for example, {"created_at":
    // ""} stores NULL in the column.
    const QJsonValue value = record.value(key);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

QString idOf(const QJsonValue &value)
{
    // A non-object, or an object without a text id, gives the empty string, which the writers
    // treat as "skip".
    return value.toObject().value(QLatin1StringView("id")).toString();
}

// Reads column 0 (id) and 1 (record) of every row into a list.
QJsonArray collect(sqlite::SqlStatement &statement, const char *table)
{
    // Rows that do not parse are left out; the id column is used only to name them in the warning.
    QJsonArray out;
    while (statement.next()) {
        if (auto record = parseCacheRecord(statement.blob(1), table, statement.text(0)))
            out.append(*record);
    }
    return out;
}

// Records without an id cannot be keyed; they are dropped, and said so.
void warnSkipped(const char *table, int skipped)
{
    // Silent when nothing was skipped.
    if (skipped > 0)
        qCWarning(lcCacheDatabase) << "dropped" << skipped << "record(s) without an id for" << table;
}

void storeChannel(sqlite::SqlConnection &db, const QJsonObject &channel, const QString &orgId, qint64 now,
                  bool hasReachedStart)
{
    const QJsonObject record = without(channel, CHANNEL_ADDED_FIELDS);
    // REPLACE rewrites has_reached_start too, so each caller passes in the flag it wants kept.
    db.prepare("INSERT OR REPLACE INTO channels"
               " (id, organization_id, last_message_at, created_at, cached_at, has_reached_start, record)"
               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, idOf(channel))
        .bind(2, orgId)
        .bind(3, textField(channel, QLatin1StringView("last_message_at")))
        .bind(4, textField(channel, QLatin1StringView("created_at")))
        .bind(5, now)
        .bind(6, qint64(hasReachedStart))
        .bindText(7, cacheRecordText(record))
        .run();
}

// Nothing when the channel is not stored, which tells a missing row apart from a stored false.
std::optional<bool> storedStartReached(sqlite::SqlConnection &db, const QString &channelId)
{
    sqlite::SqlStatement statement = db.prepare("SELECT has_reached_start FROM channels WHERE id = ?1");
    statement.bind(1, channelId);
    if (!statement.next())
        return std::nullopt;
    return statement.integer(0) != 0;
}

} // namespace

// Keeps the empty string, unlike textField; only a non-string (absent, null, number) gives
// nothing.
std::optional<QString> cacheNullableText(const QJsonObject &record, QLatin1StringView key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QByteArray cacheRecordText(const QJsonObject &record)
{
    // Compact text, so an unchanged record serialises to the same bytes, which the message upsert
    // relies on when it compares records.
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> parseCacheRecord(const QByteArray &text, const char *table, const QString &key)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A document that parses but is not an object, such as an array, is dropped as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcCacheDatabase) << "skipping unreadable record in" << table << "with key" << key << ":"
                                   << (error.error != QJsonParseError::NoError ? error.errorString()
                                                                               : QStringLiteral("not an object"));
        return std::nullopt;
    }
    return document.object();
}

void CacheRecords::replaceOrgChannels(sqlite::SqlConnection &db, const QString &orgId, const QJsonArray &channels,
                                      qint64 now)
{
    sqlite::SqlTransaction transaction(db);
    // The org's stored channels and their start flags are read before anything is replaced,
    // because storeChannel's REPLACE would otherwise reset the flag.
    QHash<QString, bool> remembered;
    {
        sqlite::SqlStatement stored =
            db.prepare("SELECT id, has_reached_start FROM channels WHERE organization_id = ?1");
        stored.bind(1, orgId);
        while (stored.next())
            remembered.insert(stored.text(0), stored.integer(1) != 0);
    }
    QSet<QString> kept;
    for (const QJsonValue &channel : channels)
        kept.insert(idOf(channel));

    // A stored channel missing from the new list goes, together with its cached messages and
    // members.
    for (auto it = remembered.cbegin(); it != remembered.cend(); ++it) {
        if (kept.contains(it.key()))
            continue;
        db.prepare("DELETE FROM channels WHERE id = ?1").bind(1, it.key()).run();
        db.prepare("DELETE FROM messages WHERE channel_id = ?1").bind(1, it.key()).run();
        db.prepare("DELETE FROM members WHERE channel_id = ?1").bind(1, it.key()).run();
    }
    int skipped = 0;
    for (const QJsonValue &value : channels) {
        const QString id = idOf(value);
        if (id.isEmpty()) {
            ++skipped;
            continue;
        }
        // A channel not stored before starts with has_reached_start false.
        storeChannel(db, value.toObject(), orgId, now, remembered.value(id, false));
    }
    transaction.commit();
    // Logged only after the commit.
    warnSkipped("channels", skipped);
}

void CacheRecords::putChannel(sqlite::SqlConnection &db, const QJsonObject &channel, qint64 now)
{
    const QString id = idOf(channel);
    // A single channel without an id throws, whereas the batch writers skip and count it.
    if (id.isEmpty())
        throw sqlite::SqlError(0, QStringLiteral("a channel without an id cannot be stored"));
    sqlite::SqlTransaction transaction(db);
    // Keeps the channel's stored start flag; a new channel gets false.
    const bool reached = storedStartReached(db, id).value_or(false);
    // The org comes from the record's organization_id, or a default-constructed QString when that
    // field is absent or empty.
    storeChannel(db, channel, textField(channel, QLatin1StringView("organization_id")).value_or(QString()), now,
                 reached);
    transaction.commit();
}

QSet<QString> CacheRecords::putMessages(sqlite::SqlConnection &db, const QString &orgId, const QJsonArray &messages,
                                        qint64 now)
{
    // An empty list returns at once without opening a transaction.
    if (messages.isEmpty())
        return {};
    sqlite::SqlTransaction transaction(db);
    QSet<QString> channels = storeMessages(db, orgId, messages, now);
    transaction.commit();
    return channels;
}

QSet<QString> CacheRecords::storeMessages(sqlite::SqlConnection &db, const QString &orgId, const QJsonArray &messages,
                                          qint64 now)
{
    QSet<QString> channels;
    int skipped = 0;
    // Pairs of the row's rowid and the message, only for rows actually inserted or changed, which
    // is what the search index receives.
    QList<std::pair<qint64, QJsonObject>> written;
    for (const QJsonValue &value : messages) {
        const QJsonObject message = value.toObject();
        const QString id = idOf(message);
        if (id.isEmpty()) {
            ++skipped;
            continue;
        }
        // A message without a channel_id is stored but adds no channel to the prune set.
        const std::optional<QString> channelId = textField(message, QLatin1StringView("channel_id"));
        if (channelId)
            channels.insert(*channelId);
        // A row equal to the one stored is left as it is (cached_at included): refetching a page
        // writes nothing and keeps its search rows.
        sqlite::SqlStatement upsert =
            db.prepare("INSERT INTO messages (id, channel_id, parent_message_id, created_at, org_id, cached_at, record)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                       " ON CONFLICT (id) DO UPDATE SET channel_id = excluded.channel_id,"
                       " parent_message_id = excluded.parent_message_id, created_at = excluded.created_at,"
                       " org_id = excluded.org_id, cached_at = excluded.cached_at, record = excluded.record"
                       " WHERE record IS NOT excluded.record OR channel_id IS NOT excluded.channel_id"
                       " OR parent_message_id IS NOT excluded.parent_message_id"
                       " OR created_at IS NOT excluded.created_at OR org_id IS NOT excluded.org_id"
                       " RETURNING rowid");
        // The stored JSON leaves out org_id and cached_at, which go to their own columns.
        upsert.bind(1, id)
            .bind(2, channelId)
            .bind(3, textField(message, QLatin1StringView("parent_message_id")))
            .bind(4, textField(message, QLatin1StringView("created_at")))
            .bind(5, orgId)
            .bind(6, now)
            .bindText(7, cacheRecordText(without(message, MESSAGE_ADDED_FIELDS)));
        // With DO UPDATE ... WHERE false, SQLite changes no row and RETURNING gives nothing, so an
        // unchanged message is not passed to the index.
        if (upsert.next())
            written.append({upsert.integer(0), message});
    }
    // Runs inside the caller's transaction, so the search rows commit or fail together with the
    // messages.
    LocalSearchIndex::indexMessages(db, written);
    warnSkipped("messages", skipped);
    return channels;
}

// The writes apply in order, so a delete that follows a store of the same id in one batch removes
// it; deletions add no channel to the returned set.
QSet<QString> CacheRecords::writeEvents(sqlite::SqlConnection &db, const QList<CacheEventWrite> &writes, qint64 now)
{
    QSet<QString> channels;
    sqlite::SqlTransaction transaction(db);
    for (const CacheEventWrite &write : writes) {
        // An empty message object marks a deletion of deletedMessageId.
        if (write.message.isEmpty())
            deleteCachedMessage(db, write.deletedMessageId);
        else
            channels.unite(storeMessages(db, write.orgId, QJsonArray{write.message}, now));
    }
    transaction.commit();
    return channels;
}

void CacheRecords::deleteCachedMessage(sqlite::SqlConnection &db, const QString &messageId)
{
    db.prepare("DELETE FROM messages WHERE id = ?1").bind(1, messageId).run();
}

// A channel that is not stored is left untouched; no row is created.
void CacheRecords::markChannelStartReached(sqlite::SqlConnection &db, const QString &channelId)
{
    db.prepare("UPDATE channels SET has_reached_start = 1 WHERE id = ?1").bind(1, channelId).run();
}

void CacheRecords::replaceChannelMembers(sqlite::SqlConnection &db, const QString &orgId, const QString &channelId,
                                         const QJsonArray &members)
{
    sqlite::SqlTransaction transaction(db);
    // Every stored member of the channel is removed first, so members left out of the list
    // disappear.
    db.prepare("DELETE FROM members WHERE channel_id = ?1").bind(1, channelId).run();
    int skipped = 0;
    QSet<QString> userIds; // whose mentions may read differently now
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        const QString id = idOf(member);
        if (id.isEmpty()) {
            ++skipped;
            continue;
        }
        db.prepare("INSERT OR REPLACE INTO members (id, channel_id, user_id, org_id, record)"
                   " VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind(1, id)
            .bind(2, channelId)
            .bind(3, textField(member, QLatin1StringView("user_id")))
            .bind(4, orgId)
            .bindText(5, cacheRecordText(without(member, MEMBER_ADDED_FIELDS)))
            .run();
        // A member without user_id adds the empty string to the set.
        userIds.insert(member.value(QLatin1StringView("user_id")).toString());
    }
    // Inside the transaction, so the mention refresh sees the new members before they commit.
    LocalSearchIndex::refreshMentions(db, userIds);
    transaction.commit();
    warnSkipped("members", skipped);
}

void CacheRecords::putOrgMembers(sqlite::SqlConnection &db, const QString &orgId, const QJsonArray &members)
{
    sqlite::SqlTransaction transaction(db);
    int skipped = 0;
    QSet<QString> userIds; // whose mentions may read differently now
    for (const QJsonValue &value : members) {
        // Members not in the list are kept: this upserts without deleting.
        QJsonObject member = value.toObject();
        const QString id = idOf(member);
        if (id.isEmpty()) {
            ++skipped;
            continue;
        }
        // Unlike channel members, the org id is written into the stored JSON as organization_id.
        member.insert(QLatin1StringView("organization_id"), orgId);
        db.prepare("INSERT OR REPLACE INTO orgMembers (id, organization_id, record) VALUES (?1, ?2, ?3)")
            .bind(1, id)
            .bind(2, orgId)
            .bindText(3, cacheRecordText(member))
            .run();
        userIds.insert(member.value(QLatin1StringView("user_id")).toString());
    }
    LocalSearchIndex::refreshMentions(db, userIds);
    transaction.commit();
    warnSkipped("orgMembers", skipped);
}

void CacheRecords::saveOrgList(sqlite::SqlConnection &db, const QJsonArray &organizations)
{
    // The whole array is stored as one meta value under META_ORGS.
    writeMeta(db, QString::fromLatin1(META_ORGS),
              QString::fromUtf8(QJsonDocument(organizations).toJson(QJsonDocument::Compact)));
}

int CacheRecords::pruneChannelMessages(sqlite::SqlConnection &db, const QString &channelId)
{
    sqlite::SqlTransaction transaction(db);
    qint64 stored = 0;
    {
        // Thread replies count too, since only channel_id is filtered.
        sqlite::SqlStatement count = db.prepare("SELECT COUNT(*) FROM messages WHERE channel_id = ?1");
        count.bind(1, channelId);
        stored = count.next() ? count.integer(0) : 0;
    }
    // Example: 400 stored deletes nothing, while 401 stored deletes 101 of them and leaves the
    // newest 300.
    if (stored <= PRUNE_THRESHOLD)
        return 0;
    // Newest first through the (channel_id, created_at) index; everything after the first PRUNE_KEEP goes.
    db.prepare("DELETE FROM messages WHERE rowid IN (SELECT rowid FROM messages WHERE channel_id = ?1"
               " ORDER BY created_at DESC LIMIT -1 OFFSET ?2)")
        .bind(1, channelId)
        .bind(2, qint64(PRUNE_KEEP))
        .run();
    // The count of the DELETE alone, read before the commit.
    const int deleted = db.changes();
    transaction.commit();
    return deleted;
}

QJsonArray CacheRecords::readOrgChannels(sqlite::SqlConnection &db, const QString &orgId)
{
    // The newest activity comes first; a channel with neither timestamp sorts last.
    sqlite::SqlStatement statement = db.prepare("SELECT id, record FROM channels WHERE organization_id = ?1"
                                                " ORDER BY COALESCE(last_message_at, created_at) DESC");
    statement.bind(1, orgId);
    return collect(statement, "channels");
}

std::optional<QJsonObject> CacheRecords::readChannel(sqlite::SqlConnection &db, const QString &channelId)
{
    sqlite::SqlStatement statement = db.prepare("SELECT record FROM channels WHERE id = ?1");
    statement.bind(1, channelId);
    if (!statement.next())
        return std::nullopt;
    return parseCacheRecord(statement.blob(0), "channels", channelId);
}

CacheMessagePage CacheRecords::readMessagePage(sqlite::SqlConnection &db, const QString &channelId, int limit,
                                               const std::optional<QString> &before)
{
    // A negative limit counts as 0; one row is then still fetched, which only tells whether older
    // messages exist.
    limit = std::max(limit, 0);
    CacheMessagePage page;
    // Ties on created_at go by id, larger first, as the message list orders them.
    // One row more than the limit tells whether more top-level messages lie before the cursor.
    // Two statements, so that both keep a range scan on the (channel_id, created_at) index.
    sqlite::SqlStatement statement =
        before ? db.prepare("SELECT id, record FROM messages WHERE channel_id = ?1 AND created_at < ?2"
                            " AND parent_message_id IS NULL ORDER BY created_at DESC, id DESC LIMIT ?3")
               : db.prepare("SELECT id, record FROM messages WHERE channel_id = ?1"
                            " AND parent_message_id IS NULL ORDER BY created_at DESC, id DESC LIMIT ?3");
    // Example: a limit of 50 fetches up to 51 rows; a 51st row ends the loop and means more
    // messages lie before the cursor.
    statement.bind(1, channelId).bind(3, qint64(limit) + 1);
    if (before)
        statement.bind(2, *before);
    int kept = 0;
    while (statement.next()) {
        // An unreadable row still counts toward the limit, so such a page can hold fewer than
        // limit items.
        if (++kept > limit)
            break;
        if (auto record = parseCacheRecord(statement.blob(1), "messages", statement.text(0)))
            page.items.append(*record);
    }
    // The start counts as reached only when no extra row came back and the channel's stored flag
    // is set; an unknown channel reads as false.
    page.hasReachedStart = kept <= limit && storedStartReached(db, channelId).value_or(false);
    return page;
}

QJsonArray CacheRecords::readThreadReplies(sqlite::SqlConnection &db, const QString &parentMessageId)
{
    sqlite::SqlStatement statement =
        db.prepare("SELECT id, record FROM messages WHERE parent_message_id = ?1 ORDER BY created_at ASC, id ASC");
    statement.bind(1, parentMessageId);
    return collect(statement, "messages");
}

QJsonArray CacheRecords::readChannelMembers(sqlite::SqlConnection &db, const QString &channelId)
{
    // The channel's members are rewritten together, so rowid order is the order of the last list
    // stored.
    sqlite::SqlStatement statement = db.prepare("SELECT id, record FROM members WHERE channel_id = ?1 ORDER BY rowid");
    statement.bind(1, channelId);
    return collect(statement, "members");
}

QJsonArray CacheRecords::readOrgList(sqlite::SqlConnection &db)
{
    const std::optional<QString> text = readMeta(db, QString::fromLatin1(META_ORGS));
    if (!text)
        return {};
    // Parse errors are ignored and give the empty array.
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    return document.isArray() ? document.array() : QJsonArray();
}

std::optional<QString> CacheRecords::readMeta(sqlite::SqlConnection &db, const QString &key)
{
    sqlite::SqlStatement statement = db.prepare("SELECT value FROM meta WHERE key = ?1");
    statement.bind(1, key);
    // A stored NULL value reads the same as a missing key.
    if (!statement.next() || statement.isNull(0))
        return std::nullopt;
    return statement.text(0);
}

void CacheRecords::writeMeta(sqlite::SqlConnection &db, const QString &key, const QString &value)
{
    // Overwrites any value already stored under the key.
    db.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)").bind(1, key).bind(2, value).run();
}

void CacheRecords::clearAllTables(sqlite::SqlConnection &db)
{
    sqlite::SqlTransaction transaction(db);
    // Drafts and the outbox with its files are emptied as well.
    db.exec("DELETE FROM channels; DELETE FROM messages; DELETE FROM members; DELETE FROM orgMembers;"
            " DELETE FROM outbox; DELETE FROM outboxFiles; DELETE FROM meta; DELETE FROM drafts;");
    transaction.commit();
}

void CacheRecords::clearForNewOwner(sqlite::SqlConnection &db, const QString &previousOwner)
{
    sqlite::SqlTransaction transaction(db);
    // Outbox records that name no user (missing, null or empty user_id) are stamped with
    // previousOwner first; rows whose JSON is invalid are not touched.
    db.prepare("UPDATE outbox SET record = json_set(record, '$.user_id', ?1)"
               " WHERE json_valid(record) AND coalesce(json_extract(record, '$.user_id'), '') = ''")
        .bind(1, previousOwner)
        .run();
    // Outbox rows still without an owner after the stamp (an invalid record, or previousOwner
    // itself empty) are deleted, then every file whose entry no longer exists.
    db.exec("DELETE FROM channels; DELETE FROM messages; DELETE FROM members; DELETE FROM orgMembers;"
            " DELETE FROM meta; DELETE FROM drafts;"
            " DELETE FROM outbox WHERE NOT json_valid(record) OR coalesce(json_extract(record, '$.user_id'), '') = '';"
            " DELETE FROM outboxFiles WHERE client_msg_id NOT IN (SELECT client_msg_id FROM outbox);");
    transaction.commit();
}

} // namespace vantu::data
