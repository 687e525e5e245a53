/*
 * Splits raw helper output into lines and turns them into events, keeping whatever a chunk leaves
 * unfinished until more arrives. Control runs from processChunkNow, which works on bytes, to
 * handleLineBytes, which decodes, and on to handleLine, which replaces secrets, logs and parses;
 * flushNow feeds leftover rests into the same path. The carry-over sits in `m_lines`, which has no
 * lock of its own, so processChunk and flush reach it through the serial executor. Events go back
 * to the caller, while the scrubbed lines of a chunk go to the log files in a single append.
 */
#include "engine/host/EnginePipeOutputProcessor.h"

#include "engine/host/EngineProcessManager.h"

#include "protocol/EngineJSONCoding.h"

#include "analytics/EventRedactor.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

EnginePipeOutputProcessor::EnginePipeOutputProcessor(
    std::shared_ptr<EngineLogFiles> logFiles, std::shared_ptr<KnownSecrets> secrets)
    : m_logFiles(std::move(logFiles))
    , m_secrets(std::move(secrets))
{
}

QCoro::Task<std::vector<EnginePipeOutputEvent>> EnginePipeOutputProcessor::processChunk(
    QByteArray chunk, EngineLogSource source, qint64 engineEpoch)
{
    // The job owns its bytes but only borrows the processor through `this`, so whoever awaits the
    // result must keep the processor alive until the job has run.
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
    // Walks back over at most three continuation bytes to find the lead byte, since a UTF-8
    // character has no more than that. For 61 E2 82 the lead is at index 1 and announces three
    // bytes, but only two are there, so the result is 1; with AC added the character is complete
    // and the result is 4.
    for (int continuation = 0; lead >= 0 && continuation < 3 && (uchar(bytes[lead]) & 0xC0) == 0x80; ++continuation) {
        --lead;
    }
    // No byte before the continuation bytes: the input is empty or consists of nothing else, so
    // there is no character to hold back.
    if (lead < 0) {
        return size;
    }
    const uchar first = uchar(bytes[lead]);
    // A fourth continuation byte in a row counts as length 1, so a malformed tail is kept and
    // shows up as replacement characters instead of vanishing.
    const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return size - lead < length ? lead : size;
}

// Returns `end` when there is no terminator; processChunkNow compares against it to tell an
// unfinished piece from a finished line.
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
    // Created on the first chunk of this epoch and stream, and kept between lines until a flush
    // takes it out.
    LineState& state = m_lines[EnginePipeOutputBufferKey { engineEpoch, source }];
    const char* p = chunk.constData();
    const char* const end = p + chunk.size();
    while (p < end) {
        // CR and LF each end a line. In "a\r\nb" the LF yields an empty piece, which handleLine
        // drops, so CRLF needs no look-ahead and may even be split between two chunks.
        const char* lineEnd = findLineEnd(p, end);
        const QByteArrayView piece(p, lineEnd - p);
        if (state.skipping) {
            // The rest of a line already published cut.
        } else if (state.pending.size() + piece.size() > kMaxLineBytes) {
            // `pending` never exceeds the limit, so `room` is not negative. With 65000 bytes
            // pending and a piece of 1000, 536 more fit into the 65536; a line of exactly 65536
            // bytes is not cut.
            const qsizetype room = kMaxLineBytes - state.pending.size();
            state.pending.append(piece.first(room));
            const qsizetype keep = utf8Boundary(state.pending);
            handleLineBytes(QByteArrayView(state.pending).first(keep), true, source, engineEpoch, out, logLines);
            state.pending.clear();
            // Cleared again below if this chunk holds the line's end; otherwise it stays set and
            // the next chunk starts by skipping.
            state.skipping = true;
        } else if (lineEnd == end) {
            state.pending.append(piece);
        } else if (state.pending.isEmpty()) {
            // The whole line lies within the chunk, so it is handled in place without a copy into
            // `pending`.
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
    // Selected states leave the map whole, `skipping` included, so later bytes of the same key
    // start a fresh line. The iterator moves on before its node is extracted, because extraction
    // invalidates it.
    for (auto it = m_lines.begin(); it != m_lines.end();) {
        if (!selects || selects(it->first.engineEpoch)) {
            lines.insert(m_lines.extract(it++));
        } else {
            ++it;
        }
    }
    for (const auto& [key, state] : lines) {
        // Nothing is owed when the last line was complete or was already published cut.
        if (state.pending.isEmpty()) {
            continue;
        }
        QStringList logLines;
        handleLineBytes(state.pending, false, key.source, key.engineEpoch, out, logLines);
        m_logFiles->appendEngineLogLines(logLines, key.source, QDateTime::currentDateTimeUtc());
    }
    return out;
}

// A warning for invalid bytes comes before the line's own event, so one line can produce two
// events. For a cut line the caller has already dropped a split last character, so the cut itself
// does not set off that warning. Whole secrets are replaced before the end is tested for the start
// of one, and the marker is added last so that it cannot hide such an end.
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
        line = m_secrets->withoutSecretStart(m_secrets->replacing(std::move(line)));
        line += kCutMarker;
    }
    handleLine(line, source, epoch, out, logLines);
}

namespace {

// The value with every string and key passed through `vet`; `changed` tells whether any was.
QJsonValue vettedStrings(const QJsonValue& value, const std::function<QString(const QString&)>& vet, bool& changed)
{
    if (value.isString()) {
        QString text = vet(value.toString());
        // Once set, the flag stays set through the whole recursion, so a single altered string
        // anywhere in the document counts.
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
            // Should vetting make two keys equal, the one inserted later replaces the earlier.
            out.insert(key, vettedStrings(it.value(), vet, changed));
        }
        return out;
    }
    return value;
}

} // namespace

void EnginePipeOutputProcessor::handleLine(const QString& rawLine, EngineLogSource source, qint64 epoch,
    std::vector<EnginePipeOutputEvent>& out, QStringList& logLines)
{
    const QString line = m_secrets->replacing(rawLine.trimmed());
    if (line.isEmpty()) {
        return;
    }
    // The log file and the log entry get the scrubbed text, but the parser gets `line`, with only
    // known secrets replaced; a message is redacted field by field afterwards.
    const QString scrubbed = EventRedactor::scrub(line);
    logLines.append(scrubbed);
    // Every text a message decodes to is vetted too: an escape can spell a secret the line does not.
    std::function<QString(const QString&)> vetText;
    // Without known secrets the function stays empty, and parseLine then skips rebuilding the
    // document.
    if (!m_secrets->isEmpty()) {
        vetText = [secrets = m_secrets.get()](const QString& text) { return secrets->replacing(text); };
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
        // Failing to parse or decode is no error here: the line falls through, cannot match the
        // event prefix because it starts with a brace, and becomes a log entry.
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
