// The synchronous table operations behind the cache database: channels, messages, channel members,
// organisation members and meta values. They run on the database worker thread only and throw
// sqlite::SqlError; CacheDatabase offers them asynchronously.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

namespace vantu::sqlite {
class SqlConnection;
}

namespace vantu::data {

// A channel keeps more than PRUNE_THRESHOLD cached messages only until it is cut back to PRUNE_KEEP.
inline constexpr int PRUNE_THRESHOLD = 400;
inline constexpr int PRUNE_KEEP = 300;

inline constexpr const char *META_ORGS = "orgs";
inline constexpr const char *META_LAST_USER_ID = "last_user_id";

// One realtime write: a message record to store, or (with no record) the id of a message to delete.
struct CacheEventWrite
{
    QString orgId;
    QJsonObject message;
    QString deletedMessageId;
};

struct CacheMessagePage
{
    QJsonArray items; // top-level messages, newest first
    bool hasReachedStart = false;
};

class CacheRecords
{
public:
    // Writers
    static void replaceOrgChannels(sqlite::SqlConnection &db, const QString &orgId, const QJsonArray &channels,
                                   qint64 now);
    static void putChannel(sqlite::SqlConnection &db, const QJsonObject &channel, qint64 now);
    // Returns the distinct channel ids of the stored messages, for pruning.
    static QSet<QString> putMessages(sqlite::SqlConnection &db, const QString &orgId, const QJsonArray &messages,
                                     qint64 now);
    // As putMessages, inside the caller's transaction.
    static QSet<QString> storeMessages(sqlite::SqlConnection &db, const QString &orgId, const QJsonArray &messages,
                                       qint64 now);
    // Applies the writes in order in one transaction; returns the channel ids to prune.
    static QSet<QString> writeEvents(sqlite::SqlConnection &db, const QList<CacheEventWrite> &writes, qint64 now);
    static void deleteCachedMessage(sqlite::SqlConnection &db, const QString &messageId);
    static void markChannelStartReached(sqlite::SqlConnection &db, const QString &channelId);
    static void replaceChannelMembers(sqlite::SqlConnection &db, const QString &orgId, const QString &channelId,
                                      const QJsonArray &members);
    static void putOrgMembers(sqlite::SqlConnection &db, const QString &orgId, const QJsonArray &members);
    static void saveOrgList(sqlite::SqlConnection &db, const QJsonArray &organizations);
    // Returns how many messages were deleted.
    static int pruneChannelMessages(sqlite::SqlConnection &db, const QString &channelId);

    // Readers: records come back without the fields the cache added.
    static QJsonArray readOrgChannels(sqlite::SqlConnection &db, const QString &orgId);
    static std::optional<QJsonObject> readChannel(sqlite::SqlConnection &db, const QString &channelId);
    static CacheMessagePage readMessagePage(sqlite::SqlConnection &db, const QString &channelId, int limit,
                                            const std::optional<QString> &before);
    static QJsonArray readThreadReplies(sqlite::SqlConnection &db, const QString &parentMessageId);
    static QJsonArray readChannelMembers(sqlite::SqlConnection &db, const QString &channelId);
    // The empty list when missing or not a JSON array.
    static QJsonArray readOrgList(sqlite::SqlConnection &db);

    static std::optional<QString> readMeta(sqlite::SqlConnection &db, const QString &key);
    static void writeMeta(sqlite::SqlConnection &db, const QString &key, const QString &value);

    // Empties every table in one transaction (the schema stays).
    static void clearAllTables(sqlite::SqlConnection &db);
    // The same for another user taking the database over, except for messages still waiting to be
    // sent: each stays with the user who wrote it (entries that name no user are the previous
    // owner's), so that user's next session sends them and nobody else's does.
    static void clearForNewOwner(sqlite::SqlConnection &db, const QString &previousOwner);
};

// JSON text of a record as stored, and back; a row that does not parse as an object is dropped
// with a warning naming its table and key.
QByteArray cacheRecordText(const QJsonObject &record);
// A text field of a record, or nothing when it is null, absent or not text.
std::optional<QString> cacheNullableText(const QJsonObject &record, QLatin1StringView key);
std::optional<QJsonObject> parseCacheRecord(const QByteArray &text, const char *table, const QString &key);

} // namespace vantu::data
