// handleChatEvent: turns one decoded chat socket event into local state: the cache database first,
// then in-place patches of cached message lists, threads and the channel list, the outbox
// acknowledge, the notification decision, code-session invalidations and the presence actions
// with their expiry timers. Keeps no state of its own.
#pragma once

#include "data/CacheDatabase.h"
#include "realtime/RealtimeTimings.h"

#include <QJsonObject>
#include <QPointer>
#include <QStringList>

namespace vantu::realtime {

class ExpiryTimers;
class MessageNotifier;
class OutboxAcknowledger;
class PresenceSlice;
class RealtimeQueries;

// Where an event lands: the connection set-up's organisation and user, the channel on screen, the
// organisation's channels and the set-up's expiry timers.
struct ChatEventContext
{
    QString orgId;
    QString myUserId;       // empty when unknown
    QString routeChannelId; // empty when no channel is on screen
    QStringList channelIds;
    ExpiryTimers *expiries = nullptr;
    int expiryMs = ACTIVITY_EXPIRY_MS;
};

// The collaborators; only `queries` and `presence` are required.
struct ChatEventTargets
{
    RealtimeQueries *queries = nullptr;
    QPointer<PresenceSlice> presence;
    QPointer<data::CacheDatabase> database;
    OutboxAcknowledger *outbox = nullptr;
    MessageNotifier *notifier = nullptr;
};

// Malformed events change nothing; failures inside are swallowed by the caller's frame handling.
void handleChatEvent(const ChatEventTargets &targets, const ChatEventContext &context, const QJsonObject &event);

} // namespace vantu::realtime
