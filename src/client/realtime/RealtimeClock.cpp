/*
 * Supplies the production clock: the wall-clock time from QDateTime, and timers backed by a heap
 * QTimer that each handle owns. Dropping a handle stops its timer, cuts the callback off and
 * defers the QTimer's deletion, so the handle can be released from inside its own callback.
 */
#include "realtime/RealtimeClock.h"

#include <QDateTime>
#include <QTimer>

namespace vantu::realtime {

namespace {

class QtClockTimer final : public ClockTimer
{
public:
    QtClockTimer(int intervalMs, bool repeating, std::function<void()> fire)
        : m_timer(new QTimer)
    {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeating);
        m_timer->setInterval(intervalMs);
        // The timer is the connection's context, so the callback runs on the timer's thread and
        // the connection ends with the timer.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(fire));
        m_timer->start();
    }
    ~QtClockTimer() override
    {
        // The handle may be dropped inside the timer's own timeout: delete the QTimer later.
        m_timer->stop();
        // Disconnecting ensures that a timeout already queued cannot call `fire` after the handle
        // is gone.
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
};

class SystemClock final : public RealtimeClock
{
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::unique_ptr<ClockTimer> startTimer(int intervalMs, bool repeating, std::function<void()> fire) override
    {
        return std::make_unique<QtClockTimer>(intervalMs, repeating, std::move(fire));
    }
};

} // namespace

RealtimeClock &RealtimeClock::system()
{
    // One function-local instance is shared by every caller for the life of the program.
    static SystemClock clock;
    return clock;
}

} // namespace vantu::realtime
