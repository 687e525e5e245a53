#pragma once

// Categorised logging in the shape the whole application writes:
//
//     static const cvl::Logger log(u"EngineHost"_s);
//     log.info(u"[engine] start"_s).field(u"port"_s, 8765).privateField(u"path"_s, path);
//
// writes "[engine] start port=8765 path=<private>" under the category "EngineHost". The message
// is taken verbatim (it carries its own bracketed tag); every field appends " key=value". The
// line is written when the builder dies, i.e. at the end of the statement.
//
// Values that would make a line ambiguous (empty, blanks, quotes, "=", control characters) are
// written in double quotes with backslash escapes, so a reader can split a line back into its
// fields. Private values never reach the output as given: they pass through the process-wide
// private scrubber first, which by default hides them entirely.
//
// Lines go to standard error unless a sink is installed (tests), in which case they go only to
// the sink. Everything here may be used from any thread.

#include "support/log/LogLevel.h"
#include "support/log/LogRecord.h"

#include <QString>
#include <QStringView>

#include <concepts>
#include <functional>

namespace cvl {

class Logger;

// A line being assembled. Only a Logger makes one; chain fields on it and let it go.
class LogLine {
public:
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    LogLine(LogLine&& other) noexcept;
    LogLine& operator=(LogLine&&) = delete;
    ~LogLine();

    LogLine& field(const QString& key, const QString& value);
    LogLine& field(const QString& key, QStringView value);
    LogLine& field(const QString& key, double value);

    // A template so that pointers (for example a stray string literal) do not turn into "true".
    template <typename T>
        requires std::same_as<T, bool>
    LogLine& field(const QString& key, T value)
    {
        return appendField(key, value ? QStringLiteral("true") : QStringLiteral("false"));
    }

    template <typename T>
        requires(std::integral<T> && !std::same_as<T, bool>)
    LogLine& field(const QString& key, T value)
    {
        return appendField(key, QString::number(value));
    }

    // The value is passed through the private scrubber before it is written.
    LogLine& privateField(const QString& key, const QString& value);

private:
    friend class Logger;
    LogLine(QString subsystem, QString category, LogLevel level, QString message);
    LogLine& appendField(const QString& key, const QString& value);

    QString m_subsystem;
    QString m_category;
    LogLevel m_level;
    QString m_text;
    bool m_active = true;
};

class Logger {
public:
    using PrivateScrubber = std::function<QString(const QString&)>;

    explicit Logger(QString category, QString subsystem = defaultSubsystem());

    // "com.corvaluneapp.Corvalune".
    [[nodiscard]] static QString defaultSubsystem();

    [[nodiscard]] const QString& category() const { return m_category; }
    [[nodiscard]] const QString& subsystem() const { return m_subsystem; }

    LogLine line(LogLevel level, QString message) const;
    LogLine debug(QString message) const { return line(LogLevel::debug, std::move(message)); }
    LogLine info(QString message) const { return line(LogLevel::info, std::move(message)); }
    LogLine notice(QString message) const { return line(LogLevel::notice, std::move(message)); }
    LogLine error(QString message) const { return line(LogLevel::error, std::move(message)); }
    LogLine fault(QString message) const { return line(LogLevel::fault, std::move(message)); }

    // Installs the process-wide scrubber for private values and returns the one it replaces. An
    // empty function restores the default, which writes "<private>" in place of every value.
    static PrivateScrubber setPrivateScrubber(PrivateScrubber scrubber);
    [[nodiscard]] static QString scrubPrivate(const QString& value);
    [[nodiscard]] static QString defaultPrivateScrubber(const QString& value);

    // Installs a sink that receives every line instead of standard error; returns the previous
    // one. An empty function restores standard error. The sink may be called from any thread.
    static LogSink setSink(LogSink sink);

    // A field value as it appears in a line: unchanged when it is unambiguous, quoted otherwise.
    [[nodiscard]] static QString quoteValue(const QString& value);
    // The standard-error form of a record:
    // "2025-01-31T09:15:02.250Z notice com.corvaluneapp.Corvalune[EngineHost] <message>".
    [[nodiscard]] static QString formatConsoleLine(const LogRecord& record);

    // Hands a finished record to the sink or standard error.
    static void write(const LogRecord& record);

private:
    QString m_category;
    QString m_subsystem;
};

} // namespace cvl
