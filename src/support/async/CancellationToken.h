// Cooperative cancellation. A `CancellationSource` owns the decision, any number of cheap
// `CancellationToken` copies observe it. Built on std::stop_source/stop_token, so setting the flag
// and registering callbacks are thread-safe.
#pragma once

#include "support/async/CancellationError.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace cvl {

// Keeps an `onCancel` callback registered for as long as it lives. Destroying it unregisters the
// callback; if the callback is running on another thread at that moment, the destructor waits for
// it to return, so state captured by the callback may be destroyed right after.
class [[nodiscard]] CancellationRegistration
{
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&&) noexcept = default;
    CancellationRegistration& operator=(CancellationRegistration&&) noexcept = default;
    ~CancellationRegistration() = default;

    void reset() { m_callback.reset(); }

private:
    friend class CancellationToken;
    using Callback = std::stop_callback<std::function<void()>>;
    explicit CancellationRegistration(std::unique_ptr<Callback> callback)
        : m_callback(std::move(callback))
    {
    }

    std::unique_ptr<Callback> m_callback;
};

class CancellationToken
{
public:
    // A token that is never cancelled.
    CancellationToken() = default;

    bool isCancelled() const noexcept { return m_token.stop_requested(); }
    // False for the default token: nothing can ever cancel it.
    bool canBeCancelled() const noexcept { return m_token.stop_possible(); }
    void throwIfCancelled() const
    {
        if (isCancelled()) {
            throw CancellationError();
        }
    }

    // Runs `callback` once when the token is cancelled: synchronously inside `cancel()`, on the
    // cancelling thread, or at once (inside this call) when it is cancelled already. Keep callbacks
    // short and non-reentrant; to resume work, post it to the event queue.
    CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::stop_token token)
        : m_token(std::move(token))
    {
    }

    std::stop_token m_token;
};

class CancellationSource
{
public:
    CancellationSource() = default;
    // A child source: cancelling `parent` cancels this source too, never the other way round.
    explicit CancellationSource(const CancellationToken& parent);

    CancellationSource(CancellationSource&&) noexcept = default;
    CancellationSource& operator=(CancellationSource&&) noexcept = default;
    CancellationSource(const CancellationSource&) = delete;
    CancellationSource& operator=(const CancellationSource&) = delete;
    // Destroying a source does not cancel it.
    ~CancellationSource() = default;

    CancellationToken token() const { return CancellationToken(m_source.get_token()); }
    bool isCancelled() const noexcept { return m_source.stop_requested(); }
    // Idempotent; callbacks registered on the tokens run inside this call.
    void cancel() noexcept;

private:
    std::stop_source m_source;
    CancellationRegistration m_parentLink;
};

} // namespace cvl
