#pragma once

// The engine program's life from launch to end, shared by the engine and the tests' fault peer: its
// arguments read, its stop signals, its port bound before anything else, its state folder claimed,
// its routes served, the ready line, the wait until it is asked to stop or its parent is gone, and its
// end. Each program hands in what is its own: its routes (and GET /status), and the peer its faults
// around them.

#include "helper/server/EngineProcess.h"
#include "helper/server/EngineServer.h"
#include "helper/server/LoopbackListener.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace cvl::helper {

// What a program is handed once its port is bound.
struct EngineProgramStart {
    int port = 0;
    std::shared_ptr<LineWriter> out;
    std::shared_ptr<LineWriter> err;
    std::map<std::string, std::string> environment;
    // The state folder the program holds the lock of; empty when its jobs are kept in memory only.
    std::filesystem::path stateDir;
};

struct EngineProgram {
    // How its lines name it: "CorvaluneEngine starting on ...", "CorvaluneEngine: cannot listen ...".
    std::string name;
    // The lock it holds in the state folder.
    std::string stateLockName;
    bool ignoreTerminate = false;
    ConnectionLimits connectionLimits;
    // Before the port is bound; a status returned ends the program with it at once.
    std::function<std::optional<int>(const EngineProgramStart&)> beforeListening;
    // Its routes on the bound server, GET /status among them; the control of their jobs.
    std::function<EngineServerControl(LoopbackServer&, const EngineProgramStart&)> serve;
    // Once it said it is ready.
    std::function<void(const EngineProgramStart&)> afterReady;
    // Every few milliseconds while it runs.
    std::function<void()> tick;
};

// Runs the program to its end: the exit status when it ends before serving (its arguments refused
// with usageExitStatus, its port taken with 2); once serving it ends the process itself, its jobs
// failed as stopped, without waiting for open connections.
int runEngineProgram(int& argc, char** argv, const EngineProgram& program);

} // namespace cvl::helper
