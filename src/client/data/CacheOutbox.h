// Asynchronous access to the outbox tables for the outbox runner: entries with their stored files.
// Every call goes through the cache database's ordered queue, so writes land in the order made.
// Callbacks follow CacheDatabase's rules (run on its thread while `context` exists).
#pragma once

#include "data/CacheOutboxRecords.h"
#include "data/CacheResult.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

#include <optional>

namespace vantu::data {

class CacheDatabase;

class CacheOutbox
{
public:
    explicit CacheOutbox(CacheDatabase &database);

    // Entry and files are stored together or not at all.
    void putOutboxEntry(const QJsonObject &entry, const QList<CacheOutboxFile> &files, QObject *context,
                        CacheCallback<CacheDone> done);
    // The value is the updated entry, or nothing when it no longer exists.
    void setOutboxEntryStatus(const QString &clientMsgId, const QString &status, int attempts,
                              const std::optional<QString> &lastError, QObject *context,
                              CacheCallback<std::optional<QJsonObject>> done);
    // The value is the removed entry, or nothing when there was none.
    void deleteOutboxEntry(const QString &clientMsgId, QObject *context,
                           CacheCallback<std::optional<QJsonObject>> done);
    void readOutboxEntries(QObject *context, CacheCallback<QJsonArray> done);
    void readOutboxEntry(const QString &clientMsgId, QObject *context, CacheCallback<std::optional<QJsonObject>> done);
    void readOutboxFiles(const QString &clientMsgId, QObject *context, CacheCallback<QList<CacheOutboxFile>> done);
    // The restart rule: "sending" → "queued" in one statement; the value is how many changed.
    void requeueSendingOutboxEntries(QObject *context, CacheCallback<int> done);

    // The uploads of a sent entry's files (see CacheOutboxRecords); each value is the updated
    // entry, or nothing when it no longer exists.
    void markOutboxEntryPosted(const QString &clientMsgId, const QJsonObject &message,
                               const QStringList &uploadedFileIds, QObject *context,
                               CacheCallback<std::optional<QJsonObject>> done);
    void markOutboxUploadStarted(const QString &clientMsgId, const QString &fileId, QObject *context,
                                 CacheCallback<std::optional<QJsonObject>> done);
    void finishOutboxUpload(const QString &clientMsgId, const QString &fileId,
                            const std::optional<QJsonObject> &attachment, QObject *context,
                            CacheCallback<std::optional<QJsonObject>> done);

private:
    CacheDatabase &m_database;
};

} // namespace vantu::data
