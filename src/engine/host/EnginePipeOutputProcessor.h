#pragma once

// Turns the byte chunks of the helper's standard output and standard error into lines, and each
// line into an event: a structured message (a JSON message, or an "__CVL_EVENT__" job-event line)
// redacted field by field, or a log entry with the scrubbed text. Every non-empty line is also
// written, scrubbed, to the engine log file of its stream.
//
// Lines end at LF, CRLF or a lone CR; each (epoch, stream) pair keeps its unterminated rest apart
// until the next chunk or a flush. A chunk that ends inside a multi-byte UTF-8 character keeps that
// incomplete tail for the pair and prepends it to the next chunk; only bytes that are really not
// UTF-8 are dropped, with one warning entry for them.
//
// The state is touched only on the processor's own serial executor: the asynchronous operations
// run there; the synchronous ones are for callers that are that executor (tests, benchmarks).

#include "engine/host/EngineLogFiles.h"

#include "protocol/EngineProcessEvent.h"

#include "support/async/SerialExecutor.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <vector>

struct EnginePipeOutputBufferKey {
    qint64 engineEpoch = 0;
    EngineLogSource source = EngineLogSource::engineStdout;

    bool operator==(const EnginePipeOutputBufferKey&) const = default;
    auto operator<=>(const EnginePipeOutputBufferKey&) const = default;
};

struct EnginePipeOutputEvent {
    EnginePipeOutputEvent(qint64 epoch, EngineProcessEvent processEvent)
        : engineEpoch(epoch)
        , event(std::move(processEvent))
    {
    }
    qint64 engineEpoch = 0;
    EngineProcessEvent event;
};

class EnginePipeOutputProcessor {
public:
    static constexpr QStringView kEventLinePrefix = u"__CVL_EVENT__";

    explicit EnginePipeOutputProcessor(std::shared_ptr<EngineLogFiles> logFiles = std::make_shared<EngineLogFiles>());

    // On the processor's executor.
    QCoro::Task<std::vector<EnginePipeOutputEvent>> processChunk(
        QByteArray chunk, EngineLogSource source, qint64 engineEpoch);
    QCoro::Task<std::vector<EnginePipeOutputEvent>> flush();

    // The same, run by the caller.
    std::vector<EnginePipeOutputEvent> processChunkNow(
        const QByteArray& chunk, EngineLogSource source, qint64 engineEpoch);
    std::vector<EnginePipeOutputEvent> flushNow();

    // A trimmed line as a structured message (rules 1 and 2 of the line protocol), or nothing for a
    // log line. Never fails.
    [[nodiscard]] static std::optional<EngineProcessWireMessage> parseLine(const QString& line, EngineLogSource source);

    // The length of the longest prefix of `bytes` that is whole UTF-8, when the rest is the start of
    // a character that the next chunk may complete; nothing when some byte is not UTF-8.
    [[nodiscard]] static std::optional<qsizetype> completeUtf8Length(const QByteArray& bytes);

private:
    void handleLine(const QString& rawLine, EngineLogSource source, qint64 epoch,
        std::vector<EnginePipeOutputEvent>& out, QStringList& logLines);
    static EnginePipeOutputEvent warning(qint64 epoch, EngineLogSource source, qsizetype byteCount);

    cvl::SerialExecutor m_executor;
    std::shared_ptr<EngineLogFiles> m_logFiles;
    std::map<EnginePipeOutputBufferKey, QString> m_lineBuffers;
    std::map<EnginePipeOutputBufferKey, QByteArray> m_utf8Tails;
};
