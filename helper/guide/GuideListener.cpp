/*
 * Has a guide analysed in a child process and turns however that run ends into a GuideAnalysis.
 * listenToGuide starts the listener's program, gathers its output and gives either the parsed
 * analysis or a failed one with its reason; runGuideListener is the child's end, analysing in its
 * own process and printing JSON. The configured listener is shared by all threads behind a mutex,
 * while the stop check belongs to one thread.
 */
#include "helper/guide/GuideListener.h"

#include "helper/process/WorkerProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <sys/wait.h>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// An analysis is a few kilobytes; a listener that says more is not answering.
constexpr qsizetype largestAnswer = 1024 * 1024;

std::mutex listenerMutex;
// The caller must hold listenerMutex for as long as it uses the reference.
GuideListener& currentListener()
{
    static GuideListener listener;
    return listener;
}

// One per thread, so a job cancelled on one thread leaves guides heard on others alone. Empty
// means nothing asks to stop.
thread_local std::function<bool()> listeningStop;

bool listeningStopped()
{
    return listeningStop && listeningStop();
}

} // namespace

// The check in force before is kept and put back on destruction, so checks nest; each must end on
// the thread that made it, innermost first.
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
    // Copied while the lock is held, so a later setGuideListener cannot change what the caller
    // works with.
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
    // Asked before the run too, so a job already cancelled starts no process.
    if (listeningStopped()) {
        failed.problem = u"Listening to the guide was stopped."_s;
        return failed;
    }
    QByteArray answer;
    const WorkerRun run = runWorker({ listener.program, listener.arguments },
        { QString::fromLatin1(guideListenerArgument), rawValue(language), guidePath },
        { listener.memoryBytes, listener.timeLimit },
        [&answer](const char* bytes, qsizetype length) {
            // Added before the size is checked: an answer of exactly 1048576 bytes still passes,
            // one byte more returns false.
            answer.append(bytes, length);
            return answer.size() <= largestAnswer;
        },
        listeningStopped);
    const auto seconds = std::chrono::duration<double>(listener.timeLimit).count();
    // The run's own flags come before the wait status, since a listener ended from this side could
    // otherwise be told as a crash.
    if (run.stopped) {
        failed.problem = u"Listening to the guide was stopped."_s;
    } else if (!run.startProblem.isEmpty()) {
        failed.problem = u"The guide listener could not be started: %1"_s.arg(run.startProblem);
    } else if (run.overran) {
        failed.problem = u"Listening to the guide took longer than %1 s and was stopped."_s.arg(seconds);
    } else if (run.cutOff) {
        failed.problem = u"The guide listener said more than an analysis holds and was stopped."_s;
    } else if (WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGXCPU) {
        // SIGXCPU is the system's signal for processor time used up, so it is told apart before
        // the general signal branch.
        failed.problem = u"Listening to the guide took more than %1 s of the processor and was stopped."_s.arg(seconds);
    } else if (WIFSIGNALED(run.status)) {
        // Null for a signal number without a description; the number is told instead.
        const char* name = ::sigdescr_np(WTERMSIG(run.status));
        failed.problem = u"Listening to the guide crashed (%1); the file may be damaged."_s.arg(
            name ? QString::fromUtf8(name) : QString::number(WTERMSIG(run.status)));
    } else if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
        failed.problem = u"The guide listener ended with status %1."_s.arg(WEXITSTATUS(run.status));
    } else {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
        std::optional<GuideAnalysis> analysis = error.error == QJsonParseError::NoError && document.isObject()
            ? analysisFromJson(document.object(), language)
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
    // Output may sit in the buffer until the flush, so both results count. A failed analysis still
    // exits with 0, as its failure travels in the JSON.
    const bool written = std::fwrite(answer.constData(), 1, static_cast<size_t>(answer.size()), stdout)
            == static_cast<size_t>(answer.size())
        && std::fflush(stdout) == 0;
    return written ? 0 : 1;
}

} // namespace cvl::helper
