/*
 * Asynchronous draft operations. Each method copies its arguments into a job for
 * CacheDatabase::run, which calls the matching CacheDraftRecords function on the worker. The
 * return value, or the thrown error's text, reaches `done` on the database's thread.
 */
#include "data/CacheDrafts.h"

#include "data/CacheDatabase.h"
#include "data/CacheDraftRecords.h"
#include "sqlite/SqlConnection.h"

namespace vantu::data {

using Records = CacheDraftRecords;

CacheDrafts::CacheDrafts(CacheDatabase &database)
    : m_database(database)
{
}

void CacheDrafts::putDraft(const QJsonObject &draft, QObject *context, CacheCallback<CacheDone> done)
{
    // Captured by value because the job runs later on another thread. Jobs keep call order, so a
    // put followed by a delete of the same id ends with no draft.
    m_database.run<CacheDone>(
        "putDraft", [draft](sqlite::SqlConnection &db) { Records::putDraft(db, draft); }, context, std::move(done));
}

void CacheDrafts::deleteDraft(const QString &draftId, QObject *context, CacheCallback<CacheDone> done)
{
    m_database.run<CacheDone>(
        "deleteDraft", [draftId](sqlite::SqlConnection &db) { Records::deleteDraft(db, draftId); }, context,
        std::move(done));
}

void CacheDrafts::readDraft(const QString &draftId, QObject *context, CacheCallback<std::optional<QJsonObject>> done)
{
    m_database.run<std::optional<QJsonObject>>(
        "readDraft", [draftId](sqlite::SqlConnection &db) { return Records::readDraft(db, draftId); }, context,
        std::move(done));
}

void CacheDrafts::readOrgDrafts(const QString &orgId, QObject *context, CacheCallback<QJsonArray> done)
{
    m_database.run<QJsonArray>(
        "readOrgDrafts", [orgId](sqlite::SqlConnection &db) { return Records::readOrgDrafts(db, orgId); }, context,
        std::move(done));
}

} // namespace vantu::data
