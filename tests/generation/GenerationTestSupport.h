#pragma once

// A generation view model over a real application state (memory-only stores, fixed wall time)
// that has accepted job "J" on engine epoch 2 and follows it (its events, not yet its stream).

#include "FakeEngineClient.h"
#include "FakeProcessManager.h"
#include "testing/doubles/RecordingAnalyticsClient.h"

#include "generation/GenerationViewModel.h"

#include "state/AppStateTestSupport.h"

#include <functional>
#include <memory>

namespace cvl::test {

inline EngineJobEvent progressEvent(const QString& jobID, std::optional<qint64> sequence,
    const QString& label = QStringLiteral("Working"), const QString& type = QStringLiteral("job.progress"))
{
    EngineProgressPayload payload;
    payload.jobID = jobID;
    payload.eventType = type;
    payload.label = label;
    payload.sequence = sequence;
    return EngineJobEvent::progress(payload);
}

inline EngineJobEvent completionEvent(const QString& jobID, std::optional<qint64> sequence)
{
    EngineCompletionPayload payload;
    payload.jobID = jobID;
    payload.message = QStringLiteral("Done");
    payload.outputPath = QStringLiteral("/out/Sunday.als");
    payload.sequence = sequence;
    return EngineJobEvent::completed(payload);
}

inline EngineJobEvent failedEvent(
    std::optional<QString> jobID, std::optional<qint64> sequence, const QString& code = QStringLiteral("boom"))
{
    return EngineJobEvent::failed(EngineStructuredErrorPayload::make(
        code, QStringLiteral("Stopped"), std::nullopt, {}, std::nullopt, std::move(jobID), sequence, std::nullopt));
}

inline EngineJobEvent logEvent(std::optional<QString> jobID)
{
    return EngineJobEvent::log(EngineLogEntry { QUuid::createUuid(), QDateTime(), std::move(jobID),
        EngineLogSource::engineStdout, EngineLogLevel::info, QStringLiteral("line") });
}

class GenerationFixture : public AppStateFixture {
protected:
    static constexpr qint64 engineEpoch = 2;

    void SetUp() override
    {
        releases = 0;
        state = makeState();
        state->engine().markEngineStarting(std::nullopt);
        state->engine().markEngineReady(std::nullopt, std::nullopt);
        EngineGenerationRequest request;
        request.outputPath = outputFolder;
        state->beginJob(request, QStringLiteral("Sunday"));
        ASSERT_TRUE(state->assignEngineJobID(QStringLiteral("J")));
        GenerationViewModelEnvironment environment;
        environment.analytics = recorder();
        environment.now = [this] { return wallTime; };
        environment.releaseGenerationAccess = [this] { ++releases; };
        environment.findGeneratedProjectPath
            = [this](const EngineJobSummary&, const GenerationJob&) { return foundOnDisk; };
        model = std::make_unique<GenerationViewModel>(*state, std::move(environment));
        acceptJob();
        logsBefore = state->engine().latestLogs().size();
    }

    // The view model takes "J" as the job it follows, under a new job epoch.
    void acceptJob(const QString& jobID = QStringLiteral("J"))
    {
        jobEpoch = model->jobFollower().accept(jobID, engineEpoch).jobEpoch;
    }

    void handle(const EngineJobEvent& event)
    {
        model->jobFollower().handleJobEvent(event, QStringLiteral("J"), jobEpoch, engineEpoch);
    }

    // The warnings the view model wrote since set-up.
    QStringList warnings() const
    {
        QStringList out;
        const auto& logs = state->engine().latestLogs();
        for (qsizetype i = logsBefore; i < logs.size(); ++i) {
            if (logs[i].level == EngineLogLevel::warning && logs[i].source == EngineLogSource::system) {
                out.append(logs[i].message);
            }
        }
        return out;
    }

    const GenerationJob& job() const { return *state->currentJob(); }

    // Where the view model's events go; the switch is on.
    AnalyticsRecorder recorder() { return { generationAnalytics, analyticsSwitch }; }

    cvl::RecordingAnalyticsClient generationAnalytics;
    cvl::UserDefaults analyticsSwitch { QString() };
    QString outputFolder;
    std::optional<QString> foundOnDisk;
    std::unique_ptr<CorvaluneAppState> state;
    std::unique_ptr<GenerationViewModel> model;
    qint64 jobEpoch = 0;
    qsizetype logsBefore = 0;
    int releases = 0;
};

// The fixture with the view model made again over a fake engine client and process manager and the
// virtual clock: what a test that submits, follows or recovers jobs talks to.
class FakeEngineFixture : public GenerationFixture {
protected:
    // Makes the view model again over the fakes; `adjust` changes its environment first.
    void useFakeEngine(const std::function<void(GenerationViewModelEnvironment&)>& adjust = {})
    {
        GenerationViewModelEnvironment environment;
        environment.analytics = recorder();
        environment.now = [this] { return wallTime; };
        environment.releaseGenerationAccess = [this] { ++releases; };
        environment.typedClient = client;
        environment.engineProcessManager = manager;
        environment.clock = &clock;
        if (adjust) {
            adjust(environment);
        }
        model = std::make_unique<GenerationViewModel>(*state, std::move(environment));
    }

    std::shared_ptr<FakeEngineClient> client = std::make_shared<FakeEngineClient>();
    std::shared_ptr<FakeProcessManager> manager = std::make_shared<FakeProcessManager>();
};

} // namespace cvl::test
