#pragma once

// What the realtime suites share: a query cache with the chat endpoints on throw-away storage, and
// a stand-in for the realtime layer's view of it that records invalidations and answers reads.

#include "RequestStack.h"

#include "api/ChatEndpoints.h"
#include "api/QueryCache.h"
#include "realtime/RealtimeQueries.h"

#include <QHash>
#include <QJsonArray>

#include <memory>
#include <utility>

// The kit's request layer on throw-away storage, with a query cache holding the chat endpoints.
struct CacheEnvironment : vantu::testing::RequestStack
{
    vantu::api::QueryCache cache{requests, nullptr};

    // `baseUrl` empty: a closed port, so nothing is ever answered by a server.
    explicit CacheEnvironment(const QString &baseUrl = QString(), std::function<QString()> myUserId = {})
        : RequestStack(baseUrl.isEmpty() ? QStringLiteral("http://127.0.0.1:9") : baseUrl)
    {
        vantu::api::addChatEndpoints(
            cache, myUserId ? myUserId : [] { return QString(); });
    }
};

class RecordingQueries final : public vantu::realtime::RealtimeQueries
{
public:
    explicit RecordingQueries(vantu::api::QueryCache *cache = nullptr)
        : m_cache(cache)
    {
    }

    void patchQueryResultInPlace(const QString &endpoint, const QJsonObject &args, const Change &change) override
    {
        if (m_cache)
            m_cache->patchQueryResultInPlace(endpoint, args, change);
    }
    void invalidateTags(const vantu::api::Tags &tags) override
    {
        QStringList names;
        for (const auto &tag : tags)
            names.append(tag.toString());
        invalidations.append(names);
    }
    void fetchFresh(const QString &endpoint, const QJsonObject &, QObject *, vantu::api::ResultCallback done) override
    {
        ++fetches[endpoint];
        auto answer = [this, endpoint, done = std::move(done)] {
            if (answers.contains(endpoint))
                done(vantu::api::ApiResult::success(answers.value(endpoint)));
            else
                done(vantu::api::ApiResult::failure(vantu::api::ApiError{}));
        };
        if (holdAnswers)
            held.append(std::move(answer));
        else
            answer();
    }
    // Answers every held read, in the order asked.
    void answerHeld()
    {
        const auto pending = std::exchange(held, {});
        for (const auto &answer : pending)
            answer();
    }
    std::unique_ptr<QObject> watchQuery(const QString &endpoint, const QJsonObject &args, DataCallback onData) override
    {
        watched = endpoint + QLatin1Char(' ') + vantu::api::QueryCache::canonicalArgs(args);
        m_onWatchedData = std::move(onData);
        auto handle = std::make_unique<QObject>();
        QObject::connect(handle.get(), &QObject::destroyed, [this] { m_onWatchedData = {}; });
        if (!watchedData.isUndefined())
            m_onWatchedData(watchedData);
        return handle;
    }

    // A new result of the watched query (the channel list).
    void deliverWatched(const QJsonValue &data)
    {
        watchedData = data;
        if (m_onWatchedData)
            m_onWatchedData(data);
    }

    QList<QStringList> invalidations;
    QHash<QString, int> fetches;
    QHash<QString, QJsonValue> answers;
    QString watched;
    QJsonValue watchedData = QJsonValue::Undefined;
    // While set, reads wait for answerHeld().
    bool holdAnswers = false;
    QList<std::function<void()>> held;

private:
    vantu::api::QueryCache *m_cache;
    DataCallback m_onWatchedData;
};

inline QJsonArray channelList(const QStringList &ids, int unread = 0)
{
    QJsonArray list;
    for (const QString &id : ids)
        list.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("unread_count"), unread},
                                {QStringLiteral("has_unread_mention"), false}});
    return list;
}
