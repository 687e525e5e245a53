#pragma once

#include "support/log/LogLevel.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace cvl {

// One written log line as sinks see it. `message` is the finished text: the caller's message
// followed by its fields ("[engine] start port=8765 path=<private>").
struct LogRecord {
    QDateTime timestamp;
    QString subsystem;
    QString category;
    LogLevel level = LogLevel::info;
    QString message;

    bool operator==(const LogRecord&) const = default;
};

using LogSink = std::function<void(const LogRecord&)>;

} // namespace cvl
