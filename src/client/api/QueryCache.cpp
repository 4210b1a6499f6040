/*
 * QueryCache keeps one entry per endpoint and argument key, holding data, status, in-flight
 * request ids, subscriptions with their polling intervals, and single-shot lifetime and polling
 * timers. startEndpoint and subscribe create entries and run requests through fetch, whose answers
 * land in finishQuery: it stores data, answers the waiters keyed by request id and publishes a
 * fulfilled notice. Mutations go through runMutation and add invalidation tags, which are held
 * until no request is in flight and then refetch subscribed entries they hit and drop unsubscribed
 * ones. An entry with no subscriber and no request starts its lifetime timer and is removed when
 * it fires. entryChanged tells readers such as Query to read the entry again.
 */
#include "api/QueryCache.h"

#include "api/NetworkStatus.h"
#include "api/QueryCacheEntry_p.h"
#include "config/ActionBus.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcQueryCache, "vantu.api.cache")

namespace vantu::api {

std::optional<FulfilledNotice> FulfilledNotice::fromAction(const config::Action &action)
{
    // Actions of any other type, or whose payload holds no notice, give nullopt.
    if (action.type != QLatin1String(QUERY_FULFILLED_ACTION) && action.type != QLatin1String(MUTATION_FULFILLED_ACTION))
        return std::nullopt;
    if (!action.payload.canConvert<FulfilledNotice>())
        return std::nullopt;
    return action.payload.value<FulfilledNotice>();
}

QueryCache::QueryCache(RequestLayer &requests, config::ActionBus *bus, NetworkStatus *network, QObject *parent)
    : QObject(parent)
    , m_requests(requests)
    , m_bus(bus)
    , m_network(network ? network : new NetworkStatus(true, this))
{
    // When the network comes back, every entry is refetched or dropped as refetchOrDrop decides.
    connect(m_network, &NetworkStatus::online, this, &QueryCache::refetchOnNetworkReturn);
    connect(&m_requests, &RequestLayer::transportFailed, m_network, &NetworkStatus::noteTransportFailure);
    connect(&m_requests, &RequestLayer::serverAnswered, m_network, &NetworkStatus::noteSuccess);
}

QueryCache::~QueryCache() = default;

void QueryCache::patchQueryResultInPlace(const QString &endpointName, const QJsonObject &args,
                                         const std::function<bool(QJsonValue &)> &change)
{
    const QString key = queryKey(endpointName, args);
    Entry *entry = findEntry(key);
    // Only entries that already hold data are patched; a change that returns false sends no
    // signal.
    if (!entry || entry->data.isUndefined())
        return;
    if (!change(entry->data))
        return;
    // The patched data no longer matches the entry's record index, so it is marked stale.
    entry->recordIndexValid = false;
    emit entryChanged(key);
}

void QueryCache::addEndpoint(EndpointDefinition definition)
{
    const QString name = definition.name;
    // Adding a definition under a name already used replaces the earlier one.
    m_endpoints.insert(name, std::make_shared<const EndpointDefinition>(std::move(definition)));
}

const EndpointDefinition *QueryCache::endpoint(const QString &name) const
{
    const auto it = m_endpoints.constFind(name);
    return it == m_endpoints.constEnd() ? nullptr : it.value().get();
}

QString QueryCache::canonicalArgs(const QJsonObject &args)
{
    // Object keys are kept sorted, so equal arguments serialise to equal text.
    return QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
}

QString QueryCache::queryKey(const QString &endpointName, const QJsonObject &args) const
{
    const EndpointDefinition *definition = endpoint(endpointName);
    // An endpoint's keyArgs can choose which arguments make up the key; otherwise the compact JSON
    // is used, so endpoint "x" with {"b":1,"a":2} gives the key x({"a":2,"b":1}).
    const QString argText = definition && definition->keyArgs ? definition->keyArgs(args) : canonicalArgs(args);
    return endpointName + QLatin1Char('(') + argText + QLatin1Char(')');
}

QueryCache::Entry &QueryCache::ensureEntry(const QString &key, const QString &endpointName)
{
    auto it = m_entries.find(key);
    if (it != m_entries.end())
        return *it.value();
    auto entry = std::make_shared<Entry>();
    entry->key = key;
    entry->endpoint = endpointName;
    entry->lifetime = std::make_unique<QTimer>();
    entry->lifetime->setSingleShot(true);
    const EndpointDefinition *definition = endpoint(endpointName);
    entry->lifetime->setInterval((definition ? definition->lifetimeSeconds : DEFAULT_LIFETIME_SECONDS) * 1000);
    // The timer slots capture the key, never the entry, and look it up again, since the entry may
    // be gone when they fire.
    connect(entry->lifetime.get(), &QTimer::timeout, this, [this, key] {
        Entry *expired = findEntry(key);
        // An entry that gained a subscriber while its timer ran is kept.
        if (expired && expired->subscriptions.isEmpty())
            removeEntry(key);
    });
    entry->polling = std::make_unique<QTimer>();
    entry->polling->setSingleShot(true);
    connect(entry->polling.get(), &QTimer::timeout, this, [this, key] {
        Entry *polled = findEntry(key);
        const EndpointDefinition *polledDefinition = polled ? endpoint(polled->endpoint) : nullptr;
        if (!polled || !polledDefinition || polled->subscriptions.isEmpty())
            return;
        // A poll that comes due while a request is still running waits; runQuery itself
        // reschedules polling for the next poll.
        if (polled->inFlight.isEmpty())
            runQuery(*polled, *polledDefinition, polled->lastArgs);
        else
            schedulePolling(*polled);
    });
    return **m_entries.insert(key, entry);
}

QueryCache::Entry *QueryCache::findEntry(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    return it == m_entries.constEnd() ? nullptr : it.value().get();
}

void QueryCache::removeEntry(const QString &entryKey)
{
    // A copy: the caller's text may belong to the entry erased here.
    const QString key = entryKey;
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    // Subscription ids that pointed here are forgotten, so a later unsubscribe on them finds no
    // entry and does nothing.
    const auto subscriptions = it.value()->subscriptions.keys();
    for (int subscription : subscriptions)
        m_subscriptionKeys.remove(subscription);
    m_entries.erase(it);
    emit entryRemoved(key);
    // Listeners reading the key after these signals get an empty view.
    emit entryChanged(key);
}

bool QueryCache::needsRequest(const Entry &entry, const EndpointDefinition &definition, const QJsonObject &args,
                              bool force) const
{
    const bool argumentsMoved =
        entry.requested && definition.forceRefetch && definition.forceRefetch(args, entry.lastArgs);
    if (!entry.inFlight.isEmpty() && !argumentsMoved)
        return false; // joins the request in flight
    if (force || argumentsMoved)
        return true;
    // Summary: a running request is joined unless the arguments moved; a forced or moved call
    // sends a request; otherwise only an entry that has never succeeded, such as one whose only
    // request failed, asks again.
    return !entry.everFulfilled;
}

// `args` is taken by value: callers pass the entry's own last arguments, and a slot of
// entryChanged below may drop the entry.
quint64 QueryCache::runQuery(Entry &entry, const EndpointDefinition &definition, QJsonObject args)
{
    // Request ids only grow, so the last id in inFlight is always the newest request.
    const quint64 requestId = m_nextRequest++;
    entry.inFlight.append(requestId);
    entry.lastArgs = args;
    entry.requested = true;
    entry.status = QueryStatus::Pending;
    entry.lastRequestAtMs = QDateTime::currentMSecsSinceEpoch();
    // A running request holds the entry alive; the lifetime restarts only once nothing uses it.
    entry.lifetime->stop();
    ++m_inFlight;
    ++m_queryRequestsSent;
    // Polling is measured from this request's start, so the next poll is due one full interval
    // later.
    schedulePolling(entry);
    const QString key = entry.key;
    emit entryChanged(key); // `entry` may be gone from here on
    // The callback captures the key and a copy of the arguments rather than the entry, which may
    // be removed before the answer.
    fetch(definition, args, [this, key, requestId, name = definition.name, args](const ApiResult &result) {
        finishQuery(key, requestId, name, args, result);
    });
    return requestId;
}

namespace {

// A server answer of the wrong shape is reported like undecodable JSON, never used as data.
ApiResult checkedShape(const EndpointDefinition &definition, const ApiResult &result)
{
    // Failures, answers from the cache database and endpoints without acceptsReply pass through
    // unchecked.
    if (!result.ok() || result.meta.fromCache || !definition.acceptsReply || definition.acceptsReply(result.data))
        return result;
    ApiError error;
    error.kind = ApiError::Kind::Parsing;
    error.httpStatus = result.meta.httpStatus;
    error.data = result.data;
    error.text = QStringLiteral("unexpected reply shape");
    qCWarning(lcQueryCache) << definition.name << "answered with an unexpected shape";
    return ApiResult::failure(error, result.meta);
}

} // namespace

void QueryCache::fetch(const EndpointDefinition &definition, const QJsonObject &args, ResultCallback done)
{
    done = [definition = &definition, done = std::move(done)](const ApiResult &result) {
        done(checkedShape(*definition, result));
    };
    if (definition.fetch) {
        // Custom fetches may answer from elsewhere; the guard keeps their answer off a dead cache.
        definition.fetch(*this, args, guardedCallback(this, std::move(done)));
        return;
    }
    // Without a custom fetch, the definition's request is sent through the request layer with this
    // cache as context.
    m_requests.apiRequest(definition.request(args), this, std::move(done));
}

void QueryCache::finishQuery(const QString &key, quint64 requestId, const QString &endpointName,
                             const QJsonObject &args, const ApiResult &result)
{
    // The counter drops even when the entry has been removed, so pending invalidations can still
    // flush.
    --m_inFlight;
    const EndpointDefinition *definition = endpoint(endpointName);
    ApiResult delivered = result;
    QJsonValue value = result.data;
    // Answers marked fromCache pass through without transformResponse.
    if (result.ok() && definition && definition->transformResponse && !result.meta.fromCache)
        value = definition->transformResponse(result.data, args);

    Entry *entry = findEntry(key);
    if (entry && entry->inFlight.contains(requestId)) {
        // Example: requests 5 and 6 are in flight and 5 succeeds on an endpoint without merge; it
        // is not the latest, so its data is not stored, yet the status turns Fulfilled until the
        // check below sets it back to Pending because 6 is still running. A failure of 5 leaves
        // the status alone.
        const bool latest = entry->inFlight.last() == requestId;
        entry->inFlight.removeOne(requestId);
        if (result.ok()) {
            // With merge, each successful answer is folded into the existing data, older requests
            // included.
            if (definition && definition->merge && !entry->data.isUndefined())
                setData(*entry, definition->merge(entry->data, value, args));
            else if (latest || (definition && definition->merge))
                setData(*entry, value);
            entry->status = QueryStatus::Fulfilled;
            entry->everFulfilled = true;
            entry->error.reset();
            entry->meta = result.meta;
            if (definition && definition->provides)
                entry->tags = definition->provides(entry->data, args);
        } else if (latest) {
            entry->status = QueryStatus::Rejected;
            entry->error = result.error;
            // A failed entry provides only its collection tags, so invalidating those retries it.
            if (definition && definition->provides)
                entry->tags = definition->provides(QJsonValue::Null, args);
        }
        if (!entry->inFlight.isEmpty())
            entry->status = QueryStatus::Pending;
        if (result.ok())
            delivered.data = entry->data;
        emit entryChanged(key);
        // A slot may have dropped the entry.
        if (Entry *still = findEntry(key))
            startLifetimeIfUnused(*still);
    } else if (result.ok()) {
        delivered.data = value;
    }
    if (result.ok())
        publish({endpointName, args, value, result.meta.fromCache ? ApiMeta::offline().toJson() : result.meta.toJson(),
                 false, false});
    const QList<ResultCallback> waiters = m_waiters.take(requestId);
    for (const ResultCallback &waiter : waiters)
        waiter(delivered);
    // The last request to answer releases any invalidations held back while requests ran.
    flushInvalidationsIfIdle();
}

void QueryCache::startEndpoint(const QString &endpointName, const QJsonObject &args, bool force, QObject *context,
                               ResultCallback done)
{
    done = guardedCallback(context, done ? std::move(done) : ResultCallback([](const ApiResult &) {}));
    const EndpointDefinition *definition = endpoint(endpointName);
    if (!definition) {
        qCWarning(lcQueryCache) << "unknown endpoint" << endpointName;
        ApiError error;
        error.kind = ApiError::Kind::Fetch;
        error.text = QStringLiteral("unknown endpoint");
        // Queued, so an unknown endpoint answers after the call returns, as a real request would.
        QMetaObject::invokeMethod(
            this, [done, error] { done(ApiResult::failure(error)); }, Qt::QueuedConnection);
        return;
    }
    if (definition->kind == EndpointDefinition::Kind::Mutation) {
        runMutation(*definition, args, std::move(done));
        return;
    }
    Entry &entry = ensureEntry(queryKey(endpointName, args), endpointName);
    if (needsRequest(entry, *definition, args, force)) {
        const quint64 requestId = runQuery(entry, *definition, args);
        m_waiters[requestId].append(std::move(done));
        return;
    }
    if (!entry.inFlight.isEmpty()) {
        // A call that needs no new request waits for the newest one already running.
        m_waiters[entry.inFlight.last()].append(std::move(done));
        return;
    }
    // A failed entry answers with its stored error, any other with its data; either answer is
    // queued.
    ApiResult cached = entry.status == QueryStatus::Rejected && entry.error
                           ? ApiResult::failure(*entry.error, entry.meta)
                           : ApiResult::success(entry.data, entry.meta);
    startLifetimeIfUnused(entry);
    QMetaObject::invokeMethod(
        this, [done, cached] { done(cached); }, Qt::QueuedConnection);
}

void QueryCache::runMutation(const EndpointDefinition &definition, const QJsonObject &args, ResultCallback done)
{
    // The start hook may patch the cache before the request and returns a settle step, run with
    // the answer.
    EndpointDefinition::Settle settle = definition.onStart ? definition.onStart(*this, args) : nullptr;
    ++m_inFlight;
    fetch(definition, args, [this, name = definition.name, args, settle, done](const ApiResult &result) {
        --m_inFlight;
        // The start hook's patches are in place before the caller continues.
        if (settle)
            settle(result);
        if (result.ok())
            publish({name, args, result.data, result.meta.toJson(), true, false});
        // Invalidated after any answer or transport failure, successful or not.
        if (const EndpointDefinition *ended = endpoint(name); ended && ended->invalidates)
            m_pendingInvalidations += ended->invalidates(args);
        flushInvalidationsIfIdle();
        done(result);
    });
}

QueryEntryView QueryCache::readEntry(const QString &key) const
{
    QueryEntryView view;
    const Entry *entry = findEntry(key);
    if (!entry)
        return view;
    view.status = entry->status;
    view.data = entry->data;
    view.isSuccess = entry->status == QueryStatus::Fulfilled;
    view.isFetching = !entry->inFlight.isEmpty();
    view.error = entry->error;
    view.lastArgs = entry->lastArgs;
    view.meta = entry->meta;
    return view;
}

QueryEntryView QueryCache::readQueryEntry(const QString &endpointName, const QJsonObject &args) const
{
    return readEntry(queryKey(endpointName, args));
}

void QueryCache::invalidateTags(const Tags &tags)
{
    m_pendingInvalidations += tags;
    flushInvalidationsIfIdle();
}

void QueryCache::flushInvalidationsIfIdle()
{
    // Example: a mutation answers while a query is still running; its tags wait here until that
    // query answers and this check finds m_inFlight at 0.
    if (m_inFlight > 0 || m_pendingInvalidations.isEmpty())
        return;
    const Tags tags = std::exchange(m_pendingInvalidations, {});
    applyInvalidation(tags);
}

void QueryCache::applyInvalidation(const Tags &tags)
{
    QStringList hit;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Tags &provided = it.value()->tags;
        // An entry is hit when any of its tags is hit by any of the invalidated tags, as
        // Tag::isHitBy decides.
        const bool isHit = std::any_of(provided.cbegin(), provided.cend(), [&tags](const Tag &tag) {
            return std::any_of(tags.cbegin(), tags.cend(),
                               [&tag](const Tag &invalidated) { return tag.isHitBy(invalidated); });
        });
        if (isHit)
            hit.append(it.key());
    }
    refetchOrDrop(hit);
}

void QueryCache::refetchOrDrop(const QStringList &keys)
{
    for (const QString &key : keys) {
        Entry *entry = findEntry(key);
        if (!entry)
            continue;
        // Nobody watches an unsubscribed hit entry, so it is dropped rather than fetched again.
        if (entry->subscriptions.isEmpty()) {
            removeEntry(key);
            continue;
        }
        const EndpointDefinition *definition = endpoint(entry->endpoint);
        // Entries never requested, or with a request still running, are skipped.
        if (definition && entry->requested && entry->inFlight.isEmpty())
            runQuery(*entry, *definition, entry->lastArgs);
    }
}

int QueryCache::subscribe(const QString &endpointName, const QJsonObject &args, const SubscribeOptions &options)
{
    const EndpointDefinition *definition = endpoint(endpointName);
    // 0 stands for no subscription, as Query reads it.
    if (!definition || definition->kind != EndpointDefinition::Kind::Query) {
        qCWarning(lcQueryCache) << "subscription to unknown query" << endpointName;
        return 0;
    }
    Entry &entry = ensureEntry(queryKey(endpointName, args), endpointName);
    const int subscription = m_nextSubscription++;
    // A negative interval is stored as 0, meaning this subscriber does not poll.
    entry.subscriptions.insert(subscription, std::max(0, options.pollingIntervalMs));
    m_subscriptionKeys.insert(subscription, entry.key);
    entry.lifetime->stop();
    // refetchOnSubscribe acts as a forced request; otherwise only the polling is set up.
    if (needsRequest(entry, *definition, args, options.refetchOnSubscribe))
        runQuery(entry, *definition, args);
    else
        schedulePolling(entry);
    return subscription;
}

void QueryCache::unsubscribe(int subscription)
{
    const QString key = m_subscriptionKeys.take(subscription);
    Entry *entry = findEntry(key);
    if (!entry)
        return;
    entry->subscriptions.remove(subscription);
    // Without this subscriber the shortest interval may grow or polling stop, and an unused entry
    // starts its lifetime.
    schedulePolling(*entry);
    startLifetimeIfUnused(*entry);
}

void QueryCache::updateSubscriptionPolling(int subscription, int pollingIntervalMs)
{
    Entry *entry = findEntry(m_subscriptionKeys.value(subscription));
    if (!entry || !entry->subscriptions.contains(subscription))
        return;
    entry->subscriptions.insert(subscription, std::max(0, pollingIntervalMs));
    schedulePolling(*entry);
}

void QueryCache::schedulePolling(Entry &entry)
{
    int interval = 0;
    // The shortest positive interval wins: subscribers asking 30000, 5000 and 0 ms give 5000.
    for (int requested : std::as_const(entry.subscriptions)) {
        if (requested > 0 && (interval == 0 || requested < interval))
            interval = requested;
    }
    if (interval == 0) {
        entry.polling->stop();
        return;
    }
    const qint64 due = entry.lastRequestAtMs + interval - QDateTime::currentMSecsSinceEpoch();
    // Example: the last request was 2000 ms ago with an interval of 5000, so the poll is due in
    // 3000 ms; an overdue poll starts at 0, and the wait never exceeds one interval.
    entry.polling->start(int(std::clamp<qint64>(due, 0, interval)));
}

void QueryCache::startLifetimeIfUnused(Entry &entry)
{
    // A running lifetime timer is not restarted, so repeated calls do not push the expiry back.
    if (entry.subscriptions.isEmpty() && entry.inFlight.isEmpty() && !entry.lifetime->isActive())
        entry.lifetime->start();
}

void QueryCache::refetchOnNetworkReturn()
{
    // Unsubscribed entries are dropped and subscribed ones that were requested and are idle are
    // fetched again.
    refetchOrDrop(m_entries.keys());
}

void QueryCache::collectUnsubscribedEntries()
{
    const QStringList keys = m_entries.keys();
    for (const QString &key : keys) {
        Entry *entry = findEntry(key);
        // Only entries waiting to expire, with their lifetime timer running, are removed early.
        if (entry && entry->subscriptions.isEmpty() && entry->lifetime->isActive())
            removeEntry(key);
    }
}

void QueryCache::publish(const FulfilledNotice &notice)
{
    emit fulfilled(notice);
    // The fulfilled signal goes out first, then the same notice as an action on the bus when one
    // was given.
    if (m_bus)
        m_bus->publish({QLatin1String(notice.isMutation ? MUTATION_FULFILLED_ACTION : QUERY_FULFILLED_ACTION),
                        QVariant::fromValue(notice)});
}

} // namespace vantu::api
