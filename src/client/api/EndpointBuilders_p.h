/*
 * Shared helpers the endpoint catalogues use to build EndpointDefinitions. Argument readers and
 * path builders turn the argument object into request paths and bodies. query and mutation fill a
 * definition's kind and callbacks, and listTags derives per-record tags. withFallback wraps a
 * request into a custom fetch that answers from the cache database after a network error.
 */
#pragma once

// Small builders shared by the endpoint catalogues.

#include "api/EndpointDefinition.h"
#include "api/QueryCache.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QMimeDatabase>

#include <initializer_list>

namespace vantu::api::endpoints {

inline QString text(const QJsonObject &args, const char *key)
{
    // A missing or non-string argument reads as an empty string.
    return args.value(QLatin1String(key)).toString();
}

// An argument as one percent-encoded path segment.
inline QString seg(const QJsonObject &args, const char *key)
{
    return pathSegment(text(args, key));
}

inline QString orgPath(const QJsonObject &args)
{
    return QStringLiteral("/organizations/") + seg(args, "orgId");
}

inline QString channelPath(const QJsonObject &args)
{
    return orgPath(args) + QStringLiteral("/channels/") + seg(args, "channelId");
}

inline Tag tag(const char *type, const QString &id = {})
{
    return {QLatin1String(type), id};
}

// The body fields present in the arguments, under the same names.
inline QJsonObject pick(const QJsonObject &args, std::initializer_list<const char *> fields)
{
    QJsonObject body;
    for (const char *field : fields) {
        // Absent keys are left out rather than sent as null, so the body carries only the fields
        // the caller gave.
        const auto found = args.constFind(QLatin1String(field));
        if (found != args.constEnd())
            body.insert(QLatin1String(field), found.value());
    }
    return body;
}

// A text trimmed, or null when nothing is left.
inline QJsonValue trimmedOrNull(const QJsonValue &value)
{
    const QString trimmed = value.toString().trimmed();
    // For example, "  Ann " becomes "Ann", and "   " or a non-string value becomes null.
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

inline UploadFile uploadFileArg(const QJsonObject &args)
{
    UploadFile file;
    file.path = text(args, "file");
    // Without explicit arguments, the name is the path's last component and the MIME type is
    // guessed by QMimeDatabase from the file.
    file.fileName = args.contains(QLatin1String("fileName")) ? text(args, "fileName") : QFileInfo(file.path).fileName();
    file.mimeType = args.contains(QLatin1String("mimeType")) ? text(args, "mimeType")
                                                             : QMimeDatabase().mimeTypeForFile(file.path).name();
    return file;
}

inline bool isArray(const QJsonValue &reply)
{
    return reply.isArray();
}
inline bool isObject(const QJsonValue &reply)
{
    return reply.isObject();
}

// Tags for each record of a list result plus its collection; only the collection after a failure.
inline Tags listTags(const QJsonValue &result, const char *type, const QString &collection)
{
    Tags tags;
    // A non-array result, such as the null passed after a failure, reads as an empty array, so
    // only the collection tag remains. Two records give three tags.
    const QJsonArray items = result.toArray();
    tags.reserve(items.size() + 1);
    for (const QJsonValue &item : items)
        tags.append(tag(type, item.toObject().value(QLatin1String("id")).toString()));
    tags.append(tag(type, collection));
    return tags;
}

inline EndpointDefinition query(const QString &name, std::function<RequestDescription(const QJsonObject &)> request,
                                std::function<Tags(const QJsonValue &, const QJsonObject &)> provides = {},
                                std::function<bool(const QJsonValue &)> accepts = {})
{
    EndpointDefinition definition;
    definition.name = name;
    definition.kind = EndpointDefinition::Kind::Query;
    definition.request = std::move(request);
    definition.provides = std::move(provides);
    definition.acceptsReply = std::move(accepts);
    return definition;
}

inline EndpointDefinition mutation(const QString &name, std::function<RequestDescription(const QJsonObject &)> request,
                                   std::function<Tags(const QJsonObject &)> invalidates = {})
{
    EndpointDefinition definition;
    definition.name = name;
    definition.kind = EndpointDefinition::Kind::Mutation;
    definition.request = std::move(request);
    definition.invalidates = std::move(invalidates);
    return definition;
}

inline RequestDescription call(const char *method, const QString &path, QJsonValue body = QJsonValue::Undefined)
{
    return RequestDescription(QLatin1String(method), path, std::move(body));
}

// The offline fallback of algorithm "network error → cache database → non-empty answer".
// `read` answers with the cached value, or an undefined/empty value when nothing is cached.
using FallbackRead = std::function<void(QueryCache &, const QJsonObject &, std::function<void(const QJsonValue &)>)>;

inline auto withFallback(std::function<RequestDescription(const QJsonObject &)> request, FallbackRead read)
{
    return [request = std::move(request), read = std::move(read)](QueryCache &cache, const QJsonObject &args,
                                                                  ResultCallback done) {
        // The cache is the request's context object, and the callback keeps a reference to it; the
        // arguments, reader and done callback are captured by value.
        cache.requests().apiRequest(request(args), &cache, [&cache, args, read, done](const ApiResult &result) {
            // Success, a non-network failure, or a cache with no offline fallback all pass the
            // result through unchanged.
            if (result.ok() || !isNetworkError(result) || !cache.offlineFallback()) {
                done(result);
                return;
            }
            // The reader may answer later; the callback holds the original failure so it can still
            // be reported when nothing useful is cached.
            read(cache, args, [result, done](const QJsonValue &cached) {
                // Undefined, null and an empty array count as empty; anything else is reported as
                // a success carrying offline meta.
                const bool empty =
                    cached.isUndefined() || cached.isNull() || (cached.isArray() && cached.toArray().isEmpty());
                // An empty cached answer never hides the failure.
                done(empty ? result : ApiResult::success(cached, ApiMeta::offline()));
            });
        });
    };
}

} // namespace vantu::api::endpoints
