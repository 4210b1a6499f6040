// Time for the realtime layer: the current time and one-shot or repeating timers, so the chat
// socket's heartbeat, reconnection and the typing expiries can run on a clock that tests control.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace vantu::realtime {

// A running timer; destroying the handle cancels it. Safe to destroy from inside its own callback.
class ClockTimer
{
public:
    virtual ~ClockTimer() = default;
};

class RealtimeClock
{
public:
    virtual ~RealtimeClock() = default;
    // Milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;
    // Calls `fire` after `intervalMs` (and every `intervalMs` after that when repeating), on this
    // thread, until the handle goes.
    virtual std::unique_ptr<ClockTimer> startTimer(int intervalMs, bool repeating, std::function<void()> fire) = 0;

    // The wall clock and QTimer (precise timers: the expiries are promised to the millisecond).
    static RealtimeClock &system();
};

} // namespace vantu::realtime
