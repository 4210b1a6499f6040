#pragma once

#include "api/RequestLayer.h"
#include "api/Tag.h"

#include <QJsonObject>
#include <QString>

#include <functional>

namespace vantu::api {

class QueryCache;

inline constexpr int DEFAULT_LIFETIME_SECONDS = 60;
inline constexpr int LONG_LIFETIME_SECONDS = 300;

// One endpoint of the query cache: how to fetch it and what its results mean to other entries.
struct EndpointDefinition
{
    enum class Kind { Query, Mutation };
    // Called with the request's outcome before the caller that started the endpoint hears of it.
    using Settle = std::function<void(const ApiResult &)>;

    QString name;
    Kind kind = Kind::Query;
    // The request for the arguments (used unless `fetch` is set).
    std::function<RequestDescription(const QJsonObject &args)> request;
    // A custom fetch (the offline fallbacks); its result is used as is.
    std::function<void(QueryCache &cache, const QJsonObject &args, ResultCallback done)> fetch;
    // Shapes a server answer into the cached result (the message list); not applied to cached answers.
    std::function<QJsonValue(const QJsonValue &reply, const QJsonObject &args)> transformResponse;
    // Whether a server answer has the expected shape; one that has not becomes a PARSING_ERROR.
    std::function<bool(const QJsonValue &reply)> acceptsReply;
    // Tags a query provides; `result` is null after a failure.
    std::function<Tags(const QJsonValue &result, const QJsonObject &args)> provides;
    // Tags a mutation invalidates when its request ends.
    std::function<Tags(const QJsonObject &args)> invalidates;
    int lifetimeSeconds = DEFAULT_LIFETIME_SECONDS;
    // Replaces the canonical argument text in the key (the message list keys by organisation and channel).
    std::function<QString(const QJsonObject &args)> keyArgs;
    // Merges a new result into the cached one.
    std::function<QJsonValue(const QJsonValue &cached, const QJsonValue &incoming, const QJsonObject &args)> merge;
    // Whether new arguments for a cached entry need a request although data is cached.
    std::function<bool(const QJsonObject &args, const QJsonObject &previousArgs)> forceRefetch;
    // Start hook: runs when the endpoint starts (optimistic patches) and returns what to do with
    // the outcome (undo, or confirmed patches).
    std::function<Settle(QueryCache &cache, const QJsonObject &args)> onStart;
};

} // namespace vantu::api
