// The helper's output on its way from the pipes to the process events: one input per (epoch,
// stream), the readers stopped and the inputs finished when the helper ends, what is left in the
// pipes drained without blocking, and the unterminated last lines flushed.

#include "engine/host/EngineProcessManager.h"

#include "engine/host/EnginePipeOutputInput.h"

#include "platform/linux/PosixProcess.h"

#include <QPointer>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using cvl::PosixProcess;

// Live chunks go from handleLauncherOutput through an input held per epoch and stream into the
// processor, and come back to the manager as events that are emitted with their own epoch. When a
// helper ends, the order of calls matters: detachPipeHandlers comes before drainPipes, or two
// readers would share one descriptor, and flushPipeOutput comes last, since a later chunk could
// still complete a held line. The coroutines guard the manager with a QPointer because it can be
// destroyed while they are suspended.
std::shared_ptr<EnginePipeOutputInput> EngineProcessManager::pipeOutputInput(EngineLogSource source, qint64 epoch)
{
    const EnginePipeOutputBufferKey key { epoch, source };
    if (auto it = m_pipeOutputInputs.find(key); it != m_pipeOutputInputs.end()) {
        return it->second;
    }
    QPointer<EngineProcessManager> self(this);
    // The input is shared and may outlive the manager, so its callback holds the QPointer and
    // drops events once the manager is gone.
    auto input = EnginePipeOutputInput::make(
        source, epoch, m_pipeOutputProcessor, [self](std::vector<EnginePipeOutputEvent> events) {
            if (self) {
                self->emitPipeOutputEvents(events);
            }
        });
    m_pipeOutputInputs.emplace(key, input);
    return input;
}

void EngineProcessManager::emitPipeOutputEvents(const std::vector<EnginePipeOutputEvent>& events)
{
    for (const EnginePipeOutputEvent& event : events) {
        emit(event.event, event.engineEpoch);
    }
}

void EngineProcessManager::handleLauncherOutput(QByteArray chunk, EngineLogSource source, qint64 epoch)
{
    pipeOutputInput(source, epoch)->yield(std::move(chunk));
}

QCoro::Task<> EngineProcessManager::detachPipeHandlers()
{
    if (m_pipesProcess) {
        m_pipesProcess->clearReadabilityHandler(PosixProcess::Stream::standardOutput);
        m_pipesProcess->clearReadabilityHandler(PosixProcess::Stream::standardError);
    }
    co_await finishPipeOutputInputs();
}

QCoro::Task<> EngineProcessManager::finishPipeOutputInputs()
{
    // The member map is emptied before the first suspension, so a chunk arriving during the wait
    // gets a fresh input and cannot invalidate this loop. The local map keeps the old inputs alive
    // until their consumers are done.
    auto inputs = std::exchange(m_pipeOutputInputs, {});
    // All inputs are told to finish before the first is awaited, so a slow consumer does not delay
    // the end signal to the others.
    for (auto& [key, input] : inputs) {
        input->finish();
    }
    for (auto& [key, input] : inputs) {
        co_await input->waitForConsumer();
    }
}

QCoro::Task<> EngineProcessManager::drainPipes()
{
    QPointer<EngineProcessManager> self(this);
    // Left-over bytes belong to the epoch the process was launched under. The current epoch, which
    // a new start may already have raised, is used only when none is recorded.
    const qint64 epoch = m_processEngineEpoch.value_or(m_currentEngineEpoch);
    const auto process = m_pipesProcess;
    if (!process) {
        co_return;
    }
    co_await drainPipe(process, int(PosixProcess::Stream::standardOutput), EngineLogSource::engineStdout, epoch);
    if (!self) {
        co_return;
    }
    co_await drainPipe(process, int(PosixProcess::Stream::standardError), EngineLogSource::engineStderr, epoch);
}

QCoro::Task<> EngineProcessManager::drainPipe(
    std::shared_ptr<PosixProcess> process, int stream, EngineLogSource source, qint64 epoch)
{
    QPointer<EngineProcessManager> self(this);
    const int fd = process->readFd(static_cast<PosixProcess::Stream>(stream));
    if (fd < 0) {
        co_return;
    }
    // Without O_NONBLOCK, the read after the last byte would block this thread while a write end
    // is still open, for example in a child of the helper. The old flags are kept so they can be
    // put back after the loop.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        co_return;
    }
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto processor = m_pipeOutputProcessor;
    QByteArray buffer(4096, '\0');
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero is end of file; a negative count is an empty non-blocking pipe or a real error.
        // Both end the drain. With 10000 bytes waiting, the reads can return 4096, 4096 and 1808
        // before this point is reached.
        if (count <= 0) {
            break;
        }
        const auto events = co_await processor->processChunk(buffer.left(count), source, epoch);
        // Once the manager is destroyed, the remaining bytes are still read and processed, but
        // nothing is emitted.
        if (self && !events.empty()) {
            emitPipeOutputEvents(events);
        }
        if (process->readFd(static_cast<PosixProcess::Stream>(stream)) != fd) {
            co_return; // closed meanwhile: the descriptor is no longer ours to touch
        }
    }
    ::fcntl(fd, F_SETFL, flags);
}

QCoro::Task<> EngineProcessManager::flushPipeOutput()
{
    QPointer<EngineProcessManager> self(this);
    const auto processor = m_pipeOutputProcessor;
    const auto events = co_await processor->flush();
    if (self && !events.empty()) {
        emitPipeOutputEvents(events);
    }
}
