#pragma once

// What the engine program does around its server, from its launch to its end: its arguments, its
// output lines, the environment it was given, the state folder it keeps its jobs in, and its life
// until it is asked to stop or its parent is gone. The tests' fault peer is the same program with
// its faults layered on, and shares all of it.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace cvl::helper {

struct EngineArguments {
    int port = 0;
    long parentPid = 0;
};
// "--port <port> [--parent-pid <pid>]"; nothing (the usage written to standard error) otherwise.
std::optional<EngineArguments> readEngineArguments(int argc, char** argv);
// The exit status of a program launched with arguments it cannot take.
inline constexpr int usageExitStatus = 64;

// Whole lines, one write each, so lines of different threads never interleave.
class LineWriter {
public:
    explicit LineWriter(std::FILE* stream)
        : m_stream(stream)
    {
    }
    void write(const std::string& line);

private:
    std::FILE* m_stream;
    std::mutex m_mutex;
};

// The process's environment, name to value.
std::map<std::string, std::string> processEnvironment();

// The folder this user's jobs are kept in: CORVALUNE_ENGINE_STATE_DIR, else
// $XDG_STATE_HOME/Corvalune/engine, else ~/.local/state/Corvalune/engine; empty when the
// environment names no home at all.
std::filesystem::path stateDirectory(const std::map<std::string, std::string>& environment);

// Makes the state folder (missing levels private to the user, as the XDG rules ask) and holds the
// lock `lockName` in it for the life of the process, so that two engines never write one journal.
// An engine that was just killed may still be on its way out: the lock is waited for a moment.
bool claimStateDirectory(const std::filesystem::path& folder, const char* lockName, std::string& problem);

// Ends the process on SIGTERM and SIGINT (unless `ignoreTerminate`), and when it would die of a
// write to a closed pipe; the parent going away sends it SIGTERM, however the parent went.
void installStopSignals(bool ignoreTerminate = false);
// Returns once the process was asked to stop or the process `parentPid` (0: none) is gone, sleeping
// until one of them happens, or calling `tick` every few milliseconds meanwhile when there is one;
// `parentGone` is told which.
void waitUntilAskedToStop(long parentPid, const std::function<void()>& tick, bool& parentGone);
// Whether a stop signal came: from that moment the engine takes no new job.
bool stopSignalled();

// Every thread allocates from the one heap of the C library; called before the first thread starts.
// By default each new thread that allocates gets a heap of its own (up to eight per core), and each
// of the HTTP server's threads and each build's threads filled one in turn: a running engine grew by
// about a megabyte a build over its first eight builds, for heaps it keeps and seldom uses. Its
// threads allocate little at a time, and a build takes no longer with one heap.
void shareOneHeapAcrossThreads();

} // namespace cvl::helper
