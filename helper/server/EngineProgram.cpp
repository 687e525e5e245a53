#include "helper/server/EngineProgram.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace cvl::helper {

int runEngineProgram(int& argc, char** argv, const EngineProgram& program)
{
    const auto arguments = readEngineArguments(argc, argv);
    if (!arguments) {
        return usageExitStatus;
    }
    shareOneHeapAcrossThreads();
    EngineProgramStart start;
    start.port = arguments->port;

    // Qt's text and file classes want an application object; the program runs no event loop.
    QCoreApplication application(argc, argv);
    start.out = std::make_shared<LineWriter>(stdout);
    start.err = std::make_shared<LineWriter>(stderr);
    installStopSignals(program.ignoreTerminate);

    const std::string address = "127.0.0.1:" + std::to_string(start.port);
    start.out->write(program.name + " starting on " + address);
    if (program.beforeListening) {
        if (const std::optional<int> status = program.beforeListening(start)) {
            return *status;
        }
    }

    // The port before the jobs: a program that cannot have it (another program took it first) ends
    // without taking up the unfinished jobs of the state folder, which it would fail on its way out
    // ("engine_stopped") where the one started after it is to go on with them.
    LoopbackServer server(program.connectionLimits);
    if (bindLoopback(server, start.port) == 0) {
        start.err->write(program.name + ": cannot listen on " + address + ": " + std::strerror(errno));
        return 2;
    }

    start.environment = processEnvironment();
    if (const auto folder = stateDirectory(start.environment); !folder.empty()) {
        std::string problem;
        if (claimStateDirectory(folder, program.stateLockName.c_str(), problem)) {
            start.stateDir = folder;
        } else {
            start.err->write(program.name + ": jobs are kept in memory only (" + problem + ")");
        }
    }

    const EngineServerControl jobs = program.serve(server, start);
    limitEngineRequestBodies(server);

    std::thread listener([&server] { server.listen_after_bind(); });
    const QJsonObject ready { { QStringLiteral("type"), QStringLiteral("engine.ready") },
        { QStringLiteral("channel"), QStringLiteral("engine.stdout") },
        { QStringLiteral("message"), QStringLiteral("Listening on 127.0.0.1:%1").arg(start.port) },
        { QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) } };
    start.out->write(QJsonDocument(ready).toJson(QJsonDocument::Compact).toStdString());
    if (program.afterReady) {
        program.afterReady(start);
    }

    bool parentGone = false;
    waitUntilAskedToStop(arguments->parentPid, program.tick, parentGone);
    if (parentGone) {
        start.err->write(program.name + ": parent process is gone, exiting");
    }
    start.out->write(program.name + " stopping");
    jobs.stopJobs();
    server.stop();
    // Keep-alive connections would hold the worker threads for seconds; a program asked to end ends now.
    listener.detach();
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace cvl::helper
