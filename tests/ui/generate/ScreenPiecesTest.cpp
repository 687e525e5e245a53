// The screen's pieces the look reads: the setup-required block, a hand-entered song's stems state,
// the add sheet's check and the song lists' rows and roles.

#include "GenerateTestSupport.h"

#include <QSignalSpy>

namespace generate_test {
namespace {

// Drives pieces of the generate screen through their own calls and reads back the state a view
// would draw from. Most tests build a view, change the folders or the draft, let folder work
// settle and then read the setup block, the add sheet or the row model. The registry, the app
// state and the view belong to the fixture and last for a whole test, so what one step leaves
// behind is there for the next. The role test stands apart: it fills a row model by hand and needs
// no fixture.
class ScreenPiecesTest : public GenerateFixture { };

TEST_F(ScreenPiecesTest, TheSetupBlockSaysWhatIsMissingAndReportsOnce)
{
    struct Case {
        bool manual;
        bool pcoConfigured;
        bool stemsFolder;
        bool shown;
        QString message;
        QString symbol;
        QString button;
        QString back;
    };
    // A hand-entered set needs no Planning Center, so its rows turn on the folder alone. With both
    // missing on a plan, Planning Center gives the symbol and the button, while the message names
    // both steps. Rows without a block leave their texts empty, as the loop moves on before
    // reading them.
    const QList<Case> cases = {
        { true, false, false, true,
            u"Choose the folder where your stems are kept, so Corvalune can find each song's audio."_s,
            u"folder.badge.plus"_s, u"Choose Stems Folder"_s, u"Back to your set list"_s },
        { true, false, true, false, {}, {}, {}, {} },
        { false, false, true, true, u"Connect Planning Center to load the songs of this service."_s,
            u"link.badge.plus"_s, u"Connect Planning Center"_s, u"Back to services"_s },
        { false, false, false, true,
            u"Connect Planning Center to load the songs of this service, then choose the folder where your stems are kept."_s,
            u"link.badge.plus"_s, u"Connect Planning Center"_s, u"Back to services"_s },
        { false, true, false, true,
            u"Choose the folder where your stems are kept, so Corvalune can find each song's audio."_s,
            u"folder.badge.plus"_s, u"Choose Stems Folder"_s, u"Back to services"_s },
        { false, true, true, false, {}, {}, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u"manual %1 pco %2 stems %3"_s.arg(c.manual).arg(c.pcoConfigured).arg(c.stemsFolder).toStdString());
        // One fixture serves all the cases, so a folder set for an earlier row has to go first.
        // The refresh starts folder work that must settle before the new view asks whether a
        // folder is set.
        m_registry->setPath(QString(), FolderKey::stemsFolder);
        m_stems->inner()->startDisplayRefresh();
        settleFolderWork(m_registry.get());
        if (c.stemsFolder) {
            setStemsFolder();
        }
        QList<std::pair<AnalyticsEvent, AnalyticsProperties>> captured;
        GenerateViewEnvironment env = environment();
        env.isPCOConfigured = [&] { return c.pcoConfigured; };
        env.capture = [&](AnalyticsEvent event, const AnalyticsProperties& properties) {
            captured.append({ event, properties });
        };
        m_view = c.manual ? GenerateView::initForManualSet(env)
                          : GenerateView::initForServicePlan(env, u"st"_s, u"p"_s, u"Plan"_s, QString());
        GenerateView& view = *m_view;
        ASSERT_EQ(view.setupBlock()->isShown(), c.shown);
        if (!c.shown) {
            continue;
        }
        EXPECT_EQ(view.setupBlock()->message(), c.message);
        EXPECT_EQ(view.setupBlock()->symbol(), c.symbol);
        EXPECT_EQ(view.setupBlock()->buttonText(), c.button);
        EXPECT_EQ(view.setupBlock()->backText(), c.back);

        // The second call has to add nothing: a screen reports its block once, however often it is
        // told that it is shown.
        view.setupBlock()->trackShown();
        view.setupBlock()->trackShown();
        ASSERT_EQ(captured.size(), 1);
        EXPECT_EQ(captured[0].first, AnalyticsEvent::setupBlockedGeneration);
        // A hand-entered set does not report Planning Center as missing: the first case has it
        // unconnected and still expects false here.
        EXPECT_EQ(captured[0].second.at(AnalyticsProperty::missingPco), AnalyticsValue(!c.manual && !c.pcoConfigured));
        EXPECT_EQ(captured[0].second.at(AnalyticsProperty::missingStemsFolder), AnalyticsValue(!c.stemsFolder));

        // The primary button: the Planning Center sheet first, else the stems folder panel.
        const qsizetype panelsBefore = m_dialogs.panels().size();
        m_dialogs.cancelPanel();
        view.setupBlock()->performPrimaryAction();
        settle();
        const bool opensPCO = !c.manual && !c.pcoConfigured;
        EXPECT_EQ(view.setupBlock()->isShowingPCOSetupSheet(), opensPCO);
        // The dialogs keep their record across cases, so the growth is compared and not the total.
        // A plan with nothing set up opens the sheet and adds 0 panels; one lacking just the
        // folder adds 1.
        EXPECT_EQ(m_dialogs.panels().size(), panelsBefore + (opensPCO ? 0 : 1));

        view.setupBlock()->performBackAction();
        EXPECT_EQ(m_app->navigation().currentScreen().kind(), c.manual ? Screen::Kind::modePicker : Screen::Kind::service);
    }
}

// The app state holds the tour back while the screen on display shows its setup block, and lets
// it go when the block goes: the folder is chosen, or the screen leaves.
TEST_F(ScreenPiecesTest, TheScreenOnDisplayTellsTheAppStateOfItsSetupBlock)
{
    m_view = GenerateView::initForManualSet(environment());
    GenerateView& view = *m_view;
    ASSERT_TRUE(view.setupBlock()->isShown());
    EXPECT_FALSE(m_app->setup().isSetupBlockShown()) << "not on display yet";
    view.appear();
    EXPECT_TRUE(m_app->setup().isSetupBlockShown());
    // The folder arrives while the screen stays on display, so the app state has to follow the
    // block too, not just appear and disappear.
    setStemsFolder();
    settle();
    EXPECT_FALSE(m_app->setup().isSetupBlockShown());

    m_registry->setPath(QString(), FolderKey::stemsFolder);
    m_stems->inner()->startDisplayRefresh();
    settleFolderWork(m_registry.get());
    EXPECT_TRUE(m_app->setup().isSetupBlockShown());
    // Leaving clears the flag though the folder is still missing: it takes both a shown block and
    // a screen on display.
    view.disappear();
    EXPECT_FALSE(m_app->setup().isSetupBlockShown());
    view.appear();
    EXPECT_TRUE(m_app->setup().isSetupBlockShown());
    // The view goes while still on display, with no disappear before it. The reference to it is
    // dead from here on.
    m_view.reset();
    EXPECT_FALSE(m_app->setup().isSetupBlockShown()) << "a screen that goes holds nothing back";
}

TEST_F(ScreenPiecesTest, AHandEnteredSongsStemsStateFollowsItsSearchAndDecision)
{
    // The accent is a separate combining character here, while a decision below writes it as one
    // letter, so comparing the paths character by character would find them different.
    const cvl::StemCandidate first = candidate(u"/Stems/Cafe\u0301"_s, 0.9);
    const cvl::StemCandidate other = candidate(u"/Stems/Other"_s, 0.7);
    struct Case {
        SongStemDecision decision;
        bool searching;
        std::vector<cvl::StemCandidate> candidates;
        StemRowState expected;
    };
    // A running search wins over a decision already made, as the first row shows. The flag in a
    // matched state says whether the chosen folder is the first candidate: the second candidate
    // gives false, and so does an empty list.
    const QList<Case> cases = {
        { SongStemDecision::matched(u"/Stems/Other"_s), true, { first }, StemRowState::searching() },
        { SongStemDecision::needsReview(), false, { first },
            StemRowState::needsReview(StemReviewReason::automaticMiss) },
        { SongStemDecision::skipped(), false, {}, StemRowState::skipped() },
        // The first candidate, written in another Unicode form, is the same folder.
        { SongStemDecision::matched(u"/Stems/Caf\u00e9"_s), false, { first, other },
            StemRowState::matched(u"/Stems/Caf\u00e9"_s, true) },
        { SongStemDecision::matched(u"/Stems/Other"_s), false, { first, other },
            StemRowState::matched(u"/Stems/Other"_s, false) },
        { SongStemDecision::matched(u"/Stems/Other"_s), false, {}, StemRowState::matched(u"/Stems/Other"_s, false) },
    };
    for (const Case& c : cases) {
        ManualSong song = manualSong(u"Song"_s, c.decision);
        EXPECT_EQ(GenerateManualSet::manualSongStemRowState(song, c.searching, c.candidates), c.expected);
    }
}

TEST_F(ScreenPiecesTest, TheAddSheetAddsOnlyANamedSongWithATempoInRange)
{
    GenerateView& view = manualView();
    setDraft({});
    struct Case {
        QString title;
        double bpm;
        bool added;
    };
    // The tempo limits are inclusive: 40 and 240 pass, 39.5 and 240.5 do not. NaN compares false
    // with every number, so a test for below 40 or above 240 would let it through.
    const QList<Case> cases = {
        { u"   "_s, 120, false },
        { u"\t \u00a0"_s, 120, false },
        { u"\n"_s, 120, true }, // a line break is text
        { u"Song"_s, 39.5, false },
        { u"Song"_s, 240.5, false },
        { u"Song"_s, std::nan(""), false },
        { u"Song"_s, 40, true },
        { u" Song "_s, 240, true },
    };
    // Counts across the whole table, since the draft is not emptied between cases: 0 after the
    // blank titles, 1 after the line break and 3 at the end.
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " " + std::to_string(c.bpm));
        view.manual()->setAddingSong(true);
        view.manual()->setEditingSongTitle(c.title);
        view.manual()->setEditingSongBpm(c.bpm);
        // Add is enabled for every title but the blank ones.
        EXPECT_EQ(GenerateManualSet::isSongTitleFilled(c.title), c.title != u"   "_s && c.title != u"\t \u00a0"_s);
        EXPECT_EQ(view.manual()->addEditingSong(), c.added);
        EXPECT_EQ(view.manual()->isAddingSong(), !c.added);
        expected += c.added ? 1 : 0;
        ASSERT_EQ(m_app->manualSetDraft().songs.size(), expected);
        if (c.added) {
            // Handed on as typed.
            EXPECT_EQ(m_app->manualSetDraft().songs.back().title, c.title);
        }
        view.manual()->cancelAddSong();
    }
}

TEST_F(ScreenPiecesTest, TheSongListsTellViewsOnlyWhatChanged)
{
    GenerateView& view = manualView();
    setDraft({ manualSong(u"A"_s), manualSong(u"B"_s), manualSong(u"C"_s), manualSong(u"D"_s) });
    GenerateSongRowModel* rows = view.manual()->rows();
    ASSERT_EQ(rows->count(), 4);
    QSignalSpy moved(rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    const auto titles = [&] {
        QStringList list;
        for (const auto& row : rows->rows()) {
            list.append(row.title);
        }
        return list;
    };

    // A drag of A entering C's row, then of D entering B's row.
    const auto ids = [&](int i) { return m_app->manualSetDraft().songs[static_cast<size_t>(i)].id.toString(QUuid::WithoutBraces); };
    // The ids are looked up in the draft at the moment of each call, so an index names another
    // song once the order has changed.
    view.manual()->beginSongDrag(ids(0));
    view.manual()->songDropEntered(ids(2));
    EXPECT_EQ(titles(), (QStringList { u"B"_s, u"C"_s, u"A"_s, u"D"_s }));
    view.manual()->songDropEntered(ids(2)); // its own row now
    EXPECT_TRUE(view.manual()->performSongDrop());
    EXPECT_FALSE(view.manual()->isDraggingSong());
    // The order is now B, C, A, D, so the ids are those of D and B. Dragging upwards puts D at
    // index 0 and moves the others down.
    view.manual()->beginSongDrag(ids(3));
    view.manual()->songDropEntered(ids(0));
    EXPECT_EQ(titles(), (QStringList { u"D"_s, u"B"_s, u"C"_s, u"A"_s }));
    EXPECT_EQ(moved.size(), 2);
    EXPECT_EQ(reset.size(), 0);
    // The positions shown follow the new order.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows->rows()[i].position, i + 1);
    }

    // A song the list no longer holds moves nothing.
    const QString dragged = ids(0);
    // D's drag was not ended by a drop, so it is still the dragged song when it is deleted.
    // Entering C's row must then find nothing to move and leave B, C, A.
    view.manual()->deleteManualSongWithID(dragged);
    changed.clear();
    view.manual()->songDropEntered(ids(1));
    EXPECT_EQ(titles(), (QStringList { u"B"_s, u"C"_s, u"A"_s }));

    // A new value reaches its row alone.
    changed.clear();
    view.manual()->setManualSongValue(ids(1), u"key"_s, u"F#"_s);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(rows->rows()[1].songKey, u"F#"_s);
}

TEST(SongRowModel, EachValueReachesTheCardsUnderItsRoleName)
{
    PlanSongRow song;
    // The index differs from the 1 given to ofPlanSong below, so the expected rowID of 1 shows
    // which of the two names the row.
    song.index = 2;
    song.title = u"Way Maker"_s;
    song.songKey = u"E"_s;
    song.bpm = 68;
    song.timeSignature = u"6/8"_s;
    song.isKeyOverridden = true;
    song.isTimeSigOverridden = true;
    song.sectionCount = 3;
    song.stemState = StemRowState::matched(u"/S/Way Maker"_s, true);
    // The first score sits just under 0.98 to pin down the percentage: it is cut to 97%, not
    // rounded to 98%. The second, 0.6, does not count as strong.
    song.stemCandidates = { { QUuid::createUuidV5(QUuid(), u"a"_s), u"/S/Way Maker"_s, u"Way Maker"_s, 0.979 },
        { QUuid::createUuidV5(QUuid(), u"b"_s), u"/S/Way Maker (live)"_s, u"Way Maker (live)"_s, 0.6 } };
    song.isShowingCandidates = true;
    ManualSongSlot slot;
    slot.index = 1;
    slot.songID = QUuid::createUuidV5(QUuid(), u"song"_s);
    slot.title = u"Firm Foundation"_s;
    slot.key = u"C"_s;
    slot.bpm = 120;
    slot.timeSignature = u"4/4"_s;

    GenerateSongRowModel model;
    model.setRows({ GenerateSongRowModel::Row::ofPlanSong(song, 1),
        GenerateSongRowModel::Row::ofManualSong(slot, StemRowState::skipped(), true) });
    QHash<QByteArray, int> roles;
    const QHash<int, QByteArray> names = model.roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        roles.insert(it.value(), it.key());
    }
    // A missing name would look up as 0, which is Qt::DisplayRole, so its presence is checked
    // rather than reading the wrong role unnoticed.
    const auto value = [&](int row, const char* role) {
        EXPECT_TRUE(roles.contains(role)) << role;
        return model.data(model.index(row), roles.value(role));
    };

    // A role answers whatever the row's state: this matched song still gives a stem reason,
    // automaticMiss, so a card has to look at stemState before it trusts the reason.
    const std::pair<const char*, QVariant> plan[] = {
        { "rowID", u"1"_s },
        { "position", 2 },
        { "title", u"Way Maker"_s },
        { "songKey", u"E"_s },
        { "bpm", 68.0 },
        { "timeSignature", u"6/8"_s },
        { "isKeyOverridden", true },
        { "isBpmOverridden", false },
        { "isTimeSigOverridden", true },
        { "sectionCount", 3 },
        { "stemState", u"matched"_s },
        { "stemPath", u"/S/Way Maker"_s },
        { "stemIsAuto", true },
        { "stemReason", u"automaticMiss"_s },
        { "isShowingCandidates", true },
        { "isDragging", false },
    };
    for (const auto& [role, expected] : plan) {
        EXPECT_EQ(value(0, role), expected) << role;
    }
    const QVariantList candidates = value(0, "candidates").toList();
    ASSERT_EQ(candidates.size(), 2);
    const QVariantMap first = candidates[0].toMap();
    EXPECT_EQ(first.value(u"folderName"_s), u"Way Maker"_s);
    EXPECT_EQ(first.value(u"percent"_s), u"97%"_s);
    EXPECT_EQ(first.value(u"isStrong"_s), true);
    EXPECT_EQ(first.value(u"isSelected"_s), true);
    EXPECT_EQ(candidates[1].toMap().value(u"isStrong"_s), false);
    EXPECT_EQ(candidates[1].toMap().value(u"isSelected"_s), false);

    // A hand-entered song is known by its own id without braces, the same form the drag and edit
    // calls take.
    EXPECT_EQ(value(1, "rowID"), slot.songID.toString(QUuid::WithoutBraces));
    EXPECT_EQ(value(1, "position"), 1);
    EXPECT_EQ(value(1, "stemState"), u"skipped"_s);
    EXPECT_EQ(value(1, "isDragging"), true);
    EXPECT_EQ(value(1, "sectionCount"), 0);
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole), QVariant()) << "no role of another kind";
}

} // namespace
} // namespace generate_test
