#pragma once

#include <QString>

#include <optional>

namespace cvl {

// Severity of a log line, in rising order; the names follow the platform log's levels.
enum class LogLevel { debug, info, notice, error, fault };

// "debug", "info", "notice", "error", "fault".
[[nodiscard]] QString rawValue(LogLevel level);
[[nodiscard]] std::optional<LogLevel> logLevelFromRawValue(const QString& raw);

} // namespace cvl
