#include "helper/server/EngineProcess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace cvl::helper {

namespace {

std::atomic<bool> terminateRequested { false };

void onTerminate(int)
{
    terminateRequested = true;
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
        if ((argument == "--port" || argument == "--parent-pid") && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || value <= 0) {
                usage("a number was expected");
                return std::nullopt;
            }
            if (argument == "--port") {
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
        if (eq != std::string::npos) {
            environment[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    return environment;
}

std::filesystem::path stateDirectory(const std::map<std::string, std::string>& environment)
{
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
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGTERM, ignoreTerminate ? SIG_IGN : onTerminate);
    std::signal(SIGINT, onTerminate);
    std::signal(SIGPIPE, SIG_IGN);
}

bool stopSignalled()
{
    return terminateRequested;
}

void waitUntilAskedToStop(long parentPid, const std::function<void()>& tick, bool& parentGone)
{
    parentGone = false;
    while (!terminateRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (tick) {
            tick();
        }
        if (parentPid > 0 && ::kill(pid_t(parentPid), 0) != 0 && errno == ESRCH) {
            parentGone = true;
            return;
        }
    }
}

} // namespace cvl::helper
