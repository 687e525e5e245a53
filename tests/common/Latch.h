#pragma once

// A gate a test's scripted work waits at until the test opens it: how a test holds a job or a
// request at one step and drives a race through it without sleeps.

#include <condition_variable>
#include <mutex>

namespace cvl::test {

class Latch {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace cvl::test
