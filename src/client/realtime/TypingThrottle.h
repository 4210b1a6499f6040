// The sending side of typing, one per composer: every content change is reported here, and at
// most one typing notice goes out per TYPING_NOTICE_INTERVAL_MS. The time is recorded even when
// the socket is closed and nothing is sent.
#pragma once

#include "realtime/ChatSocketProvider.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace vantu::realtime {

class RealtimeClock;

class TypingThrottle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vantu::realtime::ChatSocketProvider *provider READ provider WRITE setProvider NOTIFY providerChanged)
public:
    using Sender = std::function<void(const QString &channelId, const QString &threadId)>;

    explicit TypingThrottle(QObject *parent = nullptr);

    // Notices go to the provider's sendTyping; none while it is unset.
    void setProvider(ChatSocketProvider *provider);
    ChatSocketProvider *provider() const { return m_provider; }
    // Replaces the provider as the destination (tests, other transports).
    void setSender(Sender sender) { m_sender = std::move(sender); }
    void setClock(RealtimeClock &clock) { m_clock = &clock; }

    // The composer's content changed; `threadId` is the parent message id in a reply composer.
    Q_INVOKABLE void contentChanged(const QString &channelId, const QString &threadId = QString());

    // When this composer last sent a notice (ms since the epoch; 0 before the first).
    qint64 lastNoticeMs() const { return m_lastNoticeMs; }

signals:
    void providerChanged();

private:
    QPointer<ChatSocketProvider> m_provider;
    Sender m_sender;
    RealtimeClock *m_clock;
    qint64 m_lastNoticeMs = 0;
};

} // namespace vantu::realtime
