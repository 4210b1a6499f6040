#pragma once

#include "api/EndpointDefinition.h"
#include "api/JsonPatch.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vantu::config {
class ActionBus;
struct Action;
} // namespace vantu::config

namespace vantu::api {

class NetworkStatus;
class OfflineFallback;

enum class QueryStatus { Uninitialized, Pending, Fulfilled, Rejected };

// One entry as readers see it.
struct QueryEntryView
{
    QueryStatus status = QueryStatus::Uninitialized;
    QJsonValue data; // Undefined while the entry has none
    bool isSuccess = false;
    bool isFetching = false;
    std::optional<ApiError> error;
    QJsonObject lastArgs;
    ApiMeta meta;

    bool hasData() const { return !data.isUndefined(); }
};

// Returned by patchQueryResult: puts back what the patch changed.
struct PatchUndo
{
    QString key;
    QString recordId; // set for record patches: the undo finds the record by id
    JsonPatch inverse;
};

struct SubscribeOptions
{
    int pollingIntervalMs = 0;
    bool refetchOnSubscribe = false;
};

// What listeners (the cache write-back) learn about each successful query, mutation or upsert.
struct FulfilledNotice
{
    QString endpoint;
    QJsonObject args;
    QJsonValue data;  // the request's own result (a page, before it is merged)
    QJsonObject meta; // {"fromCache": true} for answers read from the cache database
    bool isMutation = false;
    bool isUpsert = false;

    bool fromCache() const { return meta.value(QLatin1String("fromCache")).toBool(); }
    // The notice carried by a "chatApi/…/fulfilled" action, if it is one.
    static std::optional<FulfilledNotice> fromAction(const config::Action &action);
};

inline constexpr auto QUERY_FULFILLED_ACTION = "chatApi/executeQuery/fulfilled";
inline constexpr auto MUTATION_FULFILLED_ACTION = "chatApi/executeMutation/fulfilled";

// The query cache ("chatApi"): every server result the views show, keyed by endpoint and canonical
// arguments, with subscriptions and lifetimes, tag invalidation, refetch when the network returns,
// polling, patches with undo and upserts with merge. Everything runs on the main thread.
class QueryCache : public QObject
{
    Q_OBJECT
public:
    // `bus` (may be null) receives the fulfilled actions; `network` null: the cache makes its own.
    QueryCache(RequestLayer &requests, config::ActionBus *bus, NetworkStatus *network = nullptr,
               QObject *parent = nullptr);
    ~QueryCache() override;

    void addEndpoint(EndpointDefinition definition);
    const EndpointDefinition *endpoint(const QString &name) const;

    RequestLayer &requests() { return m_requests; }
    NetworkStatus &networkStatus() { return *m_network; }
    // The cache database readers behind the offline fallbacks; not owned, may be null.
    void setOfflineFallback(OfflineFallback *fallback) { m_fallback = fallback; }
    OfflineFallback *offlineFallback() const { return m_fallback; }

    QString queryKey(const QString &endpoint, const QJsonObject &args) const;
    static QString canonicalArgs(const QJsonObject &args);

    // Runs a query (reusing a cached or in-flight result unless forced) or a mutation. `done`
    // runs while `context` lives; a mutation's start hook sees the outcome first.
    void startEndpoint(const QString &endpoint, const QJsonObject &args, bool force, QObject *context,
                       ResultCallback done);
    QueryEntryView readQueryEntry(const QString &endpoint, const QJsonObject &args) const;
    QueryEntryView readEntry(const QString &key) const;
    // Applies `change` to the cached result if there is one; the undo restores what it changed.
    PatchUndo patchQueryResult(const QString &endpoint, const QJsonObject &args,
                               const std::function<void(QJsonValue &)> &change);
    // The same without an undo: nothing holds the old result, so the change edits it in place
    // instead of copying it, and no diff over the whole result is taken. `change` returns whether
    // it changed anything (only then do listeners hear of it). For changes that are never undone,
    // such as those the server announces.
    void patchQueryResultInPlace(const QString &endpoint, const QJsonObject &args,
                                 const std::function<bool(QJsonValue &)> &change);
    // The same for one record (by "id") of a list result (a list, or an object's "items"): found
    // through an index, so patching a long list does not scan it.
    PatchUndo patchQueryRecord(const QString &endpoint, const QJsonObject &args, const QString &recordId,
                               const std::function<void(QJsonObject &)> &change);
    void undoPatch(const PatchUndo &undo);
    // Stores `value` as the fulfilled result, merged into cached data where the endpoint merges.
    void upsertQueryResult(const QString &endpoint, const QJsonObject &args, const QJsonValue &value,
                           const ApiMeta &meta = {});
    // Refetches subscribed entries providing the tags and drops unsubscribed ones; deferred while
    // any request of the cache is in flight.
    void invalidateTags(const Tags &tags);

    // Subscriptions (the Query objects use these). Returns 0 for an unknown query endpoint.
    int subscribe(const QString &endpoint, const QJsonObject &args, const SubscribeOptions &options = {});
    void unsubscribe(int subscription);
    void updateSubscriptionPolling(int subscription, int pollingIntervalMs);
    QString subscriptionKey(int subscription) const { return m_subscriptionKeys.value(subscription); }

    // Refetches every subscribed entry that was requested once; drops unsubscribed ones.
    void refetchOnNetworkReturn();
    // Ends every running lifetime now (tests; the same as waiting them out).
    void collectUnsubscribedEntries();

    bool hasEntry(const QString &key) const { return m_entries.contains(key); }
    int inFlightCount() const { return m_inFlight; }
    // How many requests the cache has sent for queries (diagnostics and tests).
    int queryRequestsSent() const { return m_queryRequestsSent; }

signals:
    // Slots may unsubscribe and drop entries; the cache looks its entry up again afterwards.
    // `changedRecords` names the records a record patch changed; empty: anything may have changed.
    void entryChanged(const QString &key, const QStringList &changedRecords = {});
    void entryRemoved(const QString &key);
    void fulfilled(const vantu::api::FulfilledNotice &notice);

private:
    struct Entry;

    Entry &ensureEntry(const QString &key, const QString &endpoint);
    Entry *findEntry(const QString &key) const;
    void removeEntry(const QString &entryKey);
    bool needsRequest(const Entry &entry, const EndpointDefinition &definition, const QJsonObject &args,
                      bool force) const;
    quint64 runQuery(Entry &entry, const EndpointDefinition &definition, QJsonObject args);
    void finishQuery(const QString &key, quint64 requestId, const QString &endpoint, const QJsonObject &args,
                     const ApiResult &result);
    void runMutation(const EndpointDefinition &definition, const QJsonObject &args, ResultCallback done);
    void fetch(const EndpointDefinition &definition, const QJsonObject &args, ResultCallback done);
    void schedulePolling(Entry &entry);
    void startLifetimeIfUnused(Entry &entry);
    void flushInvalidationsIfIdle();
    void applyInvalidation(const Tags &tags);
    // Subscribed entries fetch again with their last arguments; unsubscribed ones are dropped.
    void refetchOrDrop(const QStringList &keys);
    void publish(const FulfilledNotice &notice);
    void setData(Entry &entry, const QJsonValue &data);
    qsizetype recordPosition(Entry &entry, const QString &recordId);
    void editRecord(Entry &entry, qsizetype position, const std::function<void(QJsonObject &)> &change);

    RequestLayer &m_requests;
    config::ActionBus *m_bus;
    NetworkStatus *m_network;
    OfflineFallback *m_fallback = nullptr;
    QHash<QString, std::shared_ptr<const EndpointDefinition>> m_endpoints; // stable addresses
    QHash<QString, std::shared_ptr<Entry>> m_entries;
    QHash<int, QString> m_subscriptionKeys;
    QHash<quint64, QList<ResultCallback>> m_waiters;
    Tags m_pendingInvalidations;
    int m_inFlight = 0;
    int m_nextSubscription = 1;
    quint64 m_nextRequest = 1;
    int m_queryRequestsSent = 0;
};

} // namespace vantu::api

Q_DECLARE_METATYPE(vantu::api::FulfilledNotice)
