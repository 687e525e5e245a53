// The hand-entered set list: adding, editing, deciding and deleting songs, and each song's stem
// discovery with its log lines.

#include "GenerateTestSupport.h"

#include "support/log/LogCapture.h"

namespace generate_test {
namespace {

// Expectations read the set list back from the app's draft, not from the view, so a change the
// view shows but never writes would fail here.
class ManualSongsTest : public GenerateFixture {
protected:
    // The index counts from 0 and is not checked, so the song must already be in the draft. The
    // result refers into the current draft; tests copy the id out before calls that can rewrite
    // the list.
    const ManualSong& song(qsizetype i) const { return m_app->manualSetDraft().songs[static_cast<size_t>(i)]; }

    // Adds a song and lets its discovery finish.
    QUuid add(GenerateView& view, const QString& title)
    {
        // The id is taken from this default song, so the caller can follow the search and find the
        // song later even when titles or positions change.
        ManualSong added = GenerateManualSet::defaultManualSong();
        added.title = title;
        view.manual()->addManualSong(added);
        // The search counts as finished once the id leaves searchingSongs. This is EXPECT and not
        // ASSERT because a GoogleTest ASSERT returns without a value, which a function returning
        // QUuid can't do.
        EXPECT_TRUE(cvl::test::spinUntil([&] { return !view.manual()->searchingSongs().contains(added.id); }));
        return added.id;
    }

    // Keeps the messages in the order they were logged and passes over other categories, so a test
    // can compare the whole list without other logging upsetting it. Each line kept must also
    // carry the app's subsystem.
    QStringList discoveryLines() const
    {
        QStringList lines;
        for (const cvl::LogRecord& record : m_log.records()) {
            if (record.category == u"StemDiscovery"_s) {
                EXPECT_EQ(record.subsystem, u"com.corvalune.app"_s);
                lines.append(record.message);
            }
        }
        return lines;
    }
};

// "Generate Again" after a hand-entered set's build comes back to a new screen of the set: it
// starts, and every load of the screen's songs starts again, with the markers that build was sent
// with. A plan's build leaves the set's screen at the defaults.
TEST_F(ManualSongsTest, AScreenOfTheSetJustBuiltKeepsItsMarkers)
{
    // Both ids are "manual", which is how the job is recognised as a hand-entered set's build. The
    // locator mode is the value the new screen has to pick up.
    EngineGenerationRequest last;
    last.serviceTypeID = u"manual"_s;
    last.planID = u"manual"_s;
    last.locatorMode = u"ableset"_s;
    m_app->beginJob(last, u"Youth Night"_s);

    GenerateView& view = manualView();
    EXPECT_EQ(view.options()->markerMode(), GenerationMarkerMode::ableset);
    // Loading the songs again must not put the markers back to their default, so the same mode is
    // expected on both sides of the load.
    load(view, true);
    EXPECT_EQ(view.options()->markerMode(), GenerationMarkerMode::ableset);

    // The locator mode is still "ableset" in this request. Just the ids change, so the regular
    // markers expected below come from the job being a plan's build.
    last.serviceTypeID = u"st-1"_s;
    last.planID = u"plan-9"_s;
    m_app->beginJob(last, u"Easter"_s);
    EXPECT_EQ(manualView().options()->markerMode(), GenerationMarkerMode::regular);
}

TEST_F(ManualSongsTest, AnAddedSongIsAppendedAndSearchedForAtOnce)
{
    // A search root is needed for the song to stay in the searching state; with none, discovery
    // ends inside addManualSong itself.
    const QString stems = setStemsFolder();
    GenerateView& view = manualView();
    view.manual()->beginAddSong();
    EXPECT_TRUE(view.manual()->isAddingSong());
    // The draft is given one song first, so the new one has to be appended behind it and can't
    // pass by replacing the list.
    setDraft({ manualSong(u"First"_s) });
    // This is the song that beginAddSong prepared, id included. The whole value is compared with
    // the draft's last song below, so adding must not alter any compared field.
    ManualSong added = view.manual()->editingSong();
    added.title = u"Holy"_s;
    view.manual()->addManualSong(added);
    EXPECT_FALSE(view.manual()->isAddingSong());
    EXPECT_EQ(m_app->manualSetDraft().songs.back(), added);
    // Checked before settle(), while the search is still under way; afterwards the id would be
    // gone from the set.
    EXPECT_TRUE(view.manual()->searchingSongs().contains(added.id));
    // Slots are numbered from 1, so the second song gets 2 although its index in the draft is 1.
    EXPECT_TRUE(view.manual()->makeManualSongSlot(2, added).isSearchingStems);
    settle();
    // Comparing the whole list also proves that one add makes one search, with the title as typed
    // and the library as its root.
    EXPECT_EQ(m_finder->calls, QStringList { u"background Holy @ "_s + stems });
}

TEST_F(ManualSongsTest, AStrongMatchIsTakenAndAWeakOneOnlyOffered)
{
    const QString stems = setStemsFolder();
    folder(u"Stems/Strong"_s);
    GenerateView& view = manualView();
    setDraft({});
    // The two scores sit on either side of the limit for taking a match unasked: 0.85 is taken,
    // 0.849 is just listed. A change from "at least" to "more than" would break the first.
    m_finder->answers[u"Strong"_s] = { candidate(stems + u"/Strong"_s, 0.85) };
    m_finder->answers[u"Weak"_s] = { candidate(stems + u"/Weak"_s, 0.849) };
    const QUuid strong = add(view, u"Strong"_s);
    const QUuid weak = add(view, u"Weak"_s);
    EXPECT_EQ(song(0).stemDecision, SongStemDecision::matched(stems + u"/Strong"_s));
    EXPECT_EQ(song(0).stemOverride, stems + u"/Strong"_s);
    // Taking a match also stores a bookmark under the song's id, next to the decision and the
    // override path. The three have to change together.
    EXPECT_TRUE(view.manual()->stemOverrideAccessManager().bookmarks().contains(strong));
    EXPECT_EQ(song(1).stemDecision, SongStemDecision::needsReview());
    // The weak match stays in the candidate list, from which the user can still choose it.
    EXPECT_EQ(view.manual()->stemCandidates().at(weak).size(), 1U);
    // Every search root's access was ended.
    EXPECT_FALSE(m_stems->inner()->accessedURL());
}

TEST_F(ManualSongsTest, WithoutAnySearchRootOneLineIsLoggedAndNothingSearched)
{
    GenerateView& view = manualView();
    setDraft({});
    ManualSong added = GenerateManualSet::defaultManualSong();
    added.title = u"Holy"_s;
    view.manual()->addManualSong(added);
    // No wait is needed here: without a root the song is out of the searching state as soon as
    // addManualSong returns.
    EXPECT_FALSE(view.manual()->searchingSongs().contains(added.id));
    // Looking the song up with at() relies on an entry being there, so a search that had nowhere
    // to look still records an empty list for it.
    EXPECT_TRUE(view.manual()->stemCandidates().at(added.id).empty());
    EXPECT_TRUE(m_finder->calls.isEmpty());
    EXPECT_EQ(discoveryLines(),
        QStringList { u"[stem-discovery] no search roots — primary_label=<none> additional=0 volumes=0"_s });
}

TEST_F(ManualSongsTest, TheDiscoveryLogsEveryRootWithoutTitlesOrPaths)
{
    GenerateView& view = manualView();
    setDraft({});
    const QString stems = setStemsFolder(u"Library"_s);
    // A search over two roots, of which one could be read. The failed root's error text has its
    // path in it, which is what must not reach the log.
    GenerateView::StemSearchBackgroundResult result;
    result.readableRoots = { stems };
    result.probeResults = { { stems, true, std::nullopt }, { u"/gone/Drive"_s, false, u"No such folder /gone/Drive"_s } };
    result.rootResults = { { stems, 0, std::nullopt } };
    m_finder->backgroundAnswers[u"Secret Song"_s] = result;
    add(view, u"Secret Song"_s);
    const QStringList lines = discoveryLines();
    // Stops the test on a wrong count, since the lines are indexed below, and prints what was
    // logged instead.
    ASSERT_EQ(lines.size(), 5) << lines.join(u'\n').toStdString();
    // The counts are 1 and 1 although two roots were probed; the unreadable one shows up just in
    // its own root[1] line.
    EXPECT_EQ(lines[0], u"[stem-discovery] song=<private> rootCount=1 readable=1"_s);
    // A root is named by its last folder, so "/gone/Drive" becomes "Drive". The err field reads
    // <private> even for this root, which had no error.
    EXPECT_EQ(lines[1], u"[stem-discovery]   root[0] label=Library readable=true err=<private>"_s);
    EXPECT_EQ(lines[2], u"[stem-discovery]   root[1] label=Drive readable=false err=<private>"_s);
    // With no candidates there is no best score to print, hence "n/a" and not a zero that would
    // look like a real score.
    EXPECT_EQ(lines[3], u"[stem-discovery]   result root_label=Library candidates=0 topScore=n/a"_s);
    EXPECT_EQ(lines[4], u"[stem-discovery] no candidates for=<private> roots=1"_s);
}

TEST_F(ManualSongsTest, RowEditsWriteOnlyTheirOwnSong)
{
    GenerateView& view = manualView();
    setDraft({ manualSong(u"A"_s), manualSong(u"B"_s) });
    // Row edits are addressed by the song id the slot carries, not by its number, so they still
    // reach the right song after the list changes.
    const ManualSongSlot slot = view.manual()->makeManualSongSlot(2, song(1));
    EXPECT_EQ(slot.index, 2);
    view.manual()->setManualSongBpm(slot.songID, 88.5);
    view.manual()->setManualSongKey(slot.songID, u"Eb"_s);
    EXPECT_EQ(song(0).bpm, 120);
    EXPECT_EQ(song(1).bpm, 88.5);
    EXPECT_EQ(song(1).key, u"Eb"_s);
    // A new tempo or key is no reason to search again or to touch the stem decision; the title is
    // what the search goes by.
    EXPECT_EQ(song(1).stemDecision, SongStemDecision::needsReview());
    // An id that is in no song, such as that of a row already deleted, must not fall through to
    // the first song: its tempo stays 120.
    view.manual()->setManualSongBpm(QUuid::createUuid(), 60);
    EXPECT_EQ(song(0).bpm, 120);
}

TEST_F(ManualSongsTest, RetitlingSearchesAgainUnlessAFolderIsKept)
{
    const QString stems = setStemsFolder();
    GenerateView& view = manualView();
    // Each row gives the decision before the edit, the new title, whether a search is due and the
    // decision afterwards. The old title is "Title" throughout, so the last row changes the tempo
    // alone.
    const struct {
        const char* name;
        SongStemDecision decision;
        QString newTitle;
        bool searches;
        SongStemDecision after;
    } cases[] = {
        { "matched keeps its folder", SongStemDecision::matched(u"/stems/A"_s), u"Renamed"_s, false,
            SongStemDecision::matched(u"/stems/A"_s) },
        { "undecided is searched again", SongStemDecision::needsReview(), u"Renamed"_s, true,
            SongStemDecision::needsReview() },
        { "skipped comes back to review", SongStemDecision::skipped(), u"Renamed"_s, true,
            SongStemDecision::needsReview() },
        { "same title, other tempo", SongStemDecision::skipped(), u"Title"_s, false, SongStemDecision::skipped() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDraft({ manualSong(u"Title"_s, c.decision) });
        const QUuid id = song(0).id;
        // Every case starts with a bookmark, the undecided one too, so that both keeping it and
        // dropping it can be seen.
        view.manual()->stemOverrideAccessManager().storeBookmark(QUrl::fromLocalFile(stems), id);
        m_finder->calls.clear();
        view.manual()->beginEditSong(id);
        // This takes the song's index from 0, unlike makeManualSongSlot, whose numbers start at 1.
        ManualSong edited = view.manual()->editingSongValue(0);
        edited.title = c.newTitle;
        edited.bpm = 99;
        // The old title is passed along to tell a rename from another edit. "Title" to "Renamed"
        // drops the bookmark and searches once for an undecided song; "Title" to "Title" does
        // neither.
        view.manual()->saveEditedSong(edited, id, u"Title"_s);
        settle();
        EXPECT_FALSE(view.manual()->editingSongID());
        // The finder has no answer for "Renamed", so a song that was searched again ends in review
        // and not with a new match.
        EXPECT_EQ(song(0).stemDecision, c.after);
        EXPECT_EQ(song(0).bpm, 99);
        EXPECT_EQ(m_finder->calls.size(), c.searches ? 1 : 0);
        // The bookmark goes exactly when a new search is made: left behind, it would still point
        // at the folder found for the old title.
        EXPECT_EQ(view.manual()->stemOverrideAccessManager().bookmarks().contains(id), !c.searches);
        // Removes the bookmark that the two cases without a search leave in place, before the next
        // case sets its own.
        view.manual()->stemOverrideAccessManager().removeOverride(id);
    }
}

TEST_F(ManualSongsTest, SkipClearReviewAndDeleteHandleTheBookmarkAndTheOpenList)
{
    const QString stems = setStemsFolder();
    GenerateView& view = manualView();
    setDraft({ manualSong(u"A"_s), manualSong(u"B"_s) });
    const QUuid a = song(0).id;
    const QUuid b = song(1).id;
    // A score of 0.6 is too low to be taken unasked, but a candidate the user selects is matched
    // whatever its score. Both songs use the same folder and still have a bookmark each, since
    // bookmarks are kept by song id.
    view.manual()->selectManualStemCandidate(a, candidate(stems, 0.6));
    view.manual()->selectManualStemCandidate(b, candidate(stems, 0.6));
    EXPECT_EQ(song(0).stemDecision, SongStemDecision::matched(stems));

    // The candidate list open for one song stays open when another is skipped. Skipping the song
    // it belongs to closes it, as checked further down.
    view.manual()->setShowingStemCandidatesFor(a);
    view.manual()->skipManualSongStems(b);
    EXPECT_EQ(view.manual()->showingStemCandidatesFor(), a);
    EXPECT_EQ(song(1).stemDecision, SongStemDecision::skipped());
    EXPECT_FALSE(view.manual()->stemOverrideAccessManager().bookmarks().contains(b));

    // Going back to review resets the decision but keeps the bookmark; clearing the choice below
    // is what removes it.
    view.manual()->reviewManualSongStems(a);
    EXPECT_EQ(song(0).stemDecision, SongStemDecision::needsReview());
    EXPECT_TRUE(view.manual()->stemOverrideAccessManager().bookmarks().contains(a));
    // The review started a new search. It has to end before the next steps, or its result could
    // arrive in the middle of them.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.manual()->searchingSongs().isEmpty(); }));

    view.manual()->clearManualStemChoice(a);
    EXPECT_FALSE(view.manual()->stemOverrideAccessManager().bookmarks().contains(a));
    view.manual()->skipManualSongStems(a);
    EXPECT_FALSE(view.manual()->showingStemCandidatesFor());

    // A search still running when its song is deleted brings nothing back.
    m_finder->answers[u"B"_s] = { candidate(stems, 0.99) };
    view.manual()->reviewManualSongStems(b);
    view.manual()->deleteManualSong(b);
    // Deleting takes the id out of the searching set at once. The result, 0.99 and so strong
    // enough to be taken, may arrive during settle() and must find no song to write to.
    EXPECT_FALSE(view.manual()->searchingSongs().contains(b));
    settle();
    EXPECT_EQ(m_app->manualSetDraft().songs.size(), 1U);
    EXPECT_FALSE(view.manual()->stemOverrideAccessManager().bookmarks().contains(b));
}

TEST_F(ManualSongsTest, AFolderPickedForASongIsSearchedAndItsFirstMatchTakenWhateverItsScore)
{
    const QString stems = setStemsFolder();
    GenerateView& view = manualView();
    setDraft({ manualSong(u"Holy"_s) });
    const QUuid id = song(0).id;
    const QString picked = folder(u"Picked"_s);
    // At 0.51 the library search would just offer this match; in a folder the user picked for the
    // song it is taken.
    m_finder->answers[u"Holy"_s] = { candidate(picked + u"/Holy"_s, 0.51) };

    // The panel's answer has to be set before browsing starts. A cancelled panel must leave no
    // stored access behind.
    m_dialogs.cancelPanel();
    cvl::test::runTask(view.manual()->browseManualSongFolder(id));
    EXPECT_FALSE(m_files->hasStoredAccess());
    EXPECT_EQ(m_dialogs.panels().last().message, u"Choose the folder that holds this song's stems."_s);
    // The chooser starts in the stems library, where a folder for the song can be made.
    EXPECT_EQ(m_dialogs.panels().last().directory, std::optional<QString>(stems));
    EXPECT_TRUE(m_dialogs.panels().last().canCreateDirectories);

    m_dialogs.choose(picked);
    cvl::test::runTask(view.manual()->browseManualSongFolder(id));
    // The search for the picked folder can outlast the browse task, so its end is waited for
    // separately.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.manual()->searchingSongs().isEmpty(); }));
    settle();
    EXPECT_TRUE(m_files->hasStoredAccess());
    EXPECT_EQ(song(0).stemDecision, SongStemDecision::matched(picked + u"/Holy"_s));

    // The same folder now yields nothing. The earlier match and its bookmark are both withdrawn,
    // and the row gives the picked folder as the reason, which is a different state from a miss in
    // the library.
    m_finder->answers[u"Holy"_s] = {};
    view.manual()->searchManualSongFolder(id, QUrl::fromLocalFile(picked));
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.manual()->searchingSongs().isEmpty(); }));
    EXPECT_EQ(song(0).stemDecision, SongStemDecision::needsReview());
    EXPECT_FALSE(view.manual()->stemOverrideAccessManager().bookmarks().contains(id));
    EXPECT_EQ(view.manual()->makeManualSongSlot(1, song(0)).stemState,
        StemRowState::needsReview(StemReviewReason::selectedFolderMiss)) << "the chosen folder held no match";
}

// A song the stems library held nothing for says so, naming the library; one not yet searched asks
// for a folder to search.
TEST_F(ManualSongsTest, ASongTheLibraryHeldNothingForSaysSo)
{
    setStemsFolder(u"Empty Library"_s);
    GenerateView& view = manualView();
    // A song placed straight in the draft has been through no discovery, while the one added below
    // has. That alone separates automaticMiss from libraryMiss.
    setDraft({ manualSong(u"Not Searched"_s) });
    EXPECT_EQ(view.manual()->makeManualSongSlot(1, song(0)).stemState, StemRowState::needsReview(StemReviewReason::automaticMiss));

    const QUuid id = add(view, u"Holy"_s);
    settle();
    EXPECT_EQ(view.manual()->makeManualSongSlot(2, song(1)).stemState, StemRowState::needsReview(StemReviewReason::libraryMiss));
    // The row model counts from 0, so row 1 is the song shown in slot 2.
    const auto& row = view.manual()->rows()->rows().at(1);
    EXPECT_EQ(row.rowID, id.toString(QUuid::WithoutBraces));
    const GenerateSongRowModel& rows = *view.manual()->rows();
    // The model hands out the reason as a plain name and the library as its folder name without
    // the path, so these strings must keep matching whatever displays them.
    EXPECT_EQ(rows.data(rows.index(1), GenerateSongRowModel::stemReasonRole).toString(), u"libraryMiss"_s);
    EXPECT_EQ(rows.data(rows.index(1), GenerateSongRowModel::stemLibraryRole).toString(), u"Empty Library"_s);
}

TEST_F(ManualSongsTest, ALateSearchResultNeverUndoesTheUsersDecision)
{
    const QString stems = setStemsFolder();
    const QString picked = folder(u"Picked"_s);
    cvl::discovery::rootsearch::StemSearchBackgroundResult late;
    late.readableRoots = { stems };
    late.candidates = { candidate(stems + u"/Holy"_s, 0.95) };
    // The two searches for "Holy" get different answers: the automatic one 0.95 in the library,
    // the picked folder's 0.5. At 0.95 the late result would be taken if the song were still
    // undecided.
    m_finder->backgroundAnswers[u"Holy"_s] = late;
    m_finder->answers[u"Holy"_s] = { candidate(picked + u"/Holy"_s, 0.5) };
    struct Case {
        const char* name;
        // Runs while the automatic search is held back, so the user's decision is made first and
        // the search result comes after it.
        std::function<void(GenerateView&, const QUuid&)> decide;
        SongStemDecision kept;
    };
    const Case cases[] = {
        { "stems skipped", [](GenerateView& view, const QUuid& id) { view.manual()->skipManualSongStems(id); },
            SongStemDecision::skipped() },
        { "a candidate chosen",
            [&](GenerateView& view, const QUuid& id) { view.manual()->selectManualStemCandidate(id, candidate(picked, 0.4)); },
            SongStemDecision::matched(picked) },
        { "a folder picked, its search done first",
            [&](GenerateView& view, const QUuid& id) {
                view.manual()->searchManualSongFolder(id, QUrl::fromLocalFile(picked));
                // The automatic search waits at index 0 and the picked folder's at index 1.
                // Releasing index 1 first turns the order round, so the older search finishes
                // last.
                ASSERT_TRUE(cvl::test::spinUntil([&] { return m_finder->waiting.size() == 2; }));
                *m_finder->waiting.takeAt(1) = true;
                // Waits until the folder's match is written to the song; otherwise the automatic
                // result could be released before there is a decision to protect.
                ASSERT_TRUE(cvl::test::spinUntil([&] { return song(0).stemDecision.kind() != SongStemDecision::Kind::needsReview; }));
            },
            SongStemDecision::matched(picked + u"/Holy"_s) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GenerateView& view = manualView();
        setDraft({});
        // Set before the song is added, so that its search is caught waiting and can't answer
        // early.
        m_finder->holdAnswers = true;
        ManualSong added = GenerateManualSet::defaultManualSong();
        added.title = u"Holy"_s;
        view.manual()->addManualSong(added);
        ASSERT_TRUE(cvl::test::spinUntil([&] { return m_finder->waiting.size() == 1; }));
        c.decide(view, added.id);

        // The automatic search comes back last, with a strong match; judged once every search
        // started has handed its result to the screen.
        m_finder->holdAnswers = false;
        while (!m_finder->waiting.isEmpty()) {
            m_finder->releaseNext();
        }
        // Neither count is reset between the cases, so both run on together and are equal when no
        // search is still unanswered.
        ASSERT_TRUE(cvl::test::spinUntil([&] { return m_finder->answered == m_finder->calls.size(); }));
        settle();
        ASSERT_TRUE(cvl::test::spinUntil([&] { return view.manual()->searchingSongs().isEmpty(); }));
        settle();
        EXPECT_EQ(song(0).stemDecision, c.kept);
    }
}

TEST_F(ManualSongsTest, ANewLibrarySearchesTheSongsNotDecidedByHandAgain)
{
    const QString first = setStemsFolder(u"First"_s);
    GenerateView& view = manualView();
    setDraft({});
    m_finder->answers[u"Found"_s] = { candidate(first + u"/Found"_s, 0.95) };
    // At 0.5 "Waiting" stays undecided, and "Found" at 0.95 is matched without the user. These are
    // the two kinds of song a new library should search again.
    m_finder->answers[u"Waiting"_s] = { candidate(first + u"/Maybe"_s, 0.5) };
    m_finder->answers[u"Chosen"_s] = { candidate(first + u"/Maybe"_s, 0.5) };
    m_finder->answers[u"Skipped"_s] = {};
    add(view, u"Found"_s);
    add(view, u"Waiting"_s);
    const QUuid chosen = add(view, u"Chosen"_s);
    const QUuid skipped = add(view, u"Skipped"_s);
    view.manual()->selectManualStemCandidate(chosen, candidate(first + u"/Chosen"_s, 0.5));
    view.manual()->skipManualSongStems(skipped);
    ASSERT_EQ(song(0).stemDecision, SongStemDecision::matched(first + u"/Found"_s));

    const QString second = folder(u"Second"_s);
    // All four titles have a strong match in the new library. The chosen and the skipped song
    // could therefore change too, and staying as they are is down to the user's decision.
    for (const QString& title : { u"Found"_s, u"Waiting"_s, u"Chosen"_s, u"Skipped"_s }) {
        m_finder->answers[title] = { candidate(second + u'/' + title, 0.95) };
    }
    m_finder->calls.clear();
    setStemsFolder(u"Second"_s);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.manual()->searchingSongs().isEmpty(); }));
    settle();

    EXPECT_EQ(song(0).stemDecision, SongStemDecision::matched(second + u"/Found"_s));
    EXPECT_EQ(song(1).stemDecision, SongStemDecision::matched(second + u"/Waiting"_s));
    EXPECT_EQ(song(2).stemDecision, SongStemDecision::matched(first + u"/Chosen"_s));
    EXPECT_EQ(song(3).stemDecision, SongStemDecision::skipped());
    // The exact list shows that the two songs decided by hand were not even searched for, besides
    // keeping their decisions.
    EXPECT_EQ(m_finder->calls,
        QStringList({ u"background Found @ "_s + second, u"background Waiting @ "_s + second }));
}

} // namespace
} // namespace generate_test
