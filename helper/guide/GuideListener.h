#pragma once

// The guide listener: a guide is read and listened to in a process of its own, so that a file that
// crashes or hangs libsndfile, libsamplerate or the recogniser costs that guide's analysis and never
// the engine with its jobs. The engine starts the listener (itself again, with
// `guideListenerArgument`), bounds its memory and time, ends it by its process id when it overruns,
// and takes from it only a small answer it checks like any outside input.

#include "helper/guide/GuideAnalysis.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>

namespace cvl::helper {

// argv[1] of a program started as the guide listener: `<program> --listen-to-guide <language> <file>`.
inline constexpr char guideListenerArgument[] = "--listen-to-guide";

struct GuideListener {
    QString program;        // empty: no guide can be listened to
    QStringList arguments;  // before the language and the file
    // Address space: the engine program listening to a quarter hour of guide runs in 150 MB.
    std::int64_t memoryBytes = std::int64_t { 512 } << 20;
    // A quarter hour of guide takes under ten seconds of a busy core.
    std::chrono::milliseconds timeLimit { 180'000 };
};

// The listener analyses use; the program sets it once at start-up.
void setGuideListener(const GuideListener& listener);
GuideListener guideListener();

// While it lives, a listener started on this thread is ended by its process id as soon as `stop`
// says so (checked about every 50 ms): a cancelled job or a stopping engine does not wait out a
// guide. The analysis then fails, saying it was stopped.
class ListeningStopCheck {
public:
    explicit ListeningStopCheck(std::function<bool()> stop);
    ~ListeningStopCheck();
    ListeningStopCheck(const ListeningStopCheck&) = delete;
    ListeningStopCheck& operator=(const ListeningStopCheck&) = delete;

private:
    std::function<bool()> m_previous;
};

// The guide listened to by `listener`: its answer, or a failed analysis naming why there is none
// (the listener crashed, overran its time, said too much or said something else than an analysis).
GuideAnalysis listenToGuide(const QString& guidePath, GuideLanguage language, const GuideListener& listener);

// The listener's side: `argv` is `<program> --listen-to-guide <language> <file>`. Writes the analysis
// as one JSON object on standard output; returns the exit status.
int runGuideListener(int argc, char** argv);

} // namespace cvl::helper
