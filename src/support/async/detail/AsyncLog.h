// Logging shared by the async toolkit.
#pragma once

#include <QLoggingCategory>

#include <exception>

namespace cvl::detail {

Q_DECLARE_LOGGING_CATEGORY(lcAsync)

// Logs an error that reached the top of fire-and-forget work (a posted task, a cancel callback).
// A CancellationError is the normal end of cancelled work and is only logged at debug level.
void logEscapedError(const char* where, std::exception_ptr error) noexcept;

} // namespace cvl::detail
