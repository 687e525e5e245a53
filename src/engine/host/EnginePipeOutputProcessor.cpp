#include "engine/host/EnginePipeOutputProcessor.h"

#include "engine/host/EngineProcessManager.h"

#include "protocol/EngineJSONCoding.h"

#include "analytics/EventRedactor.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>
#include <QUuid>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

EnginePipeOutputProcessor::EnginePipeOutputProcessor(std::shared_ptr<EngineLogFiles> logFiles)
    : m_logFiles(std::move(logFiles))
{
}

QCoro::Task<std::vector<EnginePipeOutputEvent>> EnginePipeOutputProcessor::processChunk(
    QByteArray chunk, EngineLogSource source, qint64 engineEpoch)
{
    auto job
        = [this, chunk = std::move(chunk), source, engineEpoch] { return processChunkNow(chunk, source, engineEpoch); };
    co_return co_await m_executor.run(std::move(job));
}

QCoro::Task<std::vector<EnginePipeOutputEvent>> EnginePipeOutputProcessor::flush(
    std::function<bool(qint64 engineEpoch)> selects)
{
    auto job = [this, selects = std::move(selects)] { return flushNow(selects); };
    co_return co_await m_executor.run(std::move(job));
}

EnginePipeOutputEvent EnginePipeOutputProcessor::warning(qint64 epoch, EngineLogSource source, qsizetype byteCount)
{
    EngineLogEntry entry { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt, source,
        EngineLogLevel::warning, u"Received "_s + QString::number(byteCount) + u" bytes of non-UTF8 output."_s };
    return { epoch, EngineProcessEvent::log(std::move(entry)) };
}

namespace {

// The length of `bytes` without a last character that the cut left incomplete.
qsizetype utf8Boundary(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    qsizetype lead = size - 1;
    for (int continuation = 0; lead >= 0 && continuation < 3 && (uchar(bytes[lead]) & 0xC0) == 0x80; ++continuation) {
        --lead;
    }
    if (lead < 0) {
        return size;
    }
    const uchar first = uchar(bytes[lead]);
    const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return size - lead < length ? lead : size;
}

const char* findLineEnd(const char* from, const char* end)
{
    for (const char* p = from; p < end; ++p) {
        if (*p == '\n' || *p == '\r') {
            return p;
        }
    }
    return end;
}

} // namespace

std::vector<EnginePipeOutputEvent> EnginePipeOutputProcessor::processChunkNow(
    const QByteArray& chunk, EngineLogSource source, qint64 engineEpoch)
{
    std::vector<EnginePipeOutputEvent> out;
    QStringList logLines;
    // Events are large records: room for every line at once, so none is moved twice.
    const auto lineEnds = std::count_if(chunk.begin(), chunk.end(), [](char c) { return c == '\n' || c == '\r'; });
    out.reserve(std::size_t(lineEnds) + 1);
    logLines.reserve(qsizetype(lineEnds) + 1);
    LineState& state = m_lines[EnginePipeOutputBufferKey { engineEpoch, source }];
    const char* p = chunk.constData();
    const char* const end = p + chunk.size();
    while (p < end) {
        const char* lineEnd = findLineEnd(p, end);
        const QByteArrayView piece(p, lineEnd - p);
        if (state.skipping) {
            // The rest of a line already published cut.
        } else if (state.pending.size() + piece.size() > kMaxLineBytes) {
            const qsizetype room = kMaxLineBytes - state.pending.size();
            state.pending.append(piece.first(room));
            const qsizetype keep = utf8Boundary(state.pending);
            handleLineBytes(QByteArrayView(state.pending).first(keep), true, source, engineEpoch, out, logLines);
            state.pending.clear();
            state.skipping = true;
        } else if (lineEnd == end) {
            state.pending.append(piece);
        } else if (state.pending.isEmpty()) {
            handleLineBytes(piece, false, source, engineEpoch, out, logLines);
        } else {
            state.pending.append(piece);
            handleLineBytes(state.pending, false, source, engineEpoch, out, logLines);
            state.pending.clear();
        }
        if (lineEnd == end) {
            break;
        }
        state.skipping = false;
        p = lineEnd + 1;
    }
    if (!logLines.isEmpty()) {
        m_logFiles->appendEngineLogLines(logLines, source, QDateTime::currentDateTimeUtc());
    }
    return out;
}

std::vector<EnginePipeOutputEvent> EnginePipeOutputProcessor::flushNow(
    const std::function<bool(qint64 engineEpoch)>& selects)
{
    std::vector<EnginePipeOutputEvent> out;
    std::map<EnginePipeOutputBufferKey, LineState> lines;
    for (auto it = m_lines.begin(); it != m_lines.end();) {
        if (!selects || selects(it->first.engineEpoch)) {
            lines.insert(m_lines.extract(it++));
        } else {
            ++it;
        }
    }
    for (const auto& [key, state] : lines) {
        if (state.pending.isEmpty()) {
            continue;
        }
        QStringList logLines;
        handleLineBytes(state.pending, false, key.source, key.engineEpoch, out, logLines);
        m_logFiles->appendEngineLogLines(logLines, key.source, QDateTime::currentDateTimeUtc());
    }
    return out;
}

void EnginePipeOutputProcessor::handleLineBytes(QByteArrayView bytes, bool cut, EngineLogSource source, qint64 epoch,
    std::vector<EnginePipeOutputEvent>& out, QStringList& logLines)
{
    if (!bytes.isValidUtf8()) {
        out.push_back(warning(epoch, source, bytes.size()));
    }
    // Bytes that are not UTF-8 become U+FFFD; the rest of the line stays readable.
    QString line = QString::fromUtf8(bytes);
    if (cut) {
        // A known secret that the cut runs through leaves no first part behind.
        line = withoutSecretStart(replacingKnownSecrets(std::move(line)));
        line += kCutMarker;
    }
    handleLine(line, source, epoch, out, logLines);
}

void EnginePipeOutputProcessor::setKnownSecrets(std::vector<QString> secrets)
{
    std::vector<QString> kept;
    for (QString& secret : secrets) {
        secret = secret.trimmed();
        if (secret.size() >= kMinimumSecretLength && std::find(kept.begin(), kept.end(), secret) == kept.end()) {
            kept.push_back(std::move(secret));
        }
    }
    // Longest first, so a secret that contains another is replaced whole.
    std::sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QMutexLocker lock(&m_secretsLock);
    m_secrets = std::move(kept);
}

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// A text as a reader would take it after one round of unescaping: JSON string escapes ("\u0041",
// "\/", "\n"...) and percent-encoded ASCII ("%41") each read as the character they stand for,
// everything else as itself. `starts[i]` is where the character `text[i]` begins in the text read,
// and `starts[text.size()]` the end of what was read; an escape that the end of the text cut short
// is left out and begins at `cutEscape`.
struct UnescapedText {
    QString text;
    std::vector<qsizetype> starts;
    std::optional<qsizetype> cutEscape;
};

UnescapedText unescaped(QStringView raw)
{
    UnescapedText out;
    out.text.reserve(raw.size());
    out.starts.reserve(std::size_t(raw.size()) + 1);
    const qsizetype size = raw.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = raw[i];
        QChar unit = c;
        qsizetype length = 1;
        if (c == u'\\') {
            if (i + 1 == size) {
                out.cutEscape = i;
                break;
            }
            switch (raw[i + 1].unicode()) {
            case u'"':
            case u'\\':
            case u'/':
                unit = raw[i + 1];
                length = 2;
                break;
            case u'b':
                unit = u'\b';
                length = 2;
                break;
            case u'f':
                unit = u'\f';
                length = 2;
                break;
            case u'n':
                unit = u'\n';
                length = 2;
                break;
            case u'r':
                unit = u'\r';
                length = 2;
                break;
            case u't':
                unit = u'\t';
                length = 2;
                break;
            case u'u': {
                int value = 0;
                qsizetype digits = 0;
                while (digits < 4 && i + 2 + digits < size && hexDigit(raw[i + 2 + digits]) >= 0) {
                    value = value * 16 + hexDigit(raw[i + 2 + digits]);
                    ++digits;
                }
                if (digits == 4) {
                    unit = QChar(char16_t(value));
                    length = 6;
                } else if (i + 2 + digits == size) {
                    out.cutEscape = i;
                }
                break;
            }
            default:
                break;
            }
        } else if (c == u'%') {
            const int high = i + 1 < size ? hexDigit(raw[i + 1]) : -1;
            const int low = i + 2 < size ? hexDigit(raw[i + 2]) : -1;
            if (high >= 0 && high < 8 && low >= 0) {
                unit = QChar(char16_t(high * 16 + low));
                length = 3;
            } else if (i + 1 == size || (high >= 0 && i + 2 == size)) {
                out.cutEscape = i;
            }
        }
        if (out.cutEscape) {
            break;
        }
        out.text.append(unit);
        out.starts.push_back(i);
        i += length;
    }
    out.starts.push_back(i);
    return out;
}

// Escapes can be escaped again (a JSON text inside a JSON string): a text is read through this
// many rounds of unescaping at most.
constexpr int kUnescapingRounds = 4;

// `raw` as written, then as read after each round of unescaping that changes it; `rawStarts`
// places each character (and the end) in `raw`.
struct Reading {
    QString text;
    std::vector<qsizetype> rawStarts;
    std::optional<qsizetype> rawCutEscape;
};

std::vector<Reading> readings(const QString& raw)
{
    std::vector<Reading> out;
    Reading first { raw, std::vector<qsizetype>(std::size_t(raw.size()) + 1), std::nullopt };
    std::iota(first.rawStarts.begin(), first.rawStarts.end(), qsizetype(0));
    out.push_back(std::move(first));
    for (int round = 0; round < kUnescapingRounds; ++round) {
        const Reading& last = out.back();
        if (!last.text.contains(u'\\') && !last.text.contains(u'%')) {
            break;
        }
        UnescapedText read = unescaped(last.text);
        if (!read.cutEscape && read.text.size() == last.text.size()) {
            break; // nothing was an escape
        }
        Reading next { std::move(read.text), {}, last.rawCutEscape };
        next.rawStarts.reserve(read.starts.size());
        for (const qsizetype start : read.starts) {
            next.rawStarts.push_back(last.rawStarts[std::size_t(start)]);
        }
        if (read.cutEscape) {
            const qsizetype at = last.rawStarts[std::size_t(*read.cutEscape)];
            next.rawCutEscape = std::min(at, last.rawCutEscape.value_or(at));
        }
        out.push_back(std::move(next));
    }
    return out;
}

// The value with every string and key passed through `vet`; `changed` tells whether any was.
QJsonValue vettedStrings(const QJsonValue& value, const std::function<QString(const QString&)>& vet, bool& changed)
{
    if (value.isString()) {
        QString text = vet(value.toString());
        changed = changed || text != value.toString();
        return text;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray()) {
            out.append(vettedStrings(element, vet, changed));
        }
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QString key = vet(it.key());
            changed = changed || key != it.key();
            out.insert(key, vettedStrings(it.value(), vet, changed));
        }
        return out;
    }
    return value;
}

} // namespace

QString EnginePipeOutputProcessor::replacingKnownSecrets(QString line) const
{
    QMutexLocker lock(&m_secretsLock);
    if (m_secrets.empty()) {
        return line;
    }
    const QString marker = kSecretMarker.toString();
    for (const QString& secret : m_secrets) {
        line.replace(secret, marker);
    }
    // A secret can also be written escaped, in part or whole ("\u0073ecret", "a\/b", "%73ecret"),
    // which a reader of the line, or the JSON decoder of a message, turns back into the secret.
    if (!line.contains(u'\\') && !line.contains(u'%')) {
        return line;
    }
    for (const QString& secret : m_secrets) {
        const std::vector<Reading> read = readings(line);
        // The raw spans that read as the secret in some round, joined where they overlap.
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        for (std::size_t round = 1; round < read.size(); ++round) {
            const Reading& reading = read[round];
            for (qsizetype at = reading.text.indexOf(secret); at >= 0;
                at = reading.text.indexOf(secret, at + secret.size())) {
                spans.emplace_back(reading.rawStarts[std::size_t(at)], reading.rawStarts[std::size_t(at + secret.size())]);
            }
        }
        if (spans.empty()) {
            continue;
        }
        std::sort(spans.begin(), spans.end());
        QString rebuilt;
        qsizetype copied = 0;
        for (std::size_t i = 0; i < spans.size();) {
            auto [begin, end] = spans[i];
            for (++i; i < spans.size() && spans[i].first < end; ++i) {
                end = std::max(end, spans[i].second);
            }
            rebuilt += QStringView(line).sliced(copied, begin - copied);
            rebuilt += marker;
            copied = end;
        }
        rebuilt += QStringView(line).sliced(copied);
        line = std::move(rebuilt);
    }
    return line;
}

QString EnginePipeOutputProcessor::withoutSecretStart(QString line) const
{
    QMutexLocker lock(&m_secretsLock);
    if (m_secrets.empty()) {
        return line;
    }
    qsizetype keep = line.size();
    for (const Reading& reading : readings(line)) {
        keep = std::min(keep, reading.rawCutEscape.value_or(keep));
        // The longest end of the text that a known secret begins with.
        qsizetype longest = 0;
        for (const QString& secret : m_secrets) {
            for (qsizetype length = std::min(secret.size() - 1, reading.text.size()); length > longest; --length) {
                if (reading.text.endsWith(QStringView(secret).first(length))) {
                    longest = length;
                    break;
                }
            }
        }
        keep = std::min(keep, reading.rawStarts[std::size_t(reading.text.size() - longest)]);
    }
    line.truncate(keep);
    return line;
}

void EnginePipeOutputProcessor::handleLine(const QString& rawLine, EngineLogSource source, qint64 epoch,
    std::vector<EnginePipeOutputEvent>& out, QStringList& logLines)
{
    const QString line = replacingKnownSecrets(rawLine.trimmed());
    if (line.isEmpty()) {
        return;
    }
    const QString scrubbed = EventRedactor::scrub(line);
    logLines.append(scrubbed);
    // Every text a message decodes to is vetted too: an escape can spell a secret the line does not.
    std::function<QString(const QString&)> vetText;
    {
        QMutexLocker lock(&m_secretsLock);
        if (!m_secrets.empty()) {
            vetText = [this](const QString& text) { return replacingKnownSecrets(text); };
        }
    }
    if (auto message = parseLine(line, source, vetText)) {
        out.push_back(
            { epoch, EngineProcessEvent::structuredMessage(EngineProcessManager::redactedWireMessage(*message)) });
        return;
    }
    EngineLogEntry entry { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt, source,
        inferEngineLogLevel(source, scrubbed), scrubbed };
    out.emplace_back(epoch, EngineProcessEvent::log(std::move(entry)));
}

std::optional<EngineProcessWireMessage> EnginePipeOutputProcessor::parseLine(
    const QString& line, EngineLogSource source, const std::function<QString(const QString&)>& vetText)
{
    const auto read = [&vetText](const QByteArray& text) {
        cvl::json::Value value = cvl::json::Value::parse(text);
        if (!vetText) {
            return value;
        }
        bool changed = false;
        QJsonValue vetted = vettedStrings(value.json(), vetText, changed);
        // Read from the document as parsed whenever vetting left it alone: it alone knows which
        // numbers were written as fractions.
        return changed ? cvl::json::Value(std::move(vetted)) : value;
    };
    // Only an object can be a message; anything else is not worth a parse.
    if (line.startsWith(u'{')) {
        try {
            return read(line.toUtf8()).as<EngineProcessWireMessage>();
        } catch (const std::exception&) {
        }
    }
    if (line.startsWith(kEventLinePrefix)) {
        try {
            const auto envelope = read(line.mid(kEventLinePrefix.size()).toUtf8()).as<EngineStreamEventEnvelope>();
            return EngineProcessWireMessage::fromStreamEvent(envelope, rawValue(source));
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}
