#pragma once

#include <deque>
#include <functional>

namespace vantu::api {

// The in-memory lock that makes the token refresh single-flight: one holder at a time, callers
// served in the order they arrived. Callbacks run on the caller's thread, never re-entrantly.
class RefreshLock
{
public:
    bool isLocked() const { return m_locked; }

    // Calls `ready` once the lock is free (at once when it is).
    void waitForUnlock(std::function<void()> ready);
    // Takes the lock and calls `acquired`; the holder must call release().
    void acquire(std::function<void()> acquired);
    // Tries to take the lock at once; false when it is held.
    bool tryAcquire();
    void release();

private:
    struct Waiter
    {
        bool wantsLock;
        std::function<void()> callback;
    };
    void serveWaiters();

    bool m_locked = false;
    std::deque<Waiter> m_waiters;
};

} // namespace vantu::api
