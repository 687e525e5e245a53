// CorvaluneEngine, the engine helper: listens on 127.0.0.1 at --port (the port its own, bound
// exclusively), answers GET /status with its own process identifier and its jobs, serves the engine's
// interface (helper/server), writes its notes on standard output in the helper line protocol, and
// ends on SIGTERM or when the process given by --parent-pid is gone.
//
// Its jobs are journalled in the user's state folder: the folder the app names in
// CORVALUNE_ENGINE_STATE_DIR, else $XDG_STATE_HOME/Corvalune/engine (~/.local/state/...). Launched
// again after it was killed, it goes on with the unfinished ones; asked to stop, it fails them first.
// One engine at a time keeps a journal in a folder; another one started over the same folder keeps
// its jobs in memory only.

#include "helper/planningcenter/PlanningCenterClient.h"
#include "helper/server/EngineProcess.h"
#include "helper/server/EngineServer.h"
#include "helper/server/LoopbackListener.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#ifndef CORVALUNE_ENGINE_VERSION
#define CORVALUNE_ENGINE_VERSION "0.0.0"
#endif
#ifndef CORVALUNE_ENGINE_BUILD_NUMBER
#define CORVALUNE_ENGINE_BUILD_NUMBER "0"
#endif
#ifndef CORVALUNE_ENGINE_ARCH
#define CORVALUNE_ENGINE_ARCH "x86_64"
#endif

namespace {

// The Planning Center routes and a plan's songs for a generation, read with the credentials the app
// launched the engine with.
cvl::helper::PlanningCenterAccess planningCenterAccess(const std::map<std::string, std::string>& environment)
{
    using cvl::helper::EngineFailure;
    const cvl::helper::PlanningCenterConfig config = cvl::helper::PlanningCenterConfig::fromEnvironment(environment);
    cvl::helper::PlanningCenterAccess access;
    access.serviceTypes = [config] { return cvl::helper::serviceTypesAnswer(config); };
    access.plans = [config](const QString& serviceType, const QString& filter, const QString& count) {
        return cvl::helper::plansAnswer(config, serviceType, filter, count);
    };
    access.planSongs = [config](const QString& serviceType, const QString& plan) {
        return cvl::helper::planSongsAnswer(config, serviceType, plan);
    };
    access.planContent = [config](const QString& serviceType, const QString& plan) {
        try {
            return cvl::helper::PlanContent { {}, cvl::helper::fetchPlanSongs(config, serviceType, plan) };
        } catch (EngineFailure& failure) {
            // A generation refused for it carries its status, code and message only; Planning
            // Center's own status ("pco_status") is told on the Planning Center routes.
            failure.details = {};
            throw;
        } catch (const std::exception&) {
            throw EngineFailure { 502, QStringLiteral("pco_request_failed"),
                QStringLiteral("The request to Planning Center failed."), {} };
        }
    };
    return access;
}

} // namespace

int main(int argc, char** argv)
{
    const auto arguments = cvl::helper::readEngineArguments(argc, argv);
    if (!arguments) {
        return cvl::helper::usageExitStatus;
    }
    const int port = arguments->port;

    // Qt's text and file classes want an application object; the engine runs no event loop.
    QCoreApplication application(argc, argv);
    auto out = std::make_shared<cvl::helper::LineWriter>(stdout);
    auto err = std::make_shared<cvl::helper::LineWriter>(stderr);
    cvl::helper::installStopSignals();

    out->write("CorvaluneEngine starting on 127.0.0.1:" + std::to_string(port));

    // The port before the jobs: a helper that cannot have it (another program took it first) ends
    // without taking up the unfinished jobs of the state folder, which it would fail on its way out
    // ("engine_stopped") where the helper started after it is to go on with them.
    cvl::helper::LoopbackServer server;
    if (cvl::helper::bindLoopback(server, port) == 0) {
        err->write("CorvaluneEngine: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
        return 2;
    }

    auto context = std::make_shared<cvl::helper::EngineServerContext>();
    context->environment = cvl::helper::processEnvironment();
    context->writeStdoutLine = [out](const std::string& line) { out->write(line); };
    context->planningCenter = planningCenterAccess(context->environment);
    if (const auto folder = cvl::helper::stateDirectory(context->environment); !folder.empty()) {
        std::string problem;
        if (cvl::helper::claimStateDirectory(folder, "engine-jobs.lock", problem)) {
            context->stateDir = folder;
        } else {
            err->write("CorvaluneEngine: jobs are kept in memory only (" + problem + ")");
        }
    }

    const cvl::helper::EngineServerControl jobs = cvl::helper::registerEngineRoutes(server, context);
    cvl::helper::limitEngineRequestBodies(server);
    const cvl::helper::EngineIdentity identity { QStringLiteral(CORVALUNE_ENGINE_VERSION),
        QStringLiteral(CORVALUNE_ENGINE_BUILD_NUMBER), QStringLiteral(CORVALUNE_ENGINE_ARCH), ::getpid(), port };
    server.Get("/status", [&jobs, identity](const httplib::Request&, httplib::Response& response) {
        response.set_content(cvl::helper::statusBody(identity, jobs.statusJobs()).toStdString(), "application/json");
    });

    std::thread listener([&server] { server.listen_after_bind(); });
    const QJsonObject ready { { QStringLiteral("type"), QStringLiteral("engine.ready") },
        { QStringLiteral("channel"), QStringLiteral("engine.stdout") },
        { QStringLiteral("message"), QStringLiteral("Listening on 127.0.0.1:%1").arg(port) },
        { QStringLiteral("timestamp"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate) } };
    out->write(QJsonDocument(ready).toJson(QJsonDocument::Compact).toStdString());

    bool parentGone = false;
    cvl::helper::waitUntilAskedToStop(arguments->parentPid, {}, parentGone);
    if (parentGone) {
        err->write("CorvaluneEngine: parent process is gone, exiting");
    }
    out->write("CorvaluneEngine stopping");
    jobs.stopJobs();
    server.stop();
    // Keep-alive connections would hold the worker threads for seconds; a helper asked to end ends now.
    listener.detach();
    std::fflush(nullptr);
    std::_Exit(0);
}
