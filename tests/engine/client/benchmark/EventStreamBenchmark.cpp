// Measures the job event stream end to end: the stand-in engine runs one large manual generation,
// then the engine client reads its whole event stream over loopback several times; the tool prints
// the events decoded per second of each run and the best one.
//
//     build/tests/engine_client_benchmark/engine_client_event_stream_bench [songs] [runs]

#include "common/LoopbackHttpServer.h"
#include "common/TrustThisProcessAsEngine.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "engine/client/TypedEngineClient.h"
#include "support/log/Logger.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Answers the client's sign-in needs without an account: loading yields the same fixed session
// each time, refreshing hands back the session it was given, and replacing reports success while
// storing nothing.
class Access : public EngineAccessAuthorizing {
public:
    std::optional<StoredAuthSession> loadStoredSession() override
    {
        return StoredAuthSession { u"bench-token"_s, std::nullopt, u"u"_s, u"u@example.com"_s, std::nullopt };
    }
    QCoro::Task<StoredAuthSession> refreshSession(StoredAuthSession session) override { co_return session; }
    bool replaceStoredSession(const StoredAuthSession&, const StoredAuthSession&) override { return true; }
};

// Lets plain main use a coroutine: it turns the Qt event loop on this thread until the task has
// delivered its value, then moves that value out. The result is held in an optional, so T cannot
// be void.
template <typename T> T wait(QCoro::Task<T> task)
{
    std::optional<T> value;
    // The task and the output reference are parameters, not captures, because a coroutine keeps
    // its parameters in its own frame while captures stay in the lambda object. The reference
    // stays valid since wait does not return before value is filled.
    auto run
        = [](QCoro::Task<T> inner, std::optional<T>& out) -> QCoro::Task<> { out.emplace(co_await std::move(inner)); };
    auto running = run(std::move(task), value);
    while (!value) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return std::move(*value);
}

// Reads the channel until it ends. The flag is overwritten at each event, so it tells whether the
// last event was the completed one; with no events it keeps the caller's false.
QCoro::Task<qint64> countEvents(cvl::AsyncChannel<EngineJobEvent> channel, bool* completed)
{
    qint64 count = 0;
    while (auto event = co_await channel.next()) {
        ++count;
        *completed = event->kind() == EngineJobEvent::Kind::completed;
    }
    co_return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int songs = argc > 1 ? std::atoi(argv[1]) : 25000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    cvl::Logger::setSink([](const cvl::LogRecord&) {});

    QTemporaryDir data;
    QTemporaryDir output;
    auto context = std::make_shared<cvl::standin::EngineStandinContext>();
    context->executableDir = data.path().toStdString();
    context->stepDelay = std::chrono::milliseconds(0);
    cvl::test::LoopbackHttpServer server;
    cvl::standin::registerEngineApi(server.server(), context);
    const int port = server.start();
    const cvl::test::PeersTrustingThisProcess ours;

    TypedEngineClient client(port, std::make_shared<Access>(), ours.peers);
    EngineManualGenerationRequest request;
    request.token = u"bench-token"_s;
    request.source = u"manual"_s;
    request.projectName = u"Benchmark"_s;
    request.outputDir = output.path();
    for (int i = 0; i < songs; ++i) {
        ManualSongPayload song;
        song.title = u"Song %1"_s.arg(i);
        song.key = u"C"_s;
        song.bpm = 70;
        song.length = 200;
        song.timeSignature = u"4/4"_s;
        request.songs.push_back(song);
    }
    const EngineGenerationAcceptedResponse accepted = wait(client.generateManual(request));

    double best = 0;
    // The bound is inclusive: 5 runs mean six reads of the same job, one that follows it and five
    // replays.
    for (int run = 0; run <= runs; ++run) {
        bool completed = false;
        QElapsedTimer timer;
        timer.start();
        const qint64 events = wait(countEvents(client.jobEvents(accepted.jobID), &completed));
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const double rate = static_cast<double>(events) / seconds;
        // The first run follows the job while it runs; the later ones replay it whole.
        std::printf("%s %lld events in %.3f s: %.0f events/s%s\n", run == 0 ? "follow" : "replay",
            static_cast<long long>(events), seconds, rate, completed ? "" : " (did not complete)");
        if (run > 0) {
            best = std::max(best, rate);
        }
    }
    std::printf("best replay: %.0f events/s\n", best);
    server.stop();
    // Only replays count towards the bar: 100000 events in 2 s give 50000 events/s and just pass.
    // With 0 runs, best stays 0 and the exit code is 1.
    return best >= 50000 ? 0 : 1;
}
