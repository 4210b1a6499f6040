// The pending expiries of one connection set-up: one timer per (kind, place, user), restarted by
// each new event; teardown runs every pending clear at once.
#pragma once

#include "realtime/RealtimeClock.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace vantu::realtime {

class ExpiryTimers
{
public:
    enum class Kind { ChannelTyping, ThreadTyping, SlateEditing };

    explicit ExpiryTimers(RealtimeClock &clock);
    ~ExpiryTimers();
    ExpiryTimers(const ExpiryTimers &) = delete;
    ExpiryTimers &operator=(const ExpiryTimers &) = delete;

    // (Re)starts the timer for the key; `clear` runs when it fires, or at dispatchPending().
    void restart(Kind kind, const QString &place, const QString &userId, int delayMs, std::function<void()> clear);
    // Cancels every pending timer and runs its clear now, then forgets them all.
    void dispatchPending();
    // Cancels everything without running the clears.
    void cancelAll();

    int pendingCount() const { return int(m_pending.size()); }

private:
    struct Pending
    {
        std::unique_ptr<ClockTimer> timer;
        std::function<void()> clear;
    };
    using Key = std::tuple<int, QString, QString>;

    void fire(const Key &key);

    RealtimeClock &m_clock;
    std::map<Key, Pending> m_pending;
};

} // namespace vantu::realtime
