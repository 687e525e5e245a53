// Throughput of CorvaluneAppState::applyJobEvent while the application log (200), its diagnostics
// copy (50) and the job's own log (400) are full, so every event also drops the oldest lines.
//
//     build/tools/bench-state/corvalune-bench-state
//
// The items/s counter is events per second.

#include "state/CorvaluneAppState.h"

#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// The label is the same for all events, so the sequence number is what tells them apart.
EngineJobEvent progressEvent(const QString& jobID, qint64 sequence)
{
    EngineProgressPayload payload;
    payload.jobID = jobID;
    payload.eventType = u"job.progress"_s;
    payload.label = u"Placing stems for song 3"_s;
    payload.sequence = sequence;
    return EngineJobEvent::progress(payload);
}

// This draws a UUID and reads the clock, a cost that stays out of the timing when one entry is
// built before the loop.
EngineJobEvent logEvent(const QString& jobID)
{
    return EngineJobEvent::log(EngineLogEntry { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), jobID,
        EngineLogSource::engineStdout, EngineLogLevel::info, u"[engine] wrote clip 12 of 40"_s });
}

void reducerAtCaps(benchmark::State& run)
{
    QTemporaryDir folder;
    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    CorvaluneAppStateEnvironment environment;
    // The environment holds pointers to locals, which are declared before `state` and so outlive
    // it.
    environment.defaults = &defaults;
    environment.clock = &clock;
    environment.historyFilePath = folder.filePath(u"history.json"_s);
    CorvaluneAppState state(8765, false, std::nullopt, false, std::move(environment));
    state.engine().markEngineStarting(std::nullopt);
    state.engine().markEngineReady(std::nullopt, std::nullopt);
    state.beginJob({}, u"Sunday"_s);
    // The id must be assigned before the events are applied, as they carry "job-1".
    state.assignEngineJobID(u"job-1"_s);
    // 500 lines are more than the largest cap of 400, so the logs are full before timing starts.
    for (int i = 0; i < 500; ++i) {
        state.applyJobEvent(logEvent(u"job-1"_s));
    }
    // If a cap were raised beyond the fill, the run would time growing logs, so it stops with an
    // error instead.
    if (state.engine().latestLogs().size() != EngineStatus::maxLatestLogs
        || state.currentJob()->logs.size() != CorvaluneAppState::maxJobLogs) {
        run.SkipWithError("logs are not at their caps");
        return;
    }

    // Half progress events (each writes one more line), half engine log lines.
    const EngineJobEvent line = logEvent(u"job-1"_s);
    qint64 sequence = 0;
    for (auto _ : run) {
        // Starting from 0, the first pass sends progress 1 and the second moves to 2 and sends the
        // log line, so progress numbers run 1, 3, 5 and keep rising.
        const bool applied = (sequence % 2 == 0) ? state.applyJobEvent(progressEvent(u"job-1"_s, ++sequence))
                                                 : (++sequence, state.applyJobEvent(line));
        benchmark::DoNotOptimize(applied);
    }
    // One iteration applies one event.
    run.SetItemsProcessed(run.iterations());
}

BENCHMARK(reducerAtCaps);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
