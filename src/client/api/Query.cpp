#include "api/Query.h"

namespace vantu::api {

Query::Query(QObject *parent)
    : QObject(parent)
{
}

Query::Query(QueryCache *cache, const QString &endpoint, const QJsonObject &args, QObject *parent)
    : QObject(parent)
    , m_endpoint(endpoint)
    , m_args(args)
{
    setCache(cache);
    updateNow();
}

Query::~Query()
{
    if (m_cache && m_subscription)
        m_cache->unsubscribe(m_subscription);
}

void Query::setCache(QueryCache *cache)
{
    if (m_cache == cache)
        return;
    if (m_cache) {
        disconnect(m_cache, nullptr, this, nullptr);
        if (m_subscription)
            m_cache->unsubscribe(m_subscription);
        m_subscription = 0;
        m_key.clear();
    }
    m_cache = cache;
    if (m_cache) {
        connect(m_cache, &QueryCache::entryChanged, this, [this](const QString &key) {
            if (key == m_key)
                refreshState();
        });
    }
    emit inputsChanged();
    scheduleUpdate();
}

void Query::setEndpoint(const QString &endpoint)
{
    if (m_endpoint == endpoint)
        return;
    m_endpoint = endpoint;
    emit inputsChanged();
    scheduleUpdate();
}

void Query::setArgs(const QVariantMap &args)
{
    setJsonArgs(QJsonObject::fromVariantMap(args));
}

void Query::setJsonArgs(const QJsonObject &args)
{
    if (m_args == args)
        return;
    m_args = args;
    emit inputsChanged();
    scheduleUpdate();
}

void Query::setSkip(bool skip)
{
    if (m_skip == skip)
        return;
    m_skip = skip;
    emit inputsChanged();
    scheduleUpdate();
}

void Query::setPollingInterval(int milliseconds)
{
    if (m_pollingInterval == milliseconds)
        return;
    m_pollingInterval = milliseconds;
    emit inputsChanged();
    if (m_cache && m_subscription)
        m_cache->updateSubscriptionPolling(m_subscription, milliseconds);
}

void Query::setRefetchOnSubscribe(bool refetch)
{
    if (m_refetchOnSubscribe == refetch)
        return;
    m_refetchOnSubscribe = refetch;
    emit inputsChanged();
}

void Query::scheduleUpdate()
{
    // Views set several inputs in a row; they are applied together.
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_updateScheduled)
                updateNow();
        },
        Qt::QueuedConnection);
}

void Query::updateNow()
{
    m_updateScheduled = false;
    resubscribe();
    refreshState();
}

void Query::resubscribe()
{
    const bool wanted = m_cache && !m_endpoint.isEmpty() && !m_skip;
    const bool same = m_subscription && m_subscribedEndpoint == m_endpoint && m_subscribedArgs == m_args;
    if (wanted && same)
        return;
    if (m_cache && m_subscription)
        m_cache->unsubscribe(m_subscription);
    m_subscription = 0;
    m_key.clear();
    if (!wanted)
        return;
    m_subscription = m_cache->subscribe(m_endpoint, m_args, {m_pollingInterval, m_refetchOnSubscribe});
    if (m_subscription) {
        m_key = m_cache->subscriptionKey(m_subscription);
        m_subscribedEndpoint = m_endpoint;
        m_subscribedArgs = m_args;
    }
}

void Query::refetch()
{
    if (m_cache && !m_endpoint.isEmpty() && !m_skip)
        m_cache->startEndpoint(m_endpoint, m_args, true, this, nullptr);
}

void Query::refreshState()
{
    QueryEntryView view;
    if (m_cache && !m_key.isEmpty())
        view = m_cache->readEntry(m_key);
    if (view.hasData())
        m_data = view.data;
    const bool hasShownData = !m_data.isUndefined();
    const bool subscribed = !m_key.isEmpty();
    m_isFetching = subscribed && view.isFetching;
    m_isLoading = subscribed && !hasShownData && (view.isFetching || view.status == QueryStatus::Uninitialized);
    m_isSuccess = subscribed && (view.isSuccess || (view.isFetching && hasShownData));
    m_isError = subscribed && view.status == QueryStatus::Rejected;
    m_error = m_isError && view.error ? view.error->toJson().toVariantMap() : QVariantMap();
    emit stateChanged();
}

} // namespace vantu::api
