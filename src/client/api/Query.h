#pragma once

#include "api/QueryCache.h"
#include "api/QueryCacheSource.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace vantu::api {

// A live view of one query for a view: subscribes while it has a cache, an endpoint and is not
// skipped. While the entry for new arguments has no data yet, or while skipped, `data` keeps the
// last data this object showed; another cache (another session) starts from nothing.
class Query : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vantu::api::QueryCache *cache READ cache WRITE setCache NOTIFY cacheChanged)
    Q_PROPERTY(QString endpoint READ endpoint WRITE setEndpoint NOTIFY endpointChanged)
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
    Q_PROPERTY(bool skip READ skip WRITE setSkip NOTIFY skipChanged)
    Q_PROPERTY(int pollingInterval READ pollingInterval WRITE setPollingInterval NOTIFY pollingIntervalChanged)
    Q_PROPERTY(
        bool refetchOnSubscribe READ refetchOnSubscribe WRITE setRefetchOnSubscribe NOTIFY refetchOnSubscribeChanged)
    // Offered to QML as a plain value: the QML tooling has no description of QJsonValue, and the
    // engine turns the JSON held in the variant into the same script value.
    Q_PROPERTY(QVariant data READ dataValue NOTIFY dataChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isFetching READ isFetching NOTIFY isFetchingChanged)
    Q_PROPERTY(bool isSuccess READ isSuccess NOTIFY isSuccessChanged)
    Q_PROPERTY(bool isError READ isError NOTIFY isErrorChanged)
    Q_PROPERTY(QVariantMap error READ error NOTIFY errorChanged)
public:
    explicit Query(QObject *parent = nullptr);
    Query(QueryCache *cache, const QString &endpoint, const QJsonObject &args, QObject *parent = nullptr);
    ~Query() override;

    QueryCache *cache() const { return m_cache; }
    void setCache(QueryCache *cache);
    // Uses the source's cache while no cache was given.
    void followCacheSource(QueryCacheSource *source) { m_cacheChoice.follow(source); }
    QString endpoint() const { return m_endpoint; }
    void setEndpoint(const QString &endpoint);
    QVariantMap args() const { return m_args.toVariantMap(); }
    void setArgs(const QVariantMap &args);
    void setJsonArgs(const QJsonObject &args);
    bool skip() const { return m_skip; }
    void setSkip(bool skip);
    int pollingInterval() const { return m_pollingInterval; }
    void setPollingInterval(int milliseconds);
    bool refetchOnSubscribe() const { return m_refetchOnSubscribe; }
    void setRefetchOnSubscribe(bool refetch);

    QJsonValue data() const { return m_data; }
    QVariant dataValue() const { return QVariant::fromValue(m_data); }
    bool isLoading() const { return m_isLoading; }
    bool isFetching() const { return m_isFetching; }
    bool isSuccess() const { return m_isSuccess; }
    bool isError() const { return m_isError; }
    QVariantMap error() const { return m_error; }
    // The subscribed key, empty while not subscribed.
    QString key() const { return m_key; }

    // Fetches again with the current arguments, ignoring the cached result.
    Q_INVOKABLE void refetch();
    // Applies pending input changes at once instead of on the next event-loop turn.
    void updateNow();

signals:
    void cacheChanged();
    void endpointChanged();
    void argsChanged();
    void skipChanged();
    void pollingIntervalChanged();
    void refetchOnSubscribeChanged();
    void dataChanged();
    void isLoadingChanged();
    void isFetchingChanged();
    void isSuccessChanged();
    void isErrorChanged();
    void errorChanged();
    // After every look at the cache entry, whether or not a state property changed.
    void stateChanged();

private:
    void useCache(QueryCache *cache);
    void scheduleUpdate();
    void resubscribe();
    void refreshState();

    QPointer<QueryCache> m_cache;
    CacheChoice m_cacheChoice{this, [this](QueryCache *cache) {
                                  useCache(cache);
                              }};
    QString m_endpoint;
    QJsonObject m_args;
    bool m_skip = false;
    int m_pollingInterval = 0;
    bool m_refetchOnSubscribe = false;

    int m_subscription = 0;
    QString m_key;
    QString m_subscribedEndpoint;
    QJsonObject m_subscribedArgs;
    bool m_updateScheduled = false;
    bool m_forgetShownData = false;

    QJsonValue m_data = QJsonValue::Undefined;
    bool m_isLoading = false;
    bool m_isFetching = false;
    bool m_isSuccess = false;
    bool m_isError = false;
    QVariantMap m_error;
};

} // namespace vantu::api
