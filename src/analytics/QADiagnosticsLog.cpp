#include "analytics/QADiagnosticsLog.h"

#include "analytics/EventRedactor.h"

#include "support/json/Rfc3339.h"
#include "support/settings/PlatformPaths.h"
#include "support/text/Trim.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

const QString QADiagnosticsLog::kFileName = u"cvl-app-diagnostics.jsonl"_s;
const QString QADiagnosticsLog::kOlderFileName = u"cvl-app-diagnostics.1.jsonl"_s;
const QString QADiagnosticsLog::kDirectoryVariable = u"CORVALUNE_QA_DIAGNOSTICS_DIR"_s;

namespace {

// A JSON string literal as the log has always written them: the solidus escaped, control
// characters as short escapes or \u00xx, everything else as UTF-8.
void appendJsonString(QString& out, const QString& text)
{
    out.append(u'"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out.append(u"\\\""_s);
            break;
        case u'\\':
            out.append(u"\\\\"_s);
            break;
        case u'/':
            out.append(u"\\/"_s);
            break;
        case u'\b':
            out.append(u"\\b"_s);
            break;
        case u'\f':
            out.append(u"\\f"_s);
            break;
        case u'\n':
            out.append(u"\\n"_s);
            break;
        case u'\r':
            out.append(u"\\r"_s);
            break;
        case u'\t':
            out.append(u"\\t"_s);
            break;
        default:
            if (c.unicode() < 0x20) {
                out.append(u"\\u00"_s + QString::number(c.unicode(), 16).rightJustified(2, u'0'));
            } else {
                out.append(c);
            }
        }
    }
    out.append(u'"');
}

} // namespace

std::optional<QString> QADiagnosticsLog::directoryURL()
{
    const QString configured = cvl::text::trimmed(qEnvironmentVariable("CORVALUNE_QA_DIAGNOSTICS_DIR"));
    if (!configured.isEmpty()) {
        return configured;
    }
    const QString support = cvl::PlatformPaths::applicationSupportDirectory();
    if (support.isEmpty()) {
        return std::nullopt;
    }
    return QDir(support).filePath(u"QA-Diagnostics"_s);
}

QByteArray QADiagnosticsLog::formatRecord(
    const QString& event, const std::map<QString, QString>& fields, const QDateTime& timestamp)
{
    // Sorted by UTF-16 code units, the order QString compares in.
    std::map<QString, QString> scrubbed;
    for (const auto& [key, value] : fields) {
        scrubbed.insert_or_assign(EventRedactor::scrub(key), EventRedactor::scrub(value));
    }

    QString line = u"{\"event\":"_s;
    appendJsonString(line, EventRedactor::scrub(event));
    line.append(u",\"fields\":{"_s);
    bool first = true;
    for (const auto& [key, value] : scrubbed) {
        if (!first) {
            line.append(u',');
        }
        first = false;
        appendJsonString(line, key);
        line.append(u':');
        appendJsonString(line, value);
    }
    line.append(u"},\"timestamp\":"_s);
    appendJsonString(line, cvl::json::formatRfc3339Utc(timestamp));
    line.append(u"}\n"_s);
    return line.toUtf8();
}

void QADiagnosticsLog::append(const QString& event, const std::map<QString, QString>& fields)
{
    const std::optional<QString> folder = directoryURL();
    if (!folder) {
        return;
    }
    if (!QDir().mkpath(*folder)) {
        return;
    }
    const QByteArray line = formatRecord(event, fields, QDateTime::currentDateTimeUtc());
    const QByteArray path = QFile::encodeName(QDir(*folder).filePath(kFileName));
    const QByteArray olderPath = QFile::encodeName(QDir(*folder).filePath(kOlderFileName));

    // Append mode creates the file when it is missing and puts every write at the end as one
    // step, so a second process appending at the same time cannot overwrite this line, and two
    // first records cannot replace each other's file. The line goes out in one write.
    //
    // The size cap is kept under an exclusive lock of the open file: the writer that finds it
    // full renames it to the older file (replacing the previous one) and starts a new one; a
    // writer that waited for the lock meanwhile sees that its file no longer has the name and
    // opens the new one, so no line lands in the older file after it was set aside.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            return;
        }
        (void)::flock(fd, LOCK_EX);
        struct stat opened { };
        struct stat named { };
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return;
        }
        if (::stat(path.constData(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
            ::close(fd);
            continue;
        }
        if (opened.st_size > 0 && opened.st_size + line.size() > kMaxFileBytes) {
            const bool rotated = ::rename(path.constData(), olderPath.constData()) == 0;
            ::close(fd);
            if (rotated) {
                continue;
            }
            return;
        }
        qsizetype written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(fd, line.constData() + written, static_cast<size_t>(line.size() - written));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            written += n;
        }
        ::close(fd);
        return;
    }
}

void QADiagnosticsLog::recordStructuredFailure(const StructuredFailure& failure)
{
    std::map<QString, QString> fields = failure.details;
    fields.insert_or_assign(u"code"_s, failure.code);
    fields.insert_or_assign(u"message"_s, failure.message);
    if (failure.failureReason) {
        fields.insert_or_assign(u"failure_reason"_s, *failure.failureReason);
    }
    if (failure.exitCode) {
        fields.insert_or_assign(u"exit_code"_s, QString::number(*failure.exitCode));
    }
    if (failure.jobID) {
        fields.insert_or_assign(u"job_id"_s, *failure.jobID);
    }
    if (failure.sequence) {
        fields.insert_or_assign(u"sequence"_s, QString::number(*failure.sequence));
    }
    const auto kind = fields.find(u"failure_kind"_s);
    const QString event = kind != fields.end() && !kind->second.isEmpty() ? kind->second : failure.code;
    append(event, fields);
}
