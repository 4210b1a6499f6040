// Hydration: fills empty query results from the cache database before the server answers.
#pragma once

#include "api/ApiResult.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

namespace vantu::data {

class CacheDatabase;

// Messages per history page: the same number the message list asks the server for.
using api::MESSAGE_PAGE_SIZE;

// The two query-cache operations hydration needs, with entries addressed by endpoint name and
// plain JSON arguments ({orgId} for listMyChannels, {orgId, channelId} for the others).
class CacheQueryTarget
{
public:
    virtual ~CacheQueryTarget() = default;
    // The entry exists and holds a successful result.
    virtual bool isQuerySuccessful(const QString &endpoint, const QJsonObject &args) const = 0;
    // Stores the value as the entry's fulfilled result; listMessages merges it into existing data.
    virtual void upsertQueryResult(const QString &endpoint, const QJsonObject &args, const QJsonValue &value) = 0;
};

class CacheHydration
{
public:
    // `target` is used only while `targetOwner` exists.
    CacheHydration(CacheDatabase &database, CacheQueryTarget &target, QObject *targetOwner);

    // listMyChannels {orgId}; start after checkCacheOwner has finished.
    void hydrateChannelList(const QString &orgId);
    // listMessages {orgId, channelId}: {items, hasReachedStart, fromCache: true}.
    void hydrateMessageList(const QString &orgId, const QString &channelId);
    // listChannelMembers {orgId, channelId}.
    void hydrateChannelMembers(const QString &orgId, const QString &channelId);
    // getChannel {orgId, channelId}.
    void hydrateChannel(const QString &orgId, const QString &channelId);

private:
    // Runs in callbacks guarded by the target's owner, so it needs nothing of this object.
    static void fill(CacheQueryTarget *target, const QString &endpoint, const QJsonObject &args,
                     const QJsonValue &value);

    CacheDatabase &m_database;
    CacheQueryTarget &m_target;
    QPointer<QObject> m_targetOwner;
};

} // namespace vantu::data
