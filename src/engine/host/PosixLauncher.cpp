#include "engine/host/PosixLauncher.h"

#include "engine/host/EngineProcessError.h"

#include "platform/linux/PosixProcess.h"

#include <QObject>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

using cvl::PosixProcess;

namespace {

// Everything that can be read from `fd` right now, without blocking.
QByteArray drainAvailable(int fd)
{
    QByteArray out;
    if (fd < 0) {
        return out;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return out;
    }
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        out.append(buffer, count);
    }
    ::fcntl(fd, F_SETFL, flags);
    return out;
}

} // namespace

PosixProcessHandle::PosixProcessHandle(std::shared_ptr<PosixProcess> process)
    : m_process(std::move(process))
{
}

PosixProcessHandle::~PosixProcessHandle() = default;

bool PosixProcessHandle::isRunning() const
{
    return m_process->isRunning();
}

qint32 PosixProcessHandle::terminationStatus() const
{
    return m_process->terminationStatus();
}

void PosixProcessHandle::terminate()
{
    m_process->terminate();
}

std::shared_ptr<EngineProcessHandle> PosixLauncher::launch(EngineProcessLaunchRequest request)
{
    std::shared_ptr<PosixProcess> process;
    try {
        process = PosixProcess::spawn(
            { request.executablePath, request.arguments, request.environment, request.currentDirectoryPath });
    } catch (const std::system_error& error) {
        throw EngineProcessError::launchFailed(QString::fromLocal8Bit(std::strerror(error.code().value())));
    }
    auto handle = std::make_shared<PosixProcessHandle>(process);

    auto onOutput = std::make_shared<decltype(request.onOutput)>(std::move(request.onOutput));
    for (auto stream : { PosixProcess::Stream::standardOutput, PosixProcess::Stream::standardError }) {
        const EngineLogSource source = stream == PosixProcess::Stream::standardOutput ? EngineLogSource::engineStdout
                                                                                      : EngineLogSource::engineStderr;
        process->setReadabilityHandler(stream, [onOutput, source](int fd) -> qint64 {
            char buffer[65536];
            ssize_t count = 0;
            do {
                count = ::read(fd, buffer, sizeof buffer);
            } while (count < 0 && errno == EINTR);
            if (count <= 0) {
                return 0; // end of file: nothing more will come
            }
            if (*onOutput) {
                (*onOutput)(QByteArray(buffer, count), source);
            }
            return count;
        });
    }

    // The handle holds the process; the connection only refers to it weakly, so a handle that is
    // dropped lets its process object go (the child is then reaped in the background).
    std::weak_ptr<PosixProcess> weak = process;
    auto onTermination = std::move(request.onTermination);
    QObject::connect(process.get(), &PosixProcess::finished, process.get(),
        [weak, onOutput, onTermination](qint32 status, PosixProcess::TerminationReason reason) {
            if (auto ended = weak.lock()) {
                // The end can be noticed before the last output was: hand over what the pipes still
                // hold (without waiting for writers that outlive the child), then stop reading.
                for (auto stream : { PosixProcess::Stream::standardOutput, PosixProcess::Stream::standardError }) {
                    ended->clearReadabilityHandler(stream);
                    const QByteArray rest = drainAvailable(ended->readFd(stream));
                    if (!rest.isEmpty() && *onOutput) {
                        (*onOutput)(rest,
                            stream == PosixProcess::Stream::standardOutput ? EngineLogSource::engineStdout
                                                                           : EngineLogSource::engineStderr);
                    }
                }
            }
            if (onTermination) {
                onTermination(status, PosixProcess::reasonText(reason));
            }
        });
    return handle;
}
