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
//
// Started as `CorvaluneEngine --listen-to-guide LANGUAGE FILE` it is the guide listener instead
// (helper/guide/GuideListener.h): the engine listens to each guide in such a process of its own.

#include "helper/audio/LiveAudioDecoding.h"
#include "helper/guide/GuideListener.h"
#include "helper/planningcenter/PlanningCenterClient.h"
#include "helper/server/EngineProcess.h"
#include "helper/server/EngineProgram.h"
#include "helper/server/EngineServer.h"
#include "helper/server/LoopbackListener.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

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
            // A generation refused for it carries its status, code and message, and of the details
            // only Planning Center's own status and its asked wait, so the app can tell a rate
            // limit and when to try again.
            QJsonObject kept;
            for (const QString& key : { QStringLiteral("pco_status"), QStringLiteral("retry_after_seconds") }) {
                if (failure.details.contains(key)) {
                    kept.insert(key, failure.details.value(key));
                }
            }
            failure.details = kept;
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
    // Started again by itself to listen to one guide, apart from the engine's jobs.
    if (argc > 1 && std::strcmp(argv[1], cvl::helper::guideListenerArgument) == 0) {
        return cvl::helper::runGuideListener(argc, argv);
    }
    // Started again by itself to decode one stem for Live, apart from the engine's jobs.
    if (argc > 1 && std::strcmp(argv[1], cvl::helper::decodeForLiveArgument) == 0) {
        return cvl::helper::runLiveAudioDecoder(argc, argv);
    }
    // The listener and the decoder are this very program (the file it was started from, even if
    // replaced since).
    cvl::helper::GuideListener guideListener;
    guideListener.program = QStringLiteral("/proc/self/exe");
    cvl::helper::setGuideListener(guideListener);
    cvl::helper::setLiveAudioDecoder({ QStringLiteral("/proc/self/exe"), {} });

    cvl::helper::EngineProgram program;
    program.name = "CorvaluneEngine";
    program.stateLockName = "engine-jobs.lock";
    program.serve = [](cvl::helper::LoopbackServer& server, const cvl::helper::EngineProgramStart& start) {
        auto context = std::make_shared<cvl::helper::EngineServerContext>();
        context->environment = start.environment;
        context->writeStdoutLine = [out = start.out](const std::string& line) { out->write(line); };
        context->planningCenter = planningCenterAccess(context->environment);
        context->stateDir = start.stateDir;
        const cvl::helper::EngineServerControl jobs = cvl::helper::registerEngineRoutes(server, context);
        const cvl::helper::EngineIdentity identity { QStringLiteral(CORVALUNE_ENGINE_VERSION),
            QStringLiteral(CORVALUNE_ENGINE_BUILD_NUMBER), QStringLiteral(CORVALUNE_ENGINE_ARCH), ::getpid(),
            start.port };
        server.Get("/status", [jobs, identity](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                cvl::helper::statusBody(identity, jobs.statusJobs()).toStdString(), "application/json");
        });
        return jobs;
    };
    return cvl::helper::runEngineProgram(argc, argv, program);
}
