// Storage of outbox entries with their attached files. Synchronous; runs on the database worker
// thread only and throws CacheSqlError.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vantu::data {

class CacheConnection;

inline constexpr const char *OUTBOX_QUEUED = "queued";
inline constexpr const char *OUTBOX_SENDING = "sending";
inline constexpr const char *OUTBOX_FAILED = "failed";

// One stored attachment of an outbox entry; the bytes live in the database with the entry.
struct CacheOutboxFile
{
    QString id; // generated when empty
    QString clientMsgId;
    QString name;
    QString mimeType;
    qint64 size = 0;
    QByteArray bytes;
};

class CacheOutboxRecords
{
public:
    // Stores (or replaces) the entry and adds the given files, all in one transaction. The entry
    // needs a `client_msg_id` and a `status` of "queued", "sending" or "failed".
    static void putOutboxEntry(CacheConnection &db, const QJsonObject &entry, const QList<CacheOutboxFile> &files);
    // Sets status and attempts; `last_error` is kept only for "failed". Returns the updated entry,
    // or nothing when there is no such entry.
    static std::optional<QJsonObject> setOutboxEntryStatus(CacheConnection &db, const QString &clientMsgId,
                                                           const QString &status, int attempts,
                                                           const std::optional<QString> &lastError);
    // Deletes the entry and its files together; returns the entry that was removed.
    static std::optional<QJsonObject> deleteOutboxEntry(CacheConnection &db, const QString &clientMsgId);
    // Every entry, by `created_at` as text (absent sorts as empty), then by insertion.
    static QJsonArray readOutboxEntries(CacheConnection &db);
    static std::optional<QJsonObject> readOutboxEntry(CacheConnection &db, const QString &clientMsgId);
    static QList<CacheOutboxFile> readOutboxFiles(CacheConnection &db, const QString &clientMsgId);
    // Entries left "sending" by a program that ended become "queued"; one statement. Returns how many.
    static int requeueSendingOutboxEntries(CacheConnection &db);
};

} // namespace vantu::data
