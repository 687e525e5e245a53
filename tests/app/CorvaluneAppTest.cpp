/*
 * Builds the application object with doubles for its helper process, stored session, clock and
 * outside calls, then checks what it starts, in which order, and through which parts. The
 * fixture's environment() returns a fresh composition pointing at fixture members; a test adjusts
 * it and builds the app as a local, so the app is destroyed before what it points to. Callbacks
 * append to one shared list, whose exact contents prove both order and absence. Asynchronous work
 * is run to its end, or waited for on the event loop, before results are read.
 */
#include "common/TestSupport.h"

#include "app/AppShell.h"
#include "app/CorvaluneApp.h"
#include "app/CorvaluneAppDelegate.h"
#include "app/IncomingURLRouter.h"

#include "analytics/Analytics.h"
#include "analytics/KnownSecrets.h"
#include "engine/client/FakeEngineAccess.h"
#include "engine/host/EngineProcessLaunching.h"
#include "engine/host/EngineProcessManager.h"
#include "engine/client/EngineStatusChecking.h"
#include "platform/linux/LinuxBookmarkBackend.h"
#include "services/CorvaluneFolderRegistry.h"
#include "state/AccountService.h"
#include "state/CorvaluneAppState.h"
#include "services/FileAccessManager.h"
#include "services/OutputPathManager.h"
#include "testing/doubles/ScriptedBookmarkBackend.h"
#include "testing/doubles/VirtualClock.h"
#include "ui/generate/GenerateViewEnvironment.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/StemsPathManager.h"
#include "support/log/LogCapture.h"
#include "support/settings/UserDefaults.h"
#include "templates/TemplateBookmarkManager.h"
#include "testing/doubles/ScriptedDialogService.h"
#include "testing/doubles/RecordingAnalyticsClient.h"
#include "testing/ui/QmlHarness.h"
#include "ui/common/WindowFocus.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records whether the app state asked for the stored session.
class RecordingAccountService final : public AccountService {
public:
    // Counts the calls to loadStoredSession(). The answer is an empty optional, so an app that
    // does ask still comes up with nobody signed in.
    int loads = 0;
    std::optional<StoredAuthSession> loadStoredSession() override
    {
        ++loads;
        return std::nullopt;
    }
    void saveStoredSession(const StoredAuthSession&) override { }
    void clearStoredSession() override { }
    // Counts first and throws second, so the attempt stays visible in clients although no client
    // is ever returned. A test can thus tell that a link was used without any account server.
    std::shared_ptr<AccountClient> makeClient() override
    {
        ++clients;
        throw AccountError(u"not configured"_s);
    }
    int clients = 0;
};

// A helper that runs until it is asked to end, and answers its status once launched.
class SyntheticHelper final : public EngineProcessLaunching, public EngineStatusChecking {
public:
    // The process the engine manager believes it launched. terminate() only counts: running stays
    // true, as it would for a process that has been asked to end but has not exited yet.
    class Handle final : public EngineProcessHandle {
    public:
        bool running = true;
        int terminations = 0;
        bool isRunning() const override { return running; }
        qint32 terminationStatus() const override { return 0; }
        void terminate() override { ++terminations; }
    };

    // Null until launch() runs. It doubles as the launched flag for fetchStatus() and as the
    // tests' evidence that a start took place.
    std::shared_ptr<Handle> handle;

    std::shared_ptr<EngineProcessHandle> launch(EngineProcessLaunchRequest) override
    {
        // Each launch makes a new handle, so comparing handles before and after an action reveals
        // a second launch.
        handle = std::make_shared<Handle>();
        return handle;
    }
    QCoro::Task<EngineStatusResponse> fetchStatus() override
    {
        // Before a launch the status request fails. As this is a coroutine, the exception reaches
        // whoever awaits the task, not the caller that creates it.
        if (!handle) {
            throw std::runtime_error("connection refused");
        }
        EngineStatusResponse status;
        status.state = u"ready"_s;
        status.engine.name = u"CorvaluneEngine"_s;
        co_return status;
    }
};

class CorvaluneAppTest : public ::testing::Test {
protected:
    // The user's composition with every part that reaches outside the process replaced by a double.
    CorvaluneAppEnvironment environment()
    {
        CorvaluneAppEnvironment environment;
        environment.defaults = &defaults;
        environment.account = account;
        // One object fills both roles on purpose: the status client answers ready only after the
        // launcher has been used. Two separate helpers would leave the status client failing
        // forever, since its own handle would stay null.
        environment.engineLauncher = helper;
        environment.engineStatusClient = helper;
        environment.clock = &clock;
        environment.folderRegistry = registry.get();
        environment.bookmarks = &linuxBookmarks;
        environment.router = &router;
        environment.registerURLSchemes = [this] { steps.append(u"registerURLSchemes"_s); };
        // Both this callback and the next report success and leave a step, so a delivered link
        // shows up as "front" followed by "url ..." in the list.
        environment.bringToFront = [this] {
            steps.append(u"front"_s);
            return true;
        };
        environment.deliverWebAuthenticationCallback = [this](const QUrl& url) {
            steps.append(u"url "_s + url.toString());
            return true;
        };
        environment.configureAnalytics = [this] { steps.append(u"configureAnalytics"_s); };
        environment.sendAppOpened = [this] { steps.append(u"app_opened"_s); };
        // Receives the name of each service as the app builds it; these names are what kServices
        // is compared with.
        environment.didBuild = [this](const QString& service) { steps.append(service); };
        environment.engineAccess = std::make_shared<cvl::test::FakeEngineAccess>();
        // No update feed: a probe reaches nothing.
        environment.updates.bundle = cvl::BundleInfo::builtInEntries();
        environment.updates.bundle->updateFeedURL.clear();
        environment.updates.bundle->updatePublicKey.clear();
        return environment;
    }

    // Declaration order matters from here on: the registry's initializer uses both root and
    // linuxBookmarks, so they must be declared above it. Members are destroyed in reverse, which
    // also lets the registry go before the backend it was loaded with.
    QTemporaryDir root;
    cvl::UserDefaults defaults { QString() };
    std::shared_ptr<RecordingAccountService> account = std::make_shared<RecordingAccountService>();
    std::shared_ptr<SyntheticHelper> helper = std::make_shared<SyntheticHelper>();
    cvl::VirtualClock clock;
    // The user's own backend, which the registry and the app share as in main().
    cvl::LinuxBookmarkBackend linuxBookmarks;
    std::unique_ptr<CorvaluneFolderRegistry> registry
        = CorvaluneFolderRegistry::load(linuxBookmarks, QUrl::fromLocalFile(root.filePath(u"folder-registry.json"_s)));
    IncomingURLRouter router;
    // The common record of the environment's callbacks. Tests clear it between phases because they
    // compare the whole list, not just its tail.
    QStringList steps;
};

// The names in the order the app reports them. The comparison is between lists, so building two
// services in another order fails the tests as surely as leaving one out.
const QStringList kServices { u"appState"_s, u"outputPathManager"_s, u"templateBookmarkManager"_s,
    u"stemsPathManager"_s, u"fileAccessManager"_s, u"additionalLibrariesManager"_s, u"engineProcessManager"_s,
    u"generationViewModel"_s, u"ctPreflightCache"_s };

// What a test of a screen starts from: nobody signed in, no links, nothing started before the window
// shows, and every reach outside through the parts it was handed.
TEST_F(CorvaluneAppTest, WithoutTheStoredSessionOrARouterItBuildsTheServicesAndStartsNothingBeforeTheWindow)
{
    // Stored before the app is built. The spaces, the tilde and the newline are there to show that
    // enginePath() neither trims nor expands the value.
    defaults.setString(CorvaluneApp::kEngineEntryPointKey, u"  ~/engine/main.py \n"_s);
    CorvaluneAppEnvironment quiet = environment();
    quiet.restoreSession = false;
    quiet.loadUserConfig = false;
    quiet.router = nullptr;
    CorvaluneApp app(std::move(quiet));

    // Equality with the bare service list also rules out links, analytics and scheme registration
    // during construction, since each of those would have added a step.
    EXPECT_EQ(steps, kServices);
    EXPECT_EQ(account->loads, 0) << "no stored session is restored";
    EXPECT_EQ(app.enginePath(), u"  ~/engine/main.py \n"_s) << "taken as stored";
    EXPECT_FALSE(app.updateChecker()->canCheckForUpdates());
    EXPECT_EQ(KnownSecrets::shared(), app.engineProcessManager()->knownSecrets())
        << "the job events' log lines are redacted with the secrets the helper's output is";
    // Gives work posted by the constructor its chance to run. Without this turn of the event loop,
    // a start that was merely scheduled would go unnoticed by the two checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(app.didAttemptStartup());
    EXPECT_FALSE(helper->handle) << "nothing is started";

    steps.clear();
    app.windowContentShown();
    EXPECT_EQ(steps, (QStringList { u"configureAnalytics"_s, u"app_opened"_s, u"registerURLSchemes"_s }));
    // The engine comes up asynchronously after the window is shown, so the lifecycle is polled
    // while events run instead of being read once.
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        return app.appState()->engine().engineLifecycle() == EngineStatus::EngineLifecycleState::ready;
    }));
    EXPECT_TRUE(helper->handle) << "the helper it was handed";
}

TEST_F(CorvaluneAppTest, QueuedLinksAreHandedOverInOrderAndAnalyticsWaitsForTheWindow)
{
    const QUrl first(u"corvalune://auth/callback?token_hash=first"_s);
    const QUrl second(u"corvaluneapp://auth/callback?token_hash=second"_s);
    // Filled before the app exists, as if the links had arrived during launch. The app has to
    // drain the list while it is being built.
    router.pendingURLs = { first, second };
    CorvaluneApp app(environment());

    QStringList expected = kServices;
    // Each link brings the app forward before it is delivered. Two links therefore add four steps
    // after the nine services, thirteen in all, and the first link's pair is complete before the
    // second's begins.
    expected += { u"front"_s, u"url "_s + first.toString(), u"front"_s, u"url "_s + second.toString() };
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(account->loads, 1);
    EXPECT_TRUE(router.pendingURLs.isEmpty());
    EXPECT_EQ(app.enginePath(), QString());

    steps.clear();
    // With the app in place a link is no longer queued: the steps are checked straight after the
    // call, without running the event loop.
    router.route(first);
    EXPECT_EQ(steps, (QStringList { u"front"_s, u"url "_s + first.toString() }));

    // The window's first content frame: analytics and the URL schemes, once.
    steps.clear();
    app.windowContentShown();
    // The repeated call must add nothing. Were it not ignored, the list would hold six steps
    // instead of three.
    app.windowContentShown();
    EXPECT_EQ(steps, (QStringList { u"configureAnalytics"_s, u"app_opened"_s, u"registerURLSchemes"_s }));
}

TEST_F(CorvaluneAppTest, TheStartUpTaskStartsTheEngineOnceThenProbes)
{
    CorvaluneApp app(environment());
    cvl::test::runTask(app.runStartupTask());
    EXPECT_TRUE(app.didAttemptStartup());
    EXPECT_EQ(app.appState()->engine().engineLifecycle(), EngineStatus::EngineLifecycleState::ready);
    // Holding a copy keeps the first handle alive, so a second launch could not reuse its address
    // and pass the comparison below by accident.
    const auto firstHandle = helper->handle;

    cvl::test::runTask(app.runStartupTask());
    EXPECT_EQ(helper->handle, firstHandle) << "the engine is started once";
    EXPECT_FALSE(app.updateChecker()->hasAvailableUpdate());
}

TEST_F(CorvaluneAppTest, AFailedStartIsReportedWithTheStartUpCodes)
{
    // The function takes a captured exception and chooses the code from its type and kind, so the
    // cases can be checked without an app or a real failed start.
    EXPECT_EQ(CorvaluneApp::startupFailurePayload(std::make_exception_ptr(EngineProcessError::missingEntryPoint())).code,
        u"engine_helper_missing"_s);
    EXPECT_EQ(CorvaluneApp::startupFailurePayload(
                  std::make_exception_ptr(EngineProcessError::helperSignatureInvalid(u"bad seal"_s)))
                  .code,
        u"engine_helper_signature_invalid"_s);
    const auto timedOut = CorvaluneApp::startupFailurePayload(
        std::make_exception_ptr(EngineProcessError::startupTimedOut(45)));
    EXPECT_EQ(timedOut.code, u"engine_startup_failed"_s);
    // A timeout gets the general start-up code, and the same code is repeated in the details under
    // raw_error_code.
    EXPECT_EQ(timedOut.details.at(u"raw_error_code"_s), u"engine_startup_failed"_s);
    // An error that already is a structured payload passes through unchanged; the whole value is
    // compared, not only its code.
    EngineStructuredErrorPayload portInUse;
    portInUse.code = u"engine_port_in_use"_s;
    EXPECT_EQ(CorvaluneApp::startupFailurePayload(std::make_exception_ptr(portInUse)), portInUse);
}

class TerminationTest : public CorvaluneAppTest {
protected:
    // Every process event from now on.
    void follow(EngineProcessManager& manager)
    {
        // The lambda captures nothing and takes the channel and the list by value, because the
        // coroutine outlives the lambda object. Parameters are kept in the coroutine's frame,
        // whereas captures would be gone after the first suspension.
        auto read = [](cvl::AsyncChannel<EngineProcessEventEnvelope> channel,
                        std::shared_ptr<QList<EngineProcessEventEnvelope>> into) -> QCoro::Task<> {
            while (auto event = co_await channel.next()) {
                into->append(*event);
            }
        };
        // The returned task is dropped: a QCoro coroutine starts at once and carries on without
        // it. The list is shared, so the reader may still hold it after the fixture has gone.
        read(manager.processEvents(), events);
    }

    bool sawStopped() const
    {
        return std::any_of(events->cbegin(), events->cend(), [](const EngineProcessEventEnvelope& envelope) {
            // Null for an envelope that carries another sort of event, hence the check before
            // kind() is read.
            const auto* lifecycle = envelope.event.lifecycleEvent();
            return lifecycle && lifecycle->kind() == EngineProcessLifecycleEvent::Kind::stopped;
        });
    }

    std::shared_ptr<QList<EngineProcessEventEnvelope>> events = std::make_shared<QList<EngineProcessEventEnvelope>>();
};

TEST_F(TerminationTest, WithoutAHelperTheHookReportsTheEngineStopped)
{
    CorvaluneApp app(environment());
    // Has to come before the hook, since only events sent after the subscription are collected.
    follow(*app.engineProcessManager());
    // The first call fetches the static hook and the second runs it. The hook is not given the
    // app, so it has to reach the one built above by itself.
    CorvaluneAppDelegate::onWillTerminate()();
    // Events reach the list through a suspended reader, so the loop gets a turn before the list is
    // examined.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sawStopped());
    EXPECT_FALSE(app.engineProcessManager()->isStoppingProcess());
    EXPECT_FALSE(app.engineProcessManager()->lastKnownStatus().has_value());
}

TEST_F(TerminationTest, WithARunningHelperTheHookAsksItToEnd)
{
    CorvaluneApp app(environment());
    // Starts the engine directly, without a window, and returns once the start has completed, so a
    // handle exists when the hook runs.
    cvl::test::runTask(app.ensureEngineStarted());
    ASSERT_TRUE(helper->handle);
    follow(*app.engineProcessManager());

    CorvaluneAppDelegate::onWillTerminate()();
    QCoreApplication::processEvents();
    // The double counts the request but keeps running. That holds the manager between request and
    // exit: it is stopping, yet no stopped event may have been sent.
    EXPECT_EQ(helper->handle->terminations, 1);
    EXPECT_TRUE(app.engineProcessManager()->isStoppingProcess());
    EXPECT_FALSE(sawStopped()) << "the helper's own exit reports the end";
}

TEST_F(CorvaluneAppTest, TheWindowOpensAt520By700AndShowsTheBannerForAnUpdate)
{
    CorvaluneApp app(environment());
    cvl::ui::testing::QmlHarness harness;
    harness.load(cvl::app::AppShell::rootUrl(), { { u"app"_s, QVariant::fromValue(&app) } });
    ASSERT_NE(harness.window(), nullptr);
    EXPECT_EQ(harness.window()->width(), 520);
    EXPECT_EQ(harness.window()->height(), 700);
    // The offscreen platform cannot pass a changed minimum size on to a window system; nothing else
    // may warn.
    for (const QString& warning : harness.warnings()) {
        EXPECT_TRUE(warning.contains(u"propagateSizeHints"_s)) << warning.toStdString();
    }
    ASSERT_NE(harness.rootObject(), nullptr);
    // Showing the content runs the start-up task: the engine starts, then the probe (which,
    // without a feed, clears any banner).
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        return app.appState()->engine().engineLifecycle() == EngineStatus::EngineLifecycleState::ready;
    }));
    // Hands the result straight to the checker, because no probe can find an update without a
    // feed. The banner must show the third value, "2.1", and not "45".
    app.updateChecker()->applyProbeResult(cvl::AppcastItem { u"t"_s, u"45"_s, u"2.1"_s, QUrl(u"https://x.test"_s) });
    const auto* banner = harness.rootObject()->findChild<QQuickItem*>(u"updateBanner"_s);
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->property("version").toString(), u"2.1"_s);
    EXPECT_GE(harness.window()->minimumHeight(), 600);
    EXPECT_EQ(harness.window()->minimumWidth(), 480);
}

// The services the app builds and its generate screens make and open the bookmarks of the folders
// the user picks through the backend the app was handed, not the process's.
TEST_F(CorvaluneAppTest, ThePickedFoldersAreOpenedThroughTheBookmarkBackendTheAppWasHanded)
{
    cvl::ScriptedBookmarkBackend bookmarks;
    // A registry of its own, loaded over the scripted backend. The fixture's registry is tied to
    // the Linux backend, so replacing only composition.bookmarks would let output folder bookmarks
    // bypass the counters.
    const std::unique_ptr<CorvaluneFolderRegistry> folders = CorvaluneFolderRegistry::load(
        bookmarks, QUrl::fromLocalFile(root.filePath(u"handed-registry.json"_s)));
    CorvaluneAppEnvironment composition = environment();
    composition.bookmarks = &bookmarks;
    composition.folderRegistry = folders.get();
    CorvaluneApp app(std::move(composition));

    const QString search = QFileInfo(root.filePath(u"Search"_s)).absoluteFilePath();
    ASSERT_TRUE(QDir().mkpath(search));
    // The counters run on through the test. Storing this folder makes bookmark 1 and opening it is
    // start 1; the output folder below brings both to 2.
    ASSERT_TRUE(app.fileAccessManager()->storeSearchLocation(QUrl::fromLocalFile(search)));
    EXPECT_EQ(bookmarks.creationCount(), 1);
    ASSERT_TRUE(app.fileAccessManager()->startStoredAccess());
    EXPECT_EQ(bookmarks.totalStarts(), 1);
    app.fileAccessManager()->stopAccess();

    const QString output = QFileInfo(root.filePath(u"Output"_s)).absoluteFilePath();
    ASSERT_TRUE(QDir().mkpath(output));
    // Set in the registry and not through the path manager, so the beginAccess() below also shows
    // that the manager reads the registry the app was handed.
    folders->setFolder(QUrl::fromLocalFile(output), std::nullopt, FolderKey::outputFolder);
    EXPECT_EQ(bookmarks.creationCount(), 2);
    ASSERT_TRUE(app.outputPathManager()->beginAccess());
    EXPECT_EQ(bookmarks.totalStarts(), 2);
    app.outputPathManager()->endAccess(false);
    // Two starts and two stops leave nothing active. The unbalanced count is checked as well,
    // because a surplus stop could otherwise hide behind a zero.
    EXPECT_EQ(bookmarks.totalActive(), 0);
    EXPECT_EQ(bookmarks.unbalancedStops(), 0);

    EXPECT_EQ(app.generateViewEnvironment().bookmarks, &bookmarks);
}

// Every folder panel of the services the app builds, and of its generate screens, is shown by the
// dialog service the app was handed; an app handed none answers each as cancelled and says so.
TEST_F(CorvaluneAppTest, ThePanelsOfItsServicesAreShownByTheDialogServiceTheAppWasHanded)
{
    // Opens the five folder panels one after another; a braced list is evaluated left to right and
    // each task finishes before the next begins. An entry is false when its panel gave no folder.
    const auto pickEach = [](CorvaluneApp& app) {
        return QList<bool> {
            cvl::test::runTask(app.outputPathManager()->pickFolder()).has_value(),
            cvl::test::runTask(app.stemsPathManager()->pickFolder()).has_value(),
            cvl::test::runTask(app.fileAccessManager()->chooseSearchLocation()).has_value(),
            cvl::test::runTask(app.additionalLibrariesManager()->addLibrary()).has_value(),
            cvl::test::runTask(app.templateBookmarkManager()->chooseTemplateFolder()).has_value(),
        };
    };
    ScriptedDialogService dialogs;
    {
        CorvaluneAppEnvironment composition = environment();
        composition.dialogs = &dialogs;
        CorvaluneApp app(std::move(composition));
        // One cancellation is queued per panel. A missing panel would leave the script unfinished,
        // and an extra one would count as an unexpected request.
        for (int panel = 0; panel < 5; ++panel) {
            dialogs.cancelPanel();
        }
        EXPECT_EQ(pickEach(app), QList<bool>(5, false));
        EXPECT_EQ(dialogs.panels().size(), 5);
        EXPECT_TRUE(dialogs.scriptFinished());
        EXPECT_EQ(dialogs.unexpectedRequests(), 0);
        EXPECT_EQ(app.generateViewEnvironment().dialogs, &dialogs);
    }

    // Starts capturing before the second app is built. environment() sets no dialog service, so
    // that app's five panels must yield five log messages.
    cvl::LogCapture log;
    CorvaluneApp without(environment());
    EXPECT_EQ(pickEach(without), QList<bool>(5, false));
    EXPECT_EQ(log.messages(u"Dialogs"_s).filter(u"answered as cancelled"_s).size(), 5);
    EXPECT_EQ(dialogs.panels().size(), 5) << "nothing reached another app's service";
}

// The services the app builds and its app state record their events through the analytics client
// it was handed, under the switch in the app's defaults, not through the process's client.
TEST_F(CorvaluneAppTest, TheServicesRecordThroughTheAnalyticsClientTheAppWasHanded)
{
    cvl::RecordingAnalyticsClient analytics;
    ScriptedDialogService dialogs;
    CorvaluneAppEnvironment composition = environment();
    composition.analyticsClient = &analytics;
    composition.dialogs = &dialogs;
    CorvaluneApp app(std::move(composition));

    // Created first because canonicalFilePath() returns an empty string for a path that does not
    // exist.
    ASSERT_TRUE(QDir().mkpath(root.filePath(u"Stems"_s)));
    const QString stems = QFileInfo(root.filePath(u"Stems"_s)).canonicalFilePath();
    // Two answers, one for each pickFolder() call below: the first with analytics on, the second
    // with it off.
    dialogs.choose(stems).choose(stems);
    EXPECT_EQ(cvl::test::runTask(app.stemsPathManager()->pickFolder()), stems);
    ASSERT_EQ(analytics.events.size(), 1);
    EXPECT_EQ(analytics.events[0].first, u"stems_root_selected"_s);

    defaults.setBool(Analytics::kAnalyticsEnabledKey, false);
    // The pick itself still succeeds with the switch off; only the event is held back, so the
    // count stays at 1.
    EXPECT_EQ(cvl::test::runTask(app.stemsPathManager()->pickFolder()), stems);
    EXPECT_EQ(analytics.events.size(), 1) << "the switch is read in the app's defaults";

    // The app state, which its screens and the account record through, goes there too.
    defaults.setBool(Analytics::kAnalyticsEnabledKey, true);
    app.appState()->analytics().capture(AnalyticsEvent::planRefreshed);
    ASSERT_EQ(analytics.events.size(), 2);
    EXPECT_EQ(analytics.events[1].first, u"plan_refreshed"_s);
}

// The window's first frame shows the first screen whole: no fade in from nothing.
TEST_F(CorvaluneAppTest, TheFirstScreenIsNotFadedIn)
{
    CorvaluneApp app(environment());
    cvl::ui::testing::QmlHarness harness;
    // Creates the window directly in the harness's engine in place of calling load(), so the test
    // itself decides when events run and when animation time moves.
    QQmlComponent component(&harness.engine(), cvl::app::AppShell::rootUrl());
    std::unique_ptr<QObject> window(
        component.createWithInitialProperties({ { u"app"_s, QVariant::fromValue(&app) } }));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    // What the services post while the window is being shown runs before its first frame; the
    // harness's animations stand still until advanced, so one step shows a fade begun meanwhile.
    QCoreApplication::processEvents();
    harness.advanceAnimations(16);
    auto* loader = window->findChild<QQuickItem*>(u"screenLoader"_s);
    ASSERT_NE(loader, nullptr);
    // A loader without an item can have full opacity too, so the opacity check means something
    // only once a screen is known to be loaded.
    EXPECT_NE(loader->property("item").value<QQuickItem*>(), nullptr);
    EXPECT_DOUBLE_EQ(loader->opacity(), 1.0);
}

// Without a window manager nobody hands a new window the keys: until the pointer came over it they
// went nowhere. The window asks for them as it first shows, and only then.
TEST_F(CorvaluneAppTest, TheWindowAsksForTheKeysWhenItFirstShows)
{
    CorvaluneApp app(environment());
    QList<QWindow*> asked;
    // Connected before the window is created, since the request is made while it is first being
    // shown.
    const QMetaObject::Connection recording = QObject::connect(cvl::ui::WindowFocus::instance(),
        &cvl::ui::WindowFocus::requested, [&asked](QWindow* window) { asked.append(window); });
    {
        cvl::ui::testing::QmlHarness harness;
        ASSERT_TRUE(harness.load(cvl::app::AppShell::rootUrl(), { { u"app"_s, QVariant::fromValue(&app) } }))
            << harness.warnings().join(u'\n').toStdString();
        // Comparing lists checks two things at once: there was exactly one request, and it named
        // this window.
        EXPECT_EQ(asked, QList<QWindow*> { harness.window() });

        harness.window()->hide();
        harness.window()->show();
        harness.settle();
        EXPECT_EQ(asked.size(), 1) << "shown again, it leaves the keys where the user put them";
    }
    QObject::disconnect(recording);
}

} // namespace

namespace {

// A sign-in link opened while someone is signed in was held and nobody asked: the app asks, naming
// the account signed in, and the answer decides; Return and closing keep the account.
TEST_F(CorvaluneAppTest, ALinkWhileSignedInIsPutToTheUser)
{
    ScriptedDialogService dialogs;
    CorvaluneAppEnvironment composition = environment();
    composition.dialogs = &dialogs;
    CorvaluneApp app(std::move(composition));
    CorvaluneAppState& state = *app.appState();
    // Signs the user in by applying an identity directly, with no client made, so clients still
    // stands at 0 when the links arrive. The address given here must reappear in the question's
    // text.
    state.account().applySessionIdentity(StoredAuthSession { u"access"_s, u"refresh"_s, u"u1"_s, u"ann@x.y"_s, std::nullopt });

    // The number is the button's index: 1 is "Stay Signed In", and an empty value closes the
    // question without pressing a button. Both must leave the account as it was.
    for (const std::optional<int> keep : { std::optional<int>(1), std::optional<int>() }) {
        dialogs.press(keep);
        // True means the link was taken in hand, not that it was used; here it is returned
        // although the user stays with the old account.
        EXPECT_TRUE(cvl::test::runTask(state.account().handleIncomingURL(QUrl(u"corvalune://auth/callback?token_hash=h"_s))));
        // The answer is handled apart from the call above, so the test waits for the queued answer
        // to be consumed and then for the pending switch to clear. Reading the account earlier
        // could pass before any decision was made.
        ASSERT_TRUE(cvl::test::spinUntil([&] { return dialogs.scriptFinished(); }));
        ASSERT_TRUE(cvl::test::spinUntil([&] { return !state.account().hasPendingAccountSwitch(); }));
        EXPECT_EQ(state.account().signedInUserID(), u"u1"_s);
        EXPECT_EQ(account->clients, 0) << "the link was not used";
    }
    ASSERT_EQ(dialogs.alerts().size(), 2);
    const AlertRequest& asked = dialogs.alerts().first();
    EXPECT_EQ(asked.messageText, u"Sign In with This Link?"_s);
    EXPECT_EQ(asked.informativeText,
        u"You’re signed in as ann@x.y. Signing in with the link you opened signs this account out of Corvalune, and "
        u"may sign in another one."_s);
    EXPECT_EQ(asked.buttons, (QStringList { u"Sign In with Link"_s, u"Stay Signed In"_s }));
    EXPECT_EQ(asked.returnKeyButton, 1);

    // A second link while the question is up is decided by the same answer: one question.
    dialogs.setAnswersLater(true);
    // A single answer is queued for two links. If each link asked its own question, the alerts
    // would number four instead of three and the script would run out of answers.
    dialogs.press(1);
    EXPECT_TRUE(cvl::test::runTask(state.account().handleIncomingURL(QUrl(u"corvalune://auth/callback?token_hash=h3"_s))));
    EXPECT_TRUE(cvl::test::runTask(state.account().handleIncomingURL(QUrl(u"corvalune://auth/callback?token_hash=h4"_s))));
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !state.account().hasPendingAccountSwitch(); }));
    EXPECT_EQ(dialogs.alerts().size(), 3);
    EXPECT_EQ(dialogs.unexpectedRequests(), 0);
    EXPECT_EQ(account->clients, 0);
    dialogs.setAnswersLater(false);

    // Index 0 is "Sign In with Link", the one answer that lets the link through.
    dialogs.press(0);
    EXPECT_TRUE(cvl::test::runTask(state.account().handleIncomingURL(QUrl(u"corvalune://auth/callback?token_hash=h2"_s))));
    // makeClient() throws after counting, so the sign-in cannot complete here; the raised count is
    // the sign that the link was acted upon. The pending switch must be cleared even so.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return account->clients > 0; })) << "the link is used";
    EXPECT_FALSE(state.account().hasPendingAccountSwitch());
}

} // namespace
