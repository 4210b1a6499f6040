#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace vantu::api {

class QueryCache;

// The signed-in user's query cache as one slot: the program points it at each new session's cache
// and empties it when the session ends. View objects that were given no cache of their own follow
// it, so what a view shows always comes from the session that is signed in now.
class QueryCacheSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QueryCache *cache() const { return m_cache; }
    void setCache(QueryCache *cache);

signals:
    void cacheChanged();

private:
    QPointer<QueryCache> m_cache;
    QMetaObject::Connection m_destroyed;
};

// How a view object picks its query cache: the one it is given, else the one a source names,
// followed as sessions come and go. Once a cache is given (null included), no source is followed:
// tests and owners that hand a cache in keep it.
class CacheChoice
{
public:
    // `use` is called with the cache to use from now on, whenever that changes.
    CacheChoice(QObject *owner, std::function<void(QueryCache *)> use);

    void give(QueryCache *cache);
    // Does nothing once a cache was given.
    void follow(QueryCacheSource *source);

private:
    QObject *m_owner;
    std::function<void(QueryCache *)> m_use;
    bool m_given = false;
    QMetaObject::Connection m_following;
};

} // namespace vantu::api
