// The app's window with the real engine helper (a child process, as the user gets it) reading the
// stand-in Planning Center over HTTP: a plan picked on the plans screen is built into a Live set
// that holds its songs' stems, tempo, meter and sections from the arrangements; and credentials
// Planning Center refuses reach the user as refused credentials, never as a refused sign-in.

#include "AppWindowFixture.h"
#include "common/LoopbackHttpServer.h"
#include "helper/common/StemFixtures.h"

#include "generation/GenerationViewModel.h"
#include "helper/liveset/LiveSetReader.h"
#include "planningcenter-standin/service/PlanningCenterStandin.h"

#include <QPointer>

#include <csignal>

using namespace Qt::StringLiterals;
using cvl::test::ui::findItem;
using Screen = CorvaluneAppState::Screen;

namespace {

class RealEngineWindow : public cvl::test::AppWindowFixture {
protected:
    void SetUp() override
    {
        AppWindowFixture::SetUp();
        ASSERT_TRUE(outputDir.isValid() && libraryDir.isValid());
        registry->setPath(outputDir.path(), FolderKey::outputFolder);
        registry->setPath(libraryDir.path(), FolderKey::stemsFolder);
        installHelper(QStringLiteral(CORVALUNE_ENGINE_FOLDER));
        defaults().setBool(SetupProgress::kOnboardingCompletedKey, true);
        defaults().setBool(SetupProgress::kHasSeenOnboardingKey, true);
    }

    void startPlanningCenter(cvl::standin::PlanningCenterScenarios scenarios = {})
    {
        planningCenter.setScenarios(scenarios);
        planningCenter.registerRoutes(planningCenterServer.server());
        planningCenterServer.start();
        // As the run script gives it; the app passes it on to the helper.
        qputenv("CORVALUNE_PLANNING_CENTER_API_BASE", "http://127.0.0.1:" + QByteArray::number(planningCenterServer.port()));
        environmentKeys.append(u"CORVALUNE_PLANNING_CENTER_API_BASE"_s);
        UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), u"corvalune-demo-app"_s },
            { UserConfigStore::pcoSecretKey(), u"corvalune-demo-secret"_s } });
    }

    void TearDown() override
    {
        AppWindowFixture::TearDown();
        planningCenter.shutdown();
    }

    void launchSignedIn()
    {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(waitFor([&] { return state().engine().engineLifecycle() == EngineStatus::EngineLifecycleState::ready; }));
        type(u"emailField"_s, u"demo@corvalune.test"_s);
        type(u"passwordField"_s, u"corvalune-demo"_s);
        click(u"primaryButton"_s);
        ASSERT_TRUE(waitFor([&] { return state().navigation().currentScreen() == Screen::service(); }));
    }

    [[nodiscard]] QString primaryLabel()
    {
        QQuickItem* label = findItem(harness->window()->contentItem(), u"footer.primaryLabel"_s);
        return label ? QQmlProperty::read(label, u"text"_s).toString() : QString();
    }

    QString stem(const QString& song, const QString& name, double seconds)
    {
        return cvl::test::writeWav(QDir(libraryDir.path()).filePath(song + u"/"_s + name), seconds);
    }

    cvl::standin::PlanningCenterStandin planningCenter;
    cvl::test::LoopbackHttpServer planningCenterServer;
    QTemporaryDir outputDir;
    QTemporaryDir libraryDir;
    cvl::test::PrivateSecrets secrets;
};

TEST_F(RealEngineWindow, APickedPlanIsBuiltWithItsStemsAndItsArrangementsTempoMeterAndSections)
{
    startPlanningCenter();
    // "Hope Restored": Way Maker (68, 6/8, seven sections), Goodness of God (63, 6/8), Cornerstone,
    // with a header, a video and the sermon between them.
    stem(u"Way Maker"_s, u"Way Maker - Drums.wav"_s, 240);
    stem(u"Way Maker"_s, u"Way Maker - Bass.wav"_s, 240);
    stem(u"Goodness of God"_s, u"Goodness of God - Drums.wav"_s, 200);
    stem(u"Goodness of God"_s, u"Goodness of God - Keys.wav"_s, 200);
    stem(u"Cornerstone"_s, u"Cornerstone - Drums.wav"_s, 180);
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());

    ASSERT_TRUE(waitFor([&] { return control(u"plans.row.plan-sun-next"_s) != nullptr; }));
    click(u"plans.row.plan-sun-next"_s);
    ASSERT_NE(control(u"generateScreen"_s), nullptr);
    ASSERT_TRUE(waitFor([&] { return primaryLabel() == u"Build Project"_s; })) << primaryLabel().toStdString();
    click(u"footer.primary"_s);
    ASSERT_TRUE(waitFor([&] { return state().currentJob() && state().currentJob()->isFinished(); }, 30000))
        << app->generationViewModel()->transientAlertMessageText().toStdString();
    const GenerationJob job = *state().currentJob();
    ASSERT_EQ(job.status, GenerationJob::Status::completed) << job.redactedDescription().toStdString();
    ASSERT_TRUE(job.outputPath && job.buildResult);
    EXPECT_EQ(job.buildResult->tracksWired(), 3);
    EXPECT_EQ(job.buildResult->stemsSummary().at(u"songs_matched"_s).intValue(), 3);

    const cvl::helper::LiveSetReading set = cvl::helper::LiveSetReader::readFile(*job.outputPath);
    ASSERT_GE(set.tempoChanges.size(), 2u);
    EXPECT_EQ(set.tempoChanges[0].bpm, 68);
    EXPECT_EQ(set.tempoChanges[1].bpm, 63);
    ASSERT_FALSE(set.meterChanges.empty());
    EXPECT_EQ(set.meterChanges[0].numerator, 6);
    EXPECT_EQ(set.meterChanges[0].denominator, 8);
    QStringList locators;
    for (const auto& locator : set.locators) {
        locators.append(locator.name);
    }
    // The song's first section starts with it and shares its locator.
    EXPECT_EQ(locators.mid(0, 7),
        (QStringList { u"Way Maker \u2013 Intro"_s, u"Verse 1"_s, u"Chorus"_s, u"Verse 2"_s, u"Chorus"_s, u"Bridge"_s,
            u"Chorus"_s }))
        << locators.join(u" | "_s).toStdString();
    EXPECT_TRUE(std::any_of(locators.begin(), locators.end(),
        [](const QString& name) { return name == u"Cornerstone"_s || name.startsWith(u"Cornerstone \u2013 "_s); }))
        << locators.join(u" | "_s).toStdString();
    std::vector<QString> tracks;
    for (const auto& track : set.tracks) {
        tracks.push_back(track.name);
    }
    EXPECT_EQ(tracks, (std::vector<QString> { u"Drums"_s, u"Bass"_s, u"Keys"_s }));
}

// The engine reads the plan from Planning Center before it answers the build's request. Killed
// while it waits there, a new engine is started and asked again: when Planning Center answers it,
// the build goes on as one whose engine died mid-job; when Planning Center refuses it, the build
// ends in Planning Center's words, not as a lost engine that was recovered.
TEST_F(RealEngineWindow, ABuildWhoseEngineDiedWaitingOnPlanningCenterIsAskedAgainOfANewEngine)
{
    startPlanningCenter();
    stem(u"Way Maker"_s, u"Way Maker - Drums.wav"_s, 60);
    stem(u"Goodness of God"_s, u"Goodness of God - Drums.wav"_s, 60);
    stem(u"Cornerstone"_s, u"Cornerstone - Drums.wav"_s, 60);
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    ASSERT_TRUE(waitFor([&] { return control(u"plans.row.plan-sun-next"_s) != nullptr; }));
    click(u"plans.row.plan-sun-next"_s);
    ASSERT_TRUE(waitFor([&] { return primaryLabel() == u"Build Project"_s; })) << primaryLabel().toStdString();

    struct Case {
        const char* name;
        bool refusedAfterwards;
    };
    for (const Case& c : { Case { "Planning Center refuses the new engine", true },
             Case { "Planning Center answers the new engine", false } }) {
        SCOPED_TRACE(c.name);
        cvl::standin::PlanningCenterScenarios stalling;
        stalling.stallReplies = true;
        planningCenter.setScenarios(stalling);
        const size_t asked = planningCenter.requests().size();
        const qint32 first = *app->engineProcessManager()->managedProcessPID();
        click(u"footer.primary"_s);
        ASSERT_TRUE(waitFor([&] { return planningCenter.requests().size() > asked; }, 10000));
        cvl::standin::PlanningCenterScenarios afterwards;
        afterwards.denyAccess = c.refusedAfterwards;
        planningCenter.setScenarios(afterwards);
        ASSERT_EQ(::kill(first, SIGKILL), 0);

        if (c.refusedAfterwards) {
            QQuickItem* screen = control(u"generateScreen"_s);
            ASSERT_NE(screen, nullptr);
            // Gone with its screen when the build is shown as a failed job instead.
            const QPointer<QObject> alert = QQmlProperty::read(screen, u"controller"_s).value<QObject*>();
            ASSERT_NE(alert, nullptr);
            ASSERT_TRUE(waitFor([&] { return !alert || alert->property("isShowingAlert").toBool(); }, 30000));
            ASSERT_TRUE(alert) << "the build left the generate screen: "
                               << int(state().navigation().currentScreen().kind());
            EXPECT_EQ(alert->property("alertMessage").toString(),
                u"Planning Center accepted the key, but its account has no access to Services. Use a token from an "
                u"account with Services access, or ask your Planning Center administrator."_s);
            EXPECT_FALSE(state().currentJob()) << "no build was started";
            EXPECT_NE(app->engineProcessManager()->managedProcessPID(), first);
            alert->setProperty("isShowingAlert", false);
            ASSERT_TRUE(waitFor([&] { return primaryLabel() == u"Build Project"_s; })) << primaryLabel().toStdString();
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return state().currentJob() && state().currentJob()->isFinished(); }, 30000))
            << app->generationViewModel()->transientAlertMessageText().toStdString();
        const GenerationJob job = *state().currentJob();
        EXPECT_EQ(job.status, GenerationJob::Status::completed) << job.redactedDescription().toStdString();
        EXPECT_NE(app->engineProcessManager()->managedProcessPID(), first);
    }
}

TEST_F(RealEngineWindow, CredentialsPlanningCenterRefusesOpenItsReconnectSheetWithoutASignInRefresh)
{
    cvl::standin::PlanningCenterScenarios refusing;
    refusing.rejectCredentials = true;
    startPlanningCenter(refusing);
    ASSERT_NO_FATAL_FAILURE(launchSignedIn());
    const size_t refreshesBefore = signIn.standin().requestCount("/auth/v1/token");
    ASSERT_TRUE(waitFor([&] { return defaults().boolForKey(SetupProgress::kPCOCredentialsRejectedKey); }, 20000));
    // The plans screen's controller holds the reconnect sheet open (the sheet is a popup of the window).
    QQuickItem* screen = control(u"serviceScreen"_s);
    ASSERT_NE(screen, nullptr);
    QObject* controller = QQmlProperty::read(screen, u"controller"_s).value<QObject*>();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(waitFor([&] { return controller->property("isShowingPCOSetupSheet").toBool(); }));
    EXPECT_EQ(state().navigation().currentScreen(), Screen::service());
    // A Planning Center refusal is never taken for a refused bearer: no session refresh, still signed in.
    EXPECT_EQ(signIn.standin().requestCount("/auth/v1/token"), refreshesBefore);
    EXPECT_TRUE(state().account().signedInEmail().has_value());
}

} // namespace
