#include "support/async/CancellationToken.h"

#include "support/async/detail/AsyncLog.h"

namespace cvl {

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!m_token.stop_possible()) {
        return {};
    }
    // request_stop() is noexcept: an error escaping a callback would end the process.
    auto guarded = [callback = std::move(callback)] {
        try {
            callback();
        } catch (...) {
            detail::logEscapedError("cancellation callback", std::current_exception());
        }
    };
    return CancellationRegistration(
        std::make_unique<CancellationRegistration::Callback>(m_token, std::move(guarded)));
}

CancellationSource::CancellationSource(const CancellationToken& parent)
{
    // The link holds its own handle on the child's shared state, so moving the source around
    // never leaves the callback pointing at a stale object.
    m_parentLink = parent.onCancel([source = m_source]() mutable { source.request_stop(); });
}

void CancellationSource::cancel() noexcept
{
    // request_stop works on the shared state, which stays alive even if a callback ends up
    // destroying this source.
    std::stop_source source = m_source;
    source.request_stop();
}

} // namespace cvl
