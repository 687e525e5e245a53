// A one-shot point one coroutine suspends on until something wakes it. Used by the sleeps, the
// channel and the task group. Lives on the main thread; other threads (and cancel callbacks, which
// may run anywhere) reach it through `post`, which resumes it from the event queue instead of
// inside the caller.
#pragma once

#include <coroutine>
#include <memory>
#include <utility>

namespace cvl::detail {

class WakeSignal
{
public:
    WakeSignal() = default;
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    struct Awaiter
    {
        WakeSignal* signal;
        bool await_ready() const noexcept { return signal->m_woken; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { signal->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter operator co_await() noexcept { return Awaiter{this}; }

    bool isWoken() const noexcept { return m_woken; }

    // Main thread: resumes the waiter inline (or lets its co_await pass if it has not suspended
    // yet). Later calls do nothing. Touches no member after the resume, because the resumed
    // coroutine may destroy this object.
    void wake() noexcept
    {
        if (m_woken) {
            return;
        }
        m_woken = true;
        if (auto waiter = std::exchange(m_waiter, {})) {
            waiter.resume();
        }
    }

    // Any thread: wakes the signal from the main thread's event queue, if it still exists then.
    static void post(std::weak_ptr<WakeSignal> signal);

private:
    std::coroutine_handle<> m_waiter;
    bool m_woken = false;
};

} // namespace cvl::detail
