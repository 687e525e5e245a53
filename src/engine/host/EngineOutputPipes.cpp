#include "engine/host/EngineOutputPipes.h"

#include "engine/host/EnginePipeOutputInput.h"

#include "platform/linux/PosixProcess.h"

#include <QPointer>

#include <cerrno>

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
    process->setReadabilityHandler(
        PosixProcess::Stream::standardOutput, [out](int fd) { return out->handleReadable(fd); });
    process->setReadabilityHandler(
        PosixProcess::Stream::standardError, [err](int fd) { return err->handleReadable(fd); });
    // An input whose stream filled up stops its pipe being watched; it asks for it again once it
    // has room, and the helper's writes wait in the pipe meanwhile.
    const std::weak_ptr<PosixProcess> weak = process;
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
    m_process = process;
}

void EngineOutputPipes::yield(QByteArray chunk, EngineLogSource source, qint64 epoch)
{
    input(source, epoch)->yield(std::move(chunk));
}

QCoro::Task<> EngineOutputPipes::detachHandlers()
{
    if (m_process) {
        m_process->clearReadabilityHandler(PosixProcess::Stream::standardOutput);
        m_process->clearReadabilityHandler(PosixProcess::Stream::standardError);
    }
    co_await finishInputs();
}

QCoro::Task<> EngineOutputPipes::finishInputs()
{
    auto inputs = std::exchange(m_inputs, {});
    for (auto& [key, input] : inputs) {
        input->finish();
    }
    for (auto& [key, input] : inputs) {
        co_await input->waitForConsumer();
    }
}

QCoro::Task<> EngineOutputPipes::drain(qint64 epoch)
{
    QPointer<EngineOutputPipes> self(this);
    const auto process = m_process;
    if (!process) {
        co_return;
    }
    co_await drainPipe(process, int(PosixProcess::Stream::standardOutput), EngineLogSource::engineStdout, epoch);
    if (!self) {
        co_return;
    }
    co_await drainPipe(process, int(PosixProcess::Stream::standardError), EngineLogSource::engineStderr, epoch);
}

QCoro::Task<> EngineOutputPipes::drainPipe(
    std::shared_ptr<PosixProcess> process, int stream, EngineLogSource source, qint64 epoch)
{
    QPointer<EngineOutputPipes> self(this);
    const int fd = process->readFd(static_cast<PosixProcess::Stream>(stream));
    if (fd < 0) {
        co_return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        co_return;
    }
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto processor = m_processor;
    QByteArray buffer(4096, '\0');
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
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

void EngineOutputPipes::close()
{
    if (m_process) {
        m_process->closePipe(PosixProcess::Stream::standardOutput);
        m_process->closePipe(PosixProcess::Stream::standardError);
        m_process.reset();
    }
}

QCoro::Task<> EngineOutputPipes::flush()
{
    QPointer<EngineOutputPipes> self(this);
    const auto processor = m_processor;
    const auto events = co_await processor->flush();
    if (self && !events.empty()) {
        m_sink(events);
    }
}
