// The wait between the last keystroke and a search, behind an interface so that tests drive it.
#pragma once

#include <QTimer>

#include <functional>

namespace vantu::ui {

class SearchDebounce
{
public:
    virtual ~SearchDebounce() = default;
    // Replaces any pending call: `fire` runs once, `ms` after the last restart.
    virtual void restart(int ms, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

class TimerDebounce final : public SearchDebounce
{
public:
    TimerDebounce()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (m_fire)
                m_fire();
        });
    }
    void restart(int ms, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.start(ms);
    }
    void cancel() override { m_timer.stop(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace vantu::ui
