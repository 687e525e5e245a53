/*
 * Turns a captured exception into one log line by rethrowing it and letting the matching handler
 * choose level and text.
 */
#include "support/async/detail/AsyncLog.h"

#include "support/async/CancellationError.h"

namespace cvl::detail {

Q_LOGGING_CATEGORY(lcAsync, "corvalune.async")

void logEscapedError(const char* where, std::exception_ptr error) noexcept
{
    // Handlers are tried top down, so the broader ones stay last; `error` must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        qCDebug(lcAsync, "%s ended by cancellation", where);
    } catch (const std::exception& e) {
        qCWarning(lcAsync, "%s ended with an uncaught error: %s", where, e.what());
    } catch (...) {
        qCWarning(lcAsync, "%s ended with an uncaught non-standard error", where);
    }
}

} // namespace cvl::detail
