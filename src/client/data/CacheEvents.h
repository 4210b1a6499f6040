// What the cache database keeps of server results and chat events. Both entry points take plain
// JSON, so the query cache and the realtime handler call them without knowing the tables.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace vantu::data {

class CacheDatabase;

// The database side of one chat event ({type, channel_id?, data}), run before the event reaches the
// query cache. Not awaited; malformed events and failures write nothing.
void applyEventToCache(CacheDatabase &database, const QString &orgId, const QJsonObject &event);

// The write-back listeners: the query cache reports each successful result here.
class CacheWriteBack
{
public:
    explicit CacheWriteBack(CacheDatabase &database);

    // `endpoint` and `args` as the query cache keys them (args: orgId, channelId, messageId);
    // `result` is the endpoint's result: for listMessages the result of that one request,
    // {items, hasReachedStart} (a bare list of messages is stored without marking the start).
    // Results served from the cache database (`fromCache`) are not written.
    void queryFulfilled(const QString &endpoint, const QJsonObject &args, const QJsonValue &result, bool fromCache);
    // Sign-out finished, successfully or not.
    void logoutFinished();

private:
    CacheDatabase &m_database;
};

} // namespace vantu::data
