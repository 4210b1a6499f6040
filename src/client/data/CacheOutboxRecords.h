// Storage of outbox entries with their attached files. Synchronous; runs on the database worker
// thread only and throws sqlite::SqlError.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantu::sqlite {
class SqlConnection;
}

namespace vantu::data {

inline constexpr const char *OUTBOX_QUEUED = "queued";
inline constexpr const char *OUTBOX_SENDING = "sending";
inline constexpr const char *OUTBOX_FAILED = "failed";
// The server holds the message; its stored files are still being uploaded. Such an entry never
// holds back the queue: its uploads retry on their own.
inline constexpr const char *OUTBOX_UPLOADING = "uploading";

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
    static void putOutboxEntry(sqlite::SqlConnection &db, const QJsonObject &entry,
                               const QList<CacheOutboxFile> &files);
    // Sets status and attempts; `last_error` is kept only for "failed". Returns the updated entry,
    // or nothing when there is no such entry.
    static std::optional<QJsonObject> setOutboxEntryStatus(sqlite::SqlConnection &db, const QString &clientMsgId,
                                                           const QString &status, int attempts,
                                                           const std::optional<QString> &lastError);
    // Deletes the entry and its files together; returns the entry that was removed.
    static std::optional<QJsonObject> deleteOutboxEntry(sqlite::SqlConnection &db, const QString &clientMsgId);
    // Every entry, by `created_at` as text (absent sorts as empty), then by insertion.
    static QJsonArray readOutboxEntries(sqlite::SqlConnection &db);
    static std::optional<QJsonObject> readOutboxEntry(sqlite::SqlConnection &db, const QString &clientMsgId);
    static QList<CacheOutboxFile> readOutboxFiles(sqlite::SqlConnection &db, const QString &clientMsgId);
    // Entries left "sending" by a program that ended become "queued"; one statement. Returns how many.
    static int requeueSendingOutboxEntries(sqlite::SqlConnection &db);

    // The server holds the entry's message: the entry becomes "uploading" with the server's
    // `message` kept in it, the files listed in `uploadedFileIds` (already on the server) are
    // deleted, and no upload is in flight any more. Nothing when the entry is gone.
    static std::optional<QJsonObject> markOutboxEntryPosted(sqlite::SqlConnection &db, const QString &clientMsgId,
                                                            const QJsonObject &message,
                                                            const QStringList &uploadedFileIds);
    // Notes that the file is being uploaded, so that a run interrupted before the answer asks the
    // server whether the file arrived instead of uploading it twice.
    static std::optional<QJsonObject> markOutboxUploadStarted(sqlite::SqlConnection &db, const QString &clientMsgId,
                                                              const QString &fileId);
    // The server answered the upload: the file is deleted and, when it was taken, its attachment
    // is added to the kept message.
    static std::optional<QJsonObject> finishOutboxUpload(sqlite::SqlConnection &db, const QString &clientMsgId,
                                                         const QString &fileId,
                                                         const std::optional<QJsonObject> &attachment);
};

} // namespace vantu::data
