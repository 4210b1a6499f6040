#pragma once

#include "data/CacheHydration.h"

namespace vantu::api {
class QueryCache;
}

namespace vantu::data {

// Lets the cache database fill and read query results without knowing the query cache.
class QueryCacheBridge : public CacheQueryTarget
{
public:
    explicit QueryCacheBridge(api::QueryCache &cache);

    bool isQuerySuccessful(const QString &endpoint, const QJsonObject &args) const override;
    void upsertQueryResult(const QString &endpoint, const QJsonObject &args, const QJsonValue &value) override;

private:
    api::QueryCache &m_cache;
};

} // namespace vantu::data
