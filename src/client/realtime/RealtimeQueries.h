// What the realtime layer needs of the query cache: in-place patches, tag invalidation, forced
// reads and one kept-alive subscription. QueryCacheRealtimeQueries is the query cache itself;
// tests put a recording double in its place.
#pragma once

#include "api/RequestLayer.h"
#include "api/Tag.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>

#include <functional>
#include <memory>

namespace vantu::api {
class QueryCache;
}

namespace vantu::realtime {

class RealtimeQueries
{
public:
    // Returns whether it changed the result.
    using Change = std::function<bool(QJsonValue &)>;
    using DataCallback = std::function<void(const QJsonValue &)>;

    virtual ~RealtimeQueries() = default;
    // Edits the cached result in place, with no undo (server changes are never undone); nothing
    // when none is cached.
    virtual void patchQueryResultInPlace(const QString &endpoint, const QJsonObject &args, const Change &change) = 0;
    virtual void invalidateTags(const api::Tags &tags) = 0;
    // Asks the server afresh (a forced start); `done` runs while `context` lives.
    virtual void fetchFresh(const QString &endpoint, const QJsonObject &args, QObject *context,
                            api::ResultCallback done) = 0;
    // Keeps the query subscribed while the returned handle lives and reports its data whenever it
    // may have changed (at once when data is already cached).
    virtual std::unique_ptr<QObject> watchQuery(const QString &endpoint, const QJsonObject &args,
                                                DataCallback onData) = 0;
};

class QueryCacheRealtimeQueries final : public RealtimeQueries
{
public:
    explicit QueryCacheRealtimeQueries(api::QueryCache &cache)
        : m_cache(cache)
    {
    }

    void patchQueryResultInPlace(const QString &endpoint, const QJsonObject &args, const Change &change) override;
    void invalidateTags(const api::Tags &tags) override;
    void fetchFresh(const QString &endpoint, const QJsonObject &args, QObject *context,
                    api::ResultCallback done) override;
    std::unique_ptr<QObject> watchQuery(const QString &endpoint, const QJsonObject &args, DataCallback onData) override;

private:
    api::QueryCache &m_cache;
};

} // namespace vantu::realtime
