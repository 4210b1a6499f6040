/*
 * Sends at most one typing notice per interval for each composer. contentChanged compares the
 * clock with the last notice time, records the new time and calls the current sender. setProvider
 * points that sender at the provider's sendTyping through a guarded pointer, replacing any sender
 * set by setSender.
 */
#include "realtime/TypingThrottle.h"

#include "realtime/ChatSocketProvider.h"
#include "realtime/RealtimeClock.h"
#include "realtime/RealtimeTimings.h"

namespace vantu::realtime {

TypingThrottle::TypingThrottle(QObject *parent)
    : QObject(parent)
    , m_clock(&RealtimeClock::system())
{
}

void TypingThrottle::setProvider(ChatSocketProvider *provider)
{
    const bool changed = m_provider != provider;
    m_provider = provider;
    QPointer<ChatSocketProvider> guard(provider);
    m_sender = [guard](const QString &channelId, const QString &threadId) {
        if (guard)
            guard->sendTyping(channelId, threadId);
    };
    if (changed)
        emit providerChanged();
}

void TypingThrottle::contentChanged(const QString &channelId, const QString &threadId)
{
    const qint64 now = m_clock->nowMs();
    // The check is inclusive: after a notice at 10000 ms, a change at 12500 is dropped and one at
    // 12501 is sent.
    if (now - m_lastNoticeMs <= TYPING_NOTICE_INTERVAL_MS)
        return;
    m_lastNoticeMs = now;
    if (m_sender)
        m_sender(channelId, threadId);
}

} // namespace vantu::realtime
