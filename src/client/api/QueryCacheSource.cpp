/*
 * Points view objects at the current query cache. QueryCacheSource holds a guarded pointer,
 * signals each change and empties itself when the named cache is destroyed. CacheChoice either
 * keeps a cache handed to it or follows a source, calling `use` with the source's cache each time
 * it changes.
 */
#include "api/QueryCacheSource.h"

#include "api/QueryCache.h"

namespace vantu::api {

void QueryCacheSource::setCache(QueryCache *cache)
{
    if (m_cache == cache)
        return;
    disconnect(m_destroyed);
    m_cache = cache;
    // A cache destroyed while still named leaves no follower pointing into it.
    if (cache)
        m_destroyed = connect(cache, &QObject::destroyed, this, [this] { setCache(nullptr); });
    emit cacheChanged();
}

CacheChoice::CacheChoice(QObject *owner, std::function<void(QueryCache *)> use)
    : m_owner(owner)
    , m_use(std::move(use))
{
}

void CacheChoice::give(QueryCache *cache)
{
    m_given = true;
    QObject::disconnect(m_following);
    m_use(cache);
}

void CacheChoice::follow(QueryCacheSource *source)
{
    if (m_given || !source)
        return;
    QObject::disconnect(m_following);
    m_following =
        QObject::connect(source, &QueryCacheSource::cacheChanged, m_owner, [this, source] { m_use(source->cache()); });
    m_use(source->cache());
}

} // namespace vantu::api
