// The chat socket's fixed timings and limits, named once.
#pragma once

#include <QtGlobal>

namespace vantu::realtime {

inline constexpr int PING_INTERVAL_MS = 30000;
inline constexpr int RECONNECT_DELAY_MS = 2000;
// Typing and code-session editing indicators go this long after the last event.
inline constexpr int ACTIVITY_EXPIRY_MS = 4000;
// A composer sends at most one typing notice in this time.
inline constexpr int TYPING_NOTICE_INTERVAL_MS = 2500;
// Presence is refreshed at each open and at every this-many-th ping.
inline constexpr int PINGS_PER_PRESENCE_REFRESH = 2;
// Larger incoming frames are refused, so a broken or hostile server cannot exhaust memory.
inline constexpr qint64 MAX_INCOMING_FRAME_BYTES = 16 * 1024 * 1024;

// The intervals one connection uses; tests shorten them.
struct RealtimeTimings
{
    int pingIntervalMs = PING_INTERVAL_MS;
    int reconnectDelayMs = RECONNECT_DELAY_MS;
    int activityExpiryMs = ACTIVITY_EXPIRY_MS;
};

} // namespace vantu::realtime
