/*
 * Handles the engine's dealings with the system: its arguments, whole-line output, its state
 * folder and lock, stop signals and the wait for its end. The signal handler and the wait share a
 * flag and a pipe: the handler sets the flag, then writes a byte, and the wait polls the pipe
 * together with the parent process. installStopSignals() therefore belongs before
 * waitUntilAskedToStop(). Without a pipe, the wait wakes on a timer and looks at the flag.
 */
#include "helper/server/EngineProcess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace cvl::helper {

namespace {

// Never cleared once set, so a signal that comes before the wait begins still ends it.
std::atomic<bool> terminateRequested { false };
// Written to by the stop signals, so that the main thread sleeping in poll() wakes whichever thread
// the signal was delivered to.
int wakeWrite = -1;
int wakeRead = -1;

void onTerminate(int)
{
    terminateRequested = true;
    if (wakeWrite >= 0) {
        // The handler can interrupt code that is about to read errno, so the write must not change
        // it. The pipe does not block: when it is full the byte is lost, but the reader has enough
        // to wake on.
        const int saved = errno;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite, "x", 1);
        errno = saved;
    }
}

// A descriptor that becomes readable when the process `pid` ends; -1 when the kernel has none to give
// (before Linux 5.3), or the process is already gone (`gone` set).
int watchProcess(pid_t pid, bool& gone)
{
    gone = false;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0 && errno == ESRCH) {
        gone = true;
    }
    return fd;
}

int usage(const char* message)
{
    std::fprintf(stderr, "CorvaluneEngine: %s\nusage: CorvaluneEngine --port <port> [--parent-pid <pid>]\n", message);
    return usageExitStatus;
}

} // namespace

std::optional<EngineArguments> readEngineArguments(int argc, char** argv)
{
    EngineArguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that comes last, without its value, falls through to the unknown argument
        // case.
        if ((argument == "--port" || argument == "--parent-pid") && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // The whole word must be a number above 0: "80x" stops at the x, and an empty word
            // reads as 0.
            if (!end || *end != '\0' || value <= 0) {
                usage("a number was expected");
                return std::nullopt;
            }
            if (argument == "--port") {
                // Compared as a long, before the cast could cut it down: 70000 becomes 0 and is
                // refused after the loop.
                arguments.port = value > 65535 ? 0 : int(value);
            } else {
                arguments.parentPid = value;
            }
        } else {
            usage("unknown argument");
            return std::nullopt;
        }
    }
    if (arguments.port <= 0 || arguments.port > 65535) {
        usage("--port is required");
        return std::nullopt;
    }
    return arguments;
}

void LineWriter::write(const std::string& line)
{
    // Held over the text, its newline and the flush, so lines from several threads do not mix.
    const std::lock_guard lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), m_stream);
    std::fputc('\n', m_stream);
    std::fflush(m_stream);
}

std::map<std::string, std::string> processEnvironment()
{
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto eq = text.find('=');
        // Split at the first "=", so "A=b=c" gives A the value "b=c".
        if (eq != std::string::npos) {
            environment[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    return environment;
}

std::filesystem::path stateDirectory(const std::map<std::string, std::string>& environment)
{
    // A variable that is empty or holds a relative path counts as not set, so the next choice is
    // tried. When none serves, the result is an empty path.
    auto absolute = [&](const char* key) -> std::filesystem::path {
        const auto it = environment.find(key);
        return it != environment.end() && !it->second.empty() && it->second.front() == '/'
            ? std::filesystem::path(it->second)
            : std::filesystem::path();
    };
    if (auto named = absolute("CORVALUNE_ENGINE_STATE_DIR"); !named.empty()) {
        return named;
    }
    if (auto state = absolute("XDG_STATE_HOME"); !state.empty()) {
        return state / "Corvalune" / "engine";
    }
    if (auto home = absolute("HOME"); !home.empty()) {
        return home / ".local" / "state" / "Corvalune" / "engine";
    }
    return {};
}

bool claimStateDirectory(const std::filesystem::path& folder, const char* lockName, std::string& problem)
{
    std::filesystem::path made;
    for (const auto& part : folder) {
        // Made from the top down: "/a/b" tries "/", "/a", then "/a/b". One that exists is fine and
        // keeps its permissions; new ones are open to this user only.
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = "cannot make " + made.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    const std::string lockPath = (folder / lockName).string();
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        problem = "cannot open " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    // 40 tries 50 ms apart, about two seconds, give an engine that is just ending time to let go
    // of the lock.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            return true; // the descriptor stays open, and the lock held, until the process ends
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(lock);
    problem = "another engine keeps its jobs in " + folder.string();
    return false;
}

void installStopSignals(bool ignoreTerminate)
{
    // Made once, however often this is called, and before the handlers that write to it are set.
    if (wakeRead < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead = ends[0];
            wakeWrite = ends[1];
        }
    }
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Ignoring SIGTERM also drops the one the kernel sends at the parent's death, which leaves
    // that to the watch in waitUntilAskedToStop().
    std::signal(SIGTERM, ignoreTerminate ? SIG_IGN : onTerminate);
    std::signal(SIGINT, onTerminate);
    // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stopSignalled()
{
    return terminateRequested;
}

void waitUntilAskedToStop(long parentPid, const std::function<void()>& tick, bool& parentGone)
{
    parentGone = false;
    // The kernel tells when the parent ends (a pidfd becomes readable) and the stop signals write to
    // the wake pipe, so an idle engine sleeps until one of them happens instead of looking every few
    // milliseconds. Without a pidfd (an older kernel) the parent is looked at once a second.
    const int parent = parentPid > 0 ? watchProcess(pid_t(parentPid), parentGone) : -1;
    if (parentGone) {
        return;
    }
    // Closes the pidfd on each way out of the function; it owns no memory and does nothing for -1.
    const auto closing = std::unique_ptr<const int, void (*)(const int*)>(&parent, [](const int* fd) {
        if (*fd >= 0) {
            ::close(*fd);
        }
    });
    const bool lookAtParent = parentPid > 0 && parent < 0;
    // In milliseconds: 5 with a tick to call, 1000 when the parent or the flag must be looked at
    // by time, and -1 to sleep until something happens.
    const int timeout = tick ? 5 : (lookAtParent || wakeRead < 0) ? 1000 : -1;
    while (!terminateRequested) {
        // poll() skips an entry whose descriptor is negative, so a missing pipe or pidfd needs no
        // case of its own.
        pollfd watched[2] = { { wakeRead, POLLIN, 0 }, { parent, POLLIN, 0 } };
        const int ready = ::poll(watched, 2, timeout);
        // Emptied, or poll() would return at once from then on; the read ends because the pipe
        // does not block.
        if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
            char drained[64];
            while (::read(wakeRead, drained, sizeof drained) > 0) {
            }
        }
        if (tick) {
            tick();
        }
        // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH means it is
        // gone; a refusal for lack of permission means it still runs.
        if ((ready > 0 && watched[1].revents != 0)
            || (lookAtParent && ::kill(pid_t(parentPid), 0) != 0 && errno == ESRCH)) {
            parentGone = true;
            return;
        }
    }
}

// With a single glibc arena, memory freed by one thread can serve another, at the price of threads
// waiting for each other in malloc. It limits arenas still to be made, so it belongs before the
// threads start.
void shareOneHeapAcrossThreads()
{
    ::mallopt(M_ARENA_MAX, 1);
}

} // namespace cvl::helper
