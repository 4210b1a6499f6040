#pragma once

#include "api/OfflineFallback.h"

#include <QObject>
#include <QPointer>

namespace vantu::data {

class CacheDatabase;

// The endpoints' offline answers, read from the cache database. A failed read answers empty, so
// the network failure stands.
class OfflineReaders : public api::OfflineFallback
{
public:
    // Replies run while `context` lives.
    OfflineReaders(CacheDatabase &database, QObject *context);

    void readOrgList(ListReply reply) override;
    void readOrgChannels(const QString &orgId, ListReply reply) override;
    void readChannel(const QString &channelId, RecordReply reply) override;
    void readChannelMembers(const QString &channelId, ListReply reply) override;
    void readMessagePage(const QString &channelId, int limit, const QString &before, PageReply reply) override;
    void readThreadReplies(const QString &parentMessageId, ListReply reply) override;

private:
    CacheDatabase &m_database;
    QPointer<QObject> m_context;
};

} // namespace vantu::data
