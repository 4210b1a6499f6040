/*
 * Keeps listeners sorted by stage and delivers each published action to all of them. Actions
 * published during delivery are queued and delivered after the current one.
 */
#include "config/ActionBus.h"

#include <algorithm>

namespace vantu::config {

int ActionBus::addListener(Listener listener, Stage stage)
{
    const int id = m_nextId++;
    // Inserts before the first entry of a later stage, so listeners of one stage keep their
    // installation order.
    const auto after = std::find_if(m_listeners.begin(), m_listeners.end(),
                                    [stage](const Entry &entry) { return entry.stage > stage; });
    m_listeners.insert(after, {id, stage, std::move(listener)});
    return id;
}

void ActionBus::removeListener(int id)
{
    std::erase_if(m_listeners, [id](const Entry &entry) { return entry.id == id; });
}

void ActionBus::publish(const Action &action)
{
    m_queue.push_back(action);
    if (m_delivering)
        return;
    m_delivering = true;
    for (std::size_t next = 0; next < m_queue.size(); ++next) {
        // Copied, because a listener that publishes pushes onto m_queue and may reallocate it.
        const Action current = m_queue[next];
        // Copy: a listener may add or remove listeners while being called.
        const auto listeners = m_listeners;
        for (const Entry &entry : listeners)
            entry.listener(current);
    }
    m_queue.clear();
    m_delivering = false;
}

} // namespace vantu::config
