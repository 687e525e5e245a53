// Generations in the real app window against the stand-in engine helper: the custom template's
// questions answered on their screen, a finished project revealed, opened and found in the
// history, and a running generation cancelled from the progress screen. The generation starts
// through the app's generation view model, as the generation screen would start it.

#include "AppWindowFixture.h"

#include "ui/generate/ProgressTestSupport.h"

#include "engine/client/EngineConnections.h"
#include "engine/client/TypedEngineClient.h"
#include "generation/GenerationViewModel.h"
#include "platform/linux/PosixProcess.h"
#include "platform/linux/ProcTable.h"
#include "services/L10n.h"
#include "services/UserConfigStore.h"
#include "ui/generate/ProgressView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

using namespace Qt::StringLiterals;
using cvl::test::ui::findItem;

namespace {

class GenerationWindow : public cvl::test::AppWindowFixture {
protected:
    void SetUp() override
    {
        AppWindowFixture::SetUp();
        ASSERT_TRUE(outputDir.isValid());
        // Projects are written below this temporary folder, as "<set name> Project/<set
        // name>.als", which is where the tests look for them.
        registry->setPath(outputDir.path(), FolderKey::outputFolder);
        installHelper();
        // With both flags set the launch goes past onboarding to the connect screen, which
        // launchSignedIn expects first.
        defaults().setBool(SetupProgress::kOnboardingCompletedKey, true);
        defaults().setBool(SetupProgress::kHasSeenOnboardingKey, true);
    }

    // The stand-in engine reads its fault script from beside its executable.
    void scenario(const QJsonObject& script)
    {
        // Each call replaces the whole script, so settings do not add up across calls. Opening a
        // file creates no folders: the helpers folder must already be there. Call this before
        // launching, so that the helper finds the script from its start.
        QFile file(QDir(prefix.helpers()).filePath(u"engine-standin-scenario.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(script).toJson());
    }

    // Launches the app and signs in with the demo account, which leaves it on the plans screen.
    void launchSignedIn()
    {
        // A failed ASSERT in a helper returns from that helper alone. This macro, which the tests
        // also put around launchSignedIn and startGeneration, stops the caller as well.
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NE(control(u"connectScreen"_s), nullptr);
        // Signing in waits for a ready engine, so no test goes on against a helper that is still
        // starting.
        ASSERT_TRUE(
            waitFor([&] { return state().engine().engineLifecycle() == EngineStatus::EngineLifecycleState::ready; }));
        type(u"emailField"_s, u"demo@corvalune.test"_s);
        type(u"passwordField"_s, u"corvalune-demo"_s);
        click(u"primaryButton"_s);
        ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen() == CorvaluneAppState::Screen::service(); }));
    }

    // A hand-entered set list of two songs, named `setName`.
    void startGeneration(const QString& setName)
    {
        // The second song is a copy of the first with another title and key, so both run at 68 bpm
        // in 6/8.
        ManualSong first;
        first.title = u"Way Maker"_s;
        first.key = u"E"_s;
        first.bpm = 68;
        first.timeSignature = u"6/8"_s;
        ManualSong second = first;
        second.title = u"Goodness of God"_s;
        second.key = u"A"_s;
        // The task has run to its end when this returns, so the job can be checked at once without
        // polling. If no job was made, the view model's alert text says why.
        cvl::test::runTask(app->generationViewModel()->startManualGeneration(setName, { first, second }, std::nullopt,
            {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
        ASSERT_TRUE(state().currentJob()) << app->generationViewModel()->transientAlertMessageText().toStdString();
    }

    // Waits for exactly this status. No job yet counts as not there, and a job that ends in
    // another status keeps the wait going until it times out and returns false. The job is read
    // afresh on each poll because the state can replace or drop it meanwhile.
    bool jobEnded(GenerationJob::Status status)
    {
        return waitFor([&] {
            const auto& job = state().currentJob();
            return job && job->status == status;
        });
    }

    // Matches a case-sensitive part of any entry's message, so a short text also matches inside
    // longer words.
    bool logged(const QString& text) const
    {
        const auto& logs = state().engine().latestLogs();
        return std::any_of(logs.begin(), logs.end(), [&](const auto& entry) { return entry.message.contains(text); });
    }

    // Null when the progress screen is not found or its "view" property holds no ProgressView, so
    // callers check the result before using it.
    ProgressView* progressView()
    {
        QQuickItem* screen = control(u"progressScreen"_s);
        return screen ? QQmlProperty::read(screen, u"view"_s).value<ProgressView*>() : nullptr;
    }

    // Removed with the test object, which happens after TearDown.
    QTemporaryDir outputDir;
    cvl::test::PrivateSecrets secrets;
};

// The options' order is part of the fixture: the screen numbers them from 0, so keep is option.0,
// count_in option.1 and abandon option.2. The default is keep, so an answer of count_in can only
// come from a choice made on the screen. Only abandon is terminal.
QJsonObject introQuestion()
{
    const auto option = [](const char* choice, const char* label, bool terminal) {
        return QJsonObject { { u"id"_s, QString::fromUtf8(choice) }, { u"choice"_s, QString::fromUtf8(choice) },
            { u"label"_s, QString::fromUtf8(label) }, { u"executable"_s, true }, { u"terminal"_s, terminal } };
    };
    return { { u"id"_s, u"intro"_s }, { u"stable_ref"_s, u"song:intro"_s }, { u"kind"_s, u"intro_handling"_s },
        { u"prompt"_s, u"How should songs start?"_s }, { u"default_choice"_s, u"keep"_s },
        { u"options"_s,
            QJsonArray { option("keep", "Keep the intro", false), option("count_in", "Count in instead", false),
                option("abandon", "Stop here", true) } } };
}

TEST_F(GenerationWindow, TheCustomTemplateQuestionsAreAnsweredOnTheirScreenAndTheGenerationResumesToTheEnd)
{
    scenario({ { u"step_delay_ms"_s, 5 }, { u"song_structure_questions"_s, QJsonArray { introQuestion() } },
        { u"song_structure_question_set_fingerprint"_s, u"ssq-evening"_s } });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    ASSERT_NO_FATAL_FAILURE(startGeneration(u"Evening Questions"_s));

    // The engine holds the build for the answers: the generation is parked on the questions screen.
    ASSERT_NE(control(u"ctSetupQuestionsScreen"_s), nullptr);
    EXPECT_EQ(state().navigation().currentScreen().kind(), Screen::Kind::ctSetupQuestions);
    // startGeneration saw a current job just before this. Once the questions arrive that job is
    // gone, and the pending kickoff below stands for the generation until it is answered.
    EXPECT_FALSE(state().currentJob());
    ASSERT_TRUE(app->generationViewModel()->pendingSetupQuestionsKickoff());

    // Index 1 is count_in, not the default keep, so the log line checked below cannot pass on an
    // untouched form.
    click(u"option.1"_s);
    click(u"ctQuestions.continue"_s);
    // Checked without a wait: the kickoff must be used up by the time the click returns, so the
    // same answers cannot start the build twice.
    EXPECT_FALSE(app->generationViewModel()->pendingSetupQuestionsKickoff());
    ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen().kind() == Screen::Kind::progress; }));
    ASSERT_TRUE(jobEnded(GenerationJob::Status::completed))
        << state().currentJob()->redactedDescription().toStdString();
    // The log carries the question's id and the choice's id, not the label "Count in instead" that
    // the user saw.
    EXPECT_TRUE(logged(u"Song-structure answers: intro=count_in"_s)) << "the chosen answer reached the engine";
    EXPECT_TRUE(QFile::exists(QDir(outputDir.path()).filePath(u"Evening Questions Project/Evening Questions.als"_s)));
}

TEST_F(GenerationWindow, LeavingTheQuestionsScreenAbandonsTheGenerationForTheModePicker)
{
    scenario({ { u"step_delay_ms"_s, 5 }, { u"song_structure_questions"_s, QJsonArray { introQuestion() } } });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    ASSERT_NO_FATAL_FAILURE(startGeneration(u"Abandoned Set"_s));
    ASSERT_NE(control(u"ctSetupQuestionsScreen"_s), nullptr);

    click(u"ctQuestions.back"_s);
    ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen() == CorvaluneAppState::Screen::modePicker(); }));
    EXPECT_FALSE(app->generationViewModel()->pendingSetupQuestionsKickoff());
    // No job ever finished here, so the release must come from leaving the screen and not from a
    // job's end.
    EXPECT_FALSE(app->outputPathManager()->accessedURL()) << "the generation's folder access ends";
    EXPECT_FALSE(state().currentJob());
}

TEST_F(GenerationWindow, AFinishedProjectIsRevealedOpenedAndListedInTheHistory)
{
    scenario({ { u"step_delay_ms"_s, 5 } });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    ASSERT_NO_FATAL_FAILURE(startGeneration(u"Evening Set"_s));
    ProgressView* view = progressView();
    ASSERT_NE(view, nullptr);
    cvl::test::FakeDesktop desktop;
    // The fake goes in before any card button is clicked, so revealing and opening are recorded
    // instead of reaching the real desktop.
    view->setDesktop(&desktop);

    ASSERT_TRUE(jobEnded(GenerationJob::Status::completed))
        << state().currentJob()->redactedDescription().toStdString();
    const QString project = QDir(outputDir.path()).filePath(u"Evening Set Project/Evening Set.als"_s);
    EXPECT_TRUE(QFile::exists(project));

    click(u"cardButton_openFileManager"_s);
    ASSERT_TRUE(waitFor([&] { return !desktop.calls.isEmpty(); }));
    // Only the start is compared: the project must be the file selected, whatever the call records
    // after it.
    EXPECT_TRUE(desktop.calls.last().startsWith(u"select:"_s + project)) << desktop.calls.last().toStdString();

    desktop.registered = { cvl::test::app(u"Ableton Live 12 Suite"_s) };
    click(u"cardButton_openAbleton"_s);
    // The reveal was the first call, so a size of 2 means that opening made exactly one more.
    ASSERT_TRUE(waitFor([&] { return desktop.calls.size() == 2; }));
    EXPECT_EQ(desktop.calls.last(), u"open:"_s + project + u" with Ableton Live 12 Suite"_s);
    // Runs what the fake kept back from the open call; only after that does the absence of an
    // error mean anything.
    desktop.pending();
    EXPECT_FALSE(view->opener()->openActionError());

    click(u"footerNewProject"_s);
    ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen() == CorvaluneAppState::Screen::modePicker(); }));
    EXPECT_FALSE(app->generationViewModel()->jobFollower().activeJob());
    EXPECT_FALSE(app->outputPathManager()->accessedURL()) << "no folder access outlives the generation";

    // The plans screen's history lists the project first.
    click(u"planningCenterModeCard"_s);
    click(u"plans.history"_s);
    QQuickItem* rows = control(u"history.rows"_s);
    ASSERT_NE(rows, nullptr);
    QQuickItem* first = nullptr;
    // itemAtIndex gives null until the list has created the row's item, so it is asked again on
    // each poll.
    ASSERT_TRUE(waitFor([&] {
        QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        return first != nullptr;
    }));
    EXPECT_EQ(QQmlProperty::read(first, u"projectName"_s).toString(), u"Evening Set"_s);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(GenerationWindow, CancelOnTheProgressScreenStopsTheRunningGeneration)
{
    // Slow steps: the generation is still running when the user cancels.
    scenario({ { u"step_delay_ms"_s, 3000 } });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    ASSERT_NO_FATAL_FAILURE(startGeneration(u"Cancelled Set"_s));
    ASSERT_NE(control(u"progressScreen"_s), nullptr);

    // The engine's answer takes the user back long before the first song would be built.
    click(u"footerCancel"_s);
    // The 2500 ms limit is shorter than one 3000 ms step. A cancel that took effect only when the
    // running step ended would miss it.
    ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen() == CorvaluneAppState::Screen::modePicker(); }, 2500));
    EXPECT_FALSE(app->generationViewModel()->jobFollower().activeJob());
    EXPECT_FALSE(state().currentJob()) << "the cancelled job is forgotten";
    EXPECT_FALSE(app->outputPathManager()->accessedURL());
    EXPECT_FALSE(QFile::exists(QDir(outputDir.path()).filePath(u"Cancelled Set Project/Cancelled Set.als"_s)));
}

} // namespace

// ---- The helper behind the engine port ----

TEST_F(GenerationWindow, AHelperThatDiesOnThePlansScreenIsStartedAgainByRefresh)
{
    // Saved before the launch, so the plans screen has credentials when it first loads; the row
    // awaited below shows that the plans came in.
    UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), u"app-id-123"_s },
        { UserConfigStore::pcoSecretKey(), u"secret-456"_s } });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    ASSERT_NE(control(u"plans.row.plan-sun-next"_s), nullptr);
    const qint32 first = *app->engineProcessManager()->managedProcessPID();
    // SIGKILL cannot be caught, so the helper gets no chance to close its connections or report
    // its end.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The app must have noticed the death before the refresh, so that what is tested is recovery
    // from a known failure.
    ASSERT_TRUE(waitFor([&] { return state().engine().engineLifecycle() == EngineStatus::EngineLifecycleState::failed; }));

    click(u"plans.refresh"_s);
    // Ready alone is not enough: the process id must also differ from the killed one, which proves
    // that a new helper is running.
    ASSERT_TRUE(waitFor([&] {
        const auto pid = app->engineProcessManager()->managedProcessPID();
        return state().engine().engineLifecycle() == EngineStatus::EngineLifecycleState::ready && pid && *pid != first;
    })) << "lifecycle "
        << EngineStatus::rawValue(state().engine().engineLifecycle()).toStdString();
    EXPECT_NE(control(u"plans.row.plan-sun-next"_s), nullptr);
    const QQuickItem* error = findItem(harness->window()->contentItem(), u"plans.error"_s);
    EXPECT_TRUE(error == nullptr || !error->isVisible())
        << QQmlProperty::read(error, u"text"_s).toString().toStdString();
}

TEST_F(GenerationWindow, AnotherProgramOnTheEnginePortIsToldApartAndTheHelperStartsBesideIt)
{
    UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), u"app-id-123"_s },
        { UserConfigStore::pcoSecretKey(), u"secret-456"_s } });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    ASSERT_NE(control(u"plans.row.plan-sun-next"_s), nullptr);
    const qint32 first = *app->engineProcessManager()->managedProcessPID();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // A killed child stays in the process table as a zombie until its parent collects it, so
    // either state counts as dead.
    ASSERT_TRUE(waitFor([&] { return !cvl::ProcTable::isAlive(first) || cvl::ProcTable::isZombie(first); }));
    // The port must be free before the copy starts, or the copy could not listen on it.
    ASSERT_TRUE(waitFor([&] { return cvl::ProcTable::listeningPIDs(quint16(enginePort)).empty(); }));

    // Another program of this user takes the port: a copy of the same helper program somewhere
    // else, so even its command line names the helper.
    const QString elsewhere = QDir(root.path()).filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString copy = QDir(elsewhere).filePath(u"CorvaluneEngine"_s);
    ASSERT_TRUE(QFile::copy(prefix.helperProgram(), copy));
    // Spawned by the test and not by the app, so the app's process manager has no part in it.
    auto foreign = cvl::PosixProcess::spawn({ copy, { u"--port"_s, QString::number(enginePort) }, {}, root.path() });
    // The copy must hold the port before the refresh. Otherwise the app's new helper could take it
    // first and the clash would never happen.
    ASSERT_TRUE(waitFor([&] { return !cvl::ProcTable::listeningPIDs(quint16(enginePort)).empty(); }));

    // The refresh starts the helper beside it, on a free port, and the plans load from there: no
    // error, the user still signed in, every request of the app answered by its own helper, and the
    // other program left running.
    click(u"plans.refresh"_s);
    ASSERT_TRUE(waitFor([&] { return app->engineProcessManager()->managedProcessPID().has_value(); }));
    const qint32 second = *app->engineProcessManager()->managedProcessPID();
    EXPECT_NE(second, foreign->pid());
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* list = findItem(harness->window()->contentItem(), u"plans.listCard"_s);
        return list && list->isEnabled()
            && findItem(harness->window()->contentItem(), u"plans.row.plan-sun-next"_s) != nullptr;
    }));
    QQuickItem* error = findItem(harness->window()->contentItem(), u"plans.error"_s);
    EXPECT_FALSE(error && error->isVisible()) << QQmlProperty::read(error, u"text"_s).toString().toStdString();
    EXPECT_EQ(state().navigation().currentScreen(), CorvaluneAppState::Screen::service()) << "the user is still signed in";
    // The client is asked for by the usual port, yet must reach the helper on its new one. The
    // other program is the same helper and could answer too, so the process id tells which of them
    // replied.
    const EngineStatusResponse status = cvl::test::runTask(app->engineConnections()->client(enginePort)->fetchStatus());
    EXPECT_EQ(status.engine.pid, second) << "the app's requests go to its own helper";
    EXPECT_NE(status.engine.port, enginePort);
    EXPECT_TRUE(foreign->isRunning()) << "another program is never ended";
    // The app must leave this process alone, so the test that started it ends it.
    foreign->kill();
}

TEST_F(GenerationWindow, AJobEndsOnceWhateverTheStreamHoldsAfterItsCompletion)
{
    scenario({ { u"step_delay_ms"_s, 5 }, { u"malformed_after_completion"_s, true } });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    ASSERT_NO_FATAL_FAILURE(startGeneration(u"Evening Set"_s));
    ASSERT_TRUE(jobEnded(GenerationJob::Status::completed));
    // Whatever followed the completion has had its time to arrive.
    ASSERT_TRUE(waitFor([&] { return !app->generationViewModel()->jobFollower().activeJob(); }));
    // The condition is never true, so this simply lets the app run for a full second; the result
    // is ignored on purpose.
    waitFor([] { return false; }, 1000);
    EXPECT_EQ(state().currentJob()->status, GenerationJob::Status::completed);
    EXPECT_FALSE(logged(u"again"_s)) << "a frame without a type is not a second completion";
    EXPECT_FALSE(logged(u"late"_s)) << "nothing ends a job that has ended";

    // The app's reader of the stream delivers nothing after the completion: the job's stream,
    // which the helper replays from its first event, read to its end through the engine client
    // the app uses (the app's own follower drops what comes late, so only the client shows it).
    const QString jobID = state().currentJob()->jobID;
    const std::shared_ptr<TypedEngineClient> reader = app->engineConnections()->client(enginePort);
    // The coroutine reads its captures from the lambda object, a temporary that lives until the
    // end of this statement. That is long enough because runTask finishes the task within it;
    // keeping the task to run later would leave it reading destroyed captures.
    const std::vector<EngineJobEvent> events
        = cvl::test::runTask([reader, jobID]() -> QCoro::Task<std::vector<EngineJobEvent>> {
              cvl::AsyncChannel<EngineJobEvent> channel = reader->jobEvents(jobID);
              std::vector<EngineJobEvent> read;
              // An empty result from next() means the stream has ended, so the loop collects every
              // event the client delivers.
              while (std::optional<EngineJobEvent> event = co_await channel.next()) {
                  read.push_back(std::move(*event));
              }
              co_return read;
          }());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind(), EngineJobEvent::Kind::completed);
    // Completed and failed both count as ends, so a failure delivered beside the completion would
    // make 2 and be caught.
    const auto ends = std::count_if(events.begin(), events.end(), [](const EngineJobEvent& event) {
        return event.kind() == EngineJobEvent::Kind::completed || event.kind() == EngineJobEvent::Kind::failed;
    });
    EXPECT_EQ(ends, 1) << "the job ends once";
}

TEST_F(GenerationWindow, AStreamThatOutlivesItsJobIsEndedFromTheStatus)
{
    // The stream neither delivers its final event nor closes, so waiting on it alone would never
    // finish the job; the completion has to come from asking for the job's status.
    scenario({ { u"step_delay_ms"_s, 5 }, { u"stream_withhold_final_event"_s, true },
        { u"stream_keep_alive_after_end"_s, true } });
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    ASSERT_NO_FATAL_FAILURE(startGeneration(u"Evening Set"_s));
    ASSERT_TRUE(jobEnded(GenerationJob::Status::completed))
        << state().currentJob()->redactedDescription().toStdString();
    // The follower must let go too, although the stream it was reading is still open.
    EXPECT_TRUE(waitFor([&] { return !app->generationViewModel()->jobFollower().activeJob(); }));
}
