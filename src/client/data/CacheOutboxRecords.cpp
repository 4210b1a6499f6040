/*
 * Keeps outbox entries as rows of an `outbox` table and their attached file bytes as rows of
 * `outboxFiles`, both keyed by client_msg_id. Status, attempts and last_error are taken out of the
 * JSON into columns on writing, and entryFromRow merges them back on reading, so callers always
 * see one object. The methods that return an entry read it inside their own transaction: before
 * the delete in deleteOutboxEntry, and after the change in the others. The posted and upload steps
 * all go through rewriteUploadingRecord, which edits the stored record and moves the entry to
 * "uploading".
 */
#include "data/CacheOutboxRecords.h"

#include "data/CacheRecords.h"
#include "data/OutboxEntry.h"
#include "sqlite/SqlConnection.h"
#include "sqlite/SqlError.h"
#include "sqlite/SqlTransaction.h"

#include <QUuid>

namespace vantu::data {

namespace {

// JSON keys of the entry object; STATUS, ATTEMPTS and LAST_ERROR are stripped from the stored
// record and restored from their columns by entryFromRow.
const QLatin1StringView CLIENT_MSG_ID("client_msg_id");
const QLatin1StringView STATUS("status");
const QLatin1StringView ATTEMPTS("attempts");
const QLatin1StringView LAST_ERROR("last_error");

// Accepts exactly the four status strings; anything else, the empty string included, makes
// putOutboxEntry and setOutboxEntryStatus throw before anything is written.
bool isOutboxStatus(const QString &status)
{
    return status == QLatin1StringView(OUTBOX_QUEUED) || status == QLatin1StringView(OUTBOX_SENDING) ||
           status == QLatin1StringView(OUTBOX_FAILED) || status == QLatin1StringView(OUTBOX_UPLOADING);
}

// Status, attempts and last_error live in columns so that the restart rule is one UPDATE; the
// entry is put together again on reading. Columns: client_msg_id, record, status, attempts, last_error.
std::optional<QJsonObject> entryFromRow(const sqlite::SqlStatement &row)
{
    // A record that does not parse drops the whole row: parseCacheRecord logs the table and key,
    // and every caller skips the nothing it returns.
    std::optional<QJsonObject> entry = parseCacheRecord(row.blob(1), "outbox", row.text(0));
    if (!entry)
        return std::nullopt;
    // The column values win, because insert replaces any key of the same name left in the stored
    // JSON.
    entry->insert(STATUS, row.text(2));
    entry->insert(ATTEMPTS, row.integer(3));
    // last_error only shows on a failed entry; for example, a "queued" row with a non-null
    // last_error column reads back without the key.
    if (!row.isNull(4) && row.text(2) == QLatin1StringView(OUTBOX_FAILED))
        entry->insert(LAST_ERROR, row.text(4));
    return entry;
}

// Lets `change` edit the stored record of an entry whose message the server holds, and stores it
// back as "uploading". Inside the caller's transaction; false when the entry is gone.
template <typename Change>
bool rewriteUploadingRecord(sqlite::SqlConnection &db, const QString &clientMsgId, Change change)
{
    // Only the record column is read, so the record written back still lacks status, attempts and
    // last_error, as putOutboxEntry stored it.
    sqlite::SqlStatement row = db.prepare("SELECT record FROM outbox WHERE client_msg_id = ?1");
    row.bind(1, clientMsgId);
    if (!row.next())
        return false;
    // A record that does not parse counts as gone: nothing is written and false comes back.
    std::optional<QJsonObject> record = parseCacheRecord(row.blob(0), "outbox", clientMsgId);
    if (!record)
        return false;
    change(*record);
    // Attempts are left as they were; the status is forced to "uploading" and any last_error is
    // cleared.
    db.prepare("UPDATE outbox SET status = ?2, last_error = NULL, record = ?3 WHERE client_msg_id = ?1")
        .bind(1, clientMsgId)
        .bind(2, QString::fromLatin1(OUTBOX_UPLOADING))
        .bindText(3, cacheRecordText(*record))
        .run();
    return true;
}

// Deletes by the file's own id, whatever entry it belongs to; an id with no row deletes nothing.
void deleteFile(sqlite::SqlConnection &db, const QString &fileId)
{
    db.prepare("DELETE FROM outboxFiles WHERE id = ?1").bind(1, fileId).run();
}

// Column order as entryFromRow reads it: id, record, status, attempts, last_error.
constexpr const char *SELECT_ENTRY =
    "SELECT client_msg_id, record, status, attempts, last_error FROM outbox WHERE client_msg_id = ?1";

} // namespace

void CacheOutboxRecords::putOutboxEntry(sqlite::SqlConnection &db, const QJsonObject &entry,
                                        const QList<CacheOutboxFile> &files)
{
    const QString id = entry.value(CLIENT_MSG_ID).toString();
    const QString status = entry.value(STATUS).toString();
    // Checked before the transaction opens, so bad input writes nothing; the SqlError carries code
    // 0.
    if (id.isEmpty() || !isOutboxStatus(status))
        throw sqlite::SqlError(0, QStringLiteral("an outbox entry needs a client_msg_id and a known status"));
    const bool failed = status == QLatin1StringView(OUTBOX_FAILED);
    // The stored record is the entry without its column-held fields; client_msg_id stays in it.
    QJsonObject record = entry;
    record.remove(STATUS);
    record.remove(ATTEMPTS);
    record.remove(LAST_ERROR);

    sqlite::SqlTransaction transaction(db);
    // REPLACE rewrites the whole outbox row, but the files already stored under this id are not
    // deleted; the given files are added to them. A missing attempts field is stored as 0.
    db.prepare("INSERT OR REPLACE INTO outbox"
               " (client_msg_id, org_id, channel_id, status, created_at, attempts, last_error, record)"
               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(1, id)
        .bind(2, cacheNullableText(entry, QLatin1StringView("org_id")))
        .bind(3, cacheNullableText(entry, QLatin1StringView("channel_id")))
        .bind(4, status)
        .bind(5, cacheNullableText(entry, QLatin1StringView("created_at")))
        .bind(6, qint64(entry.value(ATTEMPTS).toInteger()))
        .bind(7, failed ? cacheNullableText(entry, LAST_ERROR) : std::nullopt)
        .bindText(8, cacheRecordText(record))
        .run();
    for (const CacheOutboxFile &file : files) {
        // An empty file id gets a fresh UUID without braces, a null name or MIME type is stored as
        // empty text, and size is taken from the bytes, not from file.size.
        db.prepare("INSERT INTO outboxFiles (id, client_msg_id, name, mime_type, size, blob)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, file.id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : file.id)
            .bind(2, id)
            .bind(3, file.name.isNull() ? QStringLiteral("") : file.name)
            .bind(4, file.mimeType.isNull() ? QStringLiteral("") : file.mimeType)
            .bind(5, qint64(file.bytes.size()))
            .bindBlob(6, file.bytes)
            .run();
    }
    transaction.commit();
}

std::optional<QJsonObject> CacheOutboxRecords::setOutboxEntryStatus(sqlite::SqlConnection &db,
                                                                    const QString &clientMsgId, const QString &status,
                                                                    int attempts,
                                                                    const std::optional<QString> &lastError)
{
    // Same check as putOutboxEntry, so a status outside the four known strings never reaches the
    // table.
    if (!isOutboxStatus(status))
        throw sqlite::SqlError(0, QStringLiteral("unknown outbox status \"%1\"").arg(status));
    const bool failed = status == QLatin1StringView(OUTBOX_FAILED);
    sqlite::SqlTransaction transaction(db);
    // last_error is written only for "failed"; any other status sets the column to NULL.
    db.prepare("UPDATE outbox SET status = ?2, attempts = ?3, last_error = ?4 WHERE client_msg_id = ?1")
        .bind(1, clientMsgId)
        .bind(2, status)
        .bind(3, qint64(attempts))
        .bind(4, failed ? lastError : std::nullopt)
        .run();
    // Zero changed rows means no entry with this id, and no entry is returned.
    if (db.changes() == 0)
        return std::nullopt;
    // Read back inside the transaction, so the returned entry shows the update just made.
    std::optional<QJsonObject> entry = readOutboxEntry(db, clientMsgId);
    transaction.commit();
    return entry;
}

std::optional<QJsonObject> CacheOutboxRecords::deleteOutboxEntry(sqlite::SqlConnection &db, const QString &clientMsgId)
{
    sqlite::SqlTransaction transaction(db);
    // Read before the deletes so the caller gets what was removed; when there is no such entry the
    // deletes still run and change nothing.
    std::optional<QJsonObject> entry = readOutboxEntry(db, clientMsgId);
    db.prepare("DELETE FROM outboxFiles WHERE client_msg_id = ?1").bind(1, clientMsgId).run();
    db.prepare("DELETE FROM outbox WHERE client_msg_id = ?1").bind(1, clientMsgId).run();
    transaction.commit();
    return entry;
}

QJsonArray CacheOutboxRecords::readOutboxEntries(sqlite::SqlConnection &db)
{
    // Entries without created_at sort as the empty string, so they come before any entry that has
    // one; equal keys keep insertion order by rowid.
    sqlite::SqlStatement rows = db.prepare("SELECT client_msg_id, record, status, attempts, last_error FROM outbox"
                                           " ORDER BY COALESCE(created_at, ''), rowid");
    QJsonArray entries;
    while (rows.next()) {
        // Rows whose record does not parse are left out of the array.
        if (auto entry = entryFromRow(rows))
            entries.append(*entry);
    }
    return entries;
}

std::optional<QJsonObject> CacheOutboxRecords::readOutboxEntry(sqlite::SqlConnection &db, const QString &clientMsgId)
{
    sqlite::SqlStatement row = db.prepare(SELECT_ENTRY);
    row.bind(1, clientMsgId);
    return row.next() ? entryFromRow(row) : std::nullopt;
}

QList<CacheOutboxFile> CacheOutboxRecords::readOutboxFiles(sqlite::SqlConnection &db, const QString &clientMsgId)
{
    // Files come back in insertion order; clientMsgId is filled from the argument, and size from
    // the stored column.
    sqlite::SqlStatement rows = db.prepare("SELECT id, name, mime_type, size, blob FROM outboxFiles"
                                           " WHERE client_msg_id = ?1 ORDER BY rowid");
    rows.bind(1, clientMsgId);
    QList<CacheOutboxFile> files;
    while (rows.next())
        files.append({rows.text(0), clientMsgId, rows.text(1), rows.text(2), rows.integer(3), rows.blob(4)});
    return files;
}

int CacheOutboxRecords::requeueSendingOutboxEntries(sqlite::SqlConnection &db)
{
    // Only "sending" rows change; their attempts and last_error stay as they were.
    db.prepare("UPDATE outbox SET status = 'queued' WHERE status = 'sending'").run();
    return db.changes();
}

std::optional<QJsonObject> CacheOutboxRecords::markOutboxEntryPosted(sqlite::SqlConnection &db,
                                                                     const QString &clientMsgId,
                                                                     const QJsonObject &message,
                                                                     const QStringList &uploadedFileIds)
{
    sqlite::SqlTransaction transaction(db);
    // Keeps the server's message in the record and drops the in-flight marker, because posting
    // ends any pending upload.
    const bool found = rewriteUploadingRecord(db, clientMsgId, [&message](QJsonObject &record) {
        record.insert(QLatin1StringView(outboxfield::MESSAGE), message);
        record.remove(QLatin1StringView(outboxfield::UPLOAD_IN_FLIGHT));
    });
    // Nothing is deleted when the entry is gone, so the listed files stay stored.
    if (!found)
        return std::nullopt;
    for (const QString &fileId : uploadedFileIds)
        deleteFile(db, fileId);
    std::optional<QJsonObject> entry = readOutboxEntry(db, clientMsgId);
    transaction.commit();
    return entry;
}

std::optional<QJsonObject> CacheOutboxRecords::markOutboxUploadStarted(sqlite::SqlConnection &db,
                                                                       const QString &clientMsgId,
                                                                       const QString &fileId)
{
    sqlite::SqlTransaction transaction(db);
    // One key holds one file id, so a second call replaces the id noted by the first.
    if (!rewriteUploadingRecord(db, clientMsgId, [&fileId](QJsonObject &record) {
            record.insert(QLatin1StringView(outboxfield::UPLOAD_IN_FLIGHT), fileId);
        }))
        return std::nullopt;
    std::optional<QJsonObject> entry = readOutboxEntry(db, clientMsgId);
    transaction.commit();
    return entry;
}

std::optional<QJsonObject> CacheOutboxRecords::finishOutboxUpload(sqlite::SqlConnection &db, const QString &clientMsgId,
                                                                  const QString &fileId,
                                                                  const std::optional<QJsonObject> &attachment)
{
    sqlite::SqlTransaction transaction(db);
    // The marker is always cleared; without an attachment nothing else in the record changes.
    const bool found = rewriteUploadingRecord(db, clientMsgId, [&attachment](QJsonObject &record) {
        record.remove(QLatin1StringView(outboxfield::UPLOAD_IN_FLIGHT));
        if (!attachment)
            return;
        const QLatin1StringView key(outboxfield::MESSAGE);
        // The message is copied out of the record, extended, and inserted back, because toObject
        // returns a copy.
        QJsonObject message = record.value(key).toObject();
        outbox::addAttachmentOnce(message, *attachment);
        record.insert(key, message);
    });
    // The file is deleted even when the entry is gone (found is false), so no answered upload
    // keeps its bytes.
    deleteFile(db, fileId);
    std::optional<QJsonObject> entry = found ? readOutboxEntry(db, clientMsgId) : std::nullopt;
    transaction.commit();
    return entry;
}

} // namespace vantu::data
