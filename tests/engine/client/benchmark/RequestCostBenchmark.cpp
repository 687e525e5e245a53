// Measures what one request to the engine costs the client end to end: GET /service_types to the
// stand-in engine's routes served in this process over loopback, each on a connection of its own,
// checked as our helper's before anything is sent. Prints the median and the spread of the
// per-request time over the runs.
//
//     build/tests/engine_client_benchmark/engine_client_request_bench [requests] [runs]

#include "common/LoopbackHttpServer.h"
#include "common/TrustThisProcessAsEngine.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "engine/client/TypedEngineClient.h"
#include "support/log/Logger.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class Access : public EngineAccessAuthorizing {
public:
    std::optional<StoredAuthSession> loadStoredSession() override
    {
        return StoredAuthSession { u"bench-token"_s, std::nullopt, u"u"_s, u"u@example.com"_s, std::nullopt };
    }
    QCoro::Task<StoredAuthSession> refreshSession(StoredAuthSession session) override { co_return session; }
    bool replaceStoredSession(const StoredAuthSession&, const StoredAuthSession&) override { return true; }
};

QCoro::Task<> fetchMany(TypedEngineClient* client, int requests, bool* done)
{
    for (int i = 0; i < requests; ++i) {
        co_await client->fetchServiceTypes();
    }
    *done = true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::atoi(argv[1]) : 200;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    cvl::Logger::setSink([](const cvl::LogRecord&) {});

    QTemporaryDir data;
    auto context = std::make_shared<cvl::standin::EngineStandinContext>();
    context->executableDir = data.path().toStdString();
    cvl::test::LoopbackHttpServer server;
    cvl::standin::registerEngineApi(server.server(), context);
    const int port = server.start();
    const cvl::test::PeersTrustingThisProcess ours;

    TypedEngineClient client(port, std::make_shared<Access>(), ours.peers);
    std::vector<double> perRequest;
    for (int run = 0; run <= runs; ++run) {
        bool done = false;
        QElapsedTimer timer;
        timer.start();
        auto task = fetchMany(&client, requests, &done);
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const double micros = static_cast<double>(timer.nsecsElapsed()) / 1e3 / requests;
        if (run > 0) { // the first run warms up
            perRequest.push_back(micros);
        }
    }
    std::sort(perRequest.begin(), perRequest.end());
    std::printf("per request over %d runs of %d: min %.0f us, median %.0f us, max %.0f us\n", runs, requests,
        perRequest.front(), perRequest[perRequest.size() / 2], perRequest.back());
    server.stop();
    return 0;
}
