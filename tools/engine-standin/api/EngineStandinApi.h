#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace cvl::standin {

// What the stand-in program hands its HTTP interface: where it lives, what it was started with, and
// how to write a line to its standard output or error (both thread-safe, one whole line per call).
struct EngineStandinContext {
    std::filesystem::path executableDir;
    int port = 0;
    std::map<std::string, std::string> environment;
    std::function<void(const std::string& line)> writeStdoutLine;
    std::function<void(const std::string& line)> writeStderrLine;
};

// Registers every route of the engine's HTTP interface except GET /status, which the program serves
// itself because readiness is its own concern.
void registerEngineApi(httplib::Server& server, std::shared_ptr<EngineStandinContext> context);

} // namespace cvl::standin
