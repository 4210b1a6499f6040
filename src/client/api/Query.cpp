/*
 * Query mirrors one QueryCache entry for a view. Input setters do not act at once; scheduleUpdate
 * coalesces them into one updateNow on the next event-loop turn, which resubscribes when the
 * endpoint, arguments or skip flag call for it and then copies the entry into the state
 * properties. After that, the cache's entryChanged signal, filtered by the subscribed key, drives
 * refreshState. useCache runs whenever m_cacheChoice settles on a cache and resets subscription
 * and shown data before rescheduling.
 */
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
    // This constructor applies its inputs right away, so the query has subscribed, when its cache
    // and endpoint allow it, before the constructor returns.
    updateNow();
}

Query::~Query()
{
    // The QPointer is null once the cache is destroyed, and then there is nothing to unsubscribe
    // from.
    if (m_cache && m_subscription)
        m_cache->unsubscribe(m_subscription);
}

void Query::setCache(QueryCache *cache)
{
    m_cacheChoice.give(cache);
}

void Query::useCache(QueryCache *cache)
{
    // A cache destroyed under this query leaves its subscription behind to forget.
    if (m_cache == cache && (cache || !m_subscription))
        return;
    if (m_cache) {
        // Disconnected first, so entryChanged from the old cache no longer reaches this query.
        disconnect(m_cache, nullptr, this, nullptr);
        if (m_subscription)
            m_cache->unsubscribe(m_subscription);
    }
    // With the key cleared, refreshState reads an empty view until resubscribe subscribes to the
    // new cache.
    m_subscription = 0;
    m_key.clear();
    // Nothing another cache answered stays on show.
    m_forgetShownData = true;
    m_cache = cache;
    if (m_cache) {
        connect(m_cache, &QueryCache::entryChanged, this, [this](const QString &key) {
            if (key == m_key)
                refreshState();
        });
    }
    emit cacheChanged();
    scheduleUpdate();
}

void Query::setEndpoint(const QString &endpoint)
{
    if (m_endpoint == endpoint)
        return;
    m_endpoint = endpoint;
    emit endpointChanged();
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
    emit argsChanged();
    scheduleUpdate();
}

void Query::setSkip(bool skip)
{
    if (m_skip == skip)
        return;
    m_skip = skip;
    emit skipChanged();
    scheduleUpdate();
}

void Query::setPollingInterval(int milliseconds)
{
    if (m_pollingInterval == milliseconds)
        return;
    m_pollingInterval = milliseconds;
    emit pollingIntervalChanged();
    // A new interval is applied to the live subscription in place; the key and the fetched data
    // stay as they are.
    if (m_cache && m_subscription)
        m_cache->updateSubscriptionPolling(m_subscription, milliseconds);
}

void Query::setRefetchOnSubscribe(bool refetch)
{
    if (m_refetchOnSubscribe == refetch)
        return;
    // Only the next subscription reads this flag, so no update is scheduled.
    m_refetchOnSubscribe = refetch;
    emit refetchOnSubscribeChanged();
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
            // A direct updateNow in the meantime clears the flag, and this queued call then does
            // nothing.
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
    // useCache zeroes m_subscription, so a subscription held from another cache never counts as
    // the same.
    const bool same = m_subscription && m_subscribedEndpoint == m_endpoint && m_subscribedArgs == m_args;
    if (wanted && same)
        return;
    if (m_cache && m_subscription)
        m_cache->unsubscribe(m_subscription);
    m_subscription = 0;
    m_key.clear();
    if (!wanted)
        return;
    // subscribe answers 0 for an unknown endpoint or a mutation; the key then stays empty and
    // every state flag reads false.
    m_subscription = m_cache->subscribe(m_endpoint, m_args, {m_pollingInterval, m_refetchOnSubscribe});
    if (m_subscription) {
        m_key = m_cache->subscriptionKey(m_subscription);
        m_subscribedEndpoint = m_endpoint;
        m_subscribedArgs = m_args;
    }
}

void Query::refetch()
{
    // The answer comes through entryChanged for the subscribed key, so no callback is passed.
    if (m_cache && !m_endpoint.isEmpty() && !m_skip)
        m_cache->startEndpoint(m_endpoint, m_args, true, this, nullptr);
}

void Query::refreshState()
{
    QueryEntryView view;
    if (m_cache && !m_key.isEmpty())
        view = m_cache->readEntry(m_key);
    // The flag set by useCache is used once: the first read after a cache change forgets the old
    // data.
    const QJsonValue shown = m_forgetShownData ? QJsonValue(QJsonValue::Undefined) : m_data;
    m_forgetShownData = false;
    const QJsonValue data = view.hasData() ? view.data : shown;
    const bool hasShownData = !data.isUndefined();
    const bool subscribed = !m_key.isEmpty();
    const bool isFetching = subscribed && view.isFetching;
    const bool isLoading =
        subscribed && !hasShownData && (view.isFetching || view.status == QueryStatus::Uninitialized);
    const bool isSuccess = subscribed && (view.isSuccess || (view.isFetching && hasShownData));
    const bool isError = subscribed && view.status == QueryStatus::Rejected;
    const QVariantMap error = isError && view.error ? view.error->toJson().toVariantMap() : QVariantMap();
    // Every value is stored before any signal goes out, so a listener sees one consistent state.
    const bool changed[] = {data != m_data,           isLoading != m_isLoading, isFetching != m_isFetching,
                            isSuccess != m_isSuccess, isError != m_isError,     error != m_error};
    m_data = data;
    m_isLoading = isLoading;
    m_isFetching = isFetching;
    m_isSuccess = isSuccess;
    m_isError = isError;
    m_error = error;
    using Signal = void (Query::*)();
    const Signal signals_[] = {&Query::dataChanged,      &Query::isLoadingChanged, &Query::isFetchingChanged,
                               &Query::isSuccessChanged, &Query::isErrorChanged,   &Query::errorChanged};
    // Six flags pair with the six signals, in the same order as the changed array.
    for (int i = 0; i < 6; ++i) {
        if (changed[i])
            (this->*signals_[i])();
    }
    // Sent after every refresh, even when no flag changed.
    emit stateChanged();
}

} // namespace vantu::api
