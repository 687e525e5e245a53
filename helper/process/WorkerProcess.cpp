#include "helper/process/WorkerProcess.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// How often a run looks whether it is to stop.
constexpr long long stopCheckMilliseconds = 50;

} // namespace

bool endedWell(const WorkerRun& run)
{
    return run.startProblem.isEmpty() && !run.overran && !run.stopped && !run.cutOff && WIFEXITED(run.status)
        && WEXITSTATUS(run.status) == 0;
}

QString howItEnded(const WorkerRun& run, std::chrono::milliseconds timeLimit)
{
    const auto seconds = std::chrono::duration<double>(timeLimit).count();
    if (!run.startProblem.isEmpty()) {
        return u"it could not be started (%1)"_s.arg(run.startProblem);
    }
    if (run.stopped) {
        return u"it was stopped"_s;
    }
    if (run.overran) {
        return u"it took longer than %1 s"_s.arg(seconds);
    }
    if (run.cutOff) {
        return u"it said more than was asked"_s;
    }
    if (WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGXCPU) {
        return u"it took more than %1 s of the processor"_s.arg(seconds);
    }
    if (WIFSIGNALED(run.status)) {
        const char* name = ::sigdescr_np(WTERMSIG(run.status));
        return u"it crashed (%1)"_s.arg(name ? QString::fromUtf8(name) : QString::number(WTERMSIG(run.status)));
    }
    return u"it ended with status %1"_s.arg(WEXITSTATUS(run.status));
}

namespace {

// The program's path and its words, and the argv pointing into them (kept alive by `words`).
std::vector<char*> argumentVector(const WorkerProgram& worker, const QStringList& work, std::vector<QByteArray>& words)
{
    words = { QFile::encodeName(worker.program) };
    for (const QStringList* list : { &worker.arguments, &work }) {
        for (const QString& argument : *list) {
            words.push_back(QFile::encodeName(argument));
        }
    }
    std::vector<char*> argv;
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// What the child is set up with before it becomes the worker, all made before the fork: between the
// fork and the exec only async-signal-safe calls are made.
struct WorkerSetup {
    rlimit memory {};
    rlimit cpu {};
    rlimit noCore { 0, 0 };
    int highestFd = 0;
    int nothing = -1; // /dev/null, its standard input and error
    int output = -1; // the pipe's end it writes to
    pid_t engine = 0;
};

[[noreturn]] void becomeWorker(const WorkerSetup& setup, char* const* argv)
{
    ::dup2(setup.nothing, STDIN_FILENO);
    ::dup2(setup.output, STDOUT_FILENO);
    ::dup2(setup.nothing, STDERR_FILENO);
    // Nothing of the engine's (its port, its journal's lock) goes with it.
    if (::close_range(3, ~0U, 0) != 0) {
        for (int fd = 3; fd < setup.highestFd; ++fd) {
            ::close(fd);
        }
    }
    // The engine ignores SIGPIPE and may ignore SIGTERM; the worker takes the defaults.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int signal : { SIGPIPE, SIGTERM, SIGINT, SIGXCPU }) {
        ::sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // It ends with the engine, and never outlives the thread waiting for it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup.engine) {
        ::_exit(127);
    }
    ::setrlimit(RLIMIT_AS, &setup.memory);
    ::setrlimit(RLIMIT_CPU, &setup.cpu);
    ::setrlimit(RLIMIT_CORE, &setup.noCore);
    ::execv(argv[0], argv);
    ::_exit(127);
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` (rounded up).
long long millisecondsLeft(Clock::time_point deadline)
{
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// The worker's output handed on until it closes it, the deadline passes, a stop is asked for or
// `output` wants no more (each said in `run`).
void readOutput(int from, Clock::time_point deadline, const std::function<bool(const char*, qsizetype)>& output,
    const std::function<bool()>& stop, WorkerRun& run)
{
    char block[65536];
    while (true) {
        if (millisecondsLeft(deadline) <= 0) {
            run.overran = true;
            break;
        }
        if (stop && stop()) {
            run.stopped = true;
            break;
        }
        pollfd readable { from, POLLIN, 0 };
        const int ready
            = ::poll(&readable, 1, static_cast<int>(std::min<long long>(millisecondsLeft(deadline), stopCheckMilliseconds)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            continue; // the deadline is judged at the top
        }
        const ssize_t got = ready < 0 ? -1 : ::read(from, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; // the worker closed its output: it is ending
        }
        if (!output(block, got)) {
            run.cutOff = true;
            break;
        }
    }
}

// Waits for the worker to end on its own until the deadline, unless the run already ended it; one
// that has not is killed and waited for.
void reap(pid_t pid, Clock::time_point deadline, WorkerRun& run)
{
    bool ended = false;
    while (!run.overran && !run.cutOff && !run.stopped) {
        const pid_t done = ::waitpid(pid, &run.status, WNOHANG);
        if (done == pid) {
            ended = true;
            break;
        }
        if (done < 0 && errno != EINTR) {
            break;
        }
        if (millisecondsLeft(deadline) <= 0) {
            run.overran = true;
            break;
        }
        ::poll(nullptr, 0, 5); // its output is closed: it is on its way out
    }
    if (!ended) {
        // Not yet waited for, so the id is still this child's.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) { }
    }
}

} // namespace

WorkerRun runWorker(const WorkerProgram& worker, const QStringList& work, const WorkerLimits& limits,
    const std::function<bool(const char*, qsizetype)>& output, const std::function<bool()>& stop)
{
    WorkerRun run;
    if (worker.program.isEmpty()) {
        run.startProblem = u"no worker program is set up"_s;
        return run;
    }
    std::vector<QByteArray> words;
    const std::vector<char*> argv = argumentVector(worker, work, words);

    const auto timeLimit = std::max(limits.timeLimit, std::chrono::milliseconds { 1 });
    const auto cpuSeconds = static_cast<rlim_t>(std::chrono::ceil<std::chrono::seconds>(timeLimit).count());
    WorkerSetup setup;
    setup.memory = { static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes) };
    setup.cpu = { cpuSeconds, cpuSeconds + 5 };
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    setup.highestFd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536));

    setup.nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int pipe[2] { -1, -1 };
    if (setup.nothing < 0 || ::pipe2(pipe, O_CLOEXEC) != 0) {
        run.startProblem = QString::fromLocal8Bit(std::strerror(errno));
        if (setup.nothing >= 0) {
            ::close(setup.nothing);
        }
        return run;
    }
    setup.output = pipe[1];
    setup.engine = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        becomeWorker(setup, argv.data());
    }
    const int startError = errno;
    ::close(pipe[1]);
    ::close(setup.nothing);
    if (pid < 0) {
        ::close(pipe[0]);
        run.startProblem = QString::fromLocal8Bit(std::strerror(startError));
        return run;
    }
    const Clock::time_point deadline = Clock::now() + timeLimit;
    readOutput(pipe[0], deadline, output, stop, run);
    ::close(pipe[0]);
    reap(pid, deadline, run);
    return run;
}

} // namespace cvl::helper
