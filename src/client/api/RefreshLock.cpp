#include "api/RefreshLock.h"

namespace vantu::api {

void RefreshLock::waitForUnlock(std::function<void()> ready)
{
    if (!m_locked && m_waiters.empty()) {
        ready();
        return;
    }
    m_waiters.push_back({false, std::move(ready)});
}

void RefreshLock::acquire(std::function<void()> acquired)
{
    if (!m_locked && m_waiters.empty()) {
        m_locked = true;
        acquired();
        return;
    }
    m_waiters.push_back({true, std::move(acquired)});
}

bool RefreshLock::tryAcquire()
{
    if (m_locked)
        return false;
    m_locked = true;
    return true;
}

void RefreshLock::release()
{
    m_locked = false;
    serveWaiters();
}

void RefreshLock::serveWaiters()
{
    // Waiters before the next one that wants the lock see it free; that one then holds it and
    // the rest keep waiting for its release.
    while (!m_locked && !m_waiters.empty()) {
        Waiter waiter = std::move(m_waiters.front());
        m_waiters.pop_front();
        if (waiter.wantsLock)
            m_locked = true;
        waiter.callback();
    }
}

} // namespace vantu::api
