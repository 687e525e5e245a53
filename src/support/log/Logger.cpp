#include "support/log/Logger.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <exception>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

// Hooks are copied out under the lock and called outside it, so a scrubber or sink that logs
// itself cannot deadlock.
struct Hooks {
    QMutex mutex;
    Logger::PrivateScrubber scrubber;
    LogSink sink;
};

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

QMutex& consoleMutex()
{
    static QMutex mutex;
    return mutex;
}

bool needsQuotes(const QString& value)
{
    if (value.isEmpty()) {
        return true;
    }
    for (const QChar c : value) {
        if (c == u'"' || c == u'=' || c.isSpace() || c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

QString unicodeEscape(QChar c)
{
    return u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
}

} // namespace

LogLine::LogLine(QString subsystem, QString category, LogLevel level, QString message)
    : m_subsystem(std::move(subsystem))
    , m_category(std::move(category))
    , m_level(level)
    , m_text(std::move(message))
{
}

LogLine::LogLine(LogLine&& other) noexcept
    : m_subsystem(std::move(other.m_subsystem))
    , m_category(std::move(other.m_category))
    , m_level(other.m_level)
    , m_text(std::move(other.m_text))
    , m_active(other.m_active)
{
    other.m_active = false;
}

LogLine::~LogLine()
{
    if (!m_active) {
        return;
    }
    try {
        Logger::write(LogRecord{QDateTime::currentDateTimeUtc(), m_subsystem, m_category, m_level,
                                m_text});
    } catch (...) {
        // Logging must never take the caller down.
    }
}

LogLine& LogLine::field(const QString& key, const QString& value)
{
    return appendField(key, value);
}

LogLine& LogLine::field(const QString& key, QStringView value)
{
    return appendField(key, value.toString());
}

LogLine& LogLine::field(const QString& key, double value)
{
    return appendField(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

LogLine& LogLine::privateField(const QString& key, const QString& value)
{
    return appendField(key, Logger::scrubPrivate(value));
}

LogLine& LogLine::appendField(const QString& key, const QString& value)
{
    if (!m_text.isEmpty()) {
        m_text += u' ';
    }
    m_text += key;
    m_text += u'=';
    m_text += Logger::quoteValue(value);
    return *this;
}

Logger::Logger(QString category, QString subsystem)
    : m_category(std::move(category))
    , m_subsystem(std::move(subsystem))
{
}

QString Logger::defaultSubsystem()
{
    return u"com.corvaluneapp.Corvalune"_s;
}

LogLine Logger::line(LogLevel level, QString message) const
{
    return LogLine(m_subsystem, m_category, level, std::move(message));
}

Logger::PrivateScrubber Logger::setPrivateScrubber(PrivateScrubber scrubber)
{
    QMutexLocker lock(&hooks().mutex);
    return std::exchange(hooks().scrubber, std::move(scrubber));
}

QString Logger::defaultPrivateScrubber(const QString& /*value*/)
{
    return u"<private>"_s;
}

QString Logger::scrubPrivate(const QString& value)
{
    PrivateScrubber scrubber;
    {
        QMutexLocker lock(&hooks().mutex);
        scrubber = hooks().scrubber;
    }
    if (!scrubber) {
        return defaultPrivateScrubber(value);
    }
    try {
        return scrubber(value);
    } catch (...) {
        // A failing scrubber must not let the value through.
        return defaultPrivateScrubber(value);
    }
}

LogSink Logger::setSink(LogSink sink)
{
    QMutexLocker lock(&hooks().mutex);
    return std::exchange(hooks().sink, std::move(sink));
}

QString Logger::quoteValue(const QString& value)
{
    if (!needsQuotes(value)) {
        return value;
    }
    QString quoted;
    quoted.reserve(value.size() + 2);
    quoted += u'"';
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'"':
            quoted += u"\\\""_s;
            break;
        case u'\\':
            quoted += u"\\\\"_s;
            break;
        case u'\n':
            quoted += u"\\n"_s;
            break;
        case u'\r':
            quoted += u"\\r"_s;
            break;
        case u'\t':
            quoted += u"\\t"_s;
            break;
        default:
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph) {
                quoted += unicodeEscape(c);
            } else {
                quoted += c;
            }
        }
    }
    quoted += u'"';
    return quoted;
}

QString Logger::formatConsoleLine(const LogRecord& record)
{
    // The message is the caller's free text; keep it on one line.
    QString message = record.message;
    message.replace(u'\n', u"\\n"_s).replace(u'\r', u"\\r"_s);
    return record.timestamp.toUTC().toString(Qt::ISODateWithMs) + u' ' + rawValue(record.level)
        + u' ' + record.subsystem + u'[' + record.category + u"] "_s + message;
}

void Logger::write(const LogRecord& record)
{
    LogSink sink;
    {
        QMutexLocker lock(&hooks().mutex);
        sink = hooks().sink;
    }
    if (sink) {
        sink(record);
        return;
    }
    const QByteArray bytes = formatConsoleLine(record).toUtf8() + '\n';
    QMutexLocker lock(&consoleMutex());
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace cvl
