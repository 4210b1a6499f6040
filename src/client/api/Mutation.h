#pragma once

#include "api/QueryCache.h"
#include "api/QueryCacheSource.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace vantu::api {

// A mutation for a view: trigger(args) runs it; isLoading stays set while any trigger of this
// object is in flight, so buttons can wait for it. Another cache (another session) starts it
// afresh: what was in flight on the old one no longer counts or reports.
class Mutation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vantu::api::QueryCache *cache READ cache WRITE setCache NOTIFY cacheChanged)
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY endpointChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isSuccess READ isSuccess NOTIFY isSuccessChanged)
    Q_PROPERTY(bool isError READ isError NOTIFY isErrorChanged)
    Q_PROPERTY(QVariantMap error READ error NOTIFY errorChanged)
    Q_PROPERTY(QJsonValue data READ data NOTIFY dataChanged)
public:
    explicit Mutation(QObject *parent = nullptr);
    Mutation(QueryCache *cache, const QString &endpoint, QObject *parent = nullptr);

    QueryCache *cache() const { return m_cache; }
    void setCache(QueryCache *cache);
    // Uses the source's cache while no cache was given.
    void followCacheSource(QueryCacheSource *source) { m_cacheChoice.follow(source); }
    QString endpoint() const { return m_endpoint; }
    void setEndpoint(const QString &endpoint);

    bool isLoading() const { return m_inFlight > 0; }
    bool isSuccess() const { return m_isSuccess; }
    bool isError() const { return m_isError; }
    QVariantMap error() const { return m_error; }
    QJsonValue data() const { return m_data; }

    // Result map for views: {ok, data, error: {status, data}}; also emitted as finished().
    Q_INVOKABLE void trigger(const QVariantMap &args);
    void trigger(const QJsonObject &args, ResultCallback done);

signals:
    void cacheChanged();
    void endpointChanged();
    void isLoadingChanged();
    void isSuccessChanged();
    void isErrorChanged();
    void errorChanged();
    void dataChanged();
    // After a call starts and after it settles.
    void stateChanged();
    void finished(const QVariantMap &result);

private:
    void useCache(QueryCache *cache);
    void settle(const ApiResult &result);
    // Stores the new state, then tells what changed.
    void apply(bool loadingEnded, bool isSuccess, bool isError, const QVariantMap &error, const QJsonValue &data);

    QPointer<QueryCache> m_cache;
    CacheChoice m_cacheChoice{this, [this](QueryCache *cache) {
                                  useCache(cache);
                              }};
    // Counts the caches used; a call's answer counts only for the cache it was started on.
    int m_cacheGeneration = 0;
    QString m_endpoint;
    int m_inFlight = 0;
    bool m_isSuccess = false;
    bool m_isError = false;
    QVariantMap m_error;
    QJsonValue m_data;
};

} // namespace vantu::api
