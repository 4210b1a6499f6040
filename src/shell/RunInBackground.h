#pragma once

#include <mutex>

namespace vantu::shell {

// The shell's copy of the "keep running in the background" preference. Starts true, so closing
// the window hides it until the interface has pushed the user's choice.
class RunInBackground
{
public:
    bool get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(bool value)
    {
        std::lock_guard lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;
    bool m_value = true;
};

} // namespace vantu::shell
