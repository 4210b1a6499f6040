/*
 * Turns server results and realtime events into CacheDatabase writes. applyEventToCache maps an
 * event type to one message put or delete, and CacheWriteBack maps each fulfilled endpoint to the
 * matching writer. None of these calls passes a callback, so nothing here learns whether a write
 * failed.
 */
#include "data/CacheEvents.h"

#include "api/ChatEndpoints.h"
#include "data/CacheDatabase.h"

#include <QJsonArray>

namespace vantu::data {

namespace endpoints = api::endpoints;

namespace {

// Events whose `data` is a whole message record.
const QStringList MESSAGE_RECORD_EVENTS = {
    QStringLiteral("message.created"),  QStringLiteral("message.updated"), QStringLiteral("message.pinned"),
    QStringLiteral("message.unpinned"), QStringLiteral("reaction.added"),  QStringLiteral("reaction.removed"),
};

QString textArg(const QJsonObject &args, QLatin1StringView key)
{
    return args.value(key).toString();
}

bool hasId(const QJsonObject &record)
{
    const QJsonValue id = record.value(QLatin1StringView("id"));
    // A numeric or empty id counts as missing, so such records are never written.
    return id.isString() && !id.toString().isEmpty();
}

} // namespace

void applyEventToCache(CacheDatabase &database, const QString &orgId, const QJsonObject &event)
{
    const QString type = event.value(QLatin1StringView("type")).toString();
    const QJsonObject data = event.value(QLatin1StringView("data")).toObject();
    // An unknown or missing type reaches neither branch, and a `data` that is not an object
    // becomes an empty object that fails hasId, so nothing is written.
    if (MESSAGE_RECORD_EVENTS.contains(type)) {
        if (hasId(data))
            database.putEventMessage(orgId, data);
    } else if (type == QLatin1StringView("message.deleted")) {
        // Deletions carry the id as data.message_id, not data.id.
        const QString messageId = data.value(QLatin1StringView("message_id")).toString();
        if (!messageId.isEmpty())
            database.deleteEventMessage(messageId);
    }
}

CacheWriteBack::CacheWriteBack(CacheDatabase &database)
    : m_database(database)
{
}

void CacheWriteBack::queryFulfilled(const QString &endpoint, const QJsonObject &args, const QJsonValue &result,
                                    bool fromCache)
{
    // Skipping results that were read from the cache database keeps hydrated data from being
    // written straight back.
    if (fromCache)
        return;
    // Absent arguments become empty strings; only the branches that test channelId or messageId
    // guard against that.
    const QString orgId = textArg(args, QLatin1StringView("orgId"));
    const QString channelId = textArg(args, QLatin1StringView("channelId"));

    if (endpoint == endpoints::LIST_MY_CHANNELS) {
        if (result.isArray())
            m_database.replaceOrgChannels(orgId, result.toArray());
    } else if (endpoint == endpoints::LIST_ORGANIZATIONS) {
        if (result.isArray())
            m_database.saveOrgList(result.toArray());
    } else if (endpoint == endpoints::GET_CHANNEL) {
        if (hasId(result.toObject()))
            m_database.putChannel(result.toObject());
    } else if (endpoint == endpoints::LIST_MESSAGES) {
        // A bare list is a page whose start flag is not known: its messages are stored, nothing is marked.
        const QJsonObject page = result.isArray() ? QJsonObject{{QStringLiteral("items"), result}} : result.toObject();
        // An object with no items array gives an empty array here. Example: {items:[m1,m2],
        // hasReachedStart:true} with channelId "c1" queues the two messages, then the mark for c1.
        m_database.putMessages(orgId, page.value(QLatin1StringView("items")).toArray());
        // Queued after the messages, so a reader never sees the mark without them.
        if (page.value(QLatin1StringView("hasReachedStart")).toBool() && !channelId.isEmpty())
            m_database.markChannelStartReached(channelId);
    } else if (endpoint == endpoints::GET_THREAD) {
        // A non-array result becomes an empty array and is still passed on, as with the org member
        // list below.
        m_database.putMessages(orgId, result.toArray());
    } else if (endpoint == endpoints::LIST_CHANNEL_MEMBERS) {
        if (result.isArray() && !channelId.isEmpty())
            m_database.replaceChannelMembers(orgId, channelId, result.toArray());
    } else if (endpoint == endpoints::LIST_ORG_MEMBERS) {
        m_database.putOrgMembers(orgId, result.toArray());
    } else if (endpoint == endpoints::SEND_MESSAGE || endpoint == endpoints::EDIT_MESSAGE ||
               endpoint == endpoints::PIN_MESSAGE || endpoint == endpoints::UNPIN_MESSAGE) {
        // These mutations return the single message, which is stored as a one-element batch.
        if (hasId(result.toObject()))
            m_database.putMessages(orgId, QJsonArray{result});
    } else if (endpoint == endpoints::DELETE_MESSAGE) {
        // The deleted id comes from the request arguments; the result is not read.
        const QString messageId = textArg(args, QLatin1StringView("messageId"));
        if (!messageId.isEmpty())
            m_database.deleteCachedMessage(messageId);
    }
}

void CacheWriteBack::logoutFinished()
{
    // Runs whatever the sign-out outcome, with no callback.
    m_database.wipeCacheDatabase();
}

} // namespace vantu::data
