// Storage of composer drafts. Synchronous; runs on the database worker thread only and throws
// CacheSqlError.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vantu::data {

class CacheConnection;

class CacheDraftRecords
{
public:
    // `id` is the channel id, or "thread:" + the thread's first message id.
    static void putDraft(CacheConnection &db, const QJsonObject &draft);
    static void deleteDraft(CacheConnection &db, const QString &draftId);
    static std::optional<QJsonObject> readDraft(CacheConnection &db, const QString &draftId);
    // The organisation's drafts, newest `updated_at` first.
    static QJsonArray readOrgDrafts(CacheConnection &db, const QString &orgId);
};

} // namespace vantu::data
