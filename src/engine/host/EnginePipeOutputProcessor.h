#pragma once

// Turns the byte chunks of the helper's standard output and standard error into lines, and each
// line into an event: a structured message (a JSON message, or an "__CVL_EVENT__" job-event line)
// redacted field by field, or a log entry with the scrubbed text. Every non-empty line is also
// written, scrubbed, to the engine log file of its stream.
//
// Lines end at LF, CRLF or a lone CR; each (epoch, stream) pair keeps its unterminated rest apart
// until the next chunk or a flush. The rest is kept as bytes, so a character split between two
// chunks is whole again when its line ends. Each line is decoded on its own: bytes that are not
// UTF-8 become replacement characters (with one warning entry for the line), and the lines around
// them are not touched. Only the new bytes of a chunk are searched for line ends, and a line longer
// than `kMaxLineBytes` is published cut at that length, marked as cut, and the rest of it skipped,
// so one endless line costs linear time and bounded memory.
//
// Every value of a secret the app handed the helper (`setKnownSecrets`, kept in a `KnownSecrets`
// that the job event stream reads as well) is replaced wherever it appears in a line, before
// anything else reads the line, in addition to the pattern rules: as written, escaped (JSON or
// percent-encoding), and in every text a structured message decodes to. A line cut at the limit
// loses any end that could be the start of a secret.
//
// The state is touched only on the processor's own serial executor: the asynchronous operations
// run there; the synchronous ones are for callers that are that executor (tests, benchmarks).

#include "engine/host/EngineLogFiles.h"

#include "analytics/KnownSecrets.h"

#include "protocol/EngineProcessEvent.h"

#include "support/async/SerialExecutor.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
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
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    static constexpr QStringView kCutMarker = u" [line cut]";

    explicit EnginePipeOutputProcessor(std::shared_ptr<EngineLogFiles> logFiles = std::make_shared<EngineLogFiles>(),
        std::shared_ptr<KnownSecrets> secrets = std::make_shared<KnownSecrets>());

    // On the processor's executor.
    QCoro::Task<std::vector<EnginePipeOutputEvent>> processChunk(
        QByteArray chunk, EngineLogSource source, qint64 engineEpoch);
    // The unterminated rests of the epochs `selects` accepts (all when none is given); the others
    // wait for their own flush.
    QCoro::Task<std::vector<EnginePipeOutputEvent>> flush(std::function<bool(qint64 engineEpoch)> selects = {});

    // The same, run by the caller.
    std::vector<EnginePipeOutputEvent> processChunkNow(
        const QByteArray& chunk, EngineLogSource source, qint64 engineEpoch);
    std::vector<EnginePipeOutputEvent> flushNow(const std::function<bool(qint64 engineEpoch)>& selects = {});

    // Any thread: the secret values the app handed the helper (its credentials, the user's bearer).
    void setKnownSecrets(std::vector<QString> secrets) { m_secrets->set(std::move(secrets)); }
    // Where they are kept.
    [[nodiscard]] const std::shared_ptr<KnownSecrets>& knownSecrets() const { return m_secrets; }

    // A trimmed line as a structured message (rules 1 and 2 of the line protocol), or nothing for a
    // log line. Every decoded text (keys too) passes through `vetText` first, when given. Never fails.
    [[nodiscard]] static std::optional<EngineProcessWireMessage> parseLine(
        const QString& line, EngineLogSource source, const std::function<QString(const QString&)>& vetText = {});

private:
    struct LineState {
        QByteArray pending;
        // The line in `pending` was already published cut; skip to its end.
        bool skipping = false;
    };

    void handleLineBytes(QByteArrayView bytes, bool cut, EngineLogSource source, qint64 epoch,
        std::vector<EnginePipeOutputEvent>& out, QStringList& logLines);
    void handleLine(const QString& rawLine, EngineLogSource source, qint64 epoch,
        std::vector<EnginePipeOutputEvent>& out, QStringList& logLines);
    static EnginePipeOutputEvent warning(qint64 epoch, EngineLogSource source, qsizetype byteCount);

    cvl::SerialExecutor m_executor;
    std::shared_ptr<EngineLogFiles> m_logFiles;
    std::map<EnginePipeOutputBufferKey, LineState> m_lines;
    std::shared_ptr<KnownSecrets> m_secrets;
};
