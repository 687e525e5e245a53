#pragma once

// The small fixed decisions about a failed generation request: which code and message a request
// that failed in transport gets (a plan's and a hand-entered set's alike, a time-out told apart
// from a lost connection), which codes are soft (the helper may still be working), and whether the
// engine's failure is a folder-access problem that the song-audio prompt answers.

#include "protocol/EngineStructuredErrorPayload.h"

#include <QString>

#include <exception>
#include <optional>

namespace cvl::generation {

// The URL-loading code of a transport error (also inside a lost-helper failure); none otherwise.
[[nodiscard]] std::optional<int> urlErrorCode(const std::exception_ptr& error);
// "generate_request_failed" and "manual_generate_request_failed" refined by the URL error into
// "…_request_timed_out" or "…_connection_lost"; any other fallback code stays as it is.
[[nodiscard]] QString requestFailureCode(const std::exception_ptr& error, const QString& fallbackCode);
[[nodiscard]] QString requestFailureMessage(const std::exception_ptr& error, const QString& code);
// One of the six codes of a failed generation request (exact letter case).
[[nodiscard]] bool isSoftRequestFailureCode(const QString& code);
[[nodiscard]] bool isFileAccessFailure(const EngineStructuredErrorPayload& failure);

} // namespace cvl::generation
