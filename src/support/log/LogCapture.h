#pragma once

#include "support/log/LogRecord.h"

#include <QList>
#include <QStringList>

#include <memory>

namespace cvl {

// Collects every log line written while it exists (a test helper). It installs itself as the
// sink on creation and puts the previous sink back when it is destroyed; captures nest.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] QList<LogRecord> records() const;
    // The finished messages in the order written, optionally of one category only.
    [[nodiscard]] QStringList messages() const;
    [[nodiscard]] QStringList messages(const QString& category) const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> m_state;
    LogSink m_previous;
};

} // namespace cvl
