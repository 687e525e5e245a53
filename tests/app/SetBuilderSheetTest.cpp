// The generate screen's Set Builder sheet: the reviewed set made of the screen's songs (a plan's,
// with the screen's edits, or the app's hand-entered set), the workspace's inputs, and how the
// sheet closes and hands the primary action back to the screen.

#include "ui/generate/GenerateTestSupport.h"

#include "app/SetBuilderSheetHost.h"
#include "services/SongSourceAccessBookmarkManager.h"
#include "ui/setbuilder/SetBuilderFileAccessCard.h"
#include "ui/setbuilder/SetBuilderWorkspace.h"

#include "ui/common/UiTestSupport.h"
#include "testing/ui/QmlHarness.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::setbuilder::reviewedSetOfPlan;
using cvl::ui::testing::QmlHarness;

namespace {

QStringList describe(const ReviewedSet& set)
{
    QStringList lines { set.name + u" | "_s + set.date.value_or(u"-"_s) + u" | Live "_s + set.abletonVersion.value_or(u"-"_s) };
    for (const ReviewedSong& song : set.songs) {
        // The number fills %1 first. The six texts then go in through one call, which replaces %2
        // to %7 in a single pass, so a percent sign with a digit inside a title is not taken for a
        // placeholder.
        lines.append(u"%1. %2 key=%3 bpm=%4 time=%5 length=%6 %7"_s.arg(song.orderIndex)
                         .arg(song.title, song.key.value_or(u"-"_s),
                             song.bpm ? QString::number(*song.bpm) : u"-"_s, song.timeSignature.value_or(u"-"_s),
                             song.duration ? QString::number(*song.duration) : u"-"_s, rawValue(song.sourceKind)));
    }
    return lines;
}

} // namespace

// Covers trimming, fallbacks and edits in one plan. "  Way Maker " loses its outer spaces, a blank
// title becomes "Untitled Song", and a blank time signature counts as absent. Order indexes follow
// the plan from 0.
TEST(SetBuilderSheetSet, PlanSongsAsTheScreenShowsThem)
{
    using generate_test::planSong;
    EnginePlanSong withLength = planSong(u"  Way Maker "_s, u"E"_s, 68, u"6/8"_s);
    withLength.length = 312;
    const std::vector<EnginePlanSong> songs { withLength, planSong(u"Holy Forever"_s, u"  "_s, 72),
        planSong(u"   "_s, u"G"_s, std::nullopt, u" "_s), planSong(u"Holy Forever"_s, u"A"_s, 80, u"4/4"_s) };

    // Edits of the screen: the second song's key, the fourth's tempo and time (the repeated title
    // is told apart by its position).
    QHash<PCOSongKey, PCOSongFieldOverrides> overrides;
    // An override replaces just the fields it carries; nullopt leaves the plan's value. Song 1
    // gets key D in place of its blank key and keeps 72 bpm, while song 3 keeps key A and goes
    // from 80 to 84.5 bpm and from 4/4 to 3/4.
    overrides.insert(PCOSongKey::make(songs[1], 1), { u"D"_s, std::nullopt, std::nullopt });
    overrides.insert(PCOSongKey::make(songs[3], 3), { std::nullopt, 84.5, u"3/4"_s });

    const ReviewedSet set = reviewedSetOfPlan(u"Sunday AM"_s, u"March 2"_s, songs, overrides, u"11"_s);
    EXPECT_EQ(describe(set),
        (QStringList { u"Sunday AM | March 2 | Live 11"_s,
            u"0. Way Maker key=E bpm=68 time=6/8 length=312 planning_center"_s,
            u"1. Holy Forever key=D bpm=72 time=- length=- planning_center"_s,
            u"2. Untitled Song key=G bpm=- time=- length=- planning_center"_s,
            u"3. Holy Forever key=A bpm=84.5 time=3/4 length=- planning_center"_s }));
    // The two songs share a title, so anything that looks songs up by id relies on the ids being
    // different.
    EXPECT_NE(set.songs[1].id, set.songs[3].id);
    EXPECT_FALSE(set.id.isNull());

    // A blank plan name falls back to "Untitled Set", an empty date becomes an absent one, and a
    // plan without songs still gives a valid set with just its heading line.
    const ReviewedSet blank = reviewedSetOfPlan(u" "_s, QString(), {}, {}, std::nullopt);
    EXPECT_EQ(describe(blank), QStringList { u"Untitled Set | - | Live -"_s });
}

namespace {

// Gives each test a sheet host wired to the generate fixture's app state and output path manager.
// The base SetUp has to come first, because the host takes its pointers from m_app and m_output.
class SetBuilderSheetTest : public generate_test::GenerateFixture {
protected:
    void SetUp() override
    {
        GenerateFixture::SetUp();
        host.setAppModel(m_app.get());
        host.setOutputPathManager(m_output.get());
    }

    void TearDown() override
    {
        // The host is a member and so outlives TearDown. Closing it and running the pending
        // deletions first means that no workspace is left while the base fixture takes its objects
        // down.
        host.setPresented(false);
        settleDeletes();
        GenerateFixture::TearDown();
    }

    // Runs the deletions the sheet left for the event loop.
    void settleDeletes()
    {
        settle();
        // Processing events by hand does not reliably deliver deleteLater requests, since Qt ties
        // them to the event loop level they were made in. Sending the DeferredDelete events
        // explicitly, with null for every receiver, makes the deletion happen here, so a QPointer
        // can be checked right afterwards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SetBuilderSheetHost host;
};

} // namespace

TEST_F(SetBuilderSheetTest, TheWorkspaceShowsTheScreensSetWithTheAppsSettings)
{
    // Set before the sheet opens, so that both the header's "Live 11" and the Output panel's
    // choice can be traced back to this one value.
    m_app->setAbletonVersion(AbletonVersion::v11);

    // A plan: its songs as loaded.
    fetchAnswer = { generate_test::planSong(u"Way Maker"_s, u"E"_s, 68), generate_test::planSong(u"Firm"_s, u"C"_s) };
    GenerateView& plan = planView(u"Sunday AM"_s, u"March 2"_s);
    load(plan);
    // The second argument says whether the screen could generate now, and the workspace reports it
    // back through canGenerate. The manual set below passes false to show the other answer.
    ASSERT_TRUE(host.presentFor(&plan, true));
    SetBuilderWorkspace* workspace = host.workspace();
    ASSERT_NE(workspace, nullptr);
    EXPECT_TRUE(host.isPresented());
    EXPECT_EQ(workspace->header()->setName(), u"Sunday AM"_s);
    EXPECT_EQ(workspace->header()->dateText(), u"March 2"_s);
    EXPECT_EQ(workspace->header()->liveVersionText(), u"Live 11"_s);
    EXPECT_EQ(workspace->header()->songCount(), 2);
    EXPECT_EQ(workspace->session().songs[0].title, u"Way Maker"_s);
    EXPECT_TRUE(workspace->canGenerate());
    EXPECT_FALSE(workspace->supportMode());
    EXPECT_EQ(workspace->enginePort(), m_app->engine().enginePort());
    EXPECT_EQ(workspace->output()->versionChoice(), u"11"_s) << "the Output panel reads the app state";

    // The hand-entered set: the app state's draft, a new workspace in place of the first.
    setDraft({ manualSong(u"  Build My Life "_s), manualSong(u""_s) }, u"Evening"_s);
    GenerateView& manual = manualView();
    // A QPointer turns null when its object is destroyed. Comparing raw addresses would prove
    // nothing, because the new workspace could be allocated where the old one was.
    QPointer<SetBuilderWorkspace> first = workspace;
    ASSERT_TRUE(host.presentFor(&manual, false));
    settleDeletes();
    EXPECT_TRUE(first.isNull()) << "the earlier workspace is gone";
    workspace = host.workspace();
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->header()->setName(), u"Evening"_s);
    EXPECT_EQ(workspace->header()->dateText(), QString());
    ASSERT_EQ(workspace->header()->songCount(), 2);
    EXPECT_EQ(workspace->session().songs[0].title, u"Build My Life"_s);
    EXPECT_EQ(workspace->session().songs[1].title, u"Untitled Song"_s);
    EXPECT_EQ(workspace->session().songs[1].sourceKind, ReviewedSongSourceKind::manual);
    EXPECT_FALSE(workspace->canGenerate());

    // Anything but a generate screen's view, or no app state, opens nothing.
    EXPECT_FALSE(host.presentFor(&host, true));
    SetBuilderSheetHost without;
    EXPECT_FALSE(without.presentFor(&manual, true));
    EXPECT_FALSE(without.isPresented());
}

// Runs each way of leaving the sheet, or of staying in it, against the same host. Continue closes
// the sheet and emits primaryActionRequested once, but if the screen cannot generate it does
// neither. Cancelling and dismissing close the sheet without asking for the action.
TEST_F(SetBuilderSheetTest, CancelClosesAndContinueClosesThenAsksForThePrimaryAction)
{
    setDraft({ manualSong(u"One"_s) });
    GenerateView& view = manualView();
    QSignalSpy primary(&host, &SetBuilderSheetHost::primaryActionRequested);
    QSignalSpy presented(&host, &SetBuilderSheetHost::presentedChanged);

    struct Case {
        const char* name;
        bool canGenerate;
        std::function<void(SetBuilderWorkspace&)> act;
        bool staysOpen;
        int primaryActions;
    };
    const std::vector<Case> cases {
        { "cancel", true, [](SetBuilderWorkspace& w) { w.cancel(); }, false, 0 },
        { "continue", true, [](SetBuilderWorkspace& w) { w.continueToGenerate(); }, false, 1 },
        { "continue while the screen cannot generate", false, [](SetBuilderWorkspace& w) { w.continueToGenerate(); },
            true, 0 },
        { "the sheet dismissed", true, [this](SetBuilderWorkspace&) { host.setPresented(false); }, false, 0 },
        { "edits stay inside the sheet", true, [](SetBuilderWorkspace& w) { w.setSongTitle(0, u"Renamed"_s); }, true,
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two spies are cleared at different points. primary is emptied before the sheet
        // opens, so a request sent by opening would be counted too; presented is emptied after it,
        // so that just the change made by the action remains: 1 for a close, 0 if the sheet stays.
        primary.clear();
        ASSERT_TRUE(host.presentFor(&view, c.canGenerate));
        // Held by QPointer because most actions end in the workspace's deletion, and the check
        // below has to see that without touching a dead object.
        QPointer<SetBuilderWorkspace> workspace = host.workspace();
        presented.clear();
        c.act(*workspace);
        settleDeletes();
        EXPECT_EQ(host.isPresented(), c.staysOpen);
        EXPECT_EQ(workspace.isNull(), !c.staysOpen) << "a closed sheet drops its workspace";
        EXPECT_EQ(presented.count(), c.staysOpen ? 0 : 1);
        EXPECT_EQ(primary.count(), c.primaryActions);
        // Closes the sheet for the cases that leave it open, so that the next case starts from a
        // closed sheet and its presentation is a new one.
        host.setPresented(false);
        settleDeletes();
    }
    // The last case renamed the song to "Renamed" in the workspace; the draft in the app state
    // must still hold the title it was opened with.
    EXPECT_EQ(m_app->manualSetDraft().songs[0].title, u"One"_s) << "the workspace's session is preview state";
}

// The workspace keeps its File Access grant in the defaults of the screen it was opened from and
// opens the song sources the user picks through that screen's bookmarks: the app's, not whatever
// the process holds.
TEST_F(SetBuilderSheetTest, TheWorkspaceGoesThroughTheScreensDefaultsAndBookmarks)
{
    setDraft({ manualSong(u"One"_s) });
    // Two backends are in play: this one is given to the view through its environment, and
    // m_bookmarks belongs to the fixture. Whichever counts a call shows the route it took.
    cvl::ScriptedBookmarkBackend screens;
    GenerateViewEnvironment env = environment();
    env.bookmarks = &screens;
    const std::unique_ptr<GenerateView> view = GenerateView::initForManualSet(env);
    ASSERT_TRUE(host.presentFor(view.get(), true));
    SetBuilderWorkspace* workspace = host.workspace();
    ASSERT_NE(workspace, nullptr);

    const QString source = folder(u"Sources/One"_s);
    cvl::test::runTask(workspace->startSongSourceScan(source, workspace->session().songs[0].id));
    // One start with none active afterwards means that the scan opened access to the folder once
    // and gave it back by the time its task ended.
    EXPECT_EQ(screens.totalStarts(), 1) << screens.events().join(u", "_s).toStdString();
    EXPECT_EQ(screens.totalActive(), 0);
    EXPECT_EQ(m_bookmarks.totalStarts(), 0) << "nothing goes through the process's backend";

    const QString granted = folder(u"Granted"_s);
    // Scripts the folder dialog's answer in advance, since runEnable asks for a folder and the
    // task would otherwise have no choice to work with.
    m_dialogs.choose(granted);
    // Compared as a before and after count, so bookmarks made earlier in the fixture's backend do
    // not matter.
    const int madeBefore = m_bookmarks.creationCount();
    cvl::test::runTask(workspace->fileAccess()->runEnable());
    // The chosen path lands in the fixture's defaults, which are the ones the view's environment
    // carries.
    EXPECT_EQ(m_defaults.stringValue(SongSourceAccessBookmarkManager::kRootPathKey), granted);
    EXPECT_EQ(m_bookmarks.creationCount(), madeBefore) << "the grant is made through the screen's backend";
    EXPECT_GE(screens.startCount(granted), 1) << screens.events().join(u", "_s).toStdString();
}

// Drives the sheet as QML shows it, with real clicks and a key press. The sheet is opened three
// times to cover Cancel, Continue and Escape, and the root item's primaryActions counter records
// how often the sheet handed the action back.
TEST_F(SetBuilderSheetTest, TheSheetShowsTheWorkspaceAndClosesByItsButtonsAndEscape)
{
    setDraft({ manualSong(u"One"_s), manualSong(u"Two"_s) });
    GenerateView& view = manualView();
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.App
        Item {
            id: window
            property alias sheet: sheet
            property int primaryActions: 0
            SetBuilderSheet { id: sheet; objectName: "sheet"; onPrimaryActionRequested: window.primaryActions += 1 }
        })",
        {}, QSize(520, 700)))
        << joined(harness.warnings()).toStdString();
    auto* sheet = harness.rootObject()->property("sheet").value<QObject*>();
    ASSERT_NE(sheet, nullptr);
    // Both have to be set before the first open, because presentFor refuses to open without an app
    // state.
    sheet->setProperty("appModel", QVariant::fromValue(m_app.get()));
    sheet->setProperty("outputPathManager", QVariant::fromValue(m_output.get()));
    // Searching from the window's content item also reaches items that are shown in an overlay
    // beside the loaded root, which a search from the root would not find.
    QQuickItem* overlay = harness.window()->contentItem();

    // Calls the sheet's QML function, whose untyped parameters and result cross over as QVariant.
    // It reports success only if the function returned true and, once the scene has settled, the
    // sheet says it is opened.
    const auto open = [&](bool canGenerate) {
        QVariant opened;
        QMetaObject::invokeMethod(sheet, "presentFor", Q_RETURN_ARG(QVariant, opened),
            Q_ARG(QVariant, QVariant::fromValue<QObject*>(&view)), Q_ARG(QVariant, canGenerate));
        harness.settle();
        return opened.toBool() && sheet->property("opened").toBool();
    };

    ASSERT_TRUE(open(true));
    QQuickItem* shown = findItem(overlay, u"setBuilderWorkspaceView"_s);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    // The window is 520 wide, so the view may take up to 504.
    EXPECT_LE(shown->width(), 520 - 16) << "smaller than its ideal size in a small window";
    EXPECT_FALSE(findItem(overlay, u"fileAccessBadge"_s)->isVisible()) << "support mode is off";

    cvl::test::ui::click(findItem(overlay, u"cancelButton"_s));
    harness.settle();
    EXPECT_FALSE(sheet->property("visible").toBool());
    // Closing also removes the workspace's view from the scene, so each open has to build it again
    // and items must be looked up afresh.
    EXPECT_EQ(findItem(overlay, u"setBuilderWorkspaceView"_s), nullptr);

    ASSERT_TRUE(open(true));
    cvl::test::ui::click(findItem(overlay, u"continueButton"_s));
    harness.settle();
    EXPECT_FALSE(sheet->property("visible").toBool());
    EXPECT_EQ(harness.rootObject()->property("primaryActions").toInt(), 1);

    // Opened with false to show that Escape works even when the screen cannot generate. The
    // counter must stay at 1, the value Continue left.
    ASSERT_TRUE(open(false));
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(sheet->property("visible").toBool());
    EXPECT_EQ(sheet->property("workspace").value<QObject*>(), nullptr);
    EXPECT_EQ(harness.rootObject()->property("primaryActions").toInt(), 1);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}
