#include "analytics/QADiagnosticsLog.h"

#include "protocol/EngineStructuredErrorPayload.h"
#include "support/json/Rfc3339.h"
#include "support/settings/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Sets (or removes, for std::nullopt) an environment variable for one scope.
class EnvironmentGuard {
public:
    EnvironmentGuard(const char* name, std::optional<QByteArray> value)
        : m_name(name)
        , m_previous(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        apply(value);
    }
    ~EnvironmentGuard() { apply(m_previous); }

private:
    void apply(const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv(m_name, *value);
        } else {
            qunsetenv(m_name);
        }
    }

    const char* m_name;
    std::optional<QByteArray> m_previous;
};

QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

QList<QByteArray> fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

struct FormatCase {
    const char* name;
    QString event;
    std::map<QString, QString> fields;
    QByteArray expected;
};

class QADiagnosticsFormatTest : public ::testing::TestWithParam<FormatCase> { };

TEST_P(QADiagnosticsFormatTest, WritesTheExactLine)
{
    const QDateTime at = *cvl::json::parseRfc3339(u"2025-01-31T09:15:02.750Z"_s);
    EXPECT_EQ(QADiagnosticsLog::formatRecord(GetParam().event, GetParam().fields, at), GetParam().expected)
        << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(QADiagnosticsLog, QADiagnosticsFormatTest,
    ::testing::Values(
        FormatCase { "keys sorted, paths scrubbed, whole seconds", u"engine_start_failed"_s,
            { { u"port"_s, u"8765"_s }, { u"code"_s, u"x"_s }, { u"path"_s, u"/home/anna/Set A/x.als"_s } },
            R"({"event":"engine_start_failed","fields":{"code":"x","path":"<redacted-path>","port":"8765"},"timestamp":"2025-01-31T09:15:02Z"})"
            "\n" },
        FormatCase { "no fields", u"engine_recovery_succeeded"_s, {},
            R"({"event":"engine_recovery_succeeded","fields":{},"timestamp":"2025-01-31T09:15:02Z"})"
            "\n" },
        FormatCase { "escapes, solidus included", u"e"_s, { { u"text"_s, u"say \"hi\"\tand\\ a/b \u00FC\u0001"_s } },
            "{\"event\":\"e\",\"fields\":{\"text\":\"say \\\"hi\\\"\\tand\\\\ a\\/b \xC3\xBC\\u0001\"},"
            "\"timestamp\":\"2025-01-31T09:15:02Z\"}\n" },
        FormatCase { "upper case sorts first", u"e"_s, { { u"b"_s, u"2"_s }, { u"a"_s, u"1"_s }, { u"Z"_s, u"0"_s } },
            R"({"event":"e","fields":{"Z":"0","a":"1","b":"2"},"timestamp":"2025-01-31T09:15:02Z"})"
            "\n" },
        FormatCase { "event name, keys and values are scrubbed", u"failed for anna@example.com"_s,
            { { u"token"_s, u"Bearer abc.def"_s }, { u"from anna@example.com"_s, u"x"_s } },
            R"({"event":"failed for <redacted-email>","fields":{"from <redacted-email>":"x","token":"Bearer <redacted-token>"},"timestamp":"2025-01-31T09:15:02Z"})"
            "\n" },
        FormatCase { "keys that scrub alike keep one value", u"e"_s,
            { { u"/home/a/x"_s, u"1"_s }, { u"/home/b/y"_s, u"2"_s } },
            R"({"event":"e","fields":{"<redacted-path>":"2"},"timestamp":"2025-01-31T09:15:02Z"})"
            "\n" }),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::to_string(info.index); });

class QADiagnosticsLogTest : public ::testing::Test {
protected:
    QString logDirectory() const { return m_root.filePath(u"qa/nested"_s); }
    QString logFile() const { return QDir(logDirectory()).filePath(QADiagnosticsLog::kFileName); }

    QTemporaryDir m_root;
    EnvironmentGuard m_directory { "CORVALUNE_QA_DIAGNOSTICS_DIR", encodedPath(u"  "_s + logDirectory() + u" \n"_s) };
};

TEST_F(QADiagnosticsLogTest, FolderComesFromTheEnvironmentOnly)
{
    EXPECT_EQ(QADiagnosticsLog::directoryURL(), logDirectory());
    {
        EnvironmentGuard blank("CORVALUNE_QA_DIAGNOSTICS_DIR", QByteArray(" \t"));
        EXPECT_EQ(QADiagnosticsLog::directoryURL(),
            QDir(cvl::PlatformPaths::applicationSupportDirectory()).filePath(u"QA-Diagnostics"_s));
    }
}

TEST_F(QADiagnosticsLogTest, AppendsOneParsableLinePerRecord)
{
    ASSERT_FALSE(QDir(logDirectory()).exists());
    const std::map<QString, QString> fields { { u"attempt"_s, u"1"_s }, { u"path"_s, u"/home/anna/x y"_s } };
    QADiagnosticsLog::append(u"engine_health_check_failed_before_recovery"_s, fields);
    QADiagnosticsLog::append(u"engine_recovery_succeeded"_s, {});

    const QList<QByteArray> lines = fileLines(logFile());
    ASSERT_EQ(lines.size(), 2);
    const QStringList events { u"engine_health_check_failed_before_recovery"_s, u"engine_recovery_succeeded"_s };
    const std::map<QString, QString> written[] = { fields, {} };
    for (int i = 0; i < 2; ++i) {
        const QJsonObject record = QJsonDocument::fromJson(lines[i]).object();
        EXPECT_EQ(record.keys(), (QStringList { u"event"_s, u"fields"_s, u"timestamp"_s }));
        const auto timestamp
            = cvl::json::parseRfc3339(record.value(u"timestamp"_s).toString(), cvl::json::FractionRule::forbidden);
        ASSERT_TRUE(timestamp) << lines[i].toStdString();
        EXPECT_EQ(lines[i] + '\n', QADiagnosticsLog::formatRecord(events[i], written[i], *timestamp));
    }
}

TEST_F(QADiagnosticsLogTest, RecordsAStructuredFailure)
{
    struct Case {
        const char* name;
        EngineStructuredErrorPayload failure;
        QString event;
        QJsonObject fields;
    };
    auto failure = [](QString code, QString message, std::map<QString, QString> details) {
        EngineStructuredErrorPayload payload;
        payload.code = std::move(code);
        payload.message = std::move(message);
        payload.details = std::move(details);
        return payload;
    };
    EngineStructuredErrorPayload full = failure(u"engine_terminated"_s, u"Engine stopped"_s, {});
    full.failureReason = u"signal"_s;
    full.exitCode = -9;
    full.jobID = u"job-7"_s;
    full.sequence = 42;

    const Case cases[] = {
        { "details with code and message, own code wins",
            failure(u"stream_timeout"_s, u"No events"_s, { { u"code"_s, u"old"_s }, { u"raw_error_code"_s, u"x"_s } }),
            u"stream_timeout"_s,
            { { u"code"_s, u"stream_timeout"_s }, { u"message"_s, u"No events"_s }, { u"raw_error_code"_s, u"x"_s } } },
        { "failure kind names the event", failure(u"c"_s, u"m"_s, { { u"failure_kind"_s, u"helper_crash"_s } }),
            u"helper_crash"_s,
            { { u"code"_s, u"c"_s }, { u"failure_kind"_s, u"helper_crash"_s }, { u"message"_s, u"m"_s } } },
        { "empty failure kind falls back to the code", failure(u"c"_s, u"m"_s, { { u"failure_kind"_s, QString() } }),
            u"c"_s, { { u"code"_s, u"c"_s }, { u"failure_kind"_s, QString() }, { u"message"_s, u"m"_s } } },
        { "optional fields in decimal", full, u"engine_terminated"_s,
            { { u"code"_s, u"engine_terminated"_s }, { u"exit_code"_s, u"-9"_s }, { u"failure_reason"_s, u"signal"_s },
                { u"job_id"_s, u"job-7"_s }, { u"message"_s, u"Engine stopped"_s }, { u"sequence"_s, u"42"_s } } },
    };
    for (const Case& c : cases) {
        QFile::remove(logFile());
        QADiagnosticsLog::recordStructuredFailure(c.failure);
        const QList<QByteArray> lines = fileLines(logFile());
        ASSERT_EQ(lines.size(), 1) << c.name;
        const QJsonObject record = QJsonDocument::fromJson(lines[0]).object();
        EXPECT_EQ(record.value(u"event"_s).toString(), c.event) << c.name;
        EXPECT_EQ(record.value(u"fields"_s).toObject(), c.fields) << c.name;
    }
}

TEST_F(QADiagnosticsLogTest, UnusableLocationsWriteNothingAndDoNotFail)
{
    // The folder cannot be created: a file stands where a parent folder should be.
    QFile blocker(m_root.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        EnvironmentGuard dir("CORVALUNE_QA_DIAGNOSTICS_DIR", encodedPath(m_root.filePath(u"blocker/qa"_s)));
        QADiagnosticsLog::append(u"e"_s, {});
    }
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath(u"blocker/qa"_s)));

    // The file cannot be opened: a folder has its name.
    ASSERT_TRUE(QDir().mkpath(logFile()));
    QADiagnosticsLog::append(u"e"_s, {});
    EXPECT_TRUE(QFileInfo(logFile()).isDir());
}

// Two child processes append `linesPerWriter` records each, released at the same moment.
void appendFromTwoProcessesAtOnce(int linesPerWriter)
{
    (void)QADiagnosticsLog::formatRecord(u"warm-up"_s, {}, QDateTime::currentDateTimeUtc());
    int start[2] = {};
    ASSERT_EQ(pipe(start), 0);
    pid_t writers[2] = {};
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            close(start[1]);
            char byte = 0;
            (void)read(start[0], &byte, 1);
            for (int i = 0; i < linesPerWriter; ++i) {
                QADiagnosticsLog::append(u"writer_%1"_s.arg(w), { { u"line"_s, QString::number(i) } });
            }
            _exit(0);
        }
    }
    close(start[0]);
    close(start[1]);
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

void expectEveryLineOnce(const QList<QByteArray>& lines, int linesPerWriter)
{
    ASSERT_EQ(lines.size(), 2 * linesPerWriter);
    QSet<QString> seen;
    for (const QByteArray& line : lines) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        ASSERT_FALSE(record.isEmpty()) << line.toStdString();
        seen.insert(record.value(u"event"_s).toString() + u'/'
            + record.value(u"fields"_s).toObject().value(u"line"_s).toString());
    }
    EXPECT_EQ(seen.size(), 2 * linesPerWriter);
}

TEST_F(QADiagnosticsLogTest, TwoProcessesAppendingAtOnceLoseNoLine)
{
    // Both writers start before the file exists, so the first records race to create it too.
    constexpr int kLinesPerWriter = 500;
    appendFromTwoProcessesAtOnce(kLinesPerWriter);
    expectEveryLineOnce(fileLines(logFile()), kLinesPerWriter);
}

class QADiagnosticsLogCapTest : public QADiagnosticsLogTest {
protected:
    QString olderFile() const { return QDir(logDirectory()).filePath(QADiagnosticsLog::kOlderFileName); }

    // A file of `size` bytes (a sparse one: only its size matters here) at `path`.
    static void fillTo(const QString& path, qint64 size, const QByteArray& head)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(head);
        ASSERT_TRUE(file.resize(size));
    }
    static QByteArray head(const QString& path, qint64 size)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(size) : QByteArray();
    }
};

TEST_F(QADiagnosticsLogCapTest, RotatesOnceAtTheCapKeepingOneOlderFile)
{
    ASSERT_TRUE(QDir().mkpath(logDirectory()));
    const qint64 cap = QADiagnosticsLog::kMaxFileBytes;
    const qint64 lineSize = QADiagnosticsLog::formatRecord(u"e"_s, {}, QDateTime::currentDateTimeUtc()).size();

    // A line that still fits goes into the file, even up to the last byte.
    fillTo(logFile(), cap - lineSize, "first-file");
    QADiagnosticsLog::append(u"e"_s, {});
    EXPECT_EQ(QFileInfo(logFile()).size(), cap);
    EXPECT_FALSE(QFileInfo::exists(olderFile()));

    // The next one would pass the cap: the full file becomes the older one, the line starts anew.
    QADiagnosticsLog::append(u"e"_s, {});
    EXPECT_EQ(QFileInfo(olderFile()).size(), cap);
    EXPECT_EQ(head(olderFile(), 10), QByteArray("first-file"));
    EXPECT_EQ(fileLines(logFile()).size(), 1);

    // A second rotation replaces the older file: never more than two files.
    fillTo(logFile(), cap - 1, "second-file");
    QADiagnosticsLog::append(u"e"_s, {});
    EXPECT_EQ(head(olderFile(), 11), QByteArray("second-file"));
    EXPECT_EQ(fileLines(logFile()).size(), 1);
    EXPECT_EQ(QDir(logDirectory()).entryList(QDir::Files).size(), 2);
}

TEST_F(QADiagnosticsLogCapTest, ProcessesRotatingAtOnceLoseNoLineToTheOlderFile)
{
    // The file is full when both writers start: the first append rotates while the other writer
    // may hold the old file open; every line must still land in the new file.
    ASSERT_TRUE(QDir().mkpath(logDirectory()));
    fillTo(logFile(), QADiagnosticsLog::kMaxFileBytes - 1, "full");
    constexpr int kLinesPerWriter = 300;
    appendFromTwoProcessesAtOnce(kLinesPerWriter);
    EXPECT_EQ(QFileInfo(olderFile()).size(), QADiagnosticsLog::kMaxFileBytes - 1);
    expectEveryLineOnce(fileLines(logFile()), kLinesPerWriter);
}

} // namespace
