#include "support/log/LogCapture.h"

#include "support/log/Logger.h"

#include <QMutex>
#include <QMutexLocker>

namespace cvl {

// Shared with the installed sink, which another thread may still be running when the capture
// goes away.
struct LogCapture::State {
    mutable QMutex mutex;
    QList<LogRecord> records;
};

LogCapture::LogCapture()
    : m_state(std::make_shared<State>())
{
    m_previous = Logger::setSink([state = m_state](const LogRecord& record) {
        QMutexLocker lock(&state->mutex);
        state->records.append(record);
    });
}

LogCapture::~LogCapture()
{
    Logger::setSink(std::move(m_previous));
}

QList<LogRecord> LogCapture::records() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->records;
}

QStringList LogCapture::messages() const
{
    QStringList result;
    for (const LogRecord& record : records()) {
        result.append(record.message);
    }
    return result;
}

QStringList LogCapture::messages(const QString& category) const
{
    QStringList result;
    for (const LogRecord& record : records()) {
        if (record.category == category) {
            result.append(record.message);
        }
    }
    return result;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->records.clear();
}

} // namespace cvl
