/*
 * Adapts the API query cache to the realtime layer. Patches, tag invalidation and fetches go
 * straight to the cache. watchQuery wraps an api::Query whose ownership passes to the caller, and
 * dropping the returned object ends the watch.
 */
#include "realtime/RealtimeQueries.h"

#include "api/Query.h"
#include "api/QueryCache.h"

namespace vantu::realtime {

void QueryCacheRealtimeQueries::patchQueryResultInPlace(const QString &endpoint, const QJsonObject &args,
                                                        const Change &change)
{
    m_cache.patchQueryResultInPlace(endpoint, args, change);
}

void QueryCacheRealtimeQueries::invalidateTags(const api::Tags &tags)
{
    m_cache.invalidateTags(tags);
}

void QueryCacheRealtimeQueries::fetchFresh(const QString &endpoint, const QJsonObject &args, QObject *context,
                                           api::ResultCallback done)
{
    m_cache.startEndpoint(endpoint, args, true, context, std::move(done));
}

std::unique_ptr<QObject> QueryCacheRealtimeQueries::watchQuery(const QString &endpoint, const QJsonObject &args,
                                                               DataCallback onData)
{
    auto query = std::make_unique<api::Query>(&m_cache, endpoint, args);
    api::Query *raw = query.get();
    // The lambda's context is the query itself, so callbacks stop when the caller destroys the
    // returned object. onData is called only on state changes where the query reports success;
    // loading and error states are ignored.
    QObject::connect(raw, &api::Query::stateChanged, raw, [raw, onData] {
        if (raw->isSuccess())
            onData(raw->data());
    });
    // Reports cached data at once through stateChanged.
    raw->updateNow();
    // The caller owns the query as a plain QObject and keeps watching for as long as it holds it.
    return query;
}

} // namespace vantu::realtime
