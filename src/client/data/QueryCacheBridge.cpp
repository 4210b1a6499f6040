/*
 * Adapts the query cache to the cache database's CacheQueryTarget interface: it reads a query's
 * success flag and writes results marked as coming from the cache.
 */
#include "data/QueryCacheBridge.h"

#include "api/QueryCache.h"

namespace vantu::data {

QueryCacheBridge::QueryCacheBridge(api::QueryCache &cache)
    : m_cache(cache)
{
}

bool QueryCacheBridge::isQuerySuccessful(const QString &endpoint, const QJsonObject &args) const
{
    return m_cache.readQueryEntry(endpoint, args).isSuccess;
}

void QueryCacheBridge::upsertQueryResult(const QString &endpoint, const QJsonObject &args, const QJsonValue &value)
{
    api::ApiMeta meta;
    meta.fromCache = true;
    m_cache.upsertQueryResult(endpoint, args, value, meta);
}

} // namespace vantu::data
