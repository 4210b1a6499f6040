/*
 * Keeps one timer and clear callback for each (kind, place, user). restart() replaces both, fire()
 * runs and forgets the clear, dispatchPending() runs every clear at once, and cancelAll() runs
 * none.
 */
#include "realtime/ExpiryTimers.h"

namespace vantu::realtime {

ExpiryTimers::ExpiryTimers(RealtimeClock &clock)
    : m_clock(clock)
{
}

ExpiryTimers::~ExpiryTimers() = default;

void ExpiryTimers::restart(Kind kind, const QString &place, const QString &userId, int delayMs,
                           std::function<void()> clear)
{
    Key key{int(kind), place, userId};
    Pending &pending = m_pending[key];
    // Replacing the handle cancels the earlier timer, so an old clear never overtakes this event.
    pending.timer = m_clock.startTimer(delayMs, false, [this, key] { fire(key); });
    pending.clear = std::move(clear);
}

void ExpiryTimers::fire(const Key &key)
{
    const auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    // The entry is erased before clear runs, so a clear that restarts the same key keeps its new
    // entry.
    std::function<void()> clear = std::move(it->second.clear);
    m_pending.erase(it);
    if (clear)
        clear();
}

void ExpiryTimers::dispatchPending()
{
    std::map<Key, Pending> pending;
    // Swapped out first, so any restart made by a clear lands in the fresh map rather than the one
    // being walked.
    pending.swap(m_pending);
    for (auto &[key, entry] : pending) {
        entry.timer.reset();
        if (entry.clear)
            entry.clear();
    }
}

void ExpiryTimers::cancelAll()
{
    m_pending.clear();
}

} // namespace vantu::realtime
