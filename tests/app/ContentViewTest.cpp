/*
 * Loads the root QML view over a real app object and checks which screen or sheet it shows as the
 * navigation state changes. The fixture starts a loopback engine, fills an environment with test
 * doubles and builds the app from it; each test using the view loads it first, then changes the
 * state or sends keys and clicks. The harness has to settle after a change before the result is
 * read, from the screen loader's item or from a sheet found by its object name. Many tests end by
 * requiring that QML gave no warnings. The tests of the set builder and of the template questions
 * also go down into the controllers behind the screens.
 */
#include "common/TestSupport.h"
#include "engine/client/EngineTestServer.h"
#include "ui/common/UiTestSupport.h"

#include "app/ContentViewModel.h"
#include "app/CorvaluneApp.h"
#include "engine/client/FakeEngineAccess.h"
#include "generation/GenerationViewModel.h"
#include "app/SetBuilderSheetHost.h"

#include "platform/linux/LinuxBookmarkBackend.h"
#include "services/CorvaluneFolderRegistry.h"
#include "state/AccountService.h"
#include "state/CorvaluneAppState.h"
#include "testing/doubles/VirtualClock.h"
#include "support/settings/UserDefaults.h"
#include "ui/generate/GenerateView.h"
#include "ui/playback/PlaybackReadinessView.h"
#include "ui/plans/ServiceView.h"
#include "ui/setbuilder/SetBuilderWorkspace.h"
#include "testing/ui/QmlHarness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::testing::QmlHarness;
using Kind = Screen::Kind;
using Shown = ContentViewModel::ShownScreen;

namespace {

// Nothing is stored, so there is never a session to restore, and saving or clearing one leaves no
// trace.
class NoAccount final : public AccountService {
public:
    std::optional<StoredAuthSession> loadStoredSession() override { return std::nullopt; }
    void saveStoredSession(const StoredAuthSession&) override { }
    void clearStoredSession() override { }
    // Throws rather than returning an empty pointer, so code that asks for a client gets an
    // AccountError and no account service is contacted.
    std::shared_ptr<AccountClient> makeClient() override { throw AccountError(u"not configured"_s); }
};

// The real composition root with nobody signed in and no links taken: every service, nothing
// started. Its engine is a loopback server that gives every plan the same two songs.
class ContentViewTest : public ::testing::Test {
protected:
    // The order matters: the route is registered before the engine starts, the port is known only
    // from start(), and the app is built last from the finished environment. The member
    // initialisers have already run by then, so the registry exists when its address is taken.
    ContentViewTest()
    {
        // Each `[^/]+` takes exactly one path segment, so plan p1 of st1 and plan p2 of st both
        // get the same answer.
        engine.server().Get(
            R"(/service_types/[^/]+/plans/[^/]+/songs)", [](const httplib::Request&, httplib::Response& response) {
                // The two raw strings join into one JSON text. One song has a tempo and no time
                // signature, the other the reverse; the tests rely on the count of two, the order,
                // the keys and the 6/8.
                response.set_content(R"({"songs":[{"title":"Way Maker","key":"E","bpm":68},)"
                                     R"({"title":"Firm Foundation","key":"C","time_signature":"6/8"}]})",
                    "application/json");
            });
        CorvaluneAppEnvironment environment;
        environment.enginePort = engine.start();
        environment.enginePeers = engine.peers();
        environment.restoreSession = false;
        environment.loadUserConfig = false;
        environment.engineAccess = std::make_shared<cvl::test::FakeEngineAccess>();
        // Its screens talk to the engine port as they find it.
        environment.ensureEngineReady = []() -> QCoro::Task<> { co_return; };
        // The defaults, clock, registry and bookmarks go in as plain addresses of fixture members.
        // The fixture keeps owning them, so they have to outlive the app.
        environment.defaults = &defaults;
        environment.account = std::make_shared<NoAccount>();
        environment.clock = &clock;
        environment.folderRegistry = registry.get();
        environment.bookmarks = &bookmarks;
        // These callbacks would reach outside the test, to the desktop or to analytics, so they
        // are replaced by ones that do nothing or give a fixed answer.
        environment.registerURLSchemes = [] { };
        environment.bringToFront = [] { return true; };
        environment.deliverWebAuthenticationCallback = [](const QUrl&) { return false; };
        environment.configureAnalytics = [] { };
        environment.sendAppOpened = [] { };
        // The environment is moved into the app, so any new setting has to be made above this
        // line.
        app = std::make_unique<CorvaluneApp>(std::move(environment));
    }

    // Hands the app to the view as its `app` property. The variant holds only a plain pointer and
    // the fixture stays the owner. Callers assert the result, because without a root object the
    // rest of a test has nothing to look at.
    bool loadContentView()
    {
        return harness.load(QUrl(u"qrc:/qt/qml/Corvalune/App/ContentView.qml"_s),
            { { u"app"_s, QVariant::fromValue(app.get()) } }, QSize(520, 700));
    }

    // Asks the loader for its item afresh on each call and gives null if the loader is not found
    // or holds nothing. A change of screen can delete the item, so a test that keeps it across one
    // holds it in a QPointer.
    [[nodiscard]] QQuickItem* shownScreen() const
    {
        auto* loader = findItem(harness.rootObject(), u"screenLoader"_s);
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }

    // The order of these members is part of the setup. They are destroyed from the last to the
    // first: the harness with its view goes before the app, and the app before the registry,
    // bookmarks, clock and defaults it points to.
    cvl::test::EngineTestServer engine;
    QTemporaryDir root;
    cvl::UserDefaults defaults { QString() };
    cvl::VirtualClock clock;
    // The user's own backend, which the registry and the app share as in main().
    cvl::LinuxBookmarkBackend bookmarks;
    // Needs `bookmarks` and `root` to be built already, so it has to stay below both. The registry
    // file lies in the temporary folder, which keeps the tests away from the user's own registry.
    std::unique_ptr<CorvaluneFolderRegistry> registry
        = CorvaluneFolderRegistry::load(bookmarks, QUrl::fromLocalFile(root.filePath(u"folder-registry.json"_s)));
    std::unique_ptr<CorvaluneApp> app;
    QmlHarness harness;
};

// One row of the expected mapping: the value put into the navigation state, the enumerator the
// view model must choose for it, and the QML item that must then appear.
struct SwitchCase {
    Screen screen;
    Shown shown;
    // Kept apart from `shown` because it cannot be derived from it: servicePlanGenerate, for
    // example, is drawn by an item named generateScreen.
    const char* objectName;
};

// Three values have no screen of their own and show another one.
const std::vector<SwitchCase> kSwitchTable {
    { Screen::generate(u"st1"_s, u"p1"_s, u"Sunday"_s, u"May 4"_s), Shown::servicePlanGenerate, "generateScreen" },
    { Screen::ctSetupQuestions(u"t1"_s, u"Sunday"_s, {}, {}), Shown::ctSetupQuestions, "ctSetupQuestionsScreen" },
    { Screen::progress(u"Sunday"_s), Shown::progress, "progressScreen" },
    { Screen::connect(), Shown::connect, "connectScreen" },
    { Screen::pcoSetup(), Shown::pcoSetup, "pcoSetupScreen" },
    { Screen::setupWorkspace(), Shown::setupWorkspace, "setupWorkspaceScreen" },
    { Screen::modePicker(), Shown::modePicker, "modePickerScreen" },
    { Screen::service(), Shown::service, "serviceScreen" },
    { Screen::playbackReadiness(), Shown::playbackReadiness, "playbackReadinessScreen" },
    { Screen::manualSetBuilder(), Shown::manualSetGenerate, "manualSetGenerateScreen" },
    { Screen::customTemplateEntry(), Shown::modePicker, "modePickerScreen" },
    { Screen::customTemplateConfirm(), Shown::modePicker, "modePickerScreen" },
};

} // namespace

// Checks the mapping alone, without QML or an app; the next test checks that the view follows it.
TEST(ContentViewModel, EveryScreenValueShowsItsScreenOrTheOneStandingForIt)
{
    // The number is written out, so a row lost from the table fails here instead of quietly going
    // unchecked. A new row needs the number raised with it.
    ASSERT_EQ(kSwitchTable.size(), 12u) << "one row per screen value";
    for (const auto& row : kSwitchTable) {
        SCOPED_TRACE(Screen::name(row.screen.kind()).toStdString());
        EXPECT_EQ(ContentViewModel::shownScreenFor(row.screen.kind()), row.shown);
    }
    // A model that was never given an app state must still answer with a screen.
    ContentViewModel withoutState;
    EXPECT_EQ(withoutState.shownScreen(), Shown::connect) << "no app state: the sign-in screen";
}

TEST_F(ContentViewTest, TheSwitchShowsOneScreenPerValueBuiltAfresh)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    CorvaluneAppState& state = *app->appState();
    for (const auto& row : kSwitchTable) {
        SCOPED_TRACE(Screen::name(row.screen.kind()).toStdString());
        // Goes by way of the sign-in screen before each row. The last two rows both expect
        // modePickerScreen, and without this step the second would follow straight on a screen of
        // the same name.
        state.navigation().setCurrentScreen(Screen::connect());
        state.navigation().setCurrentScreen(row.screen);
        harness.settle();
        QQuickItem* screen = shownScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->objectName(), QString::fromLatin1(row.objectName));
    }
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// Calls the root view's function by name, as QML would. invokeMethod returns false when no such
// function exists, so renaming it in QML fails at that assertion. Both the navigation state and
// the item on show are checked.
TEST_F(ContentViewTest, TheAppMenuCommandOpensThePlaybackReadinessScreen)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    ASSERT_TRUE(QMetaObject::invokeMethod(harness.rootObject(), "showPlaybackReadiness"));
    harness.settle();
    EXPECT_EQ(app->appState()->navigation().currentScreen().kind(), Screen::Kind::playbackReadiness);
    QQuickItem* screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->objectName(), u"playbackReadinessScreen"_s);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// The screens QML makes get the composition root's way to the engine from their pages; without
// it their clients would trust no process and nothing carrying the user's bearer would leave.
TEST_F(ContentViewTest, ThePagesHandTheScreensTheAppsEngineConnections)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    // Has to come first: if the app had no connections, the comparisons below could pass with null
    // on both sides.
    ASSERT_NE(app->engineConnections(), nullptr);
    CorvaluneAppState& state = *app->appState();

    state.navigation().setCurrentScreen(Screen::service());
    harness.settle();
    ASSERT_NE(shownScreen(), nullptr);
    // The cast gives null if the property is missing or holds another type, so the next assertion
    // covers both cases.
    auto* plans = qobject_cast<ServiceView*>(shownScreen()->property("controller").value<QObject*>());
    ASSERT_NE(plans, nullptr);
    EXPECT_EQ(plans->engineConnections(), app->engineConnections());

    state.navigation().setCurrentScreen(Screen::playbackReadiness());
    harness.settle();
    ASSERT_NE(shownScreen(), nullptr);
    // This screen offers its C++ object as `view`, where the service screen calls it `controller`.
    auto* playback = qobject_cast<PlaybackReadinessView*>(shownScreen()->property("view").value<QObject*>());
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->engineConnections(), app->engineConnections());

    // The sheet host is found by its type in the root view's object tree and not through the
    // loader, since it does not belong to one screen.
    auto* sheet = harness.rootObject()->findChild<SetBuilderSheetHost*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->engineConnections(), app->engineConnections());
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

TEST_F(ContentViewTest, TheSetBuilderCommandOpensNothingAwayFromAGenerateScreen)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    auto* sheet = harness.rootObject()->findChild<QObject*>(u"setBuilderSheet"_s);
    ASSERT_NE(sheet, nullptr);
    for (const Screen& screen : { Screen::service(), Screen::modePicker(), Screen::playbackReadiness() }) {
        SCOPED_TRACE(Screen::name(screen.kind()).toStdString());
        app->appState()->navigation().setCurrentScreen(screen);
        harness.settle();
        EXPECT_FALSE(harness.rootObject()->property("canShowSetBuilder").toBool());
        // Called although canShowSetBuilder is false: the function itself has to refuse, not only
        // the menu entry that reads the property.
        ASSERT_TRUE(QMetaObject::invokeMethod(harness.rootObject(), "showSetBuilder"));
        harness.settle();
        EXPECT_FALSE(sheet->property("opened").toBool());
    }
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

namespace {

// Takes the remaining fields from the app's default song and sets a new id, so that two songs made
// here can be told apart.
ManualSong handEntered(const QString& title, const QString& key)
{
    ManualSong song = GenerateManualSet::defaultManualSong();
    song.id = QUuid::createUuid();
    song.title = title;
    song.key = key;
    return song;
}

// Gives each song as title and key in set order, such as "Gratitude B", so one comparison covers
// count, order, titles and keys. A song without a key ends in "-".
QStringList songTitles(const SetBuilderWorkspace& workspace)
{
    QStringList titles;
    for (const auto& song : workspace.session().songs) {
        titles.append(song.title + u' ' + song.key.value_or(u"-"_s));
    }
    return titles;
}

} // namespace

// The app menu's "Set Builder…" command is enabled by `canShowSetBuilder` and calls `showSetBuilder`.
TEST_F(ContentViewTest, TheSetBuilderCommandOpensTheSheetOverTheHandEnteredSetsScreen)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    CorvaluneAppState& state = *app->appState();
    // The draft is stored before its screen is shown, so the screen finds both songs when it is
    // built.
    state.setManualSetDraft(ManualSetlist {
        u"Evening"_s, { handEntered(u"Build My Life"_s, u"G"_s), handEntered(u"Gratitude"_s, u"B"_s) } });
    state.navigation().setCurrentScreen(Screen::manualSetBuilder());
    harness.settle();
    ASSERT_EQ(shownScreen()->objectName(), u"manualSetGenerateScreen"_s);
    auto* sheet = harness.rootObject()->findChild<QObject*>(u"setBuilderSheet"_s);
    ASSERT_NE(sheet, nullptr);
    // Searches start at the window's content item, which also reaches what is drawn over the root
    // view, such as the sheet and its buttons.
    QQuickItem* window = harness.window()->contentItem();

    // Gives null if the sheet did not open, which the callers assert. Only EXPECT can be used
    // inside, because a fatal assertion needs a function that returns void.
    const auto openFromMenu = [&] {
        EXPECT_TRUE(harness.rootObject()->property("canShowSetBuilder").toBool());
        QMetaObject::invokeMethod(harness.rootObject(), "showSetBuilder");
        harness.settle();
        return sheet->property("opened").toBool() ? sheet->property("workspace").value<SetBuilderWorkspace*>()
                                                  : nullptr;
    };

    // The sheet shows the screen's own set over it.
    SetBuilderWorkspace* workspace = openFromMenu();
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->header()->setName(), u"Evening"_s);
    EXPECT_EQ(songTitles(*workspace), (QStringList { u"Build My Life G"_s, u"Gratitude B"_s }));
    EXPECT_FALSE(workspace->supportMode());
    QQuickItem* shown = findItem(window, u"setBuilderWorkspaceView"_s);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());

    // Cancel: closed, the screen beneath as it was.
    QPointer<QQuickItem> screen = shownScreen();
    cvl::test::ui::click(findItem(window, u"cancelButton"_s));
    harness.settle();
    EXPECT_FALSE(sheet->property("visible").toBool());
    // A closed sheet must let go of its workspace too; hiding it is not enough, and the next
    // opening starts from the screen's set again.
    EXPECT_EQ(sheet->property("workspace").value<QObject*>(), nullptr);
    // The same item, not merely the same kind of screen. Had the screen been rebuilt, the QPointer
    // would be null or hold the old address, and the two would differ.
    EXPECT_EQ(shownScreen(), screen.data());
    EXPECT_EQ(state.manualSetDraft().songs.size(), 2u);

    // Open again: leaving the screen closes the sheet that belongs to it.
    ASSERT_NE(openFromMenu(), nullptr);
    // Nobody presses Cancel here: the change of screen alone has to close the sheet and drop its
    // workspace.
    state.navigation().setCurrentScreen(Screen::modePicker());
    harness.settle();
    EXPECT_FALSE(sheet->property("visible").toBool());
    EXPECT_EQ(sheet->property("workspace").value<QObject*>(), nullptr);
    EXPECT_FALSE(harness.rootObject()->property("canShowSetBuilder").toBool());
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

TEST_F(ContentViewTest, TheSetBuilderCommandOpensTheSheetWithAPlansSongsAndAnotherPlanClosesIt)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    CorvaluneAppState& state = *app->appState();
    state.navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p1"_s, u"Sunday AM"_s, u"March 2"_s));
    harness.settle();
    auto* controller = shownScreen()->property("controller").value<GenerateView*>();
    ASSERT_NE(controller, nullptr);
    // The songs come over HTTP from the loopback engine, so they arrive some time after the
    // screen. Both conditions are needed: "not loading" could also hold before the request begins,
    // and the count shows that the answer was taken in.
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        harness.settle();
        return !controller->plan()->isLoadingReviewSongs() && controller->plan()->reviewSongCount() == 2;
    })) << controller->plan()->reviewSongsErrorText().toStdString();
    auto* sheet = harness.rootObject()->findChild<QObject*>(u"setBuilderSheet"_s);
    ASSERT_NE(sheet, nullptr);

    ASSERT_TRUE(harness.rootObject()->property("canShowSetBuilder").toBool());
    QMetaObject::invokeMethod(harness.rootObject(), "showSetBuilder");
    harness.settle();
    ASSERT_TRUE(sheet->property("opened").toBool());
    auto* workspace = sheet->property("workspace").value<SetBuilderWorkspace*>();
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->header()->setName(), u"Sunday AM"_s);
    EXPECT_EQ(workspace->header()->dateText(), u"March 2"_s);
    EXPECT_EQ(songTitles(*workspace), (QStringList { u"Way Maker E"_s, u"Firm Foundation C"_s }));
    // Only the second song has a time signature in the engine's answer, so this shows that the
    // field survives the way from the JSON through the plan into the workspace.
    EXPECT_EQ(workspace->session().songs[1].timeSignature, std::optional(u"6/8"_s));

    // Another plan is another screen.
    state.navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p2"_s, u"Evening"_s, u"March 2"_s));
    // The kind of screen and the service type stay the same and only the plan differs, from p1 to
    // p2, so the sheet must be tied to the plan and not to the kind of screen.
    harness.settle();
    EXPECT_FALSE(sheet->property("visible").toBool());
    EXPECT_EQ(sheet->property("workspace").value<QObject*>(), nullptr);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

TEST_F(ContentViewTest, AnotherPlansGenerationScreenIsANewScreenAndFadesIn)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    CorvaluneAppState& state = *app->appState();
    state.navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p1"_s, u"Sunday"_s, u"May 4"_s));
    harness.settle();
    QPointer<QQuickItem> first = shownScreen();
    ASSERT_TRUE(first);

    state.navigation().setCurrentScreen(Screen::generate(u"st"_s, u"p2"_s, u"Evening"_s, u"May 4"_s));
    // Only delivers the pending events. Settling here would run the fade to its end, and there
    // would be no midway value to read.
    QCoreApplication::processEvents();
    auto* loader = findItem(harness.rootObject(), u"screenLoader"_s);
    // 100 ms is half of the 0.2 s fade, well clear of both ends, so the opacity must lie strictly
    // between 0 and 1.
    harness.advanceAnimations(100);
    const double midway = loader->opacity();
    EXPECT_GT(midway, 0.0);
    EXPECT_LT(midway, 1.0) << "the change animates over 0.2 s";
    harness.settle();
    EXPECT_DOUBLE_EQ(loader->opacity(), 1.0);
    // If the first screen is gone its QPointer is null, and if it still lives it gives the old
    // address. The check therefore fails both when the old screen is reused and when nothing is
    // shown.
    EXPECT_NE(shownScreen(), first.data()) << "the screen was built afresh for the other plan";
}

TEST_F(ContentViewTest, EachChangeOfScreenBuildsTheNewScreenOnce)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    CorvaluneAppState& state = *app->appState();
    state.navigation().setCurrentScreen(Screen::service());
    // Lets the first screen finish loading before the spy is attached, so that its load is not
    // counted.
    harness.settle();
    auto* loader = findItem(harness.rootObject(), u"screenLoader"_s);
    ASSERT_NE(loader, nullptr);
    // The string form of the signal is used because the loader is held as a plain QQuickItem,
    // whose class has no loaded() signal to name at compile time.
    QSignalSpy built(loader, SIGNAL(loaded()));
    // Another kind of screen, the same kind for another plan, and back to a kind seen before.
    const std::vector<Screen> changes { Screen::generate(u"st"_s, u"p1"_s, u"Sunday"_s, u"May 4"_s),
        Screen::generate(u"st"_s, u"p2"_s, u"Evening"_s, u"May 4"_s), Screen::modePicker(), Screen::service() };
    for (const Screen& screen : changes) {
        SCOPED_TRACE(Screen::name(screen.kind()).toStdString());
        built.clear();
        state.navigation().setCurrentScreen(screen);
        harness.settle();
        // Exactly one: a count of 0 would mean that the old screen was kept, and 2 that the new
        // one was built and then built again.
        EXPECT_EQ(built.count(), 1);
    }
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

TEST_F(ContentViewTest, EachSheetFollowsItsFlagBothWaysOverAnyScreen)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    CorvaluneAppState& state = *app->appState();
    state.navigation().setCurrentScreen(Screen::service());
    // The settings close on Escape; the welcome pages and the wizard only by their own buttons.
    const std::vector<std::tuple<QString, const char*, bool>> sheets { { u"settingsSheet"_s, "isShowingSettings", true },
        { u"onboardingSheet"_s, "isShowingOnboarding", false }, { u"setupWizardSheet"_s, "isShowingSetupWizard", false } };
    // Each row goes through the same course: flag up, change of screen, Escape, flag down. The
    // flag is set by its property name, so one loop serves all the sheets.
    for (const auto& [name, flag, closesOnEscape] : sheets) {
        SCOPED_TRACE(name.toStdString());
        auto* sheet = harness.rootObject()->findChild<QObject*>(name);
        ASSERT_NE(sheet, nullptr);
        state.navigation().setProperty(flag, true);
        harness.settle();
        EXPECT_TRUE(sheet->property("opened").toBool());

        state.navigation().setCurrentScreen(Screen::modePicker());
        harness.settle();
        EXPECT_TRUE(sheet->property("opened").toBool()) << "stays over a screen change";

        QTest::keyClick(harness.window(), Qt::Key_Escape);
        harness.settle();
        // For the settings closesOnEscape is true, so the sheet and its flag must both be off now;
        // for the other two both must still be on.
        EXPECT_EQ(sheet->property("visible").toBool(), !closesOnEscape);
        EXPECT_EQ(state.navigation().property(flag).toBool(), !closesOnEscape) << "closing writes the flag back";
        // This closes the sheets that ignored Escape. For the settings the flag is already off,
        // and setting it again must change nothing.
        state.navigation().setProperty(flag, false);
        harness.settle();
        EXPECT_FALSE(sheet->property("visible").toBool());
        // Back to the starting screen, so that the move to the mode picker in the next row is a
        // real change again.
        state.navigation().setCurrentScreen(Screen::service());
    }
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// Settings grew the window to 672x732 and gave 520x700 back whenever it closed, a screen change
// that closed it included, whatever size the user had given the window meanwhile. It now lays
// itself out in the window as it is, and the window keeps the size the user gave it.
TEST_F(ContentViewTest, SettingsFitTheWindowAndLeaveItsSizeAlone)
{
    // In a window of its own, as main() shows it: a sheet may grow that.
    ASSERT_TRUE(harness.loadData(R"qml(
        import QtQuick
        import QtQuick.Window
        import Corvalune.App
        Window {
            property CorvaluneApp app: null
            width: 520; height: 700; visible: true
            ContentView { anchors.fill: parent; app: parent.Window.window ? parent.Window.window.app : null }
        })qml",
        { { u"app"_s, QVariant::fromValue(app.get()) } }))
        << joined(harness.warnings()).toStdString();
    CorvaluneAppState& state = *app->appState();
    state.navigation().setCurrentScreen(Screen::service());
    auto* popup = harness.rootObject()->findChild<QObject*>(u"settingsSheet"_s);
    ASSERT_NE(popup, nullptr);
    // As on a desktop, where a sheet may grow the window.
    popup->setProperty("growsWindow", true);
    QQuickWindow* window = harness.window();
    // The sizes lie on both sides of the 672x732 named above: the first two are smaller in width
    // and height, the third is larger in both.
    for (const QSize size : { QSize(520, 700), QSize(480, 600), QSize(760, 780) }) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        harness.settle();
        state.navigation().setShowingSettings(true);
        harness.settle();
        ASSERT_TRUE(popup->property("opened").toBool());
        EXPECT_EQ(window->size(), size) << "opened without resizing the window";
        // The popup's rectangle is put together from its properties. At 480x600, for example, its
        // right edge may reach 480 and its bottom edge 600, but no further.
        const QRectF frame(popup->property("x").toReal(), popup->property("y").toReal(),
            popup->property("width").toReal(), popup->property("height").toReal());
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).contains(frame)) << "the sheet lies within the window";

        // A screen change that closes the settings leaves the window as it is.
        state.navigation().setCurrentScreen(Screen::modePicker());
        // No settling between the change of screen and this line, so the view has to deal with
        // both at once.
        state.navigation().setShowingSettings(false);
        harness.settle();
        EXPECT_EQ(window->size(), size);
        state.navigation().setCurrentScreen(Screen::service());
        harness.settle();
        EXPECT_EQ(window->size(), size);
    }
}

// A new user's first minute by the keyboard alone: Return goes through the welcome pages, then the
// tour holds the focus on its Next button, Tab stays among its own buttons and Escape skips it.
TEST_F(ContentViewTest, TheWelcomePagesAndTheTourGoByTheKeyboardAlone)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    CorvaluneAppState& state = *app->appState();
    state.navigation().setCurrentScreen(Screen::service());
    state.navigation().setProperty("isShowingOnboarding", true);
    harness.settle();
    // At most three presses, and none once the pages have closed, so a spare Return never lands on
    // the screen beneath. If three are not enough, the check after the loop fails.
    for (int page = 0; page < 3 && state.navigation().isShowingOnboarding(); ++page) {
        QTest::keyClick(harness.window(), Qt::Key_Return);
        harness.settle();
    }
    EXPECT_FALSE(state.navigation().isShowingOnboarding()) << "Next, Next, Get Started";
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kOnboardingCompletedKey));

    state.navigation().setProperty("isShowingTour", true);
    harness.settle();
    auto* overlay = findItem(harness.rootObject(), u"tourOverlay"_s);
    ASSERT_NE(overlay, nullptr);
    auto* tour = overlay->property("item").value<QQuickItem*>();
    ASSERT_NE(tour, nullptr);
    auto* steps = tour->property("model").value<QObject*>();
    ASSERT_NE(steps, nullptr);
    // With a single step, Return on the Next button could not lead to step 1, and the check below
    // would mean nothing.
    ASSERT_GT(steps->property("visibleStepCount").toInt(), 1);
    // Nothing is clicked first: this works only if the tour took the keyboard focus by itself when
    // it opened.
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    EXPECT_EQ(steps->property("stepIndex").toInt(), 1);

    QStringList visited;
    // Starting from Next, the presses reach Close, Skip and then Next again. The third shows that
    // the focus goes round within the tour instead of leaving it.
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(harness.window(), Qt::Key_Tab);
        visited << harness.window()->activeFocusItem()->objectName();
    }
    EXPECT_EQ(visited, (QStringList { u"tourCloseButton"_s, u"tourSkipButton"_s, u"tourNextButton"_s }));

    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(state.navigation().isShowingTour());
    // Recorded where the app state reads it, so none of the root view's triggers brings it back.
    EXPECT_TRUE(defaults.boolForKey(SetupProgress::kHasSeenOnboardingKey));
}

namespace {

// Whether the item or anything inside it is the stand-in of a screen not built yet.
bool holdsPlaceholder(const QObject* object)
{
    // Qt adds a suffix to the class name of a type defined in a QML file, so the start of the name
    // is compared and not the whole.
    if (QString::fromLatin1(object->metaObject()->className()).startsWith(u"ScreenPlaceholder"_s)) {
        return true;
    }
    // Goes down through the QObject children, which need not be the same as the visual ones, and
    // stops at the first match.
    const QObjectList& children = object->children();
    return std::any_of(children.begin(), children.end(), [](const QObject* child) { return holdsPlaceholder(child); });
}

} // namespace

TEST_F(ContentViewTest, EveryCaseOfTheSwitchAndEverySheetShowsItsRealScreen)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    CorvaluneAppState& state = *app->appState();
    for (const auto& row : kSwitchTable) {
        SCOPED_TRACE(Screen::name(row.screen.kind()).toStdString());
        state.navigation().setCurrentScreen(Screen::connect());
        state.navigation().setCurrentScreen(row.screen);
        harness.settle();
        QQuickItem* screen = shownScreen();
        ASSERT_NE(screen, nullptr);
        EXPECT_FALSE(holdsPlaceholder(screen));
    }
    // The sheets are not items of the screen loader, so the loop above does not reach them and
    // each is looked up by name.
    for (const QString& name : { u"settingsSheet"_s, u"onboardingSheet"_s, u"setupWizardSheet"_s }) {
        auto* sheet = harness.rootObject()->findChild<QObject*>(name);
        ASSERT_NE(sheet, nullptr) << name.toStdString();
        EXPECT_FALSE(holdsPlaceholder(sheet)) << name.toStdString();
    }
}

// A build inside the user's template waits on the questions screen, which takes the generate
// screen's place; Cancel there comes back to the screen as the user left it.
TEST_F(ContentViewTest, CancellingTheTemplateQuestionsComesBackToTheGenerateScreenAsItWasLeft)
{
    ASSERT_TRUE(loadContentView()) << joined(harness.warnings()).toStdString();
    CorvaluneAppState& state = *app->appState();
    const Screen planScreen = Screen::generate(u"st1"_s, u"p1"_s, u"Sunday"_s, u"May 4"_s);
    state.navigation().setCurrentScreen(planScreen);
    harness.settle();
    // A QPointer, because the test outlives the controller: it must still be set after Cancel and
    // become null once the kept screen is let go.
    QPointer<GenerateView> controller = shownScreen()->property("controller").value<GenerateView*>();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return controller->plan()->reviewSongCount() == 2; }));
    const PCOSongKey firstSong = PCOSongKey::make(controller->plan()->reviewSongs().front(), 0);
    // Two choices made as a user would, one held by the plan and one by the options, so that the
    // checks after Cancel cover both.
    controller->plan()->skipPlanSongStems(firstSong);
    controller->options()->setMarkerModeText(u"sections"_s);

    // The template's check asks about one track; the plan's build is parked on the questions.
    CTSetupQuestion question;
    question.stableRef = u"track:8"_s;
    question.trackName = u"Guide"_s;
    question.candidateRoles = { u"stem_lane"_s, u"marker_source"_s };
    question.currentBestGuessRole = u"stem_lane"_s;
    CTPreflightResponse preflight;
    preflight.templateID = u"Sunday"_s;
    preflight.templateFingerprint = CTJSONValue(u"sha256:1"_s);
    preflight.questionSetFingerprint = CTJSONValue(u"qs-1"_s);
    preflight.questions = { question };
    GenerationViewModel& generation = *app->generationViewModel();
    generation.templateSetupGate().setPreflightLookup(
        [preflight](const QString&) -> std::optional<CTPreflightResponse> { return preflight; });
    // The service type and plan are those of `planScreen`, the screen the user is on when the
    // build is parked.
    EngineGenerationRequest request;
    request.serviceTypeID = u"st1"_s;
    request.planID = u"p1"_s;
    request.templateStrategy = u"matched_deep_merge"_s;
    request.selectedALSPath = u"/Templates/Sunday/Sunday.als"_s;
    // Submits the same request each time and expects the questions screen. A failed assertion only
    // leaves the lambda, so each call is wrapped in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    const auto park = [&] {
        cvl::test::runTask(generation.submitGeneration(request, u"Sunday"_s));
        harness.settle();
        ASSERT_EQ(shownScreen()->objectName(), u"ctSetupQuestionsScreen"_s);
    };
    ASSERT_NO_FATAL_FAILURE(park());

    generation.cancelSetupQuestions();
    harness.settle();
    // Compares the whole value and not only its kind, so coming back to another plan's generate
    // screen would fail.
    ASSERT_EQ(state.navigation().currentScreen(), planScreen);
    // The very same controller, which shows that the screen was set aside while the questions were
    // up and not built again from the plan.
    EXPECT_EQ(shownScreen()->property("controller").value<GenerateView*>(), controller.data());
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->plan()->pcoSkippedStemKeys().contains(firstSong)) << "the stem choice is kept";
    EXPECT_EQ(controller->options()->markerModeText(), u"sections"_s);
    EXPECT_EQ(controller->plan()->reviewSongCount(), 2);

    // Going on anywhere else from the questions lets the kept screen go.
    ASSERT_NO_FATAL_FAILURE(park());
    state.navigation().setCurrentScreen(Screen::progress(u"Sunday"_s));
    harness.settle();
    // Objects given to deleteLater() are destroyed only when their DeferredDelete event is
    // delivered. Sending those events now makes the next check reliable; without this the
    // controller could still be waiting for its deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(controller);
    state.navigation().setCurrentScreen(planScreen);
    harness.settle();
    auto* fresh = shownScreen()->property("controller").value<GenerateView*>();
    ASSERT_NE(fresh, nullptr);
    // The skipped stem belonged to the screen that was let go, so the same plan opened again
    // starts without it.
    EXPECT_TRUE(fresh->plan()->pcoSkippedStemKeys().isEmpty());
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}
