// The footer's primary button through its states, the stems-folder check before a plan start,
// back, clearing the hand-entered set and the folder-access prompt.

#include "GenerateTestSupport.h"

namespace generate_test {
namespace {

// Drives the footer button of views built by the fixture and checks what each press does to the
// recorded flow. A test sets up its inputs first (fetch answer or error, draft set, folders),
// reads the button's label, icon and disabled flag, presses it, then waits with spinUntil or
// settle, because fetches and starts finish asynchronously. Plan starts are counted in
// m_flow.submitted and hand-entered ones in m_flow.manualStarts, so a test can tell which path a
// press took. Later tests use the same setup for folder warnings, the engine badge, going back,
// clearing the set and the access prompt.
class PrimaryActionTest : public GenerateFixture { };

// Each step removes one obstacle and reads the label again: loading, output folder, stem review,
// build. The label names only the first obstacle still open, so the song's lack of stems stays
// unmentioned until the output folder is set.
TEST_F(PrimaryActionTest, PlanModeWalksFromFetchingToGenerate)
{
    fetchAnswer = { planSong(u"Holy"_s, u"G"_s) };
    GenerateView& view = planView();
    // Set before appear(), because a fetch that is not held could finish before the loop below
    // ever sees the loading state.
    holdFetch = true;
    view.appear();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.plan()->isLoadingReviewSongs(); }));
    EXPECT_EQ(view.primaryButtonLabel(), u"Loading Songs…"_s);
    EXPECT_EQ(view.primaryButtonIcon(), u"arrow.clockwise"_s);
    EXPECT_TRUE(view.isPrimaryActionDisabled());
    holdFetch = false;
    // An assertion that ends the test, since reviewSongs()[0] is read further down and needs a
    // loaded song.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !view.plan()->isLoadingReviewSongs(); }));

    // Songs without a folder and no output folder: the output folder comes first.
    EXPECT_EQ(view.primaryButtonLabel(), u"Choose Output Folder"_s);
    EXPECT_EQ(view.primaryButtonIcon(), u"folder.badge.plus"_s);
    EXPECT_FALSE(view.isPrimaryActionDisabled());

    const QString out = setOutputFolder();
    EXPECT_EQ(view.primaryButtonLabel(), u"Review Stem Matches"_s);
    EXPECT_EQ(view.primaryButtonIcon(), u"waveform"_s);
    // The key combines the song with its position 0. The same key must come back from the search
    // for open songs, and it is used below to set and skip this song's stems.
    const PCOSongKey holy = PCOSongKey::make(view.plan()->reviewSongs()[0], 0);
    EXPECT_EQ(view.plan()->firstPlanSongNeedingStemReview(), holy);
    // Nothing was found for the song: the press says so and names it rather than opening an empty list.
    view.performPrimaryAction();
    EXPECT_FALSE(view.plan()->showingPCOStemCandidatesFor());
    EXPECT_TRUE(view.isShowingAlert());
    EXPECT_EQ(view.alertMessage(), L10n::format(u"generate.stems.nothing_to_review"_s, u"Holy"_s));
    // Dismissed by hand, so that the check after the next press shows that this press raised no
    // alert of its own.
    view.setShowingAlert(false);
    PCOStemState found;
    found.candidates = { candidate(u"/h"_s, 0.6) };
    GenerateShownState shown;
    // The loaded songs are passed back unchanged, so the key made above still names the song. Only
    // the stem state is new, and its one candidate is what makes the next press open the list.
    shown.planSongs = view.plan()->reviewSongs();
    shown.planStems = { { 0, found } };
    view.plan()->showState(shown);
    view.performPrimaryAction();
    EXPECT_EQ(view.plan()->showingPCOStemCandidatesFor(), holy);
    EXPECT_FALSE(view.isShowingAlert());

    // A folder of spaces still needs review; a skipped song never does.
    view.plan()->selectPlanSongStemFolder(holy, u" "_s, std::nullopt);
    EXPECT_TRUE(view.plan()->hasPlanSongNeedingStemReview());
    view.plan()->skipPlanSongStems(holy);
    EXPECT_FALSE(view.plan()->hasPlanSongNeedingStemReview());
    EXPECT_EQ(view.primaryButtonLabel(), u"Build Project"_s);
    view.performPrimaryAction();
    settle();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_flow.submitted.size() == 1U; }));

    // Set directly on the flow, so the button is checked against the flow's own submitting state.
    m_flow.submitting = true;
    EXPECT_EQ(view.primaryButtonLabel(), u"Building…"_s);
    EXPECT_TRUE(view.isPrimaryActionDisabled());
    Q_UNUSED(out);
}

// Runs the same sequence for both modes: press, press again while the start is held, release,
// count. The direct call to startGeneration goes around the button, so the guard has to sit in the
// start itself and not only in the disabled flag.
TEST_F(PrimaryActionTest, ASecondPressWhileAStartRunsStartsNothing)
{
    setOutputFolder();
    for (const bool manual : { false, true }) {
        SCOPED_TRACE(manual ? "hand-entered set" : "plan");
        // The final count adds up both kinds of start, so the plan's submission from the first
        // round must be gone; otherwise the second round would reach 2.
        m_flow.reset();
        GenerateView* view = nullptr;
        if (manual) {
            // A skipped decision leaves no stems choice open, so the set can be built at once. The
            // plan branch gets to the same point by skipping its song after loading.
            setDraft({ manualSong(u"Holy"_s, SongStemDecision::skipped()) });
            view = &manualView();
        } else {
            fetchAnswer = { planSong(u"Holy"_s, u"G"_s) };
            view = &planView();
            load(*view);
            view->plan()->skipPlanSongStems(PCOSongKey::make(view->plan()->reviewSongs()[0], 0));
        }
        ASSERT_EQ(view->primaryButtonLabel(), u"Build Project"_s);

        // The first press holds the button until the start has ended, long before the view model
        // counts as submitting.
        m_flow.holdStart = true;
        view->performPrimaryAction();
        EXPECT_TRUE(view->isPrimaryActionDisabled());
        EXPECT_EQ(view->primaryButtonLabel(), u"Building…"_s);
        // Lets queued work run while the start is still held, so the next two attempts arrive in
        // the middle of the first start.
        settle();
        view->performPrimaryAction();
        view->startGeneration();
        settle();
        // Released only after both extra attempts. If the first start had ended earlier, another
        // press would be a valid new start and the count of 1 would no longer hold.
        m_flow.holdStart = false;
        // Every start that reached the view model has ended, however many there were.
        ASSERT_TRUE(cvl::test::spinUntil([&] {
            return view->finishedStartCount() >= 1 && view->finishedStartCount() == m_flow.startsReceived();
        }));
        // The wait above is already satisfied by one start received and one finished. This gives a
        // late second start time to show up before the counts are read.
        settle();

        EXPECT_EQ(view->finishedStartCount(), 1);
        // The sum fits both rounds: 1 + 0 for the plan, 0 + 1 for the hand-entered set.
        EXPECT_EQ(m_flow.submitted.size() + m_flow.manualStarts.size(), 1U);
        EXPECT_FALSE(view->isPrimaryActionDisabled());
    }
}

TEST_F(PrimaryActionTest, AFailedFetchOffersARetry)
{
    fetchError = std::make_exception_ptr(TypedEngineClientError::unexpectedStatus(500, u"down"_s));
    GenerateView& view = planView();
    load(view);
    EXPECT_EQ(view.primaryButtonLabel(), u"Try Loading Songs Again"_s);
    EXPECT_EQ(view.primaryButtonIcon(), u"arrow.clockwise"_s);
    fetchError = nullptr;
    fetchAnswer = { planSong(u"Holy"_s, u"G"_s) };
    view.performPrimaryAction();
    // Both conditions are needed: after the failed fetch the plan is already not loading, so that
    // alone could be true before the retry begins. The count of 2 is the failed fetch plus the
    // retry.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return fetches.size() == 2 && !view.plan()->isLoadingReviewSongs(); }));
    EXPECT_EQ(view.plan()->reviewSongs().size(), 1U);
}

TEST_F(PrimaryActionTest, ManualModeWalksFromNamingToGenerate)
{
    GenerateView& view = manualView();
    // The rows follow the order in which obstacles are reported: name, songs, stems choices,
    // output folder. The button is disabled while the answer must be given elsewhere on the
    // screen, and enabled for the output folder, because a press can ask for that. With stems off,
    // the undecided song no longer counts as open.
    const struct {
        const char* name;
        QString setName;
        std::vector<ManualSong> songs;
        bool stems;
        QString label;
        QString icon;
        bool disabled;
    } cases[] = {
        { "a name of one space", u" "_s, {}, true, u"Name Your Project"_s, u"pencil"_s, true },
        { "a line break is a name", u"\n"_s, {}, true, u"Add Songs"_s, u"music.note"_s, true },
        { "one open song", u"Set"_s, { manualSong(u"A"_s) }, true, u"1 Song Needs a Stems Choice"_s,
            u"folder.badge.plus"_s, true },
        { "three open songs", u"Set"_s, { manualSong(u"A"_s), manualSong(u"B"_s), manualSong(u"C"_s) }, true,
            L10n::plural(u"generate.primary.stem_decisions"_s, 3), u"folder.badge.plus"_s, true },
        { "stems off", u"Set"_s, { manualSong(u"A"_s) }, false, u"Choose Output Folder"_s, u"folder.badge.plus"_s,
            false },
        { "decided", u"Set"_s, { manualSong(u"A"_s, SongStemDecision::skipped()) }, true, u"Choose Output Folder"_s,
            u"folder.badge.plus"_s, false },
    };
    // All rows share one view, and the last one leaves its draft behind: a named set with one
    // skipped song and stems on. The code after the loop builds from that draft, so a new row
    // belongs before the last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDraft(c.songs, c.setName);
        // Set for each row, because the switch stays on the view; the "stems off" row would
        // otherwise affect the one after it.
        view.options()->setIncludeStems(c.stems);
        EXPECT_EQ(view.primaryButtonLabel(), c.label);
        EXPECT_EQ(view.primaryButtonIcon(), c.icon);
        EXPECT_EQ(view.isPrimaryActionDisabled(), c.disabled);
    }
    // No output folder: pressing opens the picker only.
    m_dialogs.cancelPanel();
    view.performPrimaryAction();
    settle();
    // One panel and no start: a cancelled choice of folder does not lead on to a build.
    EXPECT_EQ(m_dialogs.panels().size(), 1);
    EXPECT_TRUE(m_flow.manualStarts.empty());
    setOutputFolder();
    EXPECT_EQ(view.primaryButtonIcon(), u"waveform"_s);
    EXPECT_EQ(view.primaryButtonLabel(), u"Build Project"_s);
    view.performPrimaryAction();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_flow.manualStarts.size() == 1U; }));
}

// Each row runs the check on a path and compares the text, where nullopt means no warning. Most
// rows build real folders, so the verdict comes from what is on disk.
TEST_F(PrimaryActionTest, TheStemsFolderCheckWarnsAboutFoldersThatAreNoLibrary)
{
    GenerateView& view = planView();
    // Files are only opened for writing and closed again when the QFile goes out of scope, so they
    // stay empty. The check can therefore judge audio by file name only.
    const auto folderWith = [&](const QString& name, const QStringList& files, const QStringList& folders) {
        const QString path = folder(name);
        for (const QString& sub : folders) {
            folder(name + u'/' + sub);
        }
        for (const QString& file : files) {
            QFile f(path + u'/' + file);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        }
        return path;
    };
    // The folders are created while the table is being built, before the first check, and each has
    // its own name so that contents do not mix. Matching is case-sensitive: bin, etc and usr give
    // a warning, while Bin, Etc and Usr pass as song folders. Hidden folders do not count as song
    // folders, yet .config and .local mark a home even beside src.
    const struct {
        const char* name;
        QString path;
        std::optional<QString> warning;
    } cases[] = {
        { "a Linux system's root", folderWith(u"Root"_s, {}, { u"bin"_s, u"etc"_s, u"usr"_s, u"home"_s }),
            u"This looks like a whole drive or home folder, not a stems folder."_s },
        { "a home", folderWith(u"Home"_s, {}, { u"Desktop"_s, u"Documents"_s, u"Downloads"_s }),
            u"This looks like a whole drive or home folder, not a stems folder."_s },
        { "a home without the desktop's folders", folderWith(u"Bare"_s, {}, { u".config"_s, u".local"_s, u"src"_s }),
            u"This looks like a whole drive or home folder, not a stems folder."_s },
        // A folder of another system's names is a library here.
        { "a Mac's drive", folderWith(u"Mac"_s, {}, { u"Applications"_s, u"Library"_s, u"System"_s }), std::nullopt },
        { "upper-case names are a library", folderWith(u"Upper"_s, {}, { u"Bin"_s, u"Etc"_s, u"Usr"_s }),
            std::nullopt },
        { "hidden folders alone are no library", folderWith(u"Hidden"_s, {}, { u".cache"_s }),
            u"This folder has no song folders or audio files. Is it the right stems folder?"_s },
        { "text files only", folderWith(u"Texts"_s, { u"a.txt"_s, u"b.md"_s }, {}),
            u"This folder has no song folders or audio files. Is it the right stems folder?"_s },
        { "one loud audio file", folderWith(u"Audio"_s, { u"CLICK.WAV"_s }, {}), std::nullopt },
        // Audio is what the engine reads: Opus is, a Core Audio file is not.
        { "Opus stems", folderWith(u"Opus"_s, { u"Pad.opus"_s, u"Keys.oga"_s }, {}), std::nullopt },
        { "Core Audio files only", folderWith(u"Caf"_s, { u"Pad.caf"_s }, {}),
            L10n::string(u"generate.stems.warning.not_library"_s) },
        { "one sub-folder", folderWith(u"Sub"_s, {}, { u"Song"_s }), std::nullopt },
        { "an empty folder", folderWith(u"Empty"_s, {}, {}),
            u"This folder has no song folders or audio files. Is it the right stems folder?"_s },
        { "a blank path", u"  "_s, std::nullopt },
        { "the Music folder", cvl::PlatformPaths::homeDirectory() + u"/Music"_s,
            u"This folder is very broad. Searching it can take a long time. Choose the folder that holds your song folders if you can."_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Music row is the one whose path is not built by folderWith, so the folder is made
        // here. mkpath also succeeds when it already exists.
        if (c.path.endsWith(u"/Music"_s)) {
            QDir().mkpath(c.path);
        }
        EXPECT_EQ(cvl::test::runTask(view.stemsFolderWarning(c.path)), c.warning);
    }
    // This computer's own root and home are turned away before any reading.
    for (const QString& blocked : { u"/"_s, u"/home"_s, cvl::PlatformPaths::homeDirectory(), u"/usr"_s, u"/mnt"_s }) {
        SCOPED_TRACE(blocked.toStdString());
        EXPECT_EQ(OutputPathManager::folderSafetyDecision(blocked), FolderSafetyDecision::block);
    }
    view.options()->setIncludeStems(false);
    // An empty folder gave a warning in the table; with stems switched off the same kind of folder
    // gives none.
    EXPECT_FALSE(cvl::test::runTask(view.stemsFolderWarning(folderWith(u"Empty2"_s, {}, {}))));
}

// The press reads the folder on a worker thread: the interface thread returns before the folder
// is read, and the warning (or the start) follows once it is.
TEST_F(PrimaryActionTest, TheStemsFolderIsReadOffTheInterfaceThread)
{
    setOutputFolder();
    // The same three names as the "a home" row above, so the check is sure to end in a warning.
    for (const QString& sub : { u"Desktop"_s, u"Documents"_s, u"Downloads"_s }) {
        folder(u"SomeonesHome/"_s + sub);
    }
    setStemsFolder(u"SomeonesHome"_s);
    fetchAnswer = { planSong(u"Holy"_s, u"G"_s) };
    GenerateView& view = planView();
    load(view);
    view.plan()->skipPlanSongStems(PCOSongKey::make(view.plan()->reviewSongs()[0], 0));
    ASSERT_EQ(view.primaryButtonLabel(), u"Build Project"_s);
    view.performPrimaryAction();
    // Nothing decided yet: the verdict comes from the worker, and the button waits for it.
    EXPECT_FALSE(view.isShowingStemsFolderWarning());
    EXPECT_TRUE(view.isPrimaryActionDisabled());
    // Pressed again while the folder is still being read; this must not lead to a start either.
    view.performPrimaryAction();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return view.isShowingStemsFolderWarning(); }));
    EXPECT_EQ(view.stemsFolderWarningMessage(), u"This looks like a whole drive or home folder, not a stems folder."_s);
    settle();
    // settle gives a start that slipped past the warning time to arrive. Neither of the two
    // presses may have reached the flow.
    EXPECT_EQ(m_flow.startsReceived(), 0);
}

// An engine not started yet, or stopped, is started by the next build: the badge reads offline
// only once a start has failed.
TEST_F(PrimaryActionTest, TheEngineBadgeReadsOfflineOnlyWhenTheEngineCannotStart)
{
    GenerateView& view = manualView();
    EXPECT_EQ(view.header()->engineStatusLabel(), u"Standby"_s);
    // Both rounds go from starting to failed and differ in the error payload. With
    // engine_terminated the badge stays at Standby; with engine_startup_failed it turns to
    // Offline.
    m_app->engine().markEngineStarting(std::nullopt);
    m_app->engine().markEngineFailed(EngineStructuredErrorPayload::make(u"engine_terminated"_s, u"Engine terminated unexpectedly."_s));
    EXPECT_EQ(view.header()->engineStatusLabel(), u"Standby"_s);
    m_app->engine().markEngineStarting(std::nullopt);
    m_app->engine().markEngineFailed(EngineStructuredErrorPayload::make(u"engine_startup_failed"_s, u"No helper."_s));
    EXPECT_EQ(view.header()->engineStatusLabel(), u"Offline"_s);
    EXPECT_EQ(view.header()->engineStatusColor(), QColor::fromRgbF(1.0F, 0.35F, 0.35F));
}

TEST_F(PrimaryActionTest, BackAndClearingTheSet)
{
    GenerateView& manual = manualView();
    manual.goBack();
    EXPECT_EQ(m_app->navigation().currentScreen().kind(), Screen::Kind::modePicker);
    const QString stems = setStemsFolder();
    setDraft({ manualSong(u"A"_s) });
    // Candidates are attached by song id, so the id is read back from the stored draft.
    const QUuid id = m_app->manualSetDraft().songs[0].id;
    manual.manual()->selectManualStemCandidate(id, candidate(stems, 0.7));
    manual.options()->setMarkerMode(GenerationMarkerMode::off);
    manual.setShowingAlert(true);
    // The alert, the confirmation and the pending submission are planted by hand, so that clearing
    // has leftovers to remove beyond the draft itself.
    m_flow.confirmation = PartialStemsConfirmationState {};
    m_flow.pendingManual = ManualSubmission {};
    manual.clearManualSet();
    EXPECT_TRUE(manual.manual()->stemOverrideAccessManager().bookmarks().isEmpty());
    // Compared with a default setlist, so the name has to be reset as well as the songs.
    EXPECT_EQ(m_app->manualSetDraft(), ManualSetlist {});
    // The marker mode is the user's kept choice, not part of the set: clearing the set keeps it.
    EXPECT_EQ(manual.options()->markerMode(), GenerationMarkerMode::off);
    EXPECT_FALSE(manual.isShowingAlert());
    EXPECT_FALSE(m_flow.confirmation);
    EXPECT_TRUE(m_flow.calls.contains(u"cancelMatchReview"_s));

    GenerateView& plan = planView();
    plan.goBack();
    EXPECT_EQ(m_app->navigation().currentScreen().kind(), Screen::Kind::service);
}

// Answers the prompt in two ways. Continuing without stems switches them off and starts the build
// at once; closing the prompt only clears it.
TEST_F(PrimaryActionTest, TheFolderAccessPromptsButtons)
{
    setStemsFolder();
    setOutputFolder();
    GenerateView& view = manualView();
    setDraft({ manualSong(u"A"_s) });
    m_flow.presentSongAudioAccessPrompt(false);
    EXPECT_TRUE(view.questions()->isShowingFileAccessPrompt());
    EXPECT_EQ(view.questions()->fileAccessPromptTitle(), u"Choose Folder"_s);
    view.questions()->fileAccessPromptContinueWithoutStems();
    EXPECT_FALSE(view.options()->includeStems());
    EXPECT_FALSE(m_flow.prompt);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return m_flow.manualStarts.size() == 1U; }));
    // The song had no stems decision in the draft, yet it has to reach the flow as skipped, not as
    // still open.
    EXPECT_EQ(m_flow.manualStarts[0].songs[0].stemDecision, SongStemDecision::skipped());

    m_flow.presentSongAudioAccessPrompt(false);
    view.questions()->setShowingFileAccessPrompt(false);
    EXPECT_FALSE(m_flow.prompt);
    // The prompt is already gone here, so the title must not depend on one being present.
    EXPECT_EQ(view.questions()->fileAccessPromptTitle(), u"Choose Folder"_s);
}

} // namespace
} // namespace generate_test
