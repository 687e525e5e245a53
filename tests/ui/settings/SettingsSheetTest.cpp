// The settings sheet's look over the real screen class: it loads without a warning in its named
// states, its controls drive the screen, a language change re-labels the open sheet, and saving
// new Planning Center credentials restarts the stand-in engine helper with them.

#include "SettingsTestSupport.h"
#include "common/FileTree.h"
#include "common/LoopbackPort.h"

#include "app/CorvaluneApp.h"
#include "engine/host/EngineProcessManager.h"
#include "engine/host/HttpEngineStatusChecker.h"
#include "engine/host/PosixLauncher.h"
#include "support/async/SystemClock.h"
#include "support/settings/BundleInfo.h"
#include "analytics/Analytics.h"
#include "ui/common/UiTestSupport.h"
#include "testing/ui/QmlHarness.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QTcpServer>
#include <QTest>

#include <tuple>

using namespace Qt::Literals::StringLiterals;
using cvl::test::copyTree;
using cvl::test::ui::click;
using cvl::test::ui::findItem;
using cvl::ui::testing::QmlHarness;

namespace settings_test {

namespace {

const QUrl kSheet(u"qrc:/qt/qml/Corvalune/Settings/SettingsSheet.qml"_s);

// A missing item gives a text such as "(missing settingsTitle)", so a comparison fails and names
// the item instead of stopping on a null pointer.
QString textOf(QObject* root, const QString& name)
{
    QQuickItem* item = findItem(root, name);
    return item != nullptr ? item->property("text").toString() : u"(missing %1)"_s.arg(name);
}

} // namespace

// Tests prepare the fixture's state, call load(), then press items and read them back by name. The
// sheet gets the fixture's own objects, so a change made to them after loading shows in the open
// sheet.
class SettingsSheetTest : public SettingsViewFixture {
protected:
    void SetUp() override
    {
        SettingsViewFixture::SetUp();
        // The sheet makes its own screen object, which takes the installed environment.
        SettingsView::setDefaultEnvironment(environment());
    }

    // The sheet holds plain pointers to the fixture's objects, so it goes first, while they still
    // exist. The default environment is shared by all views and is emptied so that this fixture's
    // does not reach a later test.
    void TearDown() override
    {
        harness.reset();
        SettingsView::setDefaultEnvironment({});
        SettingsViewFixture::TearDown();
    }

    bool load(QSize size = QSize(640, 700))
    {
        harness = std::make_unique<QmlHarness>();
        const bool loaded = harness->load(kSheet,
            { { u"appState"_s, QVariant::fromValue<QObject*>(state.get()) },
                { u"stemsPathManager"_s, QVariant::fromValue<QObject*>(stems.get()) },
                { u"fileAccessManager"_s, QVariant::fromValue<QObject*>(fileAccess.get()) },
                { u"additionalLibrariesManager"_s, QVariant::fromValue<QObject*>(libraries.get()) } },
            size);
        // The warnings are reported here, but a failed expectation does not end the test. Callers
        // wrap load() in ASSERT_TRUE, since the root object is used right afterwards.
        EXPECT_TRUE(loaded) << cvl::test::ui::joined(harness->warnings()).toStdString();
        return loaded;
    }

    // Scrolls the card column so that `item` is in the window, then clicks it.
    void press(const QString& name)
    {
        QQuickItem* item = findItem(harness->rootObject(), name);
        // A fatal check in a helper leaves only the helper: the test goes on after a press that
        // found nothing.
        ASSERT_NE(item, nullptr) << name.toStdString();
        QQuickItem* scroller = findItem(harness->rootObject(), u"settingsScroll"_s);
        auto* content = scroller->property("contentItem").value<QQuickItem*>();
        // Measured within the scrolled content and not in the window, so the position is the same
        // however far the sheet is already scrolled.
        const QPointF top = item->mapToItem(content, QPointF(0, 0));
        // Leaves 80 pixels above the item and never scrolls above the top: an item at 500 scrolls
        // to 420, one at 30 to 0 and not to -50.
        scroller->setProperty("contentY", std::max(0.0, top.y() - 80));
        click(item);
    }

    // Needs a loaded sheet. The result is null if the root has no view property of this type, so
    // tests check it before using it.
    SettingsView* sheetView() const { return harness->rootObject()->property("view").value<SettingsView*>(); }

    std::unique_ptr<QmlHarness> harness;
};

// Everything is put in place before load(), so the sheet has to come up in this state at once:
// signed in, with credentials, a failed engine, a full log and an extra library.
TEST_F(SettingsSheetTest, LoadsCleanlyInItsBusiestStateAndShowsTheSavedCredentials)
{
    storeCredentials(u"app-1"_s, u"secret-1"_s);
    state->account().applySessionIdentity(cvl::test::session(u"user-1"_s, u"ana@example.org"_s, u"Ana Ruiz"_s));
    state->engine().markEngineStarting(u"/usr/libexec/corvalune/CorvaluneEngine"_s);
    state->engine().markEngineFailed(failure(u"engine_exited"_s, u"The engine stopped while starting."_s));
    // These 15 lines and the one for each of the five sources below make the 20 that the log's
    // header must count.
    for (int i = 0; i < 15; ++i) {
        appendLog(EngineLogSource::engineStderr, u"Traceback line %1"_s.arg(i));
    }
    for (const EngineLogSource source : { EngineLogSource::eventStream, EngineLogSource::system,
             EngineLogSource::http, EngineLogSource::engineStdout, EngineLogSource::engineStderr }) {
        appendLog(source, u"Matching stems"_s);
    }
    // The dialog's answer is scripted before the library is added, because addLibrary is run to
    // its end on the next line and nothing could answer it later.
    dialogs.choose(folder(u"Libraries/Choir"_s));
    cvl::test::runTask(libraries->addLibrary());
    ASSERT_TRUE(load());

    SettingsView* view = sheetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->planningCenter()->pcoAppID(), u"app-1"_s) << "the sheet loads the credentials when it appears";
    EXPECT_EQ(findItem(harness->rootObject(), u"pcoAppIDField"_s)->property("text").toString(), u"app-1"_s);
    EXPECT_EQ(textOf(harness->rootObject(), u"engineBadgeText"_s), u"Needs attention"_s);
    EXPECT_TRUE(findItem(harness->rootObject(), u"attentionNotice"_s)->isVisible());

    press(u"diagnosticsButton"_s);
    EXPECT_TRUE(view->diagnostics()->isShowingDiagnostics());
    press(u"activityLogHeader"_s);
    EXPECT_TRUE(view->diagnostics()->isShowingLogs());
    harness->settle();
    // The header counts all 20 lines, while the list below is held to kActivityLogRows rows.
    EXPECT_EQ(textOf(harness->rootObject(), u"activityLogCount"_s), u"20"_s);
    // Every source is named whole, whichever came first.
    const QList<QQuickItem*> sources
        = cvl::test::ui::findItems(qobject_cast<QQuickItem*>(harness->rootObject()), u"activityLogSource"_s);
    // Fatal, so that the loop cannot pass by having no rows to look at.
    ASSERT_EQ(sources.size(), SettingsDiagnosticsPanel::kActivityLogRows);
    for (QQuickItem* source : sources) {
        EXPECT_FALSE(source->property("truncated").toBool()) << source->property("text").toString().toStdString();
        // The implicit width is what the text needs on one line. This catches a label squeezed
        // below it even when the text does not report itself as truncated.
        EXPECT_GE(source->width(), source->implicitWidth()) << source->property("text").toString().toStdString();
    }
    EXPECT_TRUE(findItem(harness->rootObject(), u"latestFailure"_s)->isVisible());
    EXPECT_TRUE(harness->isClean()) << cvl::test::ui::joined(harness->warnings()).toStdString();
}

// A path in the log is one long word: it wraps after a folder separator, never inside a name.
TEST_F(SettingsSheetTest, TheActivityLogWrapsAPathBetweenNames)
{
    // Longer without a space than a line holds, so it must break somewhere inside the path.
    const QString path = u"/media/ana/WorshipDrive/Libraries/Way_Maker_Live_2024/Multitracks_G_68bpm_Session/"
                         u"Click.wav"_s;
    appendLog(EngineLogSource::engineStdout, u"Using "_s + path);
    // Narrower than the default of 640, so that the path has to wrap.
    ASSERT_TRUE(load(QSize(480, 640)));
    press(u"diagnosticsButton"_s);
    press(u"activityLogHeader"_s);
    harness->settle();
    const QList<QQuickItem*> messages
        = cvl::test::ui::findItems(qobject_cast<QQuickItem*>(harness->rootObject()), u"activityLogMessage"_s);
    ASSERT_FALSE(messages.isEmpty());
    QQuickItem* message = messages.last();
    const QString shown = message->property("text").toString();
    // The text must equal the plain path, with no hidden break marks added: the positions worked
    // out below are indexes into this very string.
    ASSERT_EQ(shown, u"Using "_s + path);
    ASSERT_GT(message->property("lineCount").toInt(), 1) << "the path needs more than one line here";
    // Every name keeps its letters on one line.
    qsizetype at = 0;
    // Walks the names in order and moves `at` past each one, so that a name is not found inside an
    // earlier one. After "Using /", "media" starts at 7 and ends at 11, `at` becomes 12, and "ana"
    // is found at 13.
    for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
        const qsizetype first = shown.indexOf(name, at);
        ASSERT_GE(first, 0) << name.toStdString();
        // Gives the top of the line on which a character stands, so two characters with equal
        // results share a line. The index is cast because the call by name needs the exact
        // parameter type, int.
        const auto lineOf = [&](qsizetype index) {
            QRectF rect;
            QMetaObject::invokeMethod(message, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, int(index)));
            return rect.y();
        };
        if (!name.contains(u' ')) {
            // Compares the first and the last letter, 7 and 11 for "media". The separator after
            // the name is left out, since that is where a line may end.
            EXPECT_EQ(lineOf(first), lineOf(first + name.size() - 1)) << name.toStdString();
        }
        at = first + name.size();
    }
}

// The activity log holds no control, so it takes the keys itself while it has more lines than it
// shows: Tab from its header reaches it, with a ring, and the keys scroll it.
TEST_F(SettingsSheetTest, TheActivityLogIsReachedByTabAndScrolledByKeys)
{
    // Enough lines to overflow the log; without that there would be nothing to scroll and no
    // reason for it to take the focus.
    for (int i = 0; i < 20; ++i) {
        appendLog(EngineLogSource::eventStream, u"Matching stems for song %1"_s.arg(i));
    }
    ASSERT_TRUE(load());
    press(u"diagnosticsButton"_s);
    press(u"activityLogHeader"_s);
    harness->settle();
    QQuickItem* log = findItem(harness->rootObject(), u"activityLogScroll"_s);
    ASSERT_NE(log, nullptr);
    // The furthest the log can scroll: its content less the part in view. Content of 300 in a log
    // 120 high gives 180.
    const qreal last = log->property("contentHeight").toReal() - log->height();
    ASSERT_GT(last, 0) << "the log overflows";
    EXPECT_EQ(log->property("contentY").toReal(), last) << "it opens on the newest line";

    // Puts the focus on the header directly, then sends a real Tab, so the step to the log goes
    // through the window's own tab order.
    findItem(harness->rootObject(), u"activityLogHeader"_s)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness->window(), Qt::Key_Tab);
    harness->settle();
    // Fatal, because the keys sent below go to whichever item has the focus.
    ASSERT_EQ(harness->window()->activeFocusItem(), log);
    EXPECT_TRUE(findItem(harness->rootObject(), u"activityLogRing"_s)->isVisible());

    // Sends one key and returns the new position. Each call starts where the one before it ended,
    // so the order of the checks matters: Down is measured from the top that Home reached, and
    // PageUp from the end that End reached.
    const auto after = [&](Qt::Key key) {
        QTest::keyClick(harness->window(), key);
        harness->settle();
        return log->property("contentY").toReal();
    };
    EXPECT_LT(after(Qt::Key_Up), last);
    EXPECT_EQ(after(Qt::Key_Home), 0);
    EXPECT_GT(after(Qt::Key_Down), 0);
    EXPECT_EQ(after(Qt::Key_End), last);
    EXPECT_LT(after(Qt::Key_PageUp), last);
    EXPECT_EQ(after(Qt::Key_PageDown), last);
    EXPECT_EQ(harness->window()->activeFocusItem(), log) << "the keys stay on the log";
    EXPECT_TRUE(harness->isClean()) << cvl::test::ui::joined(harness->warnings()).toStdString();
}

// Nothing is prepared beyond the fixture itself. Parts with nothing to show must be hidden, while
// the sign-out and save buttons are checked for being disabled.
TEST_F(SettingsSheetTest, SignedOutWithNothingSetUpLoadsCleanlyAtTheSmallSize)
{
    ASSERT_TRUE(load(QSize(520, 700)));
    EXPECT_FALSE(findItem(harness->rootObject(), u"accountEmail"_s)->isVisible());
    EXPECT_FALSE(findItem(harness->rootObject(), u"signOutButton"_s)->isEnabled());
    EXPECT_FALSE(findItem(harness->rootObject(), u"stemsClearButton"_s)->isVisible());
    EXPECT_FALSE(findItem(harness->rootObject(), u"additionalLibraries"_s)->isVisible());
    EXPECT_FALSE(findItem(harness->rootObject(), u"pcoSaveButton"_s)->isEnabled());
}

TEST_F(SettingsSheetTest, ChoosingSpanishRelabelsTheOpenSheetAtOnce)
{
    // Takes the engine through starting to ready before the sheet loads, so the badge has a text
    // of its own to translate.
    state->engine().markEngineStarting(std::nullopt);
    state->engine().markEngineReady(std::nullopt, std::nullopt);
    ASSERT_TRUE(load());
    QObject* root = harness->rootObject();
    EXPECT_EQ(textOf(root, u"settingsTitle"_s), u"Settings"_s);
    EXPECT_EQ(textOf(root, u"engineBadgeText"_s), u"Engine ready"_s);

    QQuickItem* picker = findItem(root, u"languagePicker"_s);
    ASSERT_NE(picker, nullptr);
    // The third segment is "Español".
    const QPointF spanish = picker->mapToScene(QPointF(picker->width() * 5 / 6, picker->height() / 2));
    // The picker has three equal segments, so 5/6 of its width is the middle of the last: at a
    // width of 300 that is 250, between 200 and 300. The point is mapped to the scene because the
    // click is sent to the window and not to the item.
    QTest::mouseClick(picker->window(), Qt::LeftButton, Qt::NoModifier, spanish.toPoint());

    EXPECT_EQ(localization->currentLocalizationIdentifier(), u"es"_s);
    // Read straight after the click with no settling in between, so the labels have to change
    // while the click is being handled.
    EXPECT_EQ(textOf(root, u"settingsTitle"_s), u"Ajustes"_s);
    EXPECT_EQ(textOf(root, u"engineBadgeText"_s), u"Motor listo"_s);
    EXPECT_EQ(textOf(root, u"stemsStatus"_s), u"Falta configurar"_s);
    // The choice must also reach the user defaults, not only the open sheet.
    EXPECT_EQ(defaults.stringValue(LocalizationManager::languageDefaultsKey()), u"es"_s);
    EXPECT_TRUE(harness->isClean()) << cvl::test::ui::joined(harness->warnings()).toStdString();
}

TEST_F(SettingsSheetTest, TheCloseButtonAndThePrivacySwitchWorkThroughTheLook)
{
    // Set first, so that the close button has something to turn off; otherwise the last check
    // would pass without it.
    state->navigation().setShowingSettings(true);
    ASSERT_TRUE(load());
    press(u"analyticsSwitch"_s);
    EXPECT_EQ(defaults.boolValue(Analytics::kAnalyticsEnabledKey), false);
    // Turning analytics off must also reset it, and exactly once for the one press.
    EXPECT_EQ(analyticsResets, 1);
    // Clicked where it stands, without the scrolling that press() does.
    click(findItem(harness->rootObject(), u"closeButton"_s));
    EXPECT_FALSE(state->navigation().isShowingSettings());
}

TEST_F(SettingsSheetTest, EngineAndAccountChangesEaseInsteadOfJumping)
{
    // Loaded before anything changes: the sheet must see the changes while it is open, or there
    // would be no earlier look to ease from.
    ASSERT_TRUE(load());
    QObject* root = harness->rootObject();
    QQuickItem* badge = findItem(root, u"engineBadgeText"_s);
    QQuickItem* account = findItem(root, u"accountSymbol"_s);
    QQuickItem* notice = findItem(root, u"attentionNotice"_s);
    ASSERT_TRUE(badge && account && notice);
    const auto colorOf = [](QQuickItem* item) { return item->property("color").value<QColor>(); };
    // Moves the animation clock, then draws a frame so that the layouts place the items.
    const auto advance = [&](qint64 milliseconds) {
        harness->advanceAnimations(milliseconds);
        (void)harness->grab();
    };
    // The starting colours, taken before the state changes, which the later ones are compared
    // with.
    const QColor badgeBefore = colorOf(badge);
    const QColor accountBefore = colorOf(account);
    EXPECT_FALSE(notice->isVisible());

    state->engine().markEngineStarting(std::nullopt);
    state->engine().markEngineReady(std::nullopt, std::nullopt);
    state->account().applySessionIdentity(cvl::test::session(u"user-1"_s, u"ana@example.org"_s, u"Ana Ruiz"_s));
    // The engine is marked ready above, so it is the failed health check that brings up the
    // notice.
    setHealth(EngineHealthCheckResult::State::unhealthy);
    // This moment has to fall inside the transitions, and the 1100 ms reached below after their
    // end. A transition made shorter than 100 ms or longer than 1100 ms needs other times here.
    advance(100);
    const QColor badgeMidway = colorOf(badge);
    const QColor accountMidway = colorOf(account);
    const qreal noticeMidway = notice->height();
    advance(1000);
    EXPECT_NE(colorOf(badge), badgeBefore);
    EXPECT_NE(colorOf(account), accountBefore);
    // A colour that jumped would already equal its final value at the middle reading, and one that
    // had not begun to move would still equal its first. Only one on its way differs from both.
    for (const auto& [midway, before, after] : { std::tuple { badgeMidway, badgeBefore, colorOf(badge) },
             std::tuple { accountMidway, accountBefore, colorOf(account) } }) {
        EXPECT_NE(midway, before);
        EXPECT_NE(midway, after);
    }
    EXPECT_GT(noticeMidway, 0);
    // The notice's height was read while it opened and must be less than the full height it has
    // now.
    EXPECT_LT(noticeMidway, notice->height());
    EXPECT_TRUE(notice->isVisible());

    // Closing, the notice keeps its words until it has gone.
    setHealth(EngineHealthCheckResult::State::healthy);
    // The health is good again by now, so a message bound straight to it would already have
    // changed while the notice was still closing.
    advance(100);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(textOf(root, u"attentionMessage"_s),
        u"The engine ran into a problem. Try restarting it. If it keeps happening, open the diagnostics below and share them with support."_s);
    advance(1000);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(harness->isClean()) << cvl::test::ui::joined(harness->warnings()).toStdString();
}

TEST_F(SettingsSheetTest, TheStartUpFailureScreensSettingsButtonOpensTheSettingsScreen)
{
    // Builds the harness by hand, because load() is tied to the sheet and this test starts from
    // another screen.
    harness = std::make_unique<QmlHarness>();
    ASSERT_TRUE(harness->load(QUrl(u"qrc:/qt/qml/Corvalune/App/StartupFailureView.qml"_s),
        { { u"appState"_s, QVariant::fromValue<QObject*>(state.get()) },
            { u"message"_s, u"The engine helper is missing."_s } },
        QSize(640, 700)))
        << cvl::test::ui::joined(harness->warnings()).toStdString();
    click(findItem(harness->rootObject(), u"openSettingsButton"_s));
    harness->settle();
    EXPECT_TRUE(state->navigation().isShowingSettings());
    // Searched from the window's content item and not from the loaded root, since a sheet opened
    // over a view need not be among that view's children.
    QQuickItem* title = findItem(harness->window()->contentItem(), u"settingsTitle"_s);
    ASSERT_NE(title, nullptr) << "the settings screen is in the sheet";
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->property("text").toString(), u"Settings"_s);
    EXPECT_TRUE(harness->isClean()) << cvl::test::ui::joined(harness->warnings()).toStdString();
}

// ---- End to end: the stand-in engine --------------------------------------------------------------

namespace {

int freePort()
{
    return cvl::test::unusedLoopbackPort();
}

// Runs the event loop until the reply is finished, so it can be called from plain test code. The
// path must begin with a slash. A failed request or an answer that is not a JSON object gives an
// empty object, whose values read as empty strings, so the caller's comparison fails.
QJsonObject getJson(int port, const QString& path)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1%2"_s.arg(port).arg(path))));
    cvl::test::spinUntil([&] { return reply->isFinished(); });
    const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return object;
}

} // namespace

class SettingsEndToEnd : public SettingsSheetTest {
protected:
    void SetUp() override
    {
        // Comes first: the root folder, the state and the environment used below are made by the
        // base classes.
        SettingsSheetTest::SetUp();
        app = { QDir(root).filePath(u"app"_s) };
        ASSERT_TRUE(app.layOut());
        ASSERT_TRUE(copyTree(QStringLiteral(CORVALUNE_STANDIN_FOLDER), app.helpers()));
        // A process-wide setting, which points the search for the helper at the copied folder.
        // TearDown has to clear it, or later tests would look in a folder that is gone.
        cvl::BundleInfo::setExecutableDirectoryOverride(app.bin());
        EngineProcessTimings timings;
        // The start gets a long limit so that a busy machine does not fail the test, while the
        // polls and the waits for an exit are short to keep a normal run quick.
        timings.startupTimeout = std::chrono::seconds(15);
        timings.startupPollInterval = std::chrono::milliseconds(20);
        timings.staleHelperGracePeriod = std::chrono::milliseconds(300);
        timings.livenessPollInterval = std::chrono::milliseconds(10);
        timings.restartExitWait = std::chrono::milliseconds(500);
        timings.restartSecondExitWait = std::chrono::milliseconds(500);
        timings.forcedEndWait = std::chrono::milliseconds(1000);
        // One policy object is shared by the manager and the status checker, so both work from the
        // same knowledge of the engine's peers.
        const auto peers = std::make_shared<EnginePeerPolicy>();
        manager = std::make_unique<EngineProcessManager>(u"127.0.0.1"_s, port, peers, engineDefaults,
            std::make_shared<HttpEngineStatusChecker>(u"127.0.0.1"_s, port, peers, std::chrono::seconds(2)),
                std::make_shared<PosixLauncher>(), systemClock, timings);
        // The map holds no PCO_ values, so those the helper reports can only come from the saved
        // configuration. HOME is the test's root, which keeps the helper away from the real home
        // folder.
        manager->setProcessEnvironment(
            std::map<QString, QString> { { u"HOME"_s, root }, { u"PATH"_s, u"/usr/bin:/bin"_s } });

        // The sheet restarts the engine the way the application does, through the real store.
        SettingsViewEnvironment installed = environment();
        // The action is stored in the shared environment and could be called after these objects
        // have gone. A QPointer becomes null then, where a plain pointer would dangle.
        QPointer<EngineProcessManager> managed(manager.get());
        QPointer<CorvaluneAppState> appState(state.get());
        installed.restartEngine = [managed, appState]() -> QCoro::Task<> {
            co_await CorvaluneApp::restartEngine(managed, appState);
        };
        // The fixture's own load and save are taken out, so what the test writes with
        // UserConfigStore is what the sheet reads, and what the sheet saves reaches the helper.
        installed.loadUserConfig = nullptr;
        installed.saveUserConfig = nullptr;
        // Replaces the environment that the base SetUp installed. A view takes it when it is made,
        // so this has to happen before load().
        SettingsView::setDefaultEnvironment(installed);
    }

    void TearDown() override
    {
        // The manager is null if SetUp stopped at one of its fatal checks, and TearDown runs even
        // then.
        if (manager) {
            manager->stopOnApplicationTermination();
            // Waits up to 3 seconds with the event loop running, so that the helper's exit is
            // noticed before the manager is destroyed and the base class cleans up.
            cvl::test::spinUntil([&] { return !manager->managedProcessPID(); }, 3000);
        }
        harness.reset();
        manager.reset();
        cvl::BundleInfo::setExecutableDirectoryOverride(std::nullopt);
        SettingsSheetTest::TearDown();
    }

    cvl::test::AppPrefix app;
    // Chosen while the fixture is being built, before SetUp runs, because the manager, its status
    // checker and getJson must all use the same number.
    int port = freePort();
    cvl::SystemClock systemClock;
    cvl::UserDefaults engineDefaults { QString() };
    // Declared after the clock and the defaults it was given, so it would be destroyed before them
    // even without the reset in TearDown.
    std::unique_ptr<EngineProcessManager> manager;
};

TEST_F(SettingsEndToEnd, SavingNewPlanningCenterCredentialsRestartsTheEngineWithThem)
{
    // Saved before the first start, because a process gets its environment when it is launched.
    UserConfigStore::save({ { u"PCO_APP_ID"_s, u"old-app"_s }, { u"PCO_SECRET"_s, u"old-secret"_s } });
    state->engine().markEngineStarting(std::nullopt);
    // Allowed 20 seconds, more than the manager's own start limit of 15, so a helper that does not
    // come up is reported by the manager's error and not by this wait.
    const EngineStatusResponse first = cvl::test::runTask(manager->ensureRunning(), 20000);
    state->engine().markEngineReady(first, manager->lastResolvedExecutablePath());
    // Shows that the first helper really runs with the old credentials; without it the check at
    // the end would not prove a change.
    EXPECT_EQ(getJson(port, u"/standin/environment"_s).value(u"PCO_APP_ID"_s).toString(), u"old-app"_s);
    // Filled now so that the empty list of plans checked after the restart means that it was
    // cleared.
    fillPlanningCenterLists();

    ASSERT_TRUE(load());
    SettingsView* view = sheetView();
    EXPECT_EQ(view->planningCenter()->pcoAppID(), u"old-app"_s);
    view->planningCenter()->setPcoAppID(u"new-app"_s);
    view->planningCenter()->setPcoSecret(u"new-secret"_s);
    press(u"pcoSaveButton"_s);
    // Checked right after the press, before the event loop has run long enough for the restart to
    // end, so the busy state and its message can still be seen.
    EXPECT_TRUE(view->planningCenter()->isSavingPCOCredentials());
    EXPECT_EQ(textOf(harness->rootObject(), u"pcoSaveMessage"_s), u"Saved. Restarting the engine…"_s);

    // Long enough for the old helper to end and the new one to use its whole 15 seconds for
    // starting.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !view->planningCenter()->isSavingPCOCredentials(); }, 30000));
    EXPECT_EQ(view->planningCenter()->pcoSaveMessage(), u"Saved. The engine restarted with your new credentials."_s);
    EXPECT_EQ(state->engine().engineLifecycle(), EngineStatus::EngineLifecycleState::ready);
    EXPECT_TRUE(state->planningCenter().plans().isEmpty());
    // Fatal because the next line dereferences the optional.
    ASSERT_TRUE(manager->managedProcessPID());
    EXPECT_NE(*manager->managedProcessPID(), first.engine.pid) << "a new helper runs";
    // The port has not changed, so the differing process id above is what shows that this answer
    // comes from the new helper and not from the old one.
    const QJsonObject environment = getJson(port, u"/standin/environment"_s);
    EXPECT_EQ(environment.value(u"PCO_APP_ID"_s).toString(), u"new-app"_s);
    EXPECT_EQ(environment.value(u"PCO_SECRET"_s).toString(), u"new-secret"_s);
    EXPECT_EQ(textOf(harness->rootObject(), u"engineBadgeText"_s), u"Engine ready"_s);
}

} // namespace settings_test
