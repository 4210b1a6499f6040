#pragma once

#include "api/OfflineFallback.h"

#include <QList>

#include <functional>

namespace vantu::app {

// The session's offline answers, held back until the cache owner check has ended: a read asked
// before then waits and runs once the database is known to hold this user's data, or answers
// empty (the network failure stands) when the check failed. So a request that fails before the
// check ends is answered from the cache without being sent again.
class OwnerCheckedFallback : public api::OfflineFallback
{
public:
    explicit OwnerCheckedFallback(api::OfflineFallback &readers);

    // The check confirmed the owner: waiting reads run, and every later one at once.
    void confirm();
    // The check failed: waiting reads answer empty; later ones wait for the next check.
    void fail();

    void readOrgList(ListReply reply) override;
    void readOrgChannels(const QString &orgId, ListReply reply) override;
    void readChannel(const QString &channelId, RecordReply reply) override;
    void readChannelMembers(const QString &channelId, ListReply reply) override;
    void readMessagePage(const QString &channelId, int limit, const QString &before, PageReply reply) override;
    void readThreadReplies(const QString &parentMessageId, ListReply reply) override;

private:
    struct Waiting
    {
        std::function<void()> read;
        std::function<void()> answerEmpty;
    };
    void whenConfirmed(std::function<void()> read, std::function<void()> answerEmpty);

    api::OfflineFallback &m_readers;
    bool m_confirmed = false;
    QList<Waiting> m_waiting;
};

} // namespace vantu::app
