#pragma once

// The helper's output on its way from the pipes to the engine process manager's events: one input
// per (epoch, stream), the readers stopped and the inputs finished when the helper ends, what is
// left in the pipes drained without blocking, and the unterminated last lines flushed.
//
// Main thread only; owned by the manager, which receives every event through the sink.

#include "engine/host/EnginePipeOutputProcessor.h"

#include <QByteArray>
#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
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

    // Reads both output pipes of `process` into the inputs of `epoch`. Wired before the event loop
    // runs again, so nothing the child writes is missed.
    void watch(const std::shared_ptr<cvl::PosixProcess>& process, qint64 epoch);
    // A chunk a launcher's child wrote.
    void yield(QByteArray chunk, EngineLogSource source, qint64 epoch);

    // Stops reading the watched pipes and finishes every input.
    QCoro::Task<> detachHandlers();
    // Every input takes no more chunks; returns once what they took is published.
    QCoro::Task<> finishInputs();
    // Reads what is left in the watched pipes, without blocking, as output of `epoch`.
    QCoro::Task<> drain(qint64 epoch);
    // Closes the watched pipes and forgets them.
    void close();
    // Publishes the unterminated last lines.
    QCoro::Task<> flush();

private:
    std::shared_ptr<EnginePipeOutputInput> input(EngineLogSource source, qint64 epoch);
    QCoro::Task<> drainPipe(
        std::shared_ptr<cvl::PosixProcess> process, int stream, EngineLogSource source, qint64 epoch);

    Sink m_sink;
    std::shared_ptr<EnginePipeOutputProcessor> m_processor;
    std::map<EnginePipeOutputBufferKey, std::shared_ptr<EnginePipeOutputInput>> m_inputs;
    // The process whose pipes are watched (absent when both are closed).
    std::shared_ptr<cvl::PosixProcess> m_process;
};
