// The root view's tour triggers on virtual time, and the tour-target frames it collects.

#include "common/LoopbackPort.h"
#include "services/LocalizationManager.h"
#include "common/TestSupport.h"
#include "ui/common/UiTestSupport.h"

#include "app/CorvaluneApp.h"
#include "engine/client/FakeEngineAccess.h"
#include "app/TourController.h"
#include "platform/linux/LinuxBookmarkBackend.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/FakeKeychainBackend.h"
#include "services/KeychainStore.h"
#include "services/UserConfigStore.h"
#include "state/AccountService.h"
#include "state/CorvaluneAppState.h"
#include "state/TourProgress.h"
#include "ui/onboarding/OnboardingTourModel.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"
#include "testing/ui/QmlHarness.h"

#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <functional>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;

namespace {

class NoAccount final : public AccountService {
public:
    std::optional<StoredAuthSession> loadStoredSession() override { return std::nullopt; }
    void saveStoredSession(const StoredAuthSession&) override { }
    void clearStoredSession() override { }
    std::shared_ptr<AccountClient> makeClient() override { throw AccountError(u"not configured"_s); }
};

class TourTriggersTest : public ::testing::Test {
protected:
    TourTriggersTest() { clock.setAutoAdvance(false); }

    // The app started on `screen` (the plans list for a signed-in user by default).
    CorvaluneAppState& launch(bool onboardingDone, bool tourSeen, const Screen& screen = Screen::service())
    {
        defaults.setBool(SetupProgress::kOnboardingCompletedKey, onboardingDone);
        defaults.setBool(SetupProgress::kHasSeenOnboardingKey, tourSeen);
        CorvaluneAppStateEnvironment environment;
        environment.defaults = &defaults;
        environment.clock = &clock;
        environment.account = std::make_shared<NoAccount>();
        state = std::make_unique<CorvaluneAppState>(8765, false, std::nullopt, false, std::move(environment));
        state->navigation().setCurrentScreen(screen);
        controller = std::make_unique<TourController>();
        controller->setClock(&clock);
        controller->setDefaults(&defaults);
        controller->setAppState(state.get());
        controller->rootShown();
        QCoreApplication::processEvents();
        return *state;
    }

    // Whether the tour is shown exactly `delay` after now (and not a millisecond before).
    bool showsAfter(std::chrono::milliseconds delay)
    {
        QCoreApplication::processEvents();
        clock.advance(delay - 1ms);
        if (state->navigation().isShowingTour()) {
            return false;
        }
        clock.advance(1ms);
        return state->navigation().isShowingTour();
    }

    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    std::unique_ptr<CorvaluneAppState> state;
    std::unique_ptr<TourController> controller;
};

TEST_F(TourTriggersTest, AfterTheOnboardingTheTourFollowsTheRootViewOrTheClosedSheet)
{
    // Onboarding done, tour not seen: 700 ms after the root view appears.
    launch(true, false);
    EXPECT_TRUE(showsAfter(700ms));

    // First launch: nothing while the pages show; 400 ms after they close.
    CorvaluneAppState& first = launch(false, false);
    ASSERT_TRUE(first.navigation().isShowingOnboarding());
    clock.advance(5s);
    EXPECT_FALSE(first.navigation().isShowingTour());
    first.navigation().setShowingOnboarding(false);
    EXPECT_TRUE(showsAfter(400ms));
}

// A trigger's wait ends with the app state it would start the tour on: nothing is left asleep once
// the app has gone.
TEST_F(TourTriggersTest, AWaitingTriggerEndsWithTheApp)
{
    CorvaluneAppState& first = launch(false, false);
    first.navigation().setShowingOnboarding(false);
    QCoreApplication::processEvents();
    ASSERT_EQ(clock.pendingSleepers(), 1U);

    controller.reset();
    state.reset();
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(clock.pendingSleepers(), 0U);
}

TEST_F(TourTriggersTest, ThePlansListAndAPlansGenerateScreenStartTheirPartOfTheTour)
{
    CorvaluneAppState& app = launch(true, false);
    clock.advance(700ms);
    app.navigation().setShowingTour(false);

    app.navigation().setCurrentScreen(Screen::manualSetBuilder());
    clock.advance(1s);
    EXPECT_FALSE(app.navigation().isShowingTour());
    app.navigation().setCurrentScreen(Screen::service());
    EXPECT_TRUE(showsAfter(400ms));
    app.navigation().setShowingTour(false);
    app.navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p"_s, u"Sunday"_s, u"May 4"_s));
    EXPECT_TRUE(showsAfter(400ms));
}

TEST_F(TourTriggersTest, EachScreensPartIsShownUntilWalkedAcrossRestarts)
{
    const Screen generate = Screen::generate(u"st"_s, u"p"_s, u"Sunday"_s, u"May 4"_s);
    auto walk = [&](CorvaluneAppState& app) {
        OnboardingTourModel tour;
        tour.setDefaults(&defaults);
        tour.setAppState(&app);
        for (int step = 0; step < 5 && app.navigation().isShowingTour(); ++step) {
            tour.advance();
        }
        EXPECT_FALSE(app.navigation().isShowingTour());
    };

    // The plans list walked to its end.
    CorvaluneAppState& first = launch(true, false);
    ASSERT_TRUE(showsAfter(700ms));
    walk(first);
    EXPECT_TRUE(defaults.boolForKey(cvl::tour::serviceStepsSeenKey()));
    EXPECT_FALSE(defaults.boolForKey(SetupProgress::kHasSeenOnboardingKey));

    // A restart on the plans list: its part stays walked; a plan's generate screen shows its own.
    CorvaluneAppState& second = launch(true, false);
    second.navigation().setCurrentScreen(Screen::service());
    clock.advance(1s);
    controller->requestTour();
    EXPECT_FALSE(second.navigation().isShowingTour());
    second.navigation().setCurrentScreen(generate);
    ASSERT_TRUE(showsAfter(400ms));
    walk(second);
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kHasSeenOnboardingKey)) << "both parts walked";

    CorvaluneAppState& third = launch(true, false);
    third.navigation().setCurrentScreen(generate);
    clock.advance(1s);
    controller->requestTour();
    EXPECT_FALSE(third.navigation().isShowingTour());
}

TEST_F(TourTriggersTest, TheTourWaitsForTheFirstScreenWithStepsOfItsOwn)
{
    // Signed out: no trigger opens the tour over the sign-in screen, which would show only its
    // welcome there, then again on the plans list and at every signed-out start.
    for (const bool onboardingDone : { true, false }) {
        SCOPED_TRACE(onboardingDone ? "a later start" : "the first start");
        CorvaluneAppState& app = launch(onboardingDone, false, Screen::connect());
        if (!onboardingDone) {
            app.setup().completeOnboarding();
        }
        controller->requestTour();
        clock.advance(5s);
        EXPECT_FALSE(app.navigation().isShowingTour());

        app.navigation().setCurrentScreen(Screen::service());
        ASSERT_TRUE(showsAfter(400ms)) << "signed in: the plans list starts it";
        OnboardingTourModel tour;
        tour.setDefaults(&defaults);
        tour.setAppState(&app);
        EXPECT_EQ(tour.currentStepID(), 0) << "from its welcome";
        tour.skip();
    }
    CorvaluneAppState& elsewhere = launch(true, false, Screen::manualSetBuilder());
    clock.advance(5s);
    EXPECT_FALSE(elsewhere.navigation().isShowingTour()) << "a hand-entered set has no steps either";
}

TEST_F(TourTriggersTest, OnceSeenNoTriggerShowsTheTour)
{
    CorvaluneAppState& app = launch(true, true);
    app.navigation().setShowingOnboarding(true);
    app.navigation().setShowingOnboarding(false);
    app.navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p"_s, u"Sunday"_s, u"May 4"_s));
    controller->requestTour();
    clock.advance(5s);
    EXPECT_FALSE(app.navigation().isShowingTour());
}

TEST_F(TourTriggersTest, ARequestStartsAtOnceAndARemovedRootTriesAtOnce)
{
    CorvaluneAppState& app = launch(false, false);
    controller->requestTour();
    EXPECT_FALSE(app.navigation().isShowingTour()) << "not over the onboarding pages";
    app.setup().completeOnboarding();
    app.navigation().setShowingTour(false);
    controller->requestTour();
    EXPECT_TRUE(app.navigation().isShowingTour());

    // The root view goes during the first-tour wait: the start is tried straight away.
    CorvaluneAppState& later = launch(true, false);
    clock.advance(300ms);
    controller.reset();
    EXPECT_TRUE(cvl::test::spinUntil([&] { return later.navigation().isShowingTour(); }, 1000));
}

TEST(TourFrames, TargetsAreMeasuredInTheRootAndTheLaterOneWins)
{
    cvl::ui::testing::QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        Item {
            width: 400; height: 600
            property alias third: second3
            Item { objectName: "tourTarget.step3"; x: 10; y: 20; width: 100; height: 30 }
            Item {
                x: 50; y: 100
                Item { objectName: "tourTarget.step1"; x: 5; y: 6; width: 70; height: 40 }
                Item { id: second3; objectName: "tourTarget.step3"; x: 0; y: 300; width: 200; height: 50 }
            }
            Item { objectName: "tourTarget.step2"; visible: false; width: 10; height: 10 }
        })"));
    TourController controller;
    controller.setRootItem(harness.rootItem());
    controller.refreshTourFrames();
    QVariantMap expected { { u"1"_s, QRectF(55, 106, 70, 40) }, { u"3"_s, QRectF(50, 400, 200, 50) } };
    EXPECT_EQ(controller.tourFrames(), expected);

    // A target that moves is measured anew; one that goes drops out.
    auto* moving = harness.rootObject()->property("third").value<QQuickItem*>();
    moving->setY(320);
    // Only the frame it draws matters: the controller measures its targets after each frame.
    static_cast<void>(harness.grab());
    expected[u"3"_s] = QRectF(50, 420, 200, 50);
    EXPECT_EQ(controller.tourFrames(), expected) << "measured again after the frame";
    moving->setVisible(false);
    controller.refreshTourFrames();
    expected[u"3"_s] = QRectF(10, 20, 100, 30);
    EXPECT_EQ(controller.tourFrames(), expected);
}

// The tour laid over the real root view and its real screens: the frames the overlay gets are those
// of the shown screen's own targets, and the hole, ring and card follow them.
class TourOverRootView : public ::testing::Test {
protected:
    TourOverRootView()
    {
        // The process-wide language manager keeps the store it was made with: made here first, it
        // would keep this test's store after the test has ended.
        (void)LocalizationManager::shared();
        // The tour's own models read the standard store.
        cvl::UserDefaults::setStandard(&defaults);
    }
    ~TourOverRootView() override
    {
        cvl::UserDefaults::setStandard(nullptr);
        if (planningCenterConnected) {
            // The configuration file outlives the test in the program's home.
            UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), QString() }, { UserConfigStore::pcoSecretKey(), QString() } });
        }
    }

    // Nothing left to set up before a plan can be built: Planning Center connected and a stems
    // library chosen, so no plan screen shows its "A Little Setup First" block. Before the root view.
    void setUpEverything()
    {
        planningCenterConnected = true;
        UserConfigStore::save({ { UserConfigStore::pcoAppIdKey(), u"app-id"_s }, { UserConfigStore::pcoSecretKey(), u"secret"_s } });
        ASSERT_TRUE(SetupProgress::hasPCOCredentials());
        ASSERT_TRUE(QDir(root.path()).mkpath(u"Stems/Way Maker"_s));
        registry->setPath(root.filePath(u"Stems"_s), FolderKey::stemsFolder);
    }

    void makeApp()
    {
        CorvaluneAppEnvironment environment;
        environment.restoreSession = false;
        environment.loadUserConfig = false;
        environment.engineAccess = std::make_shared<cvl::test::FakeEngineAccess>();
        // Its screens talk to the engine port as they find it.
        environment.ensureEngineReady = []() -> QCoro::Task<> { co_return; };
        environment.defaults = &defaults;
        environment.account = std::make_shared<NoAccount>();
        environment.clock = &clock;
        environment.folderRegistry = registry.get();
        environment.bookmarks = &bookmarks;
        // A plan's generate screen asks the engine for its songs: nothing answers here.
        environment.enginePort = cvl::test::unusedLoopbackPort();
        environment.registerURLSchemes = [] { };
        environment.bringToFront = [] { return true; };
        environment.deliverWebAuthenticationCallback = [](const QUrl&) { return false; };
        environment.configureAnalytics = [] { };
        environment.sendAppOpened = [] { };
        app = std::make_unique<CorvaluneApp>(std::move(environment));
    }

    // The root view in a 520 x 700 window, signed in, onboarding done; Planning Center is not
    // connected.
    void loadRootView()
    {
        makeApp();
        defaults.setBool(SetupProgress::kOnboardingCompletedKey, true);
        ASSERT_TRUE(harness.load(QUrl(u"qrc:/qt/qml/Corvalune/App/ContentView.qml"_s),
            { { u"app"_s, QVariant::fromValue(app.get()) } }, QSize(520, 700)))
            << joined(harness.warnings()).toStdString();
        app->appState()->account().applySessionIdentity(
            StoredAuthSession { u"token"_s, std::nullopt, u"user-1"_s, u"ana@example.com"_s, u"Ana"_s });
        overlay = findItem(harness.rootObject(), u"tourOverlay"_s);
        ASSERT_NE(overlay, nullptr);
        frames = harness.rootObject()->findChild<TourController*>(u"tourController"_s);
        ASSERT_NE(frames, nullptr);
    }

    // The window measures after every frame it draws; the harness settles animations without
    // drawing, so each round measures as the last frame of the animations would. True once the
    // tour is up and `done` holds.
    bool drawn(const std::function<bool()>& done)
    {
        for (int frame = 0; frame < 20; ++frame) {
            harness.settle();
            frames->refreshTourFrames();
            harness.settle();
            tour = overlay->property("item").value<QQuickItem*>();
            model = tour ? tour->property("model").value<QObject*>() : nullptr;
            if (model && done()) {
                return true;
            }
        }
        return false;
    }

    void resize(QSize size)
    {
        harness.window()->resize(size);
        harness.rootItem()->setSize(QSizeF(size));
    }

    // The frame of the item named `name` in the root view's coordinates: a target of the screen
    // shown now, or a part of the tour. A target is seen only where its scrolling area shows it.
    [[nodiscard]] QRectF frameOf(const QString& name) const
    {
        QQuickItem* screen = findItem(harness.rootObject(), u"screenLoader"_s)->property("item").value<QQuickItem*>();
        QQuickItem* item = findItem(name.startsWith(u"tourTarget."_s) ? screen : harness.rootObject(), name);
        if (!item || !item->isVisible()) {
            return {};
        }
        QRectF frame = item->mapRectToItem(harness.rootItem(), QRectF(0, 0, item->width(), item->height()));
        for (QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable")) {
                frame &= up->mapRectToItem(harness.rootItem(), QRectF(0, 0, up->width(), up->height()));
            }
        }
        return frame;
    }

    // The card lies clear of the ring around the hole.
    [[nodiscard]] bool cardClearOfTarget() const { return !frameOf(u"tourCard"_s).intersects(frameOf(u"tourRing"_s)); }

    // The hole the tour cuts now.
    [[nodiscard]] QRectF shownFrame() const { return model->property("targetFrame").toRectF(); }
    [[nodiscard]] int shownStep() const { return model->property("currentStepID").toInt(); }

    QTemporaryDir root;
    // The Planning Center secret stays in the process, out of the session's keyring.
    KeychainStore::TestScope secrets { std::make_shared<cvl::test::FakeKeychainBackend>(), u"com.corvaluneapp.Corvalune.tour"_s,
        u"tour-test"_s };
    bool planningCenterConnected = false;
    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    // The user's own backend, which the registry and the app share as in main().
    cvl::LinuxBookmarkBackend bookmarks;
    std::unique_ptr<CorvaluneFolderRegistry> registry
        = CorvaluneFolderRegistry::load(bookmarks, QUrl::fromLocalFile(root.filePath(u"folder-registry.json"_s)));
    std::unique_ptr<CorvaluneApp> app;
    cvl::ui::testing::QmlHarness harness;
    QQuickItem* overlay = nullptr;
    TourController* frames = nullptr;
    QQuickItem* tour = nullptr;
    QObject* model = nullptr;
};

TEST_F(TourOverRootView, ThePlansScreensTargetsAreSpotlightedAndFollowTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(loadRootView());
    CorvaluneAppState& state = *app->appState();
    // Planning Center not connected: the plans screen shows its connect card.
    state.navigation().setCurrentScreen(Screen::service());
    state.navigation().setShowingTour(true);

    ASSERT_TRUE(drawn([&] { return model->property("visibleStepCount").toInt() == 3; }));
    const QRectF connect = frameOf(u"tourTarget.step1"_s);
    ASSERT_FALSE(connect.isEmpty()) << "Planning Center is not connected: the connect card is a target";
    ASSERT_FALSE(frameOf(u"tourTarget.step2"_s).isEmpty());
    EXPECT_FALSE(model->property("hasTarget").toBool()) << "the welcome step points at nothing";

    // Step 1: the hole is the connect card, the ring around it, the card beside it.
    QMetaObject::invokeMethod(model, "advance");
    ASSERT_TRUE(drawn([&] { return shownFrame() == frameOf(u"tourTarget.step1"_s); }))
        << "shown " << QDebug::toString(shownFrame()).toStdString() << " target "
        << QDebug::toString(frameOf(u"tourTarget.step1"_s)).toStdString() << " frames "
        << QDebug::toString(model->property("spotlightFrames")).toStdString();
    EXPECT_EQ(frameOf(u"tourRing"_s), shownFrame().adjusted(-2, -2, 2, 2));
    EXPECT_TRUE(cardClearOfTarget());

    // Step 2: the plans section; the card beside it.
    QMetaObject::invokeMethod(model, "advance");
    ASSERT_TRUE(drawn([&] { return shownFrame() == frameOf(u"tourTarget.step2"_s); }));
    const QRectF plans = shownFrame();
    EXPECT_TRUE(cardClearOfTarget());

    // A wider window moves and widens the targets; the tour gets their new frames.
    resize(QSize(1100, 900));
    ASSERT_TRUE(drawn([&] { return shownFrame() == frameOf(u"tourTarget.step2"_s) && shownFrame() != plans; }));
    EXPECT_EQ(frameOf(u"tourRing"_s), shownFrame().adjusted(-2, -2, 2, 2));
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

TEST_F(TourOverRootView, AGenerateScreensTargetsAreSpotlightedAndFollowTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(loadRootView());
    CorvaluneAppState& state = *app->appState();
    state.navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p1"_s, u"Easter Sunday"_s, u"April 20"_s));
    harness.settle();
    // The songs card settles (on its failure text: no engine answers) before the tour measures it.
    auto* controller = findItem(harness.rootObject(), u"screenLoader"_s)
                           ->property("item").value<QQuickItem*>()->property("controller").value<QObject*>();
    ASSERT_NE(controller, nullptr);
    auto* planSongs = controller->property("plan").value<QObject*>();
    ASSERT_NE(planSongs, nullptr);
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        harness.settle();
        return !planSongs->property("isLoadingReviewSongs").toBool()
            && (!planSongs->property("reviewSongsError").toString().isEmpty()
                || planSongs->property("reviewSongCount").toInt() > 0);
    }));
    state.navigation().setShowingTour(true);

    // Two steps here: the output options, then the footer with the generate button. Both cards
    // sit above their targets, clear of them.
    ASSERT_TRUE(drawn([&] {
        return model->property("visibleStepCount").toInt() == 2 && shownStep() == 3
            && shownFrame() == frameOf(u"tourTarget.step3"_s);
    })) << "shown " << QDebug::toString(shownFrame()).toStdString() << " frames "
        << QDebug::toString(model->property("spotlightFrames")).toStdString();
    ASSERT_FALSE(shownFrame().isEmpty());
    QQuickItem* screen = findItem(harness.rootObject(), u"screenLoader"_s)->property("item").value<QQuickItem*>();
    EXPECT_NE(findItem(findItem(screen, u"tourTarget.step3"_s), u"options.markerPicker"_s), nullptr)
        << "the step rings the output options";
    EXPECT_LE(shownFrame().bottom(), frameOf(u"tourTarget.step4"_s).top()) << "scrolled into sight above the footer";
    EXPECT_EQ(frameOf(u"tourRing"_s), shownFrame().adjusted(-2, -2, 2, 2));
    EXPECT_LE(frameOf(u"tourCard"_s).bottom(), shownFrame().top()) << "the card above the options";
    EXPECT_EQ(model->property("nextTitleKey").toString(), u"common.next_arrow"_s);

    // Scrolled away by the user under the tour, the area stays where it is put: the target is
    // brought back only when it is laid out anew.
    auto* scroll = findItem(screen, u"generate.scroll"_s);
    ASSERT_GT(scroll->property("contentY").toReal(), 0.0);
    scroll->setProperty("contentY", 0.0);
    ASSERT_TRUE(drawn([&] { return !model->property("hasTarget").toBool(); })) << "the options went out of sight";
    EXPECT_EQ(scroll->property("contentY").toReal(), 0.0);

    QMetaObject::invokeMethod(model, "advance");
    ASSERT_TRUE(drawn([&] { return shownStep() == 4 && shownFrame() == frameOf(u"tourTarget.step4"_s); }));
    const QRectF footer = shownFrame();
    EXPECT_FALSE(footer.isEmpty());
    EXPECT_GT(footer.top(), 700.0 / 2) << "the footer is at the bottom of the window";
    EXPECT_EQ(frameOf(u"tourRing"_s), footer.adjusted(-2, -2, 2, 2));
    EXPECT_NEAR(frameOf(u"tourCard"_s).bottom(), footer.top() - 20, 1.0) << "the card above the footer";
    EXPECT_EQ(model->property("nextTitleKey").toString(), u"common.done_arrow"_s);

    // A larger window moves the footer down and widens it; hole, ring and card follow.
    resize(QSize(1100, 900));
    ASSERT_TRUE(drawn([&] { return shownFrame() == frameOf(u"tourTarget.step4"_s) && shownFrame() != footer; }));
    EXPECT_GT(shownFrame().width(), footer.width());
    EXPECT_EQ(frameOf(u"tourRing"_s), shownFrame().adjusted(-2, -2, 2, 2));
    EXPECT_NEAR(frameOf(u"tourCard"_s).bottom(), shownFrame().top() - 20, 1.0);

    // Done ends the tour.
    QMetaObject::invokeMethod(model, "advance");
    harness.settle();
    EXPECT_FALSE(state.navigation().isShowingTour());
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// Where nothing is left to set up: a plan screen with its setup block up puts the tour away
// (tests/state/SetupFlagsTest.cpp), and would end this walk before the generate screen's steps.
TEST_F(TourOverRootView, PickingAPlanUnderTheTourKeepsItsPlaceOnTheGenerateScreensSteps)
{
    ASSERT_NO_FATAL_FAILURE(setUpEverything());
    ASSERT_NO_FATAL_FAILURE(loadRootView());
    CorvaluneAppState& state = *app->appState();
    state.navigation().setCurrentScreen(Screen::service());
    state.navigation().setShowingTour(true);
    // Planning Center connected: the welcome and the plans, no connect step.
    ASSERT_TRUE(drawn([&] { return model->property("visibleStepCount").toInt() == 2; }));
    QMetaObject::invokeMethod(model, "advance");
    ASSERT_TRUE(drawn([&] { return shownStep() == 2; }));
    const QPointer<QQuickItem> shownTour = tour;

    // The second step of two on the generate screen is its footer.
    state.navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p1"_s, u"Easter Sunday"_s, u"April 20"_s));
    ASSERT_TRUE(drawn([&] {
        return model->property("visibleStepCount").toInt() == 2 && shownStep() == 4
            && shownFrame() == frameOf(u"tourTarget.step4"_s);
    }));
    EXPECT_TRUE(state.navigation().isShowingTour());
    EXPECT_EQ(tour, shownTour.data()) << "the same tour goes on over the new screen";
    EXPECT_EQ(model->property("stepIndex").toInt(), 1);
    EXPECT_FALSE(model->property("spotlightFrames").toMap().contains(u"2"_s)) << "the plans screen's targets are gone";
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

} // namespace
