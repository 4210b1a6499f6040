// Storage of composer drafts. Synchronous; runs on the database worker thread only and throws
// sqlite::SqlError.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vantu::sqlite {
class SqlConnection;
}

namespace vantu::data {

class CacheDraftRecords
{
public:
    // `id` is the channel id, or "thread:" + the thread's first message id.
    static void putDraft(sqlite::SqlConnection &db, const QJsonObject &draft);
    static void deleteDraft(sqlite::SqlConnection &db, const QString &draftId);
    static std::optional<QJsonObject> readDraft(sqlite::SqlConnection &db, const QString &draftId);
    // The organisation's drafts, newest `updated_at` first.
    static QJsonArray readOrgDrafts(sqlite::SqlConnection &db, const QString &orgId);
};

} // namespace vantu::data
