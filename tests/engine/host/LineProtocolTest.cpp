// The helper output line protocol: chunks to lines, lines to messages or log entries, the log files.

#include "engine/host/EnginePipeOutputProcessor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Fixture {
    QTemporaryDir logs;
    std::shared_ptr<EngineLogFiles> files = std::make_shared<EngineLogFiles>(logs.path());
    EnginePipeOutputProcessor processor { files };

    // Feeds the chunks to one (epoch, stream) and returns the texts of the events: log messages as
    // they are, structured messages as "msg:<type>".
    QStringList feed(
        const std::vector<QByteArray>& chunks, EngineLogSource source = EngineLogSource::engineStdout, qint64 epoch = 1)
    {
        QStringList out;
        for (const QByteArray& chunk : chunks) {
            for (const auto& event : processor.processChunkNow(chunk, source, epoch)) {
                out << describe(event);
            }
        }
        return out;
    }
    QStringList flush()
    {
        QStringList out;
        for (const auto& event : processor.flushNow()) {
            out << describe(event);
        }
        return out;
    }
    static QString describe(const EnginePipeOutputEvent& event)
    {
        if (const auto* entry = event.event.logEntry()) {
            return entry->message;
        }
        return u"msg:"_s + event.event.wireMessage()->type;
    }
    QString logFile(const QString& name) const
    {
        QFile file(QDir(logs.path()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// Every text an event holds: a log entry's message, every string (keys too) of a message.
void collectTexts(const QJsonValue& value, QStringList& out)
{
    if (value.isString()) {
        out << value.toString();
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            collectTexts(element, out);
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            out << it.key();
            collectTexts(it.value(), out);
        }
    }
}

QStringList eventTexts(const std::vector<EnginePipeOutputEvent>& events)
{
    QStringList out;
    for (const auto& event : events) {
        if (const auto* entry = event.event.logEntry()) {
            out << entry->message;
        } else if (const auto* message = event.event.wireMessage()) {
            collectTexts(message->toJson(), out);
        }
    }
    return out;
}

struct SplitCase {
    const char* name;
    std::vector<QByteArray> chunks;
    QStringList events;
    QStringList afterFlush;
};

} // namespace

TEST(EnginePipeOutputProcessor, SplitsChunksIntoTrimmedLines)
{
    const std::vector<SplitCase> cases {
        { "line continued in the next chunk", { "ab", "c\n" }, { u"abc"_s }, {} },
        { "LF, CRLF and lone CR all end lines", { "x\r\ny\rz\n" }, { u"x"_s, u"y"_s, u"z"_s }, {} },
        { "CR and LF split across chunks end one line", { "one\r", "\ntwo\n" }, { u"one"_s, u"two"_s }, {} },
        { "blank lines give nothing", { "   \n\t\n" }, {}, {} },
        { "a last line without LF comes with the flush", { "tail" }, {}, { u"tail"_s } },
        // "é" is C3 A9 and "€" E2 82 AC: a chunk may end inside either.
        { "a character split over chunks is kept", { "caf\xC3", "\xA9 \xE2\x82", "\xAC\n" }, { u"café €"_s }, {} },
        { "surrounding white space is trimmed", { "  padded  \n" }, { u"padded"_s }, {} },
    };
    for (const SplitCase& c : cases) {
        Fixture f;
        EXPECT_EQ(f.feed(c.chunks), c.events) << c.name;
        EXPECT_EQ(f.flush(), c.afterFlush) << c.name;
    }
}

TEST(EnginePipeOutputProcessor, InvalidBytesSpoilOnlyTheirOwnLine)
{
    Fixture f;
    EXPECT_TRUE(f.feed({ "pending " }).isEmpty());
    // One chunk: the end of the pending line, a line with a stray byte, a good line.
    EXPECT_EQ(f.feed({ QByteArray("rest\nbad \xFF byte\nafter\n") }),
        (QStringList {
            u"pending rest"_s, u"Received 10 bytes of non-UTF8 output."_s, u"bad \uFFFD byte"_s, u"after"_s }));
    // A character that never gets its last byte is not UTF-8 either: reported at the flush.
    EXPECT_TRUE(f.feed({ "x\n\xE2\x82" }).contains(u"x"_s));
    EXPECT_TRUE(f.flush().contains(u"Received 2 bytes of non-UTF8 output."_s));
}

TEST(EnginePipeOutputProcessor, AnOverlongLineIsCutAndTheRestOfItSkipped)
{
    Fixture f;
    constexpr qsizetype limit = EnginePipeOutputProcessor::kMaxLineBytes;
    // 16 MiB without a line end, in pipe-sized chunks, with a two-byte character across the limit.
    // Letters that are not hexadecimal digits, which a scrubbing rule would take for a token.
    QByteArray start(limit - 1, 'x');
    start += "\xC3\xA9";
    QStringList events = f.feed({ start });
    const QByteArray chunk(64 * 1024, 'y');
    for (int i = 0; i < 256; ++i) {
        events += f.feed({ chunk });
    }
    events += f.feed({ "still the long line\nnext\n" });
    ASSERT_EQ(events.size(), 2) << "the cut line as soon as it is too long, then the next line";
    EXPECT_EQ(events[0], QString(limit - 1, u'x') + EnginePipeOutputProcessor::kCutMarker.toString())
        << "cut before the character that does not fit whole";
    EXPECT_EQ(events[1], u"next"_s);
    EXPECT_TRUE(f.flush().isEmpty());
    EXPECT_LT(QFileInfo(QDir(f.logs.path()).filePath(u"engine-stdout.log"_s)).size(), 2 * limit);
}

TEST(EnginePipeOutputProcessor, SecretsHandedToTheHelperNeverLeaveItsOutput)
{
    Fixture f;
    f.processor.setKnownSecrets({ u"pco-s3cret-value"_s, u"app-id-123456"_s, u"abc"_s });
    const QStringList events = f.feed({ "PCO_SECRET=pco-s3cret-value id app-id-123456 abc\n",
                                          "{\"type\":\"log\",\"message\":\"using pco-s3cret-value\"}\n" },
        EngineLogSource::engineStderr);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0], u"PCO_SECRET=<redacted-secret> id <redacted-secret> abc"_s)
        << "values too short to be secrets are left";
    const QString log = f.logFile(u"engine-stderr.log"_s);
    EXPECT_FALSE(log.contains(u"pco-s3cret-value"_s)) << log.toStdString();
    EXPECT_FALSE(log.contains(u"app-id-123456"_s));
    const auto message = f.processor.processChunkNow(
        "{\"type\":\"log\",\"message\":\"using pco-s3cret-value\"}\n", EngineLogSource::engineStdout, 1);
    ASSERT_EQ(message.size(), 1u);
    ASSERT_NE(message[0].event.wireMessage(), nullptr);
    EXPECT_EQ(message[0].event.wireMessage()->message, u"using <redacted-secret>"_s);
}

TEST(EnginePipeOutputProcessor, SecretsWrittenEscapedNeverLeaveItsOutput)
{
    struct Case {
        const char* name;
        QByteArray line;
        // Something of the line that must come out, so the line was not lost whole.
        QString kept;
    };
    // Each line carries the secret "pco/s3cret-value" in a form a reader turns back into it.
    const std::vector<Case> cases {
        { "first character as a JSON escape", R"({"type":"log","message":"key \u0070co/s3cret-value"})", u"key"_s },
        { "every character escaped",
            R"({"type":"log","message":"key \u0070\u0063\u006F\u002F\u0073\u0033\u0063\u0072\u0065\u0074\u002D\u0076\u0061\u006C\u0075\u0065"})",
            u"key"_s },
        { "escaped slash", R"({"type":"log","message":"key pco\/s3cret-value"})", u"key"_s },
        { "in an event line's data",
            R"(__CVL_EVENT__{"job_id":"j","type":"job.log","message":"m","data":{"details":{"k":"\u0070co/s3cret-value"}}})",
            u"job.log"_s },
        { "in a key of the error details",
            R"({"type":"job.failed","error":{"code":"c","message":"m","details":{"pco\/s3cret-valu\u0065":"v"}}})",
            u"job.failed"_s },
        // The message decodes to "\u0070co/s3cret-value": one more round of unescaping away.
        { "escaped twice", R"({"type":"log","message":"key \\u0070co\/s3cret-value"})", u"key"_s },
        { "percent-encoded in a plain line", "GET /jobs?token=%70co%2Fs3cret-value done", u"done"_s },
        { "escaped in a plain line", R"(token "\u0070co/s3cret-value" done)", u"done"_s },
    };
    for (const Case& c : cases) {
        for (const auto source : { EngineLogSource::engineStdout, EngineLogSource::engineStderr }) {
            Fixture f;
            f.processor.setKnownSecrets({ u"pco/s3cret-value"_s });
            const auto events = f.processor.processChunkNow(c.line + "\n", source, 1);
            ASSERT_EQ(events.size(), 1u) << c.name;
            QStringList texts = eventTexts(events);
            texts << f.logFile(EngineLogFiles::fileName(source));
            EXPECT_TRUE(texts.join(u' ').contains(c.kept)) << c.name;
            for (const QString& text : texts) {
                EXPECT_FALSE(text.contains(u"s3cret"_s)) << c.name << ": " << text.toStdString();
                EXPECT_FALSE(text.contains(u"\\u0073\\u0033"_s)) << c.name << ": " << text.toStdString();
            }
        }
    }
}

TEST(EnginePipeOutputProcessor, EveryTextAMessageDecodesToIsVetted)
{
    const auto vet = [](const QString& text) { return QString(text).replace(u"s3cret"_s, u"<x>"_s); };
    const auto message = EnginePipeOutputProcessor::parseLine(
        uR"({"type":"job.failed","message":"a s3cret","error":{"code":"c","message":"m s3cret","details":{"s3cret key":"v"}}})"_s,
        EngineLogSource::engineStdout, vet);
    ASSERT_TRUE(message.has_value());
    QStringList texts;
    collectTexts(message->toJson(), texts);
    EXPECT_TRUE(texts.contains(u"a <x>"_s)) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(u"<x> key"_s)) << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.join(u'|').contains(u"s3cret"_s)) << texts.join(u'|').toStdString();
    const auto event = EnginePipeOutputProcessor::parseLine(
        uR"(__CVL_EVENT__{"job_id":"j","type":"job.log","message":"s3cret here","data":{}})"_s, EngineLogSource::engineStdout, vet);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->message, u"<x> here"_s);
}

TEST(EnginePipeOutputProcessor, ALineCutInsideASecretKeepsNoPartOfIt)
{
    constexpr qsizetype limit = EnginePipeOutputProcessor::kMaxLineBytes;
    const QString cut = EnginePipeOutputProcessor::kCutMarker.toString();
    struct Case {
        const char* name;
        QByteArray line;
        QString event;
    };
    const std::vector<Case> cases {
        { "as written", QByteArray(limit - 5, 'x') + "pco/s3cret-value tail", QString(limit - 5, u'x') + cut },
        { "escaped, cut after two escapes", QByteArray(limit - 12, 'x') + R"(\u0070\u0063\u006F)",
            QString(limit - 12, u'x') + cut },
        { "escaped, cut inside an escape", QByteArray(limit - 9, 'x') + R"(\u0070\u0063)",
            QString(limit - 9, u'x') + cut },
        { "only a first letter", QByteArray(limit - 1, 'x') + "pco/s3cret-value", QString(limit - 1, u'x') + cut },
        { "no secret at the cut", QByteArray(limit + 10, 'x'), QString(limit, u'x') + cut },
    };
    for (const Case& c : cases) {
        Fixture f;
        f.processor.setKnownSecrets({ u"pco/s3cret-value"_s });
        // Pipe-sized chunks, as the helper's output arrives.
        QStringList events;
        for (qsizetype at = 0; at < c.line.size(); at += 4096) {
            events += f.feed({ c.line.mid(at, 4096) }, EngineLogSource::engineStderr);
        }
        events += f.feed({ "\n" }, EngineLogSource::engineStderr);
        ASSERT_EQ(events.size(), 1) << c.name;
        // The ends tell what went wrong; the 64 KiB lines themselves would drown the report.
        EXPECT_TRUE(events[0] == c.event) << c.name << ": ends with \"" << events[0].right(40).toStdString()
                                          << "\", expected \"" << c.event.right(40).toStdString() << '"';
        const QString log = f.logFile(u"engine-stderr.log"_s);
        EXPECT_TRUE(log.endsWith(c.event + u'\n')) << c.name << ": " << log.right(40).toStdString();
    }
}

TEST(EnginePipeOutputProcessor, EpochsAndStreamsKeepTheirRestsApart)
{
    Fixture f;
    f.processor.processChunkNow("one-", EngineLogSource::engineStdout, 1);
    f.processor.processChunkNow("two-", EngineLogSource::engineStdout, 2);
    f.processor.processChunkNow("err-", EngineLogSource::engineStderr, 1);
    auto flushed = f.processor.flushNow();
    std::map<std::pair<qint64, EngineLogSource>, QString> got;
    for (const auto& event : flushed) {
        got[{ event.engineEpoch, event.event.logEntry()->source }] = event.event.logEntry()->message;
    }
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ((got[{ 1, EngineLogSource::engineStdout }]), u"one-"_s);
    EXPECT_EQ((got[{ 2, EngineLogSource::engineStdout }]), u"two-"_s);
    EXPECT_EQ((got[{ 1, EngineLogSource::engineStderr }]), u"err-"_s);
}

TEST(EnginePipeOutputProcessor, ClassifiesLines)
{
    struct Case {
        QString line;
        EngineLogSource source;
        // Empty: a log line with `level`.
        QString type;
        EngineLogLevel level = EngineLogLevel::info;
    };
    const QString event = u"__CVL_EVENT__"_s;
    const std::vector<Case> cases {
        { u"{\"type\":\"health\"}"_s, EngineLogSource::engineStdout, u"health"_s },
        { u"{\"message\":\"no type\"}"_s, EngineLogSource::engineStdout, {}, EngineLogLevel::info },
        { u"{\"type\":\"x\",\"timestamp\":\"yesterday\"}"_s, EngineLogSource::engineStdout, {}, EngineLogLevel::info },
        { event + u"{\"job_id\":\"j\",\"type\":\"JOB.Completed\",\"message\":\"done\",\"data\":{}}"_s,
            EngineLogSource::engineStdout, u"JOB.Completed"_s },
        { event + u"{\"job_id\":\"j\",\"type\":\"broken\"}"_s, EngineLogSource::engineStdout, {},
            EngineLogLevel::info },
        { u"plain WARN line"_s, EngineLogSource::engineStdout, {}, EngineLogLevel::warning },
        { u"build failed here"_s, EngineLogSource::engineStdout, {}, EngineLogLevel::error },
        { u"anything on stderr"_s, EngineLogSource::engineStderr, {}, EngineLogLevel::error },
    };
    for (const Case& c : cases) {
        Fixture f;
        const auto events = f.processor.processChunkNow(c.line.toUtf8() + '\n', c.source, 3);
        ASSERT_EQ(events.size(), 1u) << c.line.toStdString();
        EXPECT_EQ(events[0].engineEpoch, 3);
        if (c.type.isEmpty()) {
            ASSERT_NE(events[0].event.logEntry(), nullptr) << c.line.toStdString();
            EXPECT_EQ(events[0].event.logEntry()->level, c.level) << c.line.toStdString();
            EXPECT_EQ(events[0].event.logEntry()->message, c.line);
        } else {
            ASSERT_NE(events[0].event.wireMessage(), nullptr) << c.line.toStdString();
            EXPECT_EQ(events[0].event.wireMessage()->type, c.type);
        }
    }
}

TEST(EnginePipeOutputProcessor, EventLinesBecomeMessagesByType)
{
    auto parse = [](const QString& type) {
        const QString line = u"__CVL_EVENT__{\"job_id\":\"j1\",\"type\":\""_s + type
            + u"\",\"message\":\"m\",\"state\":\"running\",\"data\":{\"code\":\"boom\"}}"_s;
        return *EnginePipeOutputProcessor::parseLine(line, EngineLogSource::engineStderr);
    };
    const auto completed = parse(u"job.completed"_s);
    EXPECT_TRUE(completed.completion && !completed.progress && !completed.error);
    EXPECT_EQ(completed.channel, u"engine.stderr"_s);
    const auto cancelled = parse(u"job.cancelled"_s);
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->code, u"boom"_s);
    EXPECT_TRUE(parse(u"job.canceled"_s).progress);
    const auto log = parse(u"job.log"_s);
    ASSERT_TRUE(log.progress);
    EXPECT_EQ(log.progress->label, u"m"_s);
    EXPECT_EQ(log.progress->eventType, u"job.log"_s);
}

TEST(EnginePipeOutputProcessor, WritesScrubbedLinesToTheLogFileOfTheirStream)
{
    Fixture f;
    f.feed({ "token Bearer abc.def-123 for a@b.co\n" });
    f.feed({ "oops at /home/ana/My Songs/x.als\n" }, EngineLogSource::engineStderr);
    f.feed({ QByteArray("\xFF\n", 2) });
    const QString out = f.logFile(u"engine-stdout.log"_s);
    const QString err = f.logFile(u"engine-stderr.log"_s);
    EXPECT_TRUE(out.contains(u"] token Bearer <redacted-token> for <redacted-email>\n"_s)) << out.toStdString();
    EXPECT_TRUE(out.startsWith(u"[20"_s) && out.contains(u"Z] "_s));
    EXPECT_TRUE(out.endsWith(u"] \uFFFD\n"_s)) << "a stray byte is written as a replacement character";
    EXPECT_TRUE(err.endsWith(u"] oops at <redacted-path>\n"_s)) << err.toStdString();
}

TEST(EngineLogFiles, RotatesAtTheLimitAndRecreatesADeletedFile)
{
    QTemporaryDir dir;
    EngineLogFiles files(dir.path(), 64);
    const QString path = QDir(dir.path()).filePath(u"engine-stdout.log"_s);
    for (int i = 0; i < 5; ++i) {
        files.appendEngineLogLine(u"line %1 of output"_s.arg(i), EngineLogSource::engineStdout);
    }
    EXPECT_TRUE(QFile::exists(path + u".1"_s));
    EXPECT_LE(QFileInfo(path).size(), 64 + 64);
    QFile::remove(path);
    files.appendEngineLogLine(u"after delete"_s, EngineLogSource::engineStdout);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("] after delete\n"));
}
