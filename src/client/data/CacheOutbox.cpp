/*
 * Asynchronous front for the outbox records. Each method wraps one CacheOutboxRecords function in
 * a CacheDatabase::run job and captures its arguments by value. The records code then runs on the
 * worker connection, while the caller gets the result on the database's thread. These jobs share
 * one queue with every other cache write, so a status change queued after putOutboxEntry runs
 * after it.
 */
#include "data/CacheOutbox.h"

#include "data/CacheDatabase.h"
#include "sqlite/SqlConnection.h"

namespace vantu::data {

using Records = CacheOutboxRecords;

CacheOutbox::CacheOutbox(CacheDatabase &database)
    : m_database(database)
{
}

void CacheOutbox::putOutboxEntry(const QJsonObject &entry, const QList<CacheOutboxFile> &files, QObject *context,
                                 CacheCallback<CacheDone> done)
{
    // The label names the job in the lcCacheDatabase warning logged when the records call throws.
    m_database.run<CacheDone>(
        "putOutboxEntry", [entry, files](sqlite::SqlConnection &db) { Records::putOutboxEntry(db, entry, files); },
        context, std::move(done));
}

void CacheOutbox::setOutboxEntryStatus(const QString &clientMsgId, const QString &status, int attempts,
                                       const std::optional<QString> &lastError, QObject *context,
                                       CacheCallback<std::optional<QJsonObject>> done)
{
    // A vanished entry is a successful nullopt, while a thrown error is a failure with no value,
    // so callers check ok() before reading value().
    m_database.run<std::optional<QJsonObject>>(
        "setOutboxEntryStatus",
        [clientMsgId, status, attempts, lastError](sqlite::SqlConnection &db) {
            return Records::setOutboxEntryStatus(db, clientMsgId, status, attempts, lastError);
        },
        context, std::move(done));
}

void CacheOutbox::deleteOutboxEntry(const QString &clientMsgId, QObject *context,
                                    CacheCallback<std::optional<QJsonObject>> done)
{
    m_database.run<std::optional<QJsonObject>>(
        "deleteOutboxEntry",
        [clientMsgId](sqlite::SqlConnection &db) { return Records::deleteOutboxEntry(db, clientMsgId); }, context,
        std::move(done));
}

void CacheOutbox::readOutboxEntries(QObject *context, CacheCallback<QJsonArray> done)
{
    // With no arguments the job captures nothing; the whole list is built on the worker and
    // delivered in one callback.
    m_database.run<QJsonArray>(
        "readOutboxEntries", [](sqlite::SqlConnection &db) { return Records::readOutboxEntries(db); }, context,
        std::move(done));
}

void CacheOutbox::readOutboxEntry(const QString &clientMsgId, QObject *context,
                                  CacheCallback<std::optional<QJsonObject>> done)
{
    m_database.run<std::optional<QJsonObject>>(
        "readOutboxEntry",
        [clientMsgId](sqlite::SqlConnection &db) { return Records::readOutboxEntry(db, clientMsgId); }, context,
        std::move(done));
}

void CacheOutbox::readOutboxFiles(const QString &clientMsgId, QObject *context,
                                  CacheCallback<QList<CacheOutboxFile>> done)
{
    // The file list travels by value inside the result, so later writes to the same entry do not
    // change what the callback sees.
    m_database.run<QList<CacheOutboxFile>>(
        "readOutboxFiles",
        [clientMsgId](sqlite::SqlConnection &db) { return Records::readOutboxFiles(db, clientMsgId); }, context,
        std::move(done));
}

void CacheOutbox::requeueSendingOutboxEntries(QObject *context, CacheCallback<int> done)
{
    // With no entries in "sending" the count is 0, which is still a success.
    m_database.run<int>(
        "requeueSendingOutboxEntries",
        [](sqlite::SqlConnection &db) { return Records::requeueSendingOutboxEntries(db); }, context, std::move(done));
}

void CacheOutbox::markOutboxEntryPosted(const QString &clientMsgId, const QJsonObject &message,
                                        const QStringList &uploadedFileIds, QObject *context,
                                        CacheCallback<std::optional<QJsonObject>> done)
{
    m_database.run<std::optional<QJsonObject>>(
        "markOutboxEntryPosted",
        [clientMsgId, message, uploadedFileIds](sqlite::SqlConnection &db) {
            // The message and uploaded file ids are copied into the job, so the caller may change
            // its own copies right after the call.
            return Records::markOutboxEntryPosted(db, clientMsgId, message, uploadedFileIds);
        },
        context, std::move(done));
}

void CacheOutbox::markOutboxUploadStarted(const QString &clientMsgId, const QString &fileId, QObject *context,
                                          CacheCallback<std::optional<QJsonObject>> done)
{
    // Start and finish of an upload are separate jobs. Because they are queued in call order, a
    // finish never runs ahead of a start queued before it.
    m_database.run<std::optional<QJsonObject>>(
        "markOutboxUploadStarted",
        [clientMsgId, fileId](sqlite::SqlConnection &db) {
            return Records::markOutboxUploadStarted(db, clientMsgId, fileId);
        },
        context, std::move(done));
}

void CacheOutbox::finishOutboxUpload(const QString &clientMsgId, const QString &fileId,
                                     const std::optional<QJsonObject> &attachment, QObject *context,
                                     CacheCallback<std::optional<QJsonObject>> done)
{
    m_database.run<std::optional<QJsonObject>>(
        "finishOutboxUpload",
        [clientMsgId, fileId, attachment](sqlite::SqlConnection &db) {
            // The optional attachment is passed through unchanged; the records call decides what
            // an absent one means.
            return Records::finishOutboxUpload(db, clientMsgId, fileId, attachment);
        },
        context, std::move(done));
}

} // namespace vantu::data
