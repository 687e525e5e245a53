#include "helper/guide/GuideListener.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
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

// An analysis is a few kilobytes; a listener that says more is not answering.
constexpr qsizetype largestAnswer = 1024 * 1024;

std::mutex listenerMutex;
GuideListener& currentListener()
{
    static GuideListener listener;
    return listener;
}

thread_local std::function<bool()> listeningStop;

bool listeningStopped()
{
    return listeningStop && listeningStop();
}

// How often a listener's run looks whether it is to stop.
constexpr long long stopCheckMilliseconds = 50;

struct ListenerRun {
    bool stopped = false; // ended because the job or the engine stopped
    QByteArray answer;
    int status = 0;     // as waitpid gives it
    bool overran = false;
    bool saidTooMuch = false;
    QString startProblem; // the listener could not be started
};

// Runs the listener and reads what it writes, within its time; ends it by its process id when it
// overruns or says too much. Everything the child needs is made before the fork: after it, the
// child calls only what is safe between fork and exec in a program with threads.
ListenerRun runListener(const GuideListener& listener, const QStringList& tail)
{
    ListenerRun run;
    std::vector<QByteArray> words { QFile::encodeName(listener.program) };
    for (const QString& argument : listener.arguments) {
        words.push_back(argument.toUtf8());
    }
    for (const QString& argument : tail) {
        words.push_back(argument.toUtf8());
    }
    words.back() = QFile::encodeName(tail.back()); // the file, in the file system's encoding
    std::vector<char*> argv;
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const auto timeLimit = std::max(listener.timeLimit, std::chrono::milliseconds { 1 });
    const auto cpuSeconds = static_cast<rlim_t>(
        std::chrono::ceil<std::chrono::seconds>(timeLimit).count());
    const rlimit memory { static_cast<rlim_t>(listener.memoryBytes), static_cast<rlim_t>(listener.memoryBytes) };
    const rlimit cpu { cpuSeconds, cpuSeconds + 5 };
    const rlimit noCore { 0, 0 };
    rlimit files {};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const auto highestFd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536));

    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int pipe[2] { -1, -1 };
    if (nothing < 0 || ::pipe2(pipe, O_CLOEXEC) != 0) {
        run.startProblem = QString::fromLocal8Bit(std::strerror(errno));
        if (nothing >= 0) {
            ::close(nothing);
        }
        return run;
    }
    const pid_t engine = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(pipe[1], STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
        // Nothing of the engine's (its port, its journal's lock) goes with it.
        if (::close_range(3, ~0U, 0) != 0) {
            for (int fd = 3; fd < highestFd; ++fd) {
                ::close(fd);
            }
        }
        // The engine ignores SIGPIPE and may ignore SIGTERM; the listener takes the defaults.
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
        if (::getppid() != engine) {
            ::_exit(127);
        }
        ::setrlimit(RLIMIT_AS, &memory);
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const int startError = errno;
    ::close(pipe[1]);
    ::close(nothing);
    if (pid < 0) {
        ::close(pipe[0]);
        run.startProblem = QString::fromLocal8Bit(std::strerror(startError));
        return run;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeLimit;
    const auto left = [&] {
        return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    };
    char block[16384];
    while (true) {
        if (left() <= 0) {
            run.overran = true;
            break;
        }
        if (listeningStopped()) {
            run.stopped = true;
            break;
        }
        pollfd readable { pipe[0], POLLIN, 0 };
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(left(), stopCheckMilliseconds)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            continue; // the deadline is judged at the top
        }
        const ssize_t got = ready < 0 ? -1 : ::read(pipe[0], block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; // the listener closed its output: it is ending
        }
        run.answer.append(block, got);
        if (run.answer.size() > largestAnswer) {
            run.saidTooMuch = true;
            break;
        }
    }
    ::close(pipe[0]);
    bool ended = false;
    while (!run.overran && !run.saidTooMuch && !run.stopped) {
        const pid_t done = ::waitpid(pid, &run.status, WNOHANG);
        if (done == pid) {
            ended = true;
            break;
        }
        if (done < 0 && errno != EINTR) {
            break;
        }
        if (left() <= 0) {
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
    return run;
}

} // namespace

ListeningStopCheck::ListeningStopCheck(std::function<bool()> stop)
    : m_previous(std::exchange(listeningStop, std::move(stop)))
{
}

ListeningStopCheck::~ListeningStopCheck()
{
    listeningStop = std::move(m_previous);
}

void setGuideListener(const GuideListener& listener)
{
    const std::lock_guard lock(listenerMutex);
    currentListener() = listener;
}

GuideListener guideListener()
{
    const std::lock_guard lock(listenerMutex);
    return currentListener();
}

GuideAnalysis listenToGuide(const QString& guidePath, GuideLanguage language, const GuideListener& listener)
{
    GuideAnalysis failed;
    failed.outcome = GuideAnalysis::Outcome::failed;
    if (listener.program.isEmpty()) {
        failed.problem = u"No guide listener is set up in this program."_s;
        return failed;
    }
    if (listeningStopped()) {
        failed.problem = u"Listening to the guide was stopped."_s;
        return failed;
    }
    const ListenerRun run
        = runListener(listener, { QString::fromLatin1(guideListenerArgument), rawValue(language), guidePath });
    const auto seconds = std::chrono::duration<double>(listener.timeLimit).count();
    if (run.stopped) {
        failed.problem = u"Listening to the guide was stopped."_s;
    } else if (!run.startProblem.isEmpty()) {
        failed.problem = u"The guide listener could not be started: %1"_s.arg(run.startProblem);
    } else if (run.overran) {
        failed.problem = u"Listening to the guide took longer than %1 s and was stopped."_s.arg(seconds);
    } else if (run.saidTooMuch) {
        failed.problem = u"The guide listener said more than an analysis holds and was stopped."_s;
    } else if (WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGXCPU) {
        failed.problem = u"Listening to the guide took more than %1 s of the processor and was stopped."_s.arg(seconds);
    } else if (WIFSIGNALED(run.status)) {
        const char* name = ::sigdescr_np(WTERMSIG(run.status));
        failed.problem = u"Listening to the guide crashed (%1); the file may be damaged."_s.arg(
            name ? QString::fromUtf8(name) : QString::number(WTERMSIG(run.status)));
    } else if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
        failed.problem = u"The guide listener ended with status %1."_s.arg(WEXITSTATUS(run.status));
    } else {
        QJsonParseError error {};
        const QJsonDocument answer = QJsonDocument::fromJson(run.answer, &error);
        std::optional<GuideAnalysis> analysis = error.error == QJsonParseError::NoError && answer.isObject()
            ? analysisFromJson(answer.object(), language)
            : std::nullopt;
        if (analysis) {
            return *analysis;
        }
        failed.problem = u"The guide listener's answer could not be read."_s;
    }
    return failed;
}

int runGuideListener(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[1], guideListenerArgument) != 0) {
        std::fprintf(stderr, "usage: %s %s en|es|pt FILE\n", argc > 0 ? argv[0] : "", guideListenerArgument);
        return 2;
    }
    const std::optional<GuideLanguage> language = guideLanguageFromRawValue(QString::fromUtf8(argv[2]));
    if (!language) {
        std::fprintf(stderr, "unknown guide language\n");
        return 2;
    }
    const GuideAnalysis analysis = listenToGuideHere(QFile::decodeName(argv[3]), *language);
    const QByteArray answer = QJsonDocument(analysisJson(analysis)).toJson(QJsonDocument::Compact) + '\n';
    const bool written = std::fwrite(answer.constData(), 1, static_cast<size_t>(answer.size()), stdout)
            == static_cast<size_t>(answer.size())
        && std::fflush(stdout) == 0;
    return written ? 0 : 1;
}

} // namespace cvl::helper
