// The helper's standard output and standard error as the engine host reads them off its pipes,
// with the secrets the app handed the helper known to the processor:
// - no known secret is left in any event text (a log entry's message, every text and key of a
//   structured message) or any line of the engine log files, neither as written nor as a reader
//   would take it after unescaping JSON escapes and percent-encoding, a few rounds deep;
// - a line cut at the length limit ends in no first part of a known secret that the output goes on
//   to complete;
// - every event is a structured message or a log line bounded by the output it came from;
// - for text that is UTF-8, how the pipe cut it into chunks changes no event.
// The first byte picks the stream and the cuts, the rest is the output.

#include "FuzzSupport.h"
#include "engine/host/EnginePipeOutputProcessor.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using cvl::fuzz::check;

namespace {

// Secrets of the kinds the app hands the helper; none holds the characters of the markers that
// replace texts ("<redacted-...>", " [line cut]"), so a marker never completes one. They are in the
// dictionary, whole and in parts.
const std::vector<QString>& secrets()
{
    static const std::vector<QString> values { u"Zq7-t0ken.SECRET"_s, u"pco/app+key=9"_s, u"clé-secrète"_s,
        u"tok\U0001F3B5en-42"_s };
    return values;
}

// One round of unescaping, as a reader of a log line or of a decoded JSON text would do it: JSON
// string escapes and percent-encoded ASCII.
QString unescapedOnce(const QString& text)
{
    static const QRegularExpression escape(uR"(\\u[0-9A-Fa-f]{4}|\\["\\/bfnrt]|%[0-7][0-9A-Fa-f])"_s);
    QString out;
    qsizetype copied = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).sliced(copied, match.capturedStart() - copied);
        const QString found = match.captured();
        if (found.startsWith(u"\\u")) {
            out += QChar(char16_t(found.mid(2).toUShort(nullptr, 16)));
        } else if (found.startsWith(u'%')) {
            out += QChar(char16_t(found.mid(1).toUShort(nullptr, 16)));
        } else {
            static const QString from = u"\"\\/bfnrt"_s;
            static const QString to = u"\"\\/\b\f\n\r\t"_s;
            out += to[from.indexOf(found[1])];
        }
        copied = match.capturedEnd();
    }
    out += QStringView(text).sliced(copied);
    return out;
}

// The text as written and after one, two and three rounds of unescaping.
std::vector<QString> readings(const QString& text)
{
    std::vector<QString> out { text };
    for (int round = 0; round < 3; ++round) {
        out.push_back(unescapedOnce(out.back()));
    }
    return out;
}

// The output in each of its readings (as UTF-8 and as Latin-1 text, unescaped up to three times).
// A cut line that ends in the first part of a secret leaves that part only where the output goes on
// with the rest of the secret: a line of "\u005A" escapes, cut, ends in a "Z" however it is cut, and
// that "Z" begins no secret.
std::vector<QString>& outputReadings()
{
    static std::vector<QString> texts;
    return texts;
}

void noteOutput(const QByteArray& output)
{
    outputReadings() = readings(QString::fromUtf8(output));
    for (QString& text : readings(QString::fromLatin1(output))) {
        outputReadings().push_back(std::move(text));
    }
}

// Whether the output holds the end of `kept` (whose last `length` characters begin `secret`)
// followed by the rest of the secret.
bool continuesIntoSecret(const QString& kept, qsizetype length, const QString& secret)
{
    const QString joined = kept.right(std::min<qsizetype>(kept.size(), length + 16)) + secret.mid(length);
    for (const QString& text : outputReadings()) {
        if (text.contains(joined)) {
            return true;
        }
    }
    return false;
}

void checkNoSecret(const QString& text)
{
    const QString cutMarker = EnginePipeOutputProcessor::kCutMarker.toString();
    const bool cut = text.endsWith(cutMarker);
    for (const QString& reading : readings(text)) {
        for (const QString& secret : secrets()) {
            check(!reading.contains(secret));
        }
    }
    if (!cut) {
        return;
    }
    for (const QString& reading : readings(text.chopped(cutMarker.size()))) {
        for (const QString& secret : secrets()) {
            for (qsizetype length = 1; length < secret.size(); ++length) {
                check(!reading.endsWith(QStringView(secret).first(length))
                    || !continuesIntoSecret(reading, length, secret));
            }
        }
    }
}

void checkNoSecretIn(const QJsonValue& value)
{
    if (value.isString()) {
        checkNoSecret(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            checkNoSecretIn(element);
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            checkNoSecret(it.key());
            checkNoSecretIn(it.value());
        }
    }
}

// Log entries carry an identifier and a time of their own: compared without them.
EngineProcessEvent comparable(EngineProcessEvent event)
{
    if (const EngineLogEntry* entry = event.logEntry()) {
        EngineLogEntry fixed = *entry;
        fixed.id = QUuid();
        fixed.timestamp = QDateTime();
        return EngineProcessEvent::log(std::move(fixed));
    }
    return event;
}

const QTemporaryDir& logDirectory()
{
    static QTemporaryDir directory;
    return directory;
}

std::vector<EngineProcessEvent> run(const QByteArray& output, EngineLogSource source, uint8_t cuts)
{
    const QDir logs(logDirectory().path());
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile::remove(logs.filePath(name));
    }
    std::vector<EnginePipeOutputEvent> events;
    {
        // Large enough that no line of one input is rotated away before it is read back.
        EnginePipeOutputProcessor processor(std::make_shared<EngineLogFiles>(logs.path(), 256 * 1024 * 1024));
        processor.setKnownSecrets(secrets());
        const auto take = [&events](std::vector<EnginePipeOutputEvent> more) {
            for (auto& event : more) {
                events.push_back(std::move(event));
            }
        };
        if (cuts == 0) {
            take(processor.processChunkNow(output, source, 1));
        } else {
            qsizetype at = 0;
            for (unsigned step = 0; at < output.size(); ++step) {
                // Mostly small reads, now and then a pipe-sized one, so long lines arrive in pieces
                // of every size.
                const qsizetype length = std::min<qsizetype>(
                    step % 7 == 6 ? 4096 + cuts : 1 + (cuts * (step + 1) + step) % 24, output.size() - at);
                take(processor.processChunkNow(output.mid(at, length), source, 1));
                at += length;
            }
        }
        take(processor.flushNow());
    }

    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        check(file.open(QIODevice::ReadOnly));
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            checkNoSecret(line);
        }
    }

    std::vector<EngineProcessEvent> result;
    for (const EnginePipeOutputEvent& event : events) {
        check(event.engineEpoch == 1);
        switch (event.event.kind()) {
        case EngineProcessEvent::Kind::log:
            // Redaction markers are longer than what they replace, but never by more than a few times.
            check(event.event.logEntry()->message.size() <= 8 * output.size() + 64);
            checkNoSecret(event.event.logEntry()->message);
            break;
        case EngineProcessEvent::Kind::structuredMessage:
            checkNoSecretIn(event.event.wireMessage()->toJson());
            break;
        default:
            check(false);
        }
        result.push_back(comparable(event.event));
    }
    // At most one event a line, and one warning a chunk.
    check(qsizetype(result.size()) <= output.count('\n') + output.count('\r') + 1 + output.size());
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray output(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const auto source = (data[0] & 1) != 0 ? EngineLogSource::engineStderr : EngineLogSource::engineStdout;
    const uint8_t cuts = data[0] >> 1;
    noteOutput(output);
    const auto whole = run(output, source, 0);
    const auto chunked = run(output, source, cuts == 0 ? 1 : cuts);
    if (QString::fromUtf8(output).toUtf8() == output) {
        check(whole == chunked);
    }
    return 0;
}
