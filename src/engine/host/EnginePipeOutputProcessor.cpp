#include "engine/host/EnginePipeOutputProcessor.h"

#include "engine/host/EngineProcessManager.h"

#include "protocol/EngineJSONCoding.h"

#include "analytics/EventRedactor.h"

#include <QDateTime>
#include <QUuid>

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

QCoro::Task<std::vector<EnginePipeOutputEvent>> EnginePipeOutputProcessor::flush()
{
    auto job = [this] { return flushNow(); };
    co_return co_await m_executor.run(std::move(job));
}

std::optional<qsizetype> EnginePipeOutputProcessor::completeUtf8Length(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const uchar lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        uchar min = 0x80;
        uchar max = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // No overlong forms, no surrogates.
            if (lead == 0xE0) {
                min = 0xA0;
            } else if (lead == 0xED) {
                max = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                min = 0x90;
            } else if (lead == 0xF4) {
                max = 0x8F;
            }
        } else {
            return std::nullopt;
        }
        for (int k = 1; k < length; ++k) {
            if (i + k >= size) {
                // The character continues in the next chunk.
                return i;
            }
            const uchar next = p[i + k];
            const uchar lo = k == 1 ? min : 0x80;
            const uchar hi = k == 1 ? max : 0xBF;
            if (next < lo || next > hi) {
                return std::nullopt;
            }
        }
        i += length;
    }
    return size;
}

EnginePipeOutputEvent EnginePipeOutputProcessor::warning(qint64 epoch, EngineLogSource source, qsizetype byteCount)
{
    EngineLogEntry entry { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt, source,
        EngineLogLevel::warning, u"Received "_s + QString::number(byteCount) + u" bytes of non-UTF8 output."_s };
    return { epoch, EngineProcessEvent::log(std::move(entry)) };
}

std::vector<EnginePipeOutputEvent> EnginePipeOutputProcessor::processChunkNow(
    const QByteArray& chunk, EngineLogSource source, qint64 engineEpoch)
{
    std::vector<EnginePipeOutputEvent> out;
    const EnginePipeOutputBufferKey key { engineEpoch, source };

    QByteArray bytes;
    if (auto tail = m_utf8Tails.find(key); tail != m_utf8Tails.end()) {
        bytes = tail->second + chunk;
        m_utf8Tails.erase(tail);
    } else {
        bytes = chunk;
    }
    const auto complete = completeUtf8Length(bytes);
    if (!complete) {
        // The bytes are dropped whole; the pending line is left as it was.
        out.push_back(warning(engineEpoch, source, bytes.size()));
        return out;
    }
    if (*complete < bytes.size()) {
        m_utf8Tails[key] = bytes.mid(*complete);
        bytes.truncate(*complete);
    }
    if (bytes.isEmpty()) {
        return out;
    }

    QString text = QString::fromUtf8(bytes);
    if (text.contains(u'\r')) {
        text.replace(u"\r\n"_s, u"\n"_s);
        text.replace(u'\r', u'\n');
    }
    QString& rest = m_lineBuffers[key];
    QString combined = rest.isEmpty() ? std::move(text) : rest + text;
    const qsizetype lastBreak = combined.lastIndexOf(u'\n');
    if (lastBreak < 0) {
        rest = std::move(combined);
        return out;
    }
    rest = combined.mid(lastBreak + 1);

    // Events are large records: room for every line at once, so none is moved twice.
    out.reserve(std::size_t(combined.count(u'\n')));
    QStringList logLines;
    logLines.reserve(qsizetype(out.capacity()));
    qsizetype start = 0;
    while (start <= lastBreak) {
        const qsizetype end = combined.indexOf(u'\n', start);
        handleLine(combined.mid(start, end - start), source, engineEpoch, out, logLines);
        start = end + 1;
    }
    m_logFiles->appendEngineLogLines(logLines, source, QDateTime::currentDateTimeUtc());
    return out;
}

std::vector<EnginePipeOutputEvent> EnginePipeOutputProcessor::flushNow()
{
    std::vector<EnginePipeOutputEvent> out;
    auto buffers = std::exchange(m_lineBuffers, {});
    auto tails = std::exchange(m_utf8Tails, {});
    for (const auto& [key, bytes] : tails) {
        // A character that never got its last bytes is not UTF-8 after all.
        out.push_back(warning(key.engineEpoch, key.source, bytes.size()));
    }
    for (const auto& [key, rest] : buffers) {
        QStringList logLines;
        handleLine(rest, key.source, key.engineEpoch, out, logLines);
        m_logFiles->appendEngineLogLines(logLines, key.source, QDateTime::currentDateTimeUtc());
    }
    return out;
}

void EnginePipeOutputProcessor::handleLine(const QString& rawLine, EngineLogSource source, qint64 epoch,
    std::vector<EnginePipeOutputEvent>& out, QStringList& logLines)
{
    const QString line = rawLine.trimmed();
    if (line.isEmpty()) {
        return;
    }
    const QString scrubbed = EventRedactor::scrub(line);
    logLines.append(scrubbed);
    if (auto message = parseLine(line, source)) {
        out.push_back(
            { epoch, EngineProcessEvent::structuredMessage(EngineProcessManager::redactedWireMessage(*message)) });
        return;
    }
    EngineLogEntry entry { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt, source,
        inferEngineLogLevel(source, scrubbed), scrubbed };
    out.emplace_back(epoch, EngineProcessEvent::log(std::move(entry)));
}

std::optional<EngineProcessWireMessage> EnginePipeOutputProcessor::parseLine(
    const QString& line, EngineLogSource source)
{
    // Only an object can be a message; anything else is not worth a parse.
    if (line.startsWith(u'{')) {
        try {
            return engineJSONDecoder.decode<EngineProcessWireMessage>(line.toUtf8());
        } catch (const std::exception&) {
        }
    }
    if (line.startsWith(kEventLinePrefix)) {
        try {
            const auto envelope
                = engineJSONDecoder.decode<EngineStreamEventEnvelope>(line.mid(kEventLinePrefix.size()).toUtf8());
            return EngineProcessWireMessage::fromStreamEvent(envelope, rawValue(source));
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}
