/*
 * Runs a cached-message search for one organisation through the cache database and hands the
 * caller the matches, or an empty array on failure.
 */
#include "data/LocalSearch.h"

#include "data/CacheDatabase.h"
#include "data/LocalSearchIndex.h"
#include "sqlite/SqlConnection.h"

namespace vantu::data {

LocalSearch::LocalSearch(CacheDatabase &database, QObject *parent)
    : QObject(parent)
    , m_database(database)
{
}

void LocalSearch::search(const QString &orgId, const QString &query, QObject *context,
                         std::function<void(const QJsonArray &)> done)
{
    // orgId and query are captured by value, so the job does not depend on the caller's strings.
    m_database.run<QJsonArray>(
        "searchCachedMessages",
        [orgId, query](sqlite::SqlConnection &db) { return LocalSearchIndex::search(db, orgId, query); }, context,
        [done = std::move(done)](const CacheResult<QJsonArray> &result) { done(result.value()); });
}

} // namespace vantu::data
