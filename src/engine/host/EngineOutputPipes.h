#pragma once

// The helper's output on its way from the pipes to the engine process manager's events: one input
// per (epoch, stream), the readers stopped and the inputs finished when the helper ends, what is
// left in the pipes drained without blocking, and the unterminated last lines flushed.
//
// Pipes belong to the process they were opened for. A helper's end is handled while the next one
// may already run (a recovery or restart does not wait for the old helper's output to be read),
// so letting go of one process never stops reading, finishes the inputs of, closes or flushes the
// lines of another that is still watched: that one's output would be lost and its next write would
// meet a closed pipe.
//
// Main thread only; owned by the manager, which receives every event through the sink.

#include "engine/host/EnginePipeOutputProcessor.h"

#include <QByteArray>
#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class EnginePipeOutputInput;

namespace cvl {
class PosixProcess;
} // namespace cvl

class EngineOutputPipes final : public QObject {
public:
    using Sink = std::function<void(const std::vector<EnginePipeOutputEvent>&)>;

    explicit EngineOutputPipes(Sink sink);

    [[nodiscard]] const std::shared_ptr<EnginePipeOutputProcessor>& processor() const { return m_processor; }
    void setProcessor(std::shared_ptr<EnginePipeOutputProcessor> processor) { m_processor = std::move(processor); }

    // Reads both output pipes of `process`, the helper of launch `epoch`, into the inputs of
    // `epoch`. Wired before the event loop runs again, so nothing the child writes is missed.
    void watch(const std::shared_ptr<cvl::PosixProcess>& process, qint64 epoch);
    // A chunk a launcher's child wrote.
    void yield(QByteArray chunk, EngineLogSource source, qint64 epoch);

    // The inputs of `epoch` take no more chunks; returns once what they took is published.
    QCoro::Task<> finishInputs(qint64 epoch);
    // Lets go of `process`, which has ended: stops reading its pipes, finishes its inputs, reads
    // what is left in its pipes (as output of its launch's epoch), closes them, and publishes the
    // unterminated last lines. Then as `close`.
    QCoro::Task<> release(std::shared_ptr<cvl::PosixProcess> process);
    // Stops reading the pipes of `process` (when given) and closes them unread. Every input and
    // unterminated line that no other watched process owns is finished and published.
    QCoro::Task<> close(std::shared_ptr<cvl::PosixProcess> process);

private:
    struct Watched {
        std::shared_ptr<cvl::PosixProcess> process;
        qint64 epoch = 0;
    };

    std::shared_ptr<EnginePipeOutputInput> input(EngineLogSource source, qint64 epoch);
    [[nodiscard]] std::optional<qint64> epochOf(const cvl::PosixProcess& process) const;
    // Whether a process still watched reads into the inputs of `epoch`.
    [[nodiscard]] bool isWatchedEpoch(qint64 epoch) const;
    // Finishes the inputs `selects` accepts and waits for their consumers.
    QCoro::Task<> finishInputsWhere(std::function<bool(qint64 epoch)> selects);
    void stopReading(cvl::PosixProcess& process);
    QCoro::Task<> drainPipe(
        std::shared_ptr<cvl::PosixProcess> process, int stream, EngineLogSource source, qint64 epoch);

    Sink m_sink;
    std::shared_ptr<EnginePipeOutputProcessor> m_processor;
    std::map<EnginePipeOutputBufferKey, std::shared_ptr<EnginePipeOutputInput>> m_inputs;
    // The processes whose pipes are open, by serial.
    std::map<quint64, Watched> m_watched;
};
