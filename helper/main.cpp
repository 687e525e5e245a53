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
#include "helper/server/EngineServer.h"
#include "helper/server/LoopbackListener.h"

#include "protocol/EngineStatusResponse.h"
#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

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

std::atomic<bool> terminateRequested { false };

void onTerminate(int)
{
    terminateRequested = true;
}

QString nowTimestamp()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Whole lines, one write each, so lines of different threads never interleave.
class LineWriter {
public:
    explicit LineWriter(std::FILE* stream)
        : m_stream(stream)
    {
    }
    void write(const std::string& line)
    {
        const std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), m_stream);
        std::fputc('\n', m_stream);
        std::fflush(m_stream);
    }

private:
    std::FILE* m_stream;
    std::mutex m_mutex;
};

// The folder this user's jobs are kept in; empty when the environment names no home at all.
std::filesystem::path stateDirectory(const std::map<std::string, std::string>& environment)
{
    auto absolute = [&](const char* key) -> std::filesystem::path {
        const auto it = environment.find(key);
        return it != environment.end() && !it->second.empty() && it->second.front() == '/'
            ? std::filesystem::path(it->second)
            : std::filesystem::path();
    };
    if (auto named = absolute("CORVALUNE_ENGINE_STATE_DIR"); !named.empty()) {
        return named;
    }
    if (auto state = absolute("XDG_STATE_HOME"); !state.empty()) {
        return state / "Corvalune" / "engine";
    }
    if (auto home = absolute("HOME"); !home.empty()) {
        return home / ".local" / "state" / "Corvalune" / "engine";
    }
    return {};
}

// Makes the state folder (missing levels private to the user, as the XDG rules ask) and holds its
// lock for the life of the process, so that two engines never write one journal. An engine that
// was just killed may still be on its way out: the lock is waited for a moment.
bool claimStateDirectory(const std::filesystem::path& folder, std::string& problem)
{
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = "cannot make " + made.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    const std::string lockPath = (folder / "engine-jobs.lock").string();
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        problem = "cannot open " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
            return true; // the descriptor stays open, and the lock held, until the process ends
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(lock);
    problem = "another engine keeps its jobs in " + folder.string();
    return false;
}

// The Planning Center routes and a plan's songs for a generation, read with the credentials the app
// launched the engine with.
cvl::helper::PlanningCenterAccess planningCenterAccess(const std::map<std::string, std::string>& environment)
{
    using cvl::helper::PlanningCenterConfig;
    using Answer = cvl::helper::PlanningCenterAccess::Answer;
    const PlanningCenterConfig config = PlanningCenterConfig::fromEnvironment(environment);
    const auto answer = [](const cvl::helper::RouteAnswer& route) { return Answer { route.status, route.body }; };
    cvl::helper::PlanningCenterAccess access;
    access.serviceTypes = [config, answer] { return answer(cvl::helper::serviceTypesAnswer(config)); };
    access.plans = [config, answer](const QString& serviceType, const QString& filter, const QString& count) {
        return answer(cvl::helper::plansAnswer(config, serviceType, filter, count));
    };
    access.planSongs = [config, answer](const QString& serviceType, const QString& plan) {
        return answer(cvl::helper::planSongsAnswer(config, serviceType, plan));
    };
    access.planContent = [config](const QString& serviceType, const QString& plan) {
        try {
            return cvl::helper::PlanContent { {}, cvl::helper::fetchPlanSongs(config, serviceType, plan) };
        } catch (const cvl::helper::PlanningCenterError& error) {
            const cvl::helper::RouteAnswer refusal = cvl::helper::errorAnswer(error);
            throw cvl::helper::RequestRefusalError({ refusal.status,
                refusal.body.value(QStringLiteral("code")).toString(),
                refusal.body.value(QStringLiteral("message")).toString(), {} });
        } catch (const std::exception&) {
            throw cvl::helper::RequestRefusalError({ 502, QStringLiteral("pco_request_failed"),
                QStringLiteral("The request to Planning Center failed."), {} });
        }
    };
    return access;
}

int usage(const char* message)
{
    std::fprintf(stderr, "CorvaluneEngine: %s\nusage: CorvaluneEngine --port <port> [--parent-pid <pid>]\n", message);
    return 64;
}

// The status reply, through the protocol's own record. A job summary the journal kept in a shape
// the record cannot take is left out rather than making the whole reply unreadable.
QByteArray statusBody(const QJsonObject& jobs, int port)
{
    EngineStatusResponse status;
    status.state = QStringLiteral("ready");
    status.engine.name = QStringLiteral("CorvaluneEngine");
    status.engine.version = QStringLiteral(CORVALUNE_ENGINE_VERSION);
    status.engine.buildNumber = QStringLiteral(CORVALUNE_ENGINE_BUILD_NUMBER);
    status.engine.architecture = QStringLiteral(CORVALUNE_ENGINE_ARCH);
    status.engine.pid = ::getpid();
    status.engine.host = QStringLiteral("127.0.0.1");
    status.engine.port = port;
    const QJsonValue active = jobs.value(QStringLiteral("active_job_id"));
    if (active.isString()) {
        status.activeJobID = active.toString();
    }
    for (const QJsonValue& job : jobs.value(QStringLiteral("jobs")).toArray()) {
        try {
            status.jobs.push_back(cvl::json::decode<EngineJobSummary>(job));
        } catch (const cvl::json::DecodingError&) {
        }
    }
    status.timestamp = QDateTime::currentDateTimeUtc();
    return QJsonDocument(status.toJson()).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    long parentPid = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--port" || argument == "--parent-pid") && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || value <= 0) {
                return usage("a number was expected");
            }
            if (argument == "--port") {
                port = value > 65535 ? 0 : int(value);
            } else {
                parentPid = value;
            }
        } else {
            return usage("unknown argument");
        }
    }
    if (port <= 0 || port > 65535) {
        return usage("--port is required");
    }

    // Qt's text and file classes want an application object; the engine runs no event loop.
    QCoreApplication application(argc, argv);
    auto out = std::make_shared<LineWriter>(stdout);
    auto err = std::make_shared<LineWriter>(stderr);

    // The parent going away ends the helper, however it went.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);
    std::signal(SIGPIPE, SIG_IGN);

    out->write("CorvaluneEngine starting on 127.0.0.1:" + std::to_string(port));

    auto context = std::make_shared<cvl::helper::EngineServerContext>();
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto eq = text.find('=');
        if (eq != std::string::npos) {
            context->environment[text.substr(0, eq)] = text.substr(eq + 1);
        }
    }
    context->writeStdoutLine = [out](const std::string& line) { out->write(line); };
    context->planningCenter = planningCenterAccess(context->environment);
    if (const auto folder = stateDirectory(context->environment); !folder.empty()) {
        std::string problem;
        if (claimStateDirectory(folder, problem)) {
            context->stateDir = folder;
        } else {
            err->write("CorvaluneEngine: jobs are kept in memory only (" + problem + ")");
        }
    }

    httplib::Server server;
    const cvl::helper::EngineServerControl jobs = cvl::helper::registerEngineRoutes(server, context);
    server.Get("/status", [&jobs, port](const httplib::Request&, httplib::Response& response) {
        response.set_content(statusBody(jobs.statusJobs(), port).toStdString(), "application/json");
    });

    if (cvl::helper::bindLoopback(server, port) == 0) {
        err->write("CorvaluneEngine: cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
        return 2;
    }
    std::thread listener([&server] { server.listen_after_bind(); });
    const QJsonObject ready { { QStringLiteral("type"), QStringLiteral("engine.ready") },
        { QStringLiteral("channel"), QStringLiteral("engine.stdout") },
        { QStringLiteral("message"), QStringLiteral("Listening on 127.0.0.1:%1").arg(port) },
        { QStringLiteral("timestamp"), nowTimestamp() } };
    out->write(QJsonDocument(ready).toJson(QJsonDocument::Compact).toStdString());

    while (!terminateRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (parentPid > 0 && ::kill(pid_t(parentPid), 0) != 0 && errno == ESRCH) {
            err->write("CorvaluneEngine: parent process is gone, exiting");
            break;
        }
    }
    out->write("CorvaluneEngine stopping");
    jobs.stopJobs();
    server.stop();
    // Keep-alive connections would hold the worker threads for seconds; a helper asked to end ends now.
    listener.detach();
    std::fflush(nullptr);
    std::_Exit(0);
}
