/*
 * Drives a ProgressView by changing a real application state directly, so that a test reads the
 * screen's values without an engine running. SetUp makes the state, then the view, and hands the
 * view its state, the fakes, the clock and a plan title. A test calls begin() first, then
 * progress(), and last complete(), fail() or cancel(). The event helpers share the job ID "J" and
 * one rising sequence number, and the fake control keeps the names of the calls it gets for tests
 * to compare.
 */
#pragma once

// A progress screen over a real application state (memory-only stores, fixed wall time), with a
// scripted generation flow and a scripted desktop.

#include "ui/generate/ProgressGenerationControl.h"
#include "ui/generate/ProgressView.h"

#include "state/AppStateTestSupport.h"
#include "ui/history/FakeDesktop.h"

#include "protocol/EngineJobEvent.h"
#include "state/FriendlyMessage.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

namespace cvl::test {

// Appends the name of each action to calls in the order they arrive, so a test can compare whole
// sequences and not just whether something happened.
class FakeGenerationControl final : public ProgressGenerationControl {
public:
    std::optional<MatchReviewConfirmation> confirmation;
    QStringList calls;
    std::vector<StemMatchEntry> confirmedEntries;

    void present(std::optional<MatchReviewConfirmation> value)
    {
        // Stored before the signal goes out: a slot that reads matchReviewConfirmation() in answer
        // to it must get the new value.
        confirmation = std::move(value);
        Q_EMIT matchReviewConfirmationChanged();
    }

    std::optional<MatchReviewConfirmation> matchReviewConfirmation() const override { return confirmation; }
    void clearAcceptedJob() override { calls.append(QStringLiteral("clearAcceptedJob")); }
    void releaseGenerationAccess() override { calls.append(QStringLiteral("releaseGenerationAccess")); }
    QCoro::Task<> cancelGeneration() override
    {
        calls.append(QStringLiteral("cancelGeneration"));
        co_return;
    }
    void confirmMatchReview(std::vector<StemMatchEntry> entries) override
    {
        calls.append(QStringLiteral("confirmMatchReview"));
        // The entries are kept before the pending confirmation is dropped, so they are already
        // there when the signal's slots run.
        confirmedEntries = std::move(entries);
        present(std::nullopt);
    }
    void cancelMatchReview() override
    {
        calls.append(QStringLiteral("cancelMatchReview"));
        present(std::nullopt);
    }
    void cancelMatchReviewIfPresented() override
    {
        calls.append(QStringLiteral("cancelMatchReviewIfPresented"));
        // With a review pending two names are recorded, this one and then cancelMatchReview; with
        // none, this one alone.
        if (confirmation) {
            cancelMatchReview();
        }
    }
};

inline OpenProjectApplication app(const QString& name)
{
    // "Ableton Live" gives the ID "ableton-live.desktop", while the name keeps its capitals and
    // space.
    return { name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".desktop"), name };
}

inline EngineBuildResult buildResult(const QByteArray& json)
{
    return EngineBuildResult::fromJson(cvl::json::Value::parse(json));
}

class ProgressFixture : public AppStateFixture {
public:
    void SetUp() override
    {
        state = makeState();
        view = std::make_unique<ProgressView>();
        view->setAppModel(state.get());
        view->setGeneration(&generation);
        view->setDesktop(&desktop);
        // The clock is read from wallTime at each call, so a test moves the view's time by
        // assigning wallTime.
        view->setNow([this] { return wallTime; });
        view->setPlanTitle(QStringLiteral("Sunday Service"));
    }

    void begin(EngineGenerationRequest request = {})
    {
        state->beginJob(std::move(request), QStringLiteral("Sunday Service"));
        // The helpers below send their events for "J", so the job must carry that ID before the
        // first one. A failed ASSERT leaves only this helper; the test itself goes on.
        ASSERT_TRUE(state->assignEngineJobID(QStringLiteral("J")));
    }

    void progress(const QString& label, const QString& type = QStringLiteral("job.progress"))
    {
        EngineProgressPayload payload;
        payload.jobID = QStringLiteral("J");
        payload.eventType = type;
        payload.label = label;
        // Counts on through the whole test and isn't reset when a new job begins, so a second
        // job's events start above the first's.
        payload.sequence = ++sequence;
        ASSERT_TRUE(state->applyJobEvent(EngineJobEvent::progress(payload)));
    }

    void complete(std::optional<EngineBuildResult> result = std::nullopt,
        const QString& outputPath = QStringLiteral("/out/Sunday.als"))
    {
        EngineCompletionPayload payload;
        payload.jobID = QStringLiteral("J");
        payload.message = QStringLiteral("Done");
        payload.outputPath = outputPath;
        payload.result = std::move(result);
        payload.sequence = ++sequence;
        ASSERT_TRUE(state->applyJobEvent(EngineJobEvent::completed(payload)));
    }

    void fail(const QString& code, const QString& message = QStringLiteral("Stopped"),
        std::optional<QString> reason = std::nullopt)
    {
        ASSERT_TRUE(state->applyJobEvent(EngineJobEvent::failed(EngineStructuredErrorPayload::make(
            code, message, std::move(reason), {}, std::nullopt, QStringLiteral("J"), ++sequence, std::nullopt))));
    }

    void cancel() { ASSERT_TRUE(state->markJobCancelled()); }

    // Runs what was posted to the event loop (tasks started by the actions, worker results).
    static void drain()
    {
        // Runs a fixed number of rounds, each taking events for up to 5 ms, and waits for no
        // condition: work that takes longer can still be unfinished on return.
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    std::unique_ptr<CorvaluneAppState> state;
    std::unique_ptr<ProgressView> view;
    FakeGenerationControl generation;
    FakeDesktop desktop;
    qint64 sequence = 0;
};

} // namespace cvl::test
