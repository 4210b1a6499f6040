/*
 * Answers the api::OfflineFallback reads from the cache database. Each method forwards to the
 * matching CacheDatabase read, passing the stored context, and its callback unwraps the
 * CacheResult's value into the caller's reply.
 */
#include "data/OfflineReaders.h"

#include "data/CacheDatabase.h"

namespace vantu::data {

OfflineReaders::OfflineReaders(CacheDatabase &database, QObject *context)
    : m_database(database)
    , m_context(context)
{
}

void OfflineReaders::readOrgList(ListReply reply)
{
    // r.value() is handed on as is, so a failed read reaches the caller in whatever form value()
    // gives it.
    m_database.readOrgList(m_context, [reply](const CacheResult<QJsonArray> &r) { reply(r.value()); });
}

void OfflineReaders::readOrgChannels(const QString &orgId, ListReply reply)
{
    m_database.readOrgChannels(orgId, m_context, [reply](const CacheResult<QJsonArray> &r) { reply(r.value()); });
}

void OfflineReaders::readChannel(const QString &channelId, RecordReply reply)
{
    m_database.readChannel(channelId, m_context,
                           [reply](const CacheResult<std::optional<QJsonObject>> &r) { reply(r.value()); });
}

void OfflineReaders::readChannelMembers(const QString &channelId, ListReply reply)
{
    m_database.readChannelMembers(channelId, m_context,
                                  [reply](const CacheResult<QJsonArray> &r) { reply(r.value()); });
}

void OfflineReaders::readMessagePage(const QString &channelId, int limit, const QString &before, PageReply reply)
{
    // An empty `before` becomes nullopt, so the read has no cursor rather than a cursor of "".
    m_database.readMessagePage(channelId, limit, before.isEmpty() ? std::nullopt : std::optional<QString>(before),
                               m_context, [reply](const CacheResult<CacheMessagePage> &r) {
                                   // Only the items and the start-reached flag are handed on, as
                                   // the page reply the fallback interface defines.
                                   reply({r.value().items, r.value().hasReachedStart});
                               });
}

void OfflineReaders::readThreadReplies(const QString &parentMessageId, ListReply reply)
{
    m_database.readThreadReplies(parentMessageId, m_context,
                                 [reply](const CacheResult<QJsonArray> &r) { reply(r.value()); });
}

} // namespace vantu::data
