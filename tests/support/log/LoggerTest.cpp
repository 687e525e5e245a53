/*
 * Tests the path of a log line from a Logger call to the record a capture receives. A call such as
 * info starts a line, chained field calls append name=value pairs, and the result arrives as a
 * LogRecord. Private values first pass through a scrubber shared by the whole process, so tests
 * that install one must remove it again. Further tests cover quoting, the console format, nested
 * captures and writers on several threads.
 */
#include "support/log/LogCapture.h"
#include "support/log/Logger.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace cvl {
namespace {

// Puts the default scrubber back whatever a test installed.
class LoggerTest : public ::testing::Test {
protected:
    void TearDown() override { Logger::setPrivateScrubber({}); }
    // Built before each test body and destroyed after TearDown, so the lines a test writes land
    // here.
    LogCapture capture;
};

TEST_F(LoggerTest, RecordsCarryCategorySubsystemLevelAndFieldsInOrder)
{
    // Without a second argument the logger uses the application's default subsystem, which the
    // first record confirms. The legacy logger names its own.
    const Logger engine(u"engine"_s);
    const Logger legacy(u"AppDelegate"_s, u"com.corvalune.app"_s);

    // No closing call follows the last field. The record must hold all the fields, in the order of
    // the calls, once the statement is over.
    engine.info(u"[engine] start"_s).field(u"port"_s, 8765).field(u"ready"_s, false);
    legacy.fault(u"Cannot register URL callback handler because the bundle identifier is missing."_s);
    engine.debug(QString()).field(u"password_update_message"_s, u"x"_s);

    const QList<LogRecord> records = capture.records();
    // ASSERT stops the test before the indexed reads below if a record is missing.
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].subsystem, u"com.corvaluneapp.Corvalune"_s);
    EXPECT_EQ(records[0].category, u"engine"_s);
    EXPECT_EQ(records[0].level, LogLevel::info);
    EXPECT_EQ(records[0].message, u"[engine] start port=8765 ready=false"_s);
    EXPECT_EQ(records[1].subsystem, u"com.corvalune.app"_s);
    EXPECT_EQ(records[1].level, LogLevel::fault);
    EXPECT_EQ(records[1].message,
              u"Cannot register URL callback handler because the bundle identifier is missing."_s);
    // A message-less line starts with its first field, not with a blank.
    EXPECT_EQ(records[2].message, u"password_update_message=x"_s);
}

TEST_F(LoggerTest, NumbersAreWrittenIndependentlyOfLocale)
{
    const QLocale previous;
    // German writes a decimal comma and groups digits with dots, so locale-aware output would show
    // 0,25 and 1.234.567.
    QLocale::setDefault(QLocale(QLocale::German));
    Logger(u"t"_s).info(u"[t]"_s)
        .field(u"ratio"_s, 0.25)
        .field(u"big"_s, qint64{-9007199254740993})
        .field(u"size"_s, std::size_t{1234567})
        .field(u"third"_s, 1.0 / 3.0);
    // The default locale belongs to the whole process, so it is put back before the check and
    // stays restored even if that check fails.
    QLocale::setDefault(previous);
    EXPECT_EQ(capture.messages(),
              QStringList{u"[t] ratio=0.25 big=-9007199254740993 size=1234567 third=0.3333333333333333"_s});
}

TEST_F(LoggerTest, PrivateFieldsNeverShowTheirValueByDefault)
{
    Logger(u"auth"_s).error(u"[auth] refresh failed"_s)
        .privateField(u"error"_s, u"token abc123 for jane@example.com"_s);
    EXPECT_EQ(capture.messages(), QStringList{u"[auth] refresh failed error=<private>"_s});
}

TEST_F(LoggerTest, InstalledScrubberReplacesTheDefaultAndItsOutputIsQuoted)
{
    // Installing a scrubber returns the one that was in force. Here the result is empty, because
    // the built-in default does not count as an installed scrubber.
    const auto previous = Logger::setPrivateScrubber([](const QString& value) {
        return QString(value).replace(u"jane@example.com"_s, u"<redacted-email>"_s);
    });
    EXPECT_FALSE(previous);

    Logger(u"auth"_s).error(u"[auth] failed"_s)
        .privateField(u"error"_s, u"bad login for jane@example.com"_s)
        .field(u"public"_s, u"jane@example.com"_s);
    // The scrubbed text contains spaces, so it is quoted like any other value. The public field
    // holds the same address but bypasses the scrubber, which is why callers must choose
    // privateField for sensitive values.
    EXPECT_EQ(capture.messages(),
              QStringList{u"[auth] failed error=\"bad login for <redacted-email>\" public=jane@example.com"_s});

    // An empty scrubber puts the default back.
    Logger::setPrivateScrubber({});
    EXPECT_EQ(Logger::scrubPrivate(u"secret"_s), u"<private>"_s);
}

TEST_F(LoggerTest, ThrowingScrubberHidesTheValue)
{
    // The exception must not reach the code that logs, and the raw value must not be used as a
    // fallback. The default placeholder appears instead.
    Logger::setPrivateScrubber([](const QString&) -> QString { throw std::runtime_error("boom"); });
    EXPECT_EQ(Logger::scrubPrivate(u"secret"_s), u"<private>"_s);
}

TEST(LoggerQuoting, AmbiguousValuesAreQuotedAndEscaped)
{
    struct Case {
        QString value;
        QString written;
    };
    // Spaces, equals signs, quotes, control characters and line separators force quotes, and so
    // does an empty value, which would otherwise be invisible. A backslash alone does not, so
    // C:\dir stays as it is. Once a value is quoted, its backslashes are doubled, since there they
    // begin an escape.
    const std::vector<Case> cases{
        {u"plain"_s, u"plain"_s},
        {u"/tmp/a-b_c.txt"_s, u"/tmp/a-b_c.txt"_s},
        {u"C:\\dir"_s, u"C:\\dir"_s}, // unquoted values are literal
        {u"Ünïcødé"_s, u"Ünïcødé"_s},
        {QString(), u"\"\""_s},
        {u"two words"_s, u"\"two words\""_s},
        {u"a=b"_s, u"\"a=b\""_s},
        {u"say \"hi\""_s, u"\"say \\\"hi\\\"\""_s},
        {u"back\\slash here"_s, u"\"back\\\\slash here\""_s},
        {u"line1\nline2\r\tend"_s, u"\"line1\\nline2\\r\\tend\""_s},
        {u"bell\u0007"_s, u"\"bell\\u0007\""_s},
        {u"para\u2029graph"_s, u"\"para\\u2029graph\""_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Logger::quoteValue(c.value), c.written) << c.value.toStdString();
    }
}

TEST(LoggerConsole, LineCarriesTimeLevelSubsystemCategoryOnOneLine)
{
    // The newline in the message must come out as a backslash and an n, so that one record stays
    // one console line. The time is written in UTC with milliseconds.
    const LogRecord record{QDateTime(QDate(2025, 1, 31), QTime(9, 15, 2, 250), Qt::UTC),
                           u"com.corvaluneapp.Corvalune"_s, u"EngineHost"_s, LogLevel::notice,
                           u"[engine] tail\nsecond line"_s};
    EXPECT_EQ(Logger::formatConsoleLine(record),
              u"2025-01-31T09:15:02.250Z notice com.corvaluneapp.Corvalune[EngineHost] "
              u"[engine] tail\\nsecond line"_s);
}

TEST(LoggerLevels, RawValuesRoundTrip)
{
    for (const LogLevel level :
         {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault}) {
        EXPECT_EQ(logLevelFromRawValue(rawValue(level)), level);
    }
    EXPECT_EQ(rawValue(LogLevel::notice), u"notice"_s);
    // warning is not among the raw values, and an unknown name gives an empty optional, not a
    // nearby level such as notice.
    EXPECT_FALSE(logLevelFromRawValue(u"warning"_s).has_value());
}

TEST(LogCaptureTest, NestedCapturesRestoreTheOuterSink)
{
    LogCapture outer;
    const Logger log(u"t"_s);
    {
        // The inner capture takes over for its lifetime, and its destructor hands the lines back
        // to the outer one. The outer list must hold just the later message, so nothing is
        // delivered to both.
        LogCapture inner;
        log.info(u"inner"_s);
        EXPECT_EQ(inner.messages(), QStringList{u"inner"_s});
    }
    log.info(u"outer"_s);
    EXPECT_EQ(outer.messages(), QStringList{u"outer"_s});
    // The argument selects a category. The line was logged under t, so asking for other finds
    // nothing.
    EXPECT_EQ(outer.messages(u"other"_s), QStringList{});
}

TEST(LoggerThreads, ConcurrentWritersProduceWholeLines)
{
    LogCapture capture;
    // This scrubber is called from all the threads at once. It keeps no state, so it needs no lock
    // of its own. The test has no fixture to clean up after it and therefore removes the scrubber
    // itself below.
    Logger::setPrivateScrubber([](const QString& value) { return value.toUpper(); });
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop variable changes and goes away
        // while the threads run.
        threads.emplace_back(QThread::create([t] {
            const Logger log(u"worker"_s);
            for (int i = 0; i < kLines; ++i) {
                log.info(u"[worker] step"_s).field(u"thread"_s, t).field(u"i"_s, i)
                    .privateField(u"p"_s, u"v"_s);
            }
        }));
        threads.back()->start();
    }
    for (auto& thread : threads) {
        // All threads must finish before the messages are read and before the QThread objects are
        // destroyed, as destroying a running QThread aborts the program.
        thread->wait();
    }
    Logger::setPrivateScrubber({});

    const QStringList messages = capture.messages();
    ASSERT_EQ(messages.size(), kThreads * kLines);
    // Each pair of thread and i occurs once, so 8 times 200 lines give 1600 different messages. A
    // lost line lowers the count checked first, and a line written twice in place of another
    // lowers this one.
    QSet<QString> distinct(messages.begin(), messages.end());
    EXPECT_EQ(distinct.size(), kThreads * kLines);
    for (const QString& message : messages) {
        // The fixed start and end reveal lines that were torn or mixed. The capital V shows that
        // the scrubber ran for each line.
        ASSERT_TRUE(message.startsWith(u"[worker] step thread="_s) && message.endsWith(u" p=V"_s))
            << message.toStdString();
    }
}

} // namespace
} // namespace cvl
