// The playback readiness screen: every QML file loads without a warning, the named states show
// what they should (and are written as pictures when CORVALUNE_RENDER_DIR is set), and the page's
// actions reach the view models and the app state.

#include "PlaybackFakes.h"

#include "ui/playback/PlaybackReadinessView.h"

#include "../common/LookAcrossSizes.h"
#include "../common/UiTestSupport.h"
#include "common/TestSupport.h"
#include "platform/linux/LinuxBookmarkBackend.h"
#include "services/DialogService.h"
#include "testing/doubles/ScriptedDialogService.h"
#include "state/CorvaluneAppState.h"
#include "support/log/LogCapture.h"
#include "support/settings/UserDefaults.h"
#include "testing/ui/QmlHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QQuickItem>

using namespace Qt::StringLiterals;
using cvl::test::FakeReadinessClient;
using cvl::test::FakeTransportClient;
using cvl::ui::testing::QmlHarness;

namespace {

// The address of the screen inside the application's resources. load() passes it a view, while two
// tests load it bare to see what it makes for itself.
const QUrl screenUrl(u"qrc:/qt/qml/Corvalune/Playback/PlaybackReadinessScreen.qml"_s);

// Reads a recorded reply from the playback fixtures by its bare file name and decodes it as T, so
// the tests run on the same JSON decoding as real replies.
template <typename T>
T fixture(const char* name)
{
    return cvl::json::decode<T>(cvl::test::readFixture(u"ui/playback/"_s + QString::fromUtf8(name)));
}

// Looks at effective visibility: an item inside a hidden parent counts as hidden. An item that was
// not found also gives false, so a false answer does not tell whether the item exists.
bool shown(QObject* root, const QString& name)
{
    QQuickItem* item = cvl::test::ui::findItem(root, name);
    return item != nullptr && item->isVisible();
}

// The order of the members matters. The view is given the clients and the address of the dialog
// service, and the harness shows the view. Members are destroyed in reverse, so the QML goes
// first, then the view, then what the view points to.
class PlaybackScreen : public ::testing::Test {
protected:
    std::shared_ptr<FakeReadinessClient> readiness = std::make_shared<FakeReadinessClient>();
    std::shared_ptr<FakeTransportClient> transport = std::make_shared<FakeTransportClient>();
    ScriptedDialogService dialogs;
    // Where the choosers remember their picks.
    cvl::UserDefaults pickerDefaults { QString() };
    cvl::LinuxBookmarkBackend pickerBookmarks;
    PlaybackReadinessView view { PlaybackReadinessView::Clients { readiness, transport, nullptr, &dialogs } };
    QmlHarness harness;

    // The stores go in before a test can open a chooser, so that picks are remembered in this
    // fixture's own objects.
    PlaybackScreen() { view.setPickerStores(pickerDefaults, pickerBookmarks); }

    // Runs one whole check against a recorded reply. It works on the view model alone, so it can
    // be called before load() to open the screen on a result, or afterwards to change what the
    // screen shows.
    void check(const char* fixtureName)
    {
        view.viewModel()->setStemsPath(u"/Music/Stems/Amazing Grace - G Stems"_s);
        // The reply is queued before the check starts, since runTask() drives the check to its end
        // and the client must have its answer by then.
        readiness->script.reply(fixture<PlaybackReadinessEndpointResponse>(fixtureName));
        cvl::test::runTask(view.viewModel()->runCheck());
    }

    // Hands the fixture's view to the screen as its initial "view" property. Without that property
    // the screen creates its own, and the fakes here would not be reached.
    void load(QSize size = { 520, 700 })
    {
        ASSERT_TRUE(harness.load(screenUrl, { { u"view"_s, QVariant::fromValue(&view) } }, size))
            << cvl::test::ui::joined(harness.warnings()).toStdString();
    }

    // Sizes both the window and the root item, then lets the scene settle, so that a picture or a
    // property read afterwards belongs to the new size.
    void resize(QSize size)
    {
        harness.window()->resize(size);
        harness.rootItem()->setSize(size);
        harness.settle();
    }

    // Writes the state's pictures for review when asked to.
    void render(const QString& state)
    {
        const QString dir = qEnvironmentVariable("CORVALUNE_RENDER_DIR");
        // In an ordinary run the variable is unset and render() does nothing, including the
        // warning check at its end. Tests must not count on it for their assertions.
        if (dir.isEmpty()) {
            return;
        }
        QDir().mkpath(dir);
        const std::pair<const char*, QSize> sizes[] = { { "small", { 520, 700 } }, { "large", { 1280, 900 } } };
        for (const auto& [name, size] : sizes) {
            resize(size);
            harness.grab().save(dir + u'/' + state + u'-' + QString::fromUtf8(name) + u".png"_s);
        }
        // The whole column, a page at a time.
        resize({ 760, 1000 });
        QObject* flickable = nullptr;
        for (QObject* child : harness.rootItem()->findChildren<QObject*>()) {
            // Matched by class name, because the C++ type behind a QML Flickable is private to Qt.
            // The first one found is taken to be the page's scroll area.
            if (child->inherits("QQuickFlickable")) {
                flickable = child;
                break;
            }
        }
        ASSERT_NE(flickable, nullptr);
        const double contentHeight = flickable->property("contentHeight").toDouble();
        const double pageHeight = flickable->property("height").toDouble();
        int page = 0;
        // Steps by a page less 40 points, so neighbouring pictures overlap and nothing is lost at
        // a seam. With a content height of 2500 and a page of 1000, y runs through 0, 960 and
        // 1920. The page == 0 test gives one picture even when the content height is zero.
        for (double y = 0; page == 0 || y < contentHeight; y += pageHeight - 40, ++page) {
            // Keeps the last page inside the content: in the example 1920 is pulled back to 2500 -
            // 1000 = 1500. Content shorter than a page stays at 0.
            flickable->setProperty("contentY", std::min(y, std::max(0.0, contentHeight - pageHeight)));
            harness.settle();
            harness.grab().save(dir + u'/' + state + u"-page"_s + QString::number(page) + u".png"_s);
            // Stops once the end of the content has been in view. With a content height of 1950
            // the page at 960 reaches 1960, yet the next y, 1920, would still pass the loop's test
            // and add a needless picture.
            if (y + pageHeight >= contentHeight) {
                break;
            }
        }
        // Puts scroll position and size back, because the tests go on to look up and click items
        // after rendering.
        flickable->setProperty("contentY", 0);
        resize({ 520, 700 });
        EXPECT_TRUE(harness.isClean()) << cvl::test::ui::joined(harness.warnings()).toStdString();
    }
};

// With no folder chosen and no check run, the cards that need a result stay hidden and both
// buttons that need a stems folder are disabled.
TEST_F(PlaybackScreen, NoCheckYet)
{
    load();
    QObject* root = harness.rootObject();
    EXPECT_TRUE(shown(root, u"statusBadge"_s));
    EXPECT_FALSE(shown(root, u"errorCard"_s));
    EXPECT_FALSE(shown(root, u"issuesCard"_s));
    EXPECT_FALSE(shown(root, u"applySuggestedGain"_s));
    EXPECT_FALSE(cvl::test::ui::findItem(root, u"runCheck"_s)->isEnabled());
    EXPECT_FALSE(cvl::test::ui::findItem(root, u"transport-create"_s)->isEnabled());
    render(u"no-check"_s);
}

TEST_F(PlaybackScreen, MakesItsOwnStateWhenNoneIsGiven)
{
    ASSERT_TRUE(harness.load(screenUrl, {}, { 520, 700 })) << cvl::test::ui::joined(harness.warnings()).toStdString();
    // The property comes back as a plain QObject, and the cast gives null if the screen put
    // anything else there.
    auto* own = qobject_cast<PlaybackReadinessView*>(harness.rootObject()->property("view").value<QObject*>());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, &view);
    EXPECT_EQ(own->viewModel()->stateName(), u"idle"_s);
}

// The state the screen makes shows its choosers through the window's dialog service; a view
// handed no service anywhere answers them as cancelled and says so.
TEST_F(PlaybackScreen, ItsOwnStateShowsTheChoosersThroughTheWindowsDialogService)
{
    cvl::ui::QmlDialogService window(nullptr);
    cvl::ui::QmlDialogService::setInstance(&window);
    // Clears the global pointer however the test ends, also when an ASSERT returns early. Being
    // declared after the service, the guard runs before the service is destroyed, so the pointer
    // does not outlive its target.
    const auto uninstall = qScopeGuard([] { cvl::ui::QmlDialogService::setInstance(nullptr); });
    ASSERT_TRUE(harness.load(screenUrl, {}, { 520, 700 })) << cvl::test::ui::joined(harness.warnings()).toStdString();
    auto* own = qobject_cast<PlaybackReadinessView*>(harness.rootObject()->property("view").value<QObject*>());
    ASSERT_NE(own, nullptr);
    // The service was installed before the screen was loaded, and the view that the screen made
    // has found it.
    EXPECT_EQ(own->windowDialogs(), &window);

    // No presenter is attached to this window's service: it answers at once, as cancelled.
    cvl::LogCapture log;
    own->chooseStemsFolder();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !log.messages(u"Dialogs"_s).isEmpty(); }));
    EXPECT_EQ(log.messages(u"Dialogs"_s),
        QStringList { u"[dialogs] no window shows dialogs; openPanel answered as cancelled"_s });
    EXPECT_EQ(own->viewModel()->stemsPath(), QString());

    // Old messages have to go first, or the wait below would be satisfied at once by the line from
    // the first chooser.
    log.clear();
    // This view is built without a dialog service and outside the screen. The window's service is
    // still installed, but the wording expected here, "open panel" and not "openPanel", shows that
    // the answer comes from another place.
    PlaybackReadinessView alone { PlaybackReadinessView::Clients { readiness, transport } };
    alone.chooseManifestFile();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !log.messages(u"Dialogs"_s).isEmpty(); }));
    EXPECT_TRUE(log.messages(u"Dialogs"_s).first().contains(u"open panel answered as cancelled"_s));
    EXPECT_EQ(alone.viewModel()->manifestPath(), QString());
    EXPECT_EQ(dialogs.panels().size(), 0) << "neither reached another view's service";
}

TEST_F(PlaybackScreen, PassWarningAndFailure)
{
    // Three checks in a row on one view, before the screen exists. Each result replaces the one
    // before it, so the screen opens on the last, the failure.
    for (const char* name : { "readiness-pass.json", "readiness-warning.json", "readiness-fail.json" }) {
        SCOPED_TRACE(name);
        check(name);
    }
    load();
    QObject* root = harness.rootObject();
    EXPECT_TRUE(shown(root, u"issuesCard"_s));
    EXPECT_TRUE(cvl::test::ui::findItem(root, u"runCheck"_s)->isEnabled());
    render(u"fail"_s);

    // From here on the results change under a loaded screen, so the bindings need to settle before
    // the items are looked at.
    check("readiness-pass.json");
    harness.settle();
    EXPECT_FALSE(shown(root, u"applySuggestedGain"_s));
    render(u"pass"_s);

    check("readiness-warning.json");
    harness.settle();
    // The button depends on the result: the warning reply brings a gain to suggest, the pass reply
    // did not.
    EXPECT_TRUE(shown(root, u"applySuggestedGain"_s));
    render(u"warning"_s);

    // The suggested gain lands in both gain fields.
    cvl::test::ui::click(cvl::test::ui::findItem(root, u"applySuggestedGain"_s));
    EXPECT_EQ(view.viewModel()->routeProbeGainText(), u"-6.00"_s);
    EXPECT_EQ(view.transportViewModel()->routeProbeGainText(), u"-6.00"_s);
}

TEST_F(PlaybackScreen, ErrorCardAfterAFailedGainWithTheResult)
{
    check("readiness-pass.json");
    load();
    // The pass reply holds no gain to apply, so this fails. The error card must then appear beside
    // the result, not in place of it, and the transport's gain field must stay empty.
    view.applySuggestedGain();
    harness.settle();
    EXPECT_TRUE(shown(harness.rootObject(), u"errorCard"_s));
    EXPECT_TRUE(shown(harness.rootObject(), u"issuesCard"_s));
    EXPECT_EQ(view.transportViewModel()->routeProbeGainText(), QString());

    // A check that cannot start reports through the same card.
    view.viewModel()->setBpmText(u"fast"_s);
    cvl::test::runTask(view.viewModel()->runCheck());
    harness.settle();
    render(u"error"_s);
}

TEST_F(PlaybackScreen, RunningCheckAndSession)
{
    view.viewModel()->setStemsPath(u"/Music/Stems/Amazing Grace - G Stems"_s);
    // Holding the reply keeps the check in its running state for as long as the test needs to look
    // at it. The hold must be set before the button is clicked.
    readiness->script.holdCalls(true);
    readiness->script.reply(fixture<PlaybackReadinessEndpointResponse>("readiness-warning.json"));
    view.transportViewModel()->setStemsPath(u"/Music/Stems/Amazing Grace - G Stems"_s);
    transport->script.reply(fixture<PlaybackSessionEndpointResponse>("session-playing.json"));
    view.transportViewModel()->press(u"create"_s);
    // The session is created asynchronously, and the play button is enabled on the strength of it,
    // so the test waits for it before loading the screen.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.transportViewModel()->session().has_value(); }));
    load();
    QObject* root = harness.rootObject();
    EXPECT_TRUE(cvl::test::ui::findItem(root, u"transport-play"_s)->isEnabled());

    cvl::test::ui::click(cvl::test::ui::findItem(root, u"runCheck"_s));
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.viewModel()->isRunning(); }));
    harness.settle();
    EXPECT_FALSE(cvl::test::ui::findItem(root, u"runCheck"_s)->isEnabled());
    render(u"running-session"_s);
    readiness->script.release();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !view.viewModel()->isRunning(); }));
    EXPECT_EQ(view.viewModel()->statusWord(), u"Warning"_s);
}

TEST_F(PlaybackScreen, ChoosersAndBack)
{
    // The answers are used up in order: the first for the check's stems folder, the cancel for the
    // manifest, the last for the preview's folder. Changing the order of the chooser calls below
    // means changing this line too.
    dialogs.choose(u"/Music/Stems/Way Maker - D Stems"_s).cancelPanel().choose(u"/Music/Stems/Oceans"_s);
    // "Way Maker - D Stems" offers a title and a key. The title typed here must survive, while the
    // blank key is filled with D.
    view.viewModel()->setSongTitle(u"Typed Title"_s);
    view.chooseStemsFolder();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !view.viewModel()->stemsPath().isEmpty(); }));
    EXPECT_EQ(view.viewModel()->songTitle(), u"Typed Title"_s);
    EXPECT_EQ(view.viewModel()->songKey(), u"D"_s);
    // The preview plays the folder just chosen for the check: nobody is asked for it again.
    EXPECT_EQ(view.transportViewModel()->stemsPath(), u"/Music/Stems/Way Maker - D Stems"_s);
    EXPECT_EQ(view.transportViewModel()->songTitle(), u"Way Maker"_s);
    EXPECT_TRUE(view.transportViewModel()->canCreateSession());

    // A cancelled panel changes nothing.
    view.chooseManifestFile();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return dialogs.panels().size() == 2; }));
    // The panel is recorded before its answer has necessarily been handled. Processing events
    // gives a wrongly applied answer the chance to show before the path is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.viewModel()->manifestPath(), QString());
    EXPECT_EQ(dialogs.panels().at(1).allowedFileExtensions, QStringList { u"json"_s });

    view.chooseTransportStemsFolder();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.transportViewModel()->stemsPath() == u"/Music/Stems/Oceans"_s; }));
    // The title and key Way Maker's folder gave go with it.
    EXPECT_EQ(view.transportViewModel()->songTitle(), u"Oceans"_s);
    EXPECT_EQ(view.transportViewModel()->songKey(), QString());
    EXPECT_EQ(dialogs.unexpectedRequests(), 0);
    // A folder the user gave the preview is its own: another one for the check leaves it.
    view.viewModel()->setStemsPath(u"/Music/Stems/Goodness - A Stems"_s);
    EXPECT_EQ(view.transportViewModel()->stemsPath(), u"/Music/Stems/Oceans"_s);

    cvl::UserDefaults defaults { QString() };
    QTemporaryDir history;
    CorvaluneAppStateEnvironment environment;
    // The state gets pointers and paths to things owned by this test, so the defaults and the
    // temporary folder are declared first and outlive it.
    environment.defaults = &defaults;
    environment.historyFilePath = history.filePath(u"history.json"_s);
    CorvaluneAppState state(8765, false, std::nullopt, false, environment);
    // Starts on the readiness screen, so that arriving at the mode picker can be put down to the
    // back button.
    state.navigation().setCurrentScreen(Screen::playbackReadiness());
    load();
    // Stored as a QObject pointer, the type QML can work with, and set after loading, so the
    // screen must cope with its app model arriving late.
    harness.rootObject()->setProperty("appModel", QVariant::fromValue(static_cast<QObject*>(&state)));
    cvl::test::ui::click(cvl::test::ui::findItem(harness.rootObject(), u"backButton"_s));
    EXPECT_EQ(state.navigation().currentScreen().kind(), Screen::Kind::modePicker);
}

// The routing picker's segments were all as wide as "MultiOut (placeholder)" needs, squeezed into the
// picker's 330 points: the label was cut. Each segment now takes its own label's room.
TEST(PlaybackRouting, NoRoutingLabelIsCut)
{
    const QUrl screen = QUrl::fromLocalFile(cvl::test::fixturePath(u"ui/playback/Readiness.qml"_s));
    // Loads the fixture at three sizes, from narrow to wide, and gathers the segment labels that
    // do not fit. An empty list is the pass, and a failure prints the labels concerned.
    const QStringList cut = cvl::test::ui::cutTextsAcross(
        { screen }, u"segmentLabel"_s, { QSize(480, 640), QSize(520, 700), QSize(1100, 900) });
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

} // namespace
