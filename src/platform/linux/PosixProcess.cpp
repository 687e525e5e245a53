/*
 * Starts a child program with its output and error streams on pipes, and reports its end through
 * the finished signal. spawn launches the child and hands the read ends to a new object; watchExit
 * then arms a notifier or a timer, and both lead to reap, which collects the status once. Output
 * takes a separate path: a notifier on each pipe calls onReadable, which passes the descriptor to
 * the stream's handler. Both paths need a running event loop in the object's thread.
 */
#include "platform/linux/PosixProcess.h"

#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cvl {

namespace {

std::atomic<quint64> nextSerial { 1 };

// Resets the caller's variable, so closing twice is harmless and cannot hit a descriptor that has
// since been given the same number.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// posix_spawn's own objects, released however the spawn ends.
struct SpawnObjects {
    posix_spawn_file_actions_t actions {};
    posix_spawnattr_t attributes {};
    // Each flag is set once its object is initialised, since destroying an uninitialised one is
    // undefined.
    bool haveActions = false;
    bool haveAttributes = false;
    ~SpawnObjects()
    {
        if (haveActions) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (haveAttributes) {
            posix_spawnattr_destroy(&attributes);
        }
    }
};

[[noreturn]] void fail(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Answers -1 when the call is unavailable or fails; watchExit then falls back to polling.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

} // namespace

std::shared_ptr<PosixProcess> PosixProcess::spawn(const SpawnRequest& request)
{
    int outPipe[2] = { -1, -1 };
    int errPipe[2] = { -1, -1 };
    // Close-on-exec keeps these ends out of other children; a stray copy of a write end would keep
    // the reader from ever seeing end of file.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        fail(errno, "pipe");
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        // Saved first, because closing the descriptors may overwrite errno.
        const int error = errno;
        closeFd(outPipe[0]);
        closeFd(outPipe[1]);
        fail(error, "pipe");
    }
    auto closeAll = [&] {
        closeFd(outPipe[0]);
        closeFd(outPipe[1]);
        closeFd(errPipe[0]);
        closeFd(errPipe[1]);
    };

    SpawnObjects objects;
    posix_spawn_file_actions_init(&objects.actions);
    objects.haveActions = true;
    posix_spawnattr_init(&objects.attributes);
    objects.haveAttributes = true;

    posix_spawn_file_actions_addopen(&objects.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not carry close-on-exec, so the child keeps these two while the
    // pipe's own descriptors close.
    posix_spawn_file_actions_adddup2(&objects.actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&objects.actions, errPipe[1], STDERR_FILENO);
    const QByteArray workingDirectory = request.workingDirectory.toLocal8Bit();
    // With no directory given, the child inherits the parent's.
    if (!workingDirectory.isEmpty()) {
        posix_spawn_file_actions_addchdir_np(&objects.actions, workingDirectory.constData());
    }

    // The parent may ignore or block signals (SIGPIPE is commonly ignored); the child starts clean.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2 }) {
        sigaddset(&defaults, signal);
    }
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&objects.attributes, &defaults);
    posix_spawnattr_setsigmask(&objects.attributes, &noneBlocked);
    posix_spawnattr_setflags(&objects.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const QByteArray program = request.program.toLocal8Bit();
    std::vector<QByteArray> argStorage;
    argStorage.reserve(static_cast<std::size_t>(request.arguments.size()) + 1);
    argStorage.push_back(program);
    for (const QString& argument : request.arguments) {
        argStorage.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    // argv holds bare pointers into argStorage, which must stay alive and unchanged until
    // posix_spawn returns.
    for (QByteArray& argument : argStorage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    std::vector<QByteArray> envStorage;
    // The child gets exactly these variables; nothing is inherited from the parent's environment.
    for (const auto& [key, value] : request.environment) {
        envStorage.push_back((key + QLatin1Char('=') + value).toLocal8Bit());
    }
    std::vector<char*> envp;
    for (QByteArray& entry : envStorage) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError
        = ::posix_spawn(&pid, program.constData(), &objects.actions, &objects.attributes, argv.data(), envp.data());
    // posix_spawn returns the error number itself rather than setting errno.
    if (spawnError != 0) {
        closeAll();
        fail(spawnError, "posix_spawn");
    }
    // The parent must drop its write ends, or the read ends would not reach end of file when the
    // child exits.
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);

    std::shared_ptr<PosixProcess> process(new PosixProcess());
    process->m_serial = nextSerial.fetch_add(1);
    process->m_pid = pid;
    process->m_stdout.fd = outPipe[0];
    process->m_stderr.fd = errPipe[0];
    // Needs m_pid. It only arms the watch, so finished cannot fire before the caller has the
    // object and can connect to it.
    process->watchExit();
    return process;
}

PosixProcess::~PosixProcess()
{
    for (Stream stream : { Stream::standardOutput, Stream::standardError }) {
        closePipe(stream);
    }
    // The notifier goes before the descriptor it watches is closed.
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    closeFd(m_pidfd);
    if (!m_ended && m_pid > 0) {
        // Nobody waits for this child any more; reap it whenever it ends.
        std::thread([pid = m_pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
}

QString PosixProcess::reasonText(TerminationReason reason)
{
    switch (reason) {
    case TerminationReason::exit:
        return QStringLiteral("exit");
    case TerminationReason::uncaughtSignal:
        return QStringLiteral("uncaught_signal");
    case TerminationReason::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

void PosixProcess::watchExit()
{
    m_pidfd = openPidfd(m_pid);
    if (m_pidfd >= 0) {
        // A pidfd becomes readable when its process ends.
        m_exitNotifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, [this] { reap(); });
        return;
    }
    // Kernels without pidfds: look every few milliseconds.
    auto* timer = new QTimer(this);
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        reap();
        if (m_ended) {
            timer->stop();
        }
    });
    timer->start();
}

void PosixProcess::reap()
{
    if (m_ended) {
        return;
    }
    // Zeroed, so that si_pid reads 0 when waitid has no ended child to report.
    siginfo_t info {};
    int result = -1;
    do {
        // WNOHANG keeps the event loop from blocking when the child is still running.
        result = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno != ECHILD) {
            return;
        }
        // Someone else reaped it; its end is all that is known.
        m_reason = TerminationReason::unknown;
        m_status = 0;
    } else if (info.si_pid == 0) {
        return; // still running (a spurious wake-up)
    } else {
        switch (info.si_code) {
        case CLD_EXITED:
            m_reason = TerminationReason::exit;
            break;
        case CLD_KILLED:
        case CLD_DUMPED:
            m_reason = TerminationReason::uncaughtSignal;
            break;
        default:
            m_reason = TerminationReason::unknown;
            break;
        }
        // The meaning depends on m_reason: exit(3) gives 3 with exit, a SIGKILL gives 9 with
        // uncaughtSignal.
        m_status = info.si_status;
    }
    // Set before the signal goes out: the pid may now belong to another process, and this flag
    // stops terminate and kill from signalling it.
    m_ended = true;
    if (m_exitNotifier) {
        m_exitNotifier->setEnabled(false);
        // reap may be running inside this notifier's own activated signal, so it cannot be deleted
        // on the spot.
        m_exitNotifier->deleteLater();
        m_exitNotifier = nullptr;
    }
    closeFd(m_pidfd);
    // The pipes stay open here, so output may still be waiting to be read after finished.
    Q_EMIT finished(m_status, m_reason);
}

// Only sends the request; the end is still reported through reap.
void PosixProcess::terminate()
{
    if (!m_ended && m_pid > 0) {
        ::kill(m_pid, SIGTERM);
    }
}

void PosixProcess::kill()
{
    if (!m_ended && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
    }
}

int PosixProcess::readFd(Stream stream) const
{
    return pipe(stream).fd;
}

void PosixProcess::setReadabilityHandler(Stream stream, ReadabilityHandler handler)
{
    Pipe& p = pipe(stream);
    p.handler = std::move(handler);
    if (p.fd < 0) {
        return;
    }
    // An empty handler pauses the stream: unread data waits in the pipe, and the notifier is kept
    // for the next handler.
    if (!p.handler) {
        if (p.notifier) {
            p.notifier->setEnabled(false);
        }
        return;
    }
    if (!p.notifier) {
        p.notifier = new QSocketNotifier(p.fd, QSocketNotifier::Read, this);
        connect(p.notifier, &QSocketNotifier::activated, this, [this, stream] { onReadable(stream); });
    }
    p.notifier->setEnabled(true);
}

// Undoes the pause that onReadable makes when a handler returns zero or less.
void PosixProcess::resumeReading(Stream stream)
{
    Pipe& p = pipe(stream);
    if (p.handler && p.fd >= 0 && p.notifier) {
        p.notifier->setEnabled(true);
    }
}

void PosixProcess::onReadable(Stream stream)
{
    Pipe& p = pipe(stream);
    if (!p.handler || p.fd < 0) {
        if (p.notifier) {
            p.notifier->setEnabled(false);
        }
        return;
    }
    // Copy: the handler may replace itself.
    const ReadabilityHandler handler = p.handler;
    // A pipe at end of file stays readable, so a handler that returns 0 there must stop the
    // notifier or it would fire without end. The pipe is looked up again because the handler may
    // have closed it.
    if (handler(p.fd) <= 0 && pipe(stream).notifier) {
        pipe(stream).notifier->setEnabled(false);
    }
}

// May be called from within a handler, as onReadable runs its own copy and the notifier is deleted
// later. The notifier is switched off before the descriptor closes, since its number can be reused
// at once.
void PosixProcess::closePipe(Stream stream)
{
    Pipe& p = pipe(stream);
    p.handler = nullptr;
    if (p.notifier) {
        p.notifier->setEnabled(false);
        p.notifier->deleteLater();
        p.notifier = nullptr;
    }
    closeFd(p.fd);
}

} // namespace cvl
