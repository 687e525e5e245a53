/*
 * Joins the output pipes of running helpers to the output processor and passes the resulting
 * events to one sink. While a process is watched, its readability handlers feed an input per
 * stream, whose consumer runs the chunks through the processor and back here. Letting go follows a
 * fixed order: handlers off, inputs finished and awaited, pipes drained through the same
 * processor, pipes closed, partial lines flushed. The map of watched processes decides which
 * epochs a close must spare. The coroutines can outlive this object, so they test a QPointer after
 * a wait before using members again.
 */
#include "engine/host/EngineOutputPipes.h"

#include "engine/host/EnginePipeOutputInput.h"

#include "platform/linux/PosixProcess.h"

#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <set>

#include <fcntl.h>
#include <unistd.h>

using cvl::PosixProcess;

EngineOutputPipes::EngineOutputPipes(Sink sink)
    : m_sink(std::move(sink))
    , m_processor(std::make_shared<EnginePipeOutputProcessor>())
{
}

std::shared_ptr<EnginePipeOutputInput> EngineOutputPipes::input(EngineLogSource source, qint64 epoch)
{
    const EnginePipeOutputBufferKey key { epoch, source };
    if (auto it = m_inputs.find(key); it != m_inputs.end()) {
        return it->second;
    }
    // The consumer runs on its own and may deliver after this object is gone; its events are then
    // dropped. It also keeps the processor it was made with, so setProcessor affects only inputs
    // made later.
    QPointer<EngineOutputPipes> self(this);
    auto made
        = EnginePipeOutputInput::make(source, epoch, m_processor, [self](std::vector<EnginePipeOutputEvent> events) {
              if (self) {
                  self->m_sink(events);
              }
          });
    m_inputs.emplace(key, made);
    return made;
}

void EngineOutputPipes::watch(const std::shared_ptr<PosixProcess>& process, qint64 epoch)
{
    const auto out = input(EngineLogSource::engineStdout, epoch);
    const auto err = input(EngineLogSource::engineStderr, epoch);
    EnginePipeOutputInput::growPipe(process->readFd(PosixProcess::Stream::standardOutput));
    EnginePipeOutputInput::growPipe(process->readFd(PosixProcess::Stream::standardError));
    // The handlers share ownership of the inputs, so an input dropped from the map stays valid
    // until its handler is cleared.
    process->setReadabilityHandler(
        PosixProcess::Stream::standardOutput, [out](int fd) { return out->handleReadable(fd); });
    process->setReadabilityHandler(
        PosixProcess::Stream::standardError, [err](int fd) { return err->handleReadable(fd); });
    // An input whose stream filled up stops its pipe being watched; it asks for it again once it
    // has room, and the helper's writes wait in the pipe meanwhile.
    const std::weak_ptr<PosixProcess> weak = process;
    // A strong pointer here would close a cycle: the process holds the handler, the handler the
    // input, and the input this callback.
    out->setResumeReading([weak] {
        if (const auto watched = weak.lock()) {
            watched->resumeReading(PosixProcess::Stream::standardOutput);
        }
    });
    err->setResumeReading([weak] {
        if (const auto watched = weak.lock()) {
            watched->resumeReading(PosixProcess::Stream::standardError);
        }
    });
    m_watched.insert_or_assign(process->serial(), Watched { process, epoch });
}

void EngineOutputPipes::yield(QByteArray chunk, EngineLogSource source, qint64 epoch)
{
    // Makes the input when the epoch has none, even if no process is watched for it; the next
    // close then finishes it.
    input(source, epoch)->yield(std::move(chunk));
}

std::optional<qint64> EngineOutputPipes::epochOf(const PosixProcess& process) const
{
    if (const auto it = m_watched.find(process.serial()); it != m_watched.end()) {
        return it->second.epoch;
    }
    return std::nullopt;
}

bool EngineOutputPipes::isWatchedEpoch(qint64 epoch) const
{
    return std::any_of(
        m_watched.begin(), m_watched.end(), [epoch](const auto& entry) { return entry.second.epoch == epoch; });
}

void EngineOutputPipes::stopReading(PosixProcess& process)
{
    process.clearReadabilityHandler(PosixProcess::Stream::standardOutput);
    process.clearReadabilityHandler(PosixProcess::Stream::standardError);
}

QCoro::Task<> EngineOutputPipes::finishInputs(qint64 epoch)
{
    std::function<bool(qint64)> ofEpoch = [epoch](qint64 inputEpoch) { return inputEpoch == epoch; };
    co_await finishInputsWhere(std::move(ofEpoch));
}

QCoro::Task<> EngineOutputPipes::finishInputsWhere(std::function<bool(qint64 epoch)> selects)
{
    std::vector<std::shared_ptr<EnginePipeOutputInput>> finished;
    // Selected inputs leave the map before the first wait. A chunk yielded during the wait
    // therefore gets a new input instead of being refused by a finished one.
    for (auto it = m_inputs.begin(); it != m_inputs.end();) {
        if (selects(it->first.engineEpoch)) {
            finished.push_back(std::move(it->second));
            it = m_inputs.erase(it);
        } else {
            ++it;
        }
    }
    // Finishing only refuses new chunks; queued ones still reach the consumer. All are finished
    // before any is awaited, so the streams empty side by side.
    for (const auto& input : finished) {
        input->finish();
    }
    for (const auto& input : finished) {
        co_await input->waitForConsumer();
    }
}

QCoro::Task<> EngineOutputPipes::release(std::shared_ptr<PosixProcess> process)
{
    QPointer<EngineOutputPipes> self(this);
    // A process already closed, or never watched, has no epoch here and goes straight to close.
    if (const std::optional<qint64> epoch = epochOf(*process)) {
        // First what the inputs already took, then what is still in the pipes, then the last lines:
        // every byte once, in the order written.
        stopReading(*process);
        co_await finishInputs(*epoch);
        if (!self) {
            co_return;
        }
        // The process stays in the watched map while it is drained, so a close of another process
        // meanwhile does not flush this epoch's partial lines.
        co_await drainPipe(process, int(PosixProcess::Stream::standardOutput), EngineLogSource::engineStdout, *epoch);
        if (!self) {
            co_return;
        }
        co_await drainPipe(process, int(PosixProcess::Stream::standardError), EngineLogSource::engineStderr, *epoch);
        if (!self) {
            co_return;
        }
    }
    co_await close(std::move(process));
}

QCoro::Task<> EngineOutputPipes::drainPipe(
    std::shared_ptr<PosixProcess> process, int stream, EngineLogSource source, qint64 epoch)
{
    QPointer<EngineOutputPipes> self(this);
    const int fd = process->readFd(static_cast<PosixProcess::Stream>(stream));
    if (fd < 0) {
        co_return;
    }
    // The flags are kept to be restored at the end. Without O_NONBLOCK, a read on an empty pipe
    // would block the main thread for as long as some child still held the write end.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        co_return;
    }
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto processor = m_processor;
    QByteArray buffer(4096, '\0');
    for (;;) {
        // With 10000 bytes waiting, full reads give 4096, 4096 and 1808, and the next returns 0 or
        // -1 and ends the loop.
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        // A full buffer is shared with the processor rather than copied; data() detaches it before
        // the next read.
        const auto events = co_await processor->processChunk(buffer.left(count), source, epoch);
        if (self && !events.empty()) {
            m_sink(events);
        }
        if (process->readFd(static_cast<PosixProcess::Stream>(stream)) != fd) {
            co_return; // closed meanwhile: the descriptor is no longer ours to touch
        }
    }
    ::fcntl(fd, F_SETFL, flags);
}

QCoro::Task<> EngineOutputPipes::close(std::shared_ptr<PosixProcess> process)
{
    QPointer<EngineOutputPipes> self(this);
    // Erased before any wait, so this epoch no longer counts as owned below unless another watched
    // process has it. A repeated close finds no entry and leaves the pipes alone.
    if (process && m_watched.erase(process->serial()) > 0) {
        stopReading(*process);
        process->closePipe(PosixProcess::Stream::standardOutput);
        process->closePipe(PosixProcess::Stream::standardError);
    }
    // What no process still watched owns: this one's, and what launchers' children left behind.
    std::function<bool(qint64)> unowned = [this](qint64 epoch) { return !isWatchedEpoch(epoch); };
    // The predicate uses this object, which holds because it is called only before the first wait.
    co_await finishInputsWhere(std::move(unowned));
    if (!self) {
        co_return;
    }
    // Collected after the wait, so a process watched meanwhile is spared too. With epochs 7 and 8
    // watched and 7 closed, the set is {8} and the partial lines of 7 are flushed.
    std::set<qint64> owned;
    for (const auto& [serial, watched] : m_watched) {
        owned.insert(watched.epoch);
    }
    const auto processor = m_processor;
    // Runs on the processor's executor: it judges by a copy.
    std::function<bool(qint64)> unread = [owned = std::move(owned)](qint64 epoch) { return !owned.contains(epoch); };
    // Flushed only after the inputs have finished, since a queued chunk could still complete a
    // partial line.
    const auto events = co_await processor->flush(std::move(unread));
    if (self && !events.empty()) {
        m_sink(events);
    }
}
