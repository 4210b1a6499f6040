/*
 * Pre-fills query-cache entries from the cache database. Each hydrate method skips the read when
 * the entry already succeeded or the target's owner is gone. Otherwise it queues a read with that
 * owner as the callback context, and passes a non-empty result to fill, which writes it only if
 * the server has not answered in the meantime.
 */
#include "data/CacheHydration.h"

#include "api/ChatEndpoints.h"
#include "data/CacheDatabase.h"

namespace vantu::data {

using namespace api::endpoints;

CacheHydration::CacheHydration(CacheDatabase &database, CacheQueryTarget &target, QObject *targetOwner)
    : m_database(database)
    , m_target(target)
    , m_targetOwner(targetOwner)
{
}

void CacheHydration::fill(CacheQueryTarget *target, const QString &endpoint, const QJsonObject &args,
                          const QJsonValue &value)
{
    // The server may have answered while we were reading: its result wins.
    if (!target->isQuerySuccessful(endpoint, args))
        target->upsertQueryResult(endpoint, args, value);
}

void CacheHydration::hydrateChannelList(const QString &orgId)
{
    const QJsonObject args = orgArgs(orgId);
    // The early check saves a database read. The owner test matters because m_targetOwner is also
    // the callback context: a null context would make run guard on the database instead, leaving
    // the raw target pointer unguarded.
    if (!m_targetOwner || m_target.isQuerySuccessful(LIST_MY_CHANNELS, args))
        return;
    // An empty list is not filled, so an empty cache never becomes a successful, empty channel
    // list.
    m_database.readOrgChannels(orgId, m_targetOwner, [target = &m_target, args](const CacheResult<QJsonArray> &result) {
        if (result.ok() && !result.value().isEmpty())
            fill(target, LIST_MY_CHANNELS, args, result.value());
    });
}

void CacheHydration::hydrateMessageList(const QString &orgId, const QString &channelId)
{
    const QJsonObject args = channelArgs(orgId, channelId);
    if (!m_targetOwner || m_target.isQuerySuccessful(LIST_MESSAGES, args))
        return;
    m_database.readMessagePage(channelId, MESSAGE_PAGE_SIZE, std::nullopt, m_targetOwner,
                               [target = &m_target, args](const CacheResult<CacheMessagePage> &result) {
                                   if (!result.ok() || result.value().items.isEmpty())
                                       return;
                                   // Example: two cached messages with a stored start mark give
                                   // {items:[m1,m2], hasReachedStart:true, fromCache:true}, which
                                   // upsertQueryResult merges into any existing list data.
                                   fill(target, LIST_MESSAGES, args,
                                        QJsonObject{{QStringLiteral("items"), result.value().items},
                                                    {QStringLiteral("hasReachedStart"), result.value().hasReachedStart},
                                                    {QStringLiteral("fromCache"), true}});
                               });
}

void CacheHydration::hydrateChannelMembers(const QString &orgId, const QString &channelId)
{
    const QJsonObject args = channelArgs(orgId, channelId);
    if (!m_targetOwner || m_target.isQuerySuccessful(LIST_CHANNEL_MEMBERS, args))
        return;
    m_database.readChannelMembers(channelId, m_targetOwner,
                                  [target = &m_target, args](const CacheResult<QJsonArray> &result) {
                                      if (result.ok() && !result.value().isEmpty())
                                          fill(target, LIST_CHANNEL_MEMBERS, args, result.value());
                                  });
}

void CacheHydration::hydrateChannel(const QString &orgId, const QString &channelId)
{
    const QJsonObject args = channelArgs(orgId, channelId);
    if (!m_targetOwner || m_target.isQuerySuccessful(GET_CHANNEL, args))
        return;
    m_database.readChannel(channelId, m_targetOwner,
                           [target = &m_target, args](const CacheResult<std::optional<QJsonObject>> &result) {
                               // Two checks: ok() catches a failed read, and the optional catches
                               // a channel with no stored row. Either one leaves the entry
                               // untouched.
                               if (result.ok() && result.value())
                                   fill(target, GET_CHANNEL, args, *result.value());
                           });
}

} // namespace vantu::data
