// An ordered, unbounded stream of values from any number of producers to one consumer.
//
//     AsyncChannel<Event> channel;
//     channel.setOnTermination([](ChannelTermination) { /* stop producing */ });
//     auto sender = channel.sender();           // copy it to every producer
//     ...
//     while (auto event = co_await channel.next(token)) { ... }
//
// Rules:
// - The consumer end (`AsyncChannel`) lives on the main thread and has one reader at a time.
// - `send`/`finish` may be called from any thread; the waiting reader is resumed from the main
//   thread's event queue, never inside `send`.
// - `finish()` ends the stream: values sent before it are still delivered, then `next()` gives
//   nullopt. Later sends are dropped (send returns false).
// - The consumer stops the stream by cancelling the token of a `next()` (which then throws
//   CancellationError), by `cancel()` or by destroying the channel. Buffered values are dropped.
// - The termination hook runs exactly once, on the first of those ends, synchronously on the thread
//   that caused it (finish: the producer's; stop: the consumer's). It tells which end it was.
#pragma once

#include "support/async/CancellationToken.h"
#include "support/async/detail/WakeSignal.h"

#include <QMutex>
#include <QMutexLocker>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace cvl {

enum class ChannelTermination { Finished, Cancelled };

namespace detail {

template <typename T>
class ChannelState
{
public:
    bool send(T&& value)
    {
        std::weak_ptr<WakeSignal> waiter;
        {
            QMutexLocker lock(&m_mutex);
            if (m_termination) {
                return false;
            }
            m_buffer.push_back(std::move(value));
            waiter = std::exchange(m_waiter, {});
        }
        if (!waiter.expired()) {
            WakeSignal::post(std::move(waiter));
        }
        return true;
    }

    void terminate(ChannelTermination reason)
    {
        std::function<void(ChannelTermination)> hook;
        std::weak_ptr<WakeSignal> waiter;
        std::deque<T> dropped;
        {
            QMutexLocker lock(&m_mutex);
            if (m_termination) {
                return;
            }
            m_termination = reason;
            if (reason == ChannelTermination::Cancelled) {
                dropped.swap(m_buffer);
            }
            hook = std::move(m_onTermination);
            m_onTermination = nullptr;
            waiter = std::exchange(m_waiter, {});
        }
        if (!waiter.expired()) {
            WakeSignal::post(std::move(waiter));
        }
        if (hook) {
            hook(reason);
        }
    }

    void setOnTermination(std::function<void(ChannelTermination)> hook)
    {
        std::optional<ChannelTermination> ended;
        {
            QMutexLocker lock(&m_mutex);
            ended = m_termination;
            if (!ended) {
                m_onTermination = std::move(hook);
                return;
            }
        }
        if (hook) {
            hook(*ended);
        }
    }

    bool isTerminated() const
    {
        QMutexLocker lock(&m_mutex);
        return m_termination.has_value();
    }

    static QCoro::Task<std::optional<T>> next(std::shared_ptr<ChannelState> self, CancellationToken token)
    {
        struct ReaderGuard
        {
            ChannelState& state;
            ~ReaderGuard()
            {
                QMutexLocker lock(&state.m_mutex);
                state.m_reading = false;
                state.m_waiter.reset();
            }
        };
        {
            QMutexLocker lock(&self->m_mutex);
            if (self->m_reading) {
                throw std::logic_error("AsyncChannel::next called while another next() is pending");
            }
            self->m_reading = true;
        }
        const ReaderGuard guard{*self};
        for (;;) {
            if (token.isCancelled()) {
                self->terminate(ChannelTermination::Cancelled);
                throw CancellationError();
            }
            const auto wake = std::make_shared<WakeSignal>();
            {
                QMutexLocker lock(&self->m_mutex);
                if (!self->m_buffer.empty()) {
                    std::optional<T> value(std::move(self->m_buffer.front()));
                    self->m_buffer.pop_front();
                    co_return std::move(value);
                }
                if (self->m_termination) {
                    co_return std::nullopt;
                }
                self->m_waiter = wake;
            }
            const auto registration = token.onCancel(
                [weakWake = std::weak_ptr<WakeSignal>(wake)] { WakeSignal::post(weakWake); });
            co_await *wake;
        }
    }

private:
    mutable QMutex m_mutex;
    std::deque<T> m_buffer;
    std::optional<ChannelTermination> m_termination;
    std::function<void(ChannelTermination)> m_onTermination;
    std::weak_ptr<WakeSignal> m_waiter;
    bool m_reading = false;
};

} // namespace detail

template <typename T>
class AsyncChannel
{
public:
    // The producer end: cheap to copy, safe to use from any thread, does not keep the consumer
    // from stopping.
    class Sender
    {
    public:
        Sender() = default;
        bool send(T value) const { return m_state && m_state->send(std::move(value)); }
        void finish() const
        {
            if (m_state) {
                m_state->terminate(ChannelTermination::Finished);
            }
        }
        bool isTerminated() const { return !m_state || m_state->isTerminated(); }

    private:
        friend class AsyncChannel;
        explicit Sender(std::shared_ptr<detail::ChannelState<T>> state)
            : m_state(std::move(state))
        {
        }
        std::shared_ptr<detail::ChannelState<T>> m_state;
    };

    AsyncChannel()
        : m_state(std::make_shared<detail::ChannelState<T>>())
    {
    }
    AsyncChannel(AsyncChannel&&) noexcept = default;
    AsyncChannel& operator=(AsyncChannel&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AsyncChannel(const AsyncChannel&) = delete;
    AsyncChannel& operator=(const AsyncChannel&) = delete;
    // The consumer going away stops the stream.
    ~AsyncChannel() { cancel(); }

    Sender sender() const { return Sender(m_state); }
    bool send(T value) const { return sender().send(std::move(value)); }
    void finish() const { sender().finish(); }
    bool isTerminated() const { return sender().isTerminated(); }

    // Consumer side: stop reading; drops what is buffered and runs the hook (if not run yet).
    void cancel()
    {
        if (m_state) {
            m_state->terminate(ChannelTermination::Cancelled);
        }
    }

    void setOnTermination(std::function<void(ChannelTermination)> hook)
    {
        if (m_state) {
            m_state->setOnTermination(std::move(hook));
        }
    }

    // The next value in send order; nullopt once the stream has ended and is drained. Cancelling
    // `token` stops the whole stream and throws CancellationError. The returned task does not refer
    // to this object, so the channel may be moved or destroyed while it is pending (it then ends
    // with nullopt).
    QCoro::Task<std::optional<T>> next(CancellationToken token = {})
    {
        if (!m_state) {
            throw std::logic_error("AsyncChannel::next on a moved-from channel");
        }
        return detail::ChannelState<T>::next(m_state, std::move(token));
    }

private:
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

} // namespace cvl
