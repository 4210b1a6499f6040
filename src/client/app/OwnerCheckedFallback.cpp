#include "app/OwnerCheckedFallback.h"

namespace vantu::app {

OwnerCheckedFallback::OwnerCheckedFallback(api::OfflineFallback &readers)
    : m_readers(readers)
{
}

void OwnerCheckedFallback::confirm()
{
    m_confirmed = true;
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &read : waiting)
        read.read();
}

void OwnerCheckedFallback::fail()
{
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &read : waiting)
        read.answerEmpty();
}

void OwnerCheckedFallback::whenConfirmed(std::function<void()> read, std::function<void()> answerEmpty)
{
    if (m_confirmed)
        read();
    else
        m_waiting.append({std::move(read), std::move(answerEmpty)});
}

void OwnerCheckedFallback::readOrgList(ListReply reply)
{
    whenConfirmed([this, reply] { m_readers.readOrgList(reply); }, [reply] { reply({}); });
}

void OwnerCheckedFallback::readOrgChannels(const QString &orgId, ListReply reply)
{
    whenConfirmed([this, orgId, reply] { m_readers.readOrgChannels(orgId, reply); }, [reply] { reply({}); });
}

void OwnerCheckedFallback::readChannel(const QString &channelId, RecordReply reply)
{
    whenConfirmed([this, channelId, reply] { m_readers.readChannel(channelId, reply); },
                  [reply] { reply(std::nullopt); });
}

void OwnerCheckedFallback::readChannelMembers(const QString &channelId, ListReply reply)
{
    whenConfirmed([this, channelId, reply] { m_readers.readChannelMembers(channelId, reply); }, [reply] { reply({}); });
}

void OwnerCheckedFallback::readMessagePage(const QString &channelId, int limit, const QString &before, PageReply reply)
{
    whenConfirmed(
        [this, channelId, limit, before, reply] { m_readers.readMessagePage(channelId, limit, before, reply); },
        [reply] { reply({}); });
}

void OwnerCheckedFallback::readThreadReplies(const QString &parentMessageId, ListReply reply)
{
    whenConfirmed([this, parentMessageId, reply] { m_readers.readThreadReplies(parentMessageId, reply); },
                  [reply] { reply({}); });
}

} // namespace vantu::app
