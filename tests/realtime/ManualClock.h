/*
 * Implements RealtimeClock with a time that moves only through advance(), starting at
 * 1'700'000'000'000 ms. startTimer keeps each timer as a shared record and returns a Handle to it;
 * destroying the Handle marks the record dead, and advance() later drops it. advance() fires due
 * timers one at a time, earliest first and by creation order on ties. It sets the time to each due
 * moment before that callback runs, so callbacks see when they were due and may start or stop
 * timers.
 */
#pragma once

// A clock that moves only when a test advances it; due timers fire in time order.

#include "realtime/RealtimeClock.h"

#include <memory>
#include <vector>

class ManualClock final : public vantu::realtime::RealtimeClock
{
public:
    qint64 nowMs() const override { return m_now; }

    std::unique_ptr<vantu::realtime::ClockTimer> startTimer(int intervalMs, bool repeating,
                                                            std::function<void()> fire) override
    {
        auto timer = std::make_shared<Timer>(
            Timer{m_now + intervalMs, intervalMs, repeating, std::move(fire), true, m_nextOrder++});
        m_timers.push_back(timer);
        return std::make_unique<Handle>(timer);
    }

    // Moves time forward, firing every timer that falls due on the way.
    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        for (;;) {
            std::shared_ptr<Timer> next;
            for (const auto &timer : m_timers) {
                if (timer->alive && timer->due <= target &&
                    (!next || timer->due < next->due || (timer->due == next->due && timer->order < next->order)))
                    next = timer;
            }
            if (!next)
                break;
            m_now = next->due;
            if (next->repeating)
                next->due += next->interval;
            else
                next->alive = false;
            next->fire();
            // Pruned after each firing, with the scan redone, since fire() may have added or
            // cancelled timers.
            std::erase_if(m_timers, [](const auto &timer) { return !timer->alive; });
        }
        // Time ends at the target even when the last timer was due earlier, e.g. advance(1999)
        // from 3000 leaves 4999.
        m_now = target;
    }

    int pendingTimers() const
    {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](const auto &timer) { return timer->alive; }));
    }

private:
    struct Timer
    {
        qint64 due;
        int interval;
        bool repeating;
        std::function<void()> fire;
        bool alive;
        quint64 order;
    };
    struct Handle final : vantu::realtime::ClockTimer
    {
        explicit Handle(std::shared_ptr<Timer> timer)
            : timer(std::move(timer))
        {
        }
        ~Handle() override { timer->alive = false; }
        std::shared_ptr<Timer> timer;
    };

    qint64 m_now = 1'700'000'000'000;
    quint64 m_nextOrder = 0;
    std::vector<std::shared_ptr<Timer>> m_timers;
};
