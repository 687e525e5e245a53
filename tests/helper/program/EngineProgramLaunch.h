// The engine program started as the app starts it, for the tests that reach it over loopback.
#pragma once

#include <QString>

#include <httplib.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cvl::test {

// The engine program keeping its jobs in `stateDir`, with this process's environment and `extra`
// over it, told that `parentPid` (this process by default) launched it; its pid, or -1.
inline pid_t spawnEngine(
    quint16 port, const QString& stateDir, std::map<std::string, std::string> extra = {}, pid_t parentPid = 0)
{
    const std::string portText = std::to_string(port);
    const std::string parent = std::to_string(parentPid > 0 ? parentPid : ::getpid());
    extra["CORVALUNE_ENGINE_STATE_DIR"] = stateDir.toStdString();
    std::vector<std::string> environment;
    for (const auto& [name, value] : extra) {
        environment.push_back(name + '=' + value);
    }
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        if (extra.count(variable.substr(0, variable.find('='))) == 0) {
            environment.push_back(variable);
        }
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args { CORVALUNE_ENGINE_PROGRAM, "--port", portText, "--parent-pid", parent };
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// Until the program answers its status (it binds its port before it reads its state folder).
inline bool awaitEngineStatus(quint16 port)
{
    httplib::Client client("127.0.0.1", port);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (client.Get("/status")) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Ends the program this test started, by its pid.
inline void endEngine(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

} // namespace cvl::test
