#pragma once

// A piece of work on an outside file (a guide listened to, a stem decoded for Live) runs in a process
// of its own: the engine program started again with the work's arguments. A file that crashes or
// hangs libsndfile, libsamplerate or the recogniser then costs that piece of work and never the engine
// with its jobs. The engine bounds the worker's memory and time, ends it by its process id when it
// overruns, when its reader has had enough or when it is to stop, and reads only what it writes on
// its standard output, which it checks like any outside input.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>

namespace cvl::helper {

struct WorkerProgram {
    QString program;        // empty: there is no worker to start
    QStringList arguments;  // before the work's own
};

struct WorkerLimits {
    std::int64_t memoryBytes = std::int64_t { 512 } << 20; // address space
    std::chrono::milliseconds timeLimit { 180'000 };         // wall clock, and as much processor time
};

struct WorkerRun {
    int status = 0;           // as waitpid gives it, once the worker ended of itself
    bool overran = false;     // ended: it ran past its time
    bool stopped = false;     // ended: `stop` said so
    bool cutOff = false;      // ended: the reader of its output said it had enough
    QString startProblem;     // it could not be started
};

// Whether the run ended of itself, with status 0.
[[nodiscard]] bool endedWell(const WorkerRun& run);
// Why a run that did not end well ended, in a few words: "it crashed (Segmentation fault)", "it took
// longer than 60 s", "it ended with status 3".
[[nodiscard]] QString howItEnded(const WorkerRun& run, std::chrono::milliseconds timeLimit);

// Runs `worker` with `work` after its own arguments (each in the file system's encoding, so a file's
// name reaches it byte for byte), standard input and error on /dev/null and nothing else of the
// engine's open. Each block it writes on standard output goes to `output`, which returns false to end
// it; `stop` is asked about every 50 ms. Everything the child needs is made before the fork: after it,
// the child calls only what is safe between fork and exec in a program with threads.
WorkerRun runWorker(const WorkerProgram& worker, const QStringList& work, const WorkerLimits& limits,
    const std::function<bool(const char* bytes, qsizetype length)>& output, const std::function<bool()>& stop);

} // namespace cvl::helper
