// The doubling retry delay of the outbox after network failures, used by the send queue and, on a
// timer of its own, by the uploads of sent messages' files.
#pragma once

#include <QTimer>

#include <algorithm>

namespace vantu::data {

class OutboxBackoff
{
public:
    template <typename Fire>
    OutboxBackoff(int firstMs, int maxMs, QObject *context, Fire fire)
        : m_firstMs(firstMs)
        , m_maxMs(maxMs)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, context, fire);
    }

    // Starts the timer with the next delay (first, then doubled up to the maximum) and returns
    // it; 0 when a retry is already pending.
    int schedule()
    {
        if (m_timer.isActive())
            return 0;
        m_delayMs = m_delayMs == 0 ? m_firstMs : std::min(m_delayMs * 2, m_maxMs);
        m_timer.start(m_delayMs);
        return m_delayMs;
    }
    // After a run: the next delay when it left something to retry (0 when a retry was already
    // pending), else the back-off starts over and 0.
    int afterRun(bool retryNeeded)
    {
        if (retryNeeded)
            return schedule();
        reset();
        return 0;
    }
    void reset()
    {
        m_timer.stop();
        m_delayMs = 0;
    }
    bool isPending() const { return m_timer.isActive(); }
    // The current delay; 0 when none.
    int delayMs() const { return m_delayMs; }

private:
    QTimer m_timer;
    int m_firstMs;
    int m_maxMs;
    int m_delayMs = 0;
};

} // namespace vantu::data
