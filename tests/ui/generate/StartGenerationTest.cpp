// Starting a generation: what a plan's request carries, the guards and failures of a plan start,
// the hand-off of a hand-entered set and the search roots.

#include "GenerateTestSupport.h"

#include "services/FolderAccessTokens.h"

#include <QDir>

namespace generate_test {
namespace {

// Starts generations from loaded plans and hand-entered sets and reads what reaches the fixture's
// recording flow: submitted requests for a plan, manual starts for a set, and a list of calls that
// shows prompts and releases. A plan start can be held back by a guard or fail at path access, the
// tokens or the template, and then submits nothing. Access to folders opened along the way has to
// be closed by the end, whether the start went through or not. The flow keeps its records between
// starts, so a test with several either clears them or reads the newest entry.
class StartGenerationTest : public GenerateFixture {
protected:
    // The tests rely on this order and these keys: Holy in G is at index 0 and River in D at index
    // 1 of the review list.
    void SetUp() override
    {
        GenerateFixture::SetUp();
        fetchAnswer = { planSong(u"Holy"_s, u"G"_s), planSong(u"River"_s, u"D"_s) };
    }

    GenerateView& loadedPlan(const QString& title = u"Sunday AM"_s, const QString& dates = u"March 2"_s)
    {
        GenerateView& view = planView(title, dates);
        load(view);
        return view;
    }

    // The reference points into the flow's list, so it must not be used once that list is cleared.
    // The check is an EXPECT because ASSERT works only in functions that return void.
    const EngineGenerationRequest& onlyRequest()
    {
        EXPECT_EQ(m_flow.submitted.size(), 1U);
        return m_flow.submitted.back();
    }
};

TEST_F(StartGenerationTest, APlanRequestCarriesTheScreensChoices)
{
    // Regular markers send no locator mode at all, while off is sent as a value of its own, so a
    // missing mode does not mean off.
    const struct {
        GenerationMarkerMode marker;
        std::optional<QString> locator;
        GuideLanguage language;
        bool whisper;
        AbletonVersion live;
    } cases[] = {
        { GenerationMarkerMode::regular, std::nullopt, GuideLanguage::english, true, AbletonVersion::v12 },
        { GenerationMarkerMode::off, u"off"_s, GuideLanguage::portuguese, false, AbletonVersion::v11 },
        { GenerationMarkerMode::ableset, u"ableset"_s, GuideLanguage::spanish, true, AbletonVersion::v10 },
        { GenerationMarkerMode::sections, u"sections"_s, GuideLanguage::english, true, AbletonVersion::v12 },
    };
    for (const auto& c : cases) {
        m_flow.submitted.clear();
        GenerateView& view = loadedPlan();
        m_app->setAbletonVersion(c.live);
        view.options()->setMarkerMode(c.marker);
        view.options()->setGuideLanguage(c.language);
        view.options()->setUseWhisperLabels(c.whisper);
        startAndWait(view);
        const EngineGenerationRequest& request = onlyRequest();
        EXPECT_EQ(request.locatorMode, c.locator);
        EXPECT_EQ(request.guideLanguage, rawValue(c.language));
        EXPECT_EQ(request.projectLabelSource, c.whisper ? u"whisper"_s : u"pco"_s);
        EXPECT_EQ(request.abletonVersion, rawValue(c.live));
        EXPECT_EQ(request.targetAbletonVersion, u"live_"_s + rawValue(c.live));
    }
    // These fields do not depend on the case, so the last request answers for them all. No song
    // has a stems folder here, so the request carries no stems, no shifts and no songs, and the
    // path access call reads 0/0 where one chosen folder makes it 1/1.
    const EngineGenerationRequest& request = m_flow.submitted.back();
    EXPECT_EQ(request.token, u"bearer-123"_s);
    EXPECT_EQ(request.serviceTypeID, u"st-1"_s);
    EXPECT_EQ(request.planID, u"plan-9"_s);
    EXPECT_EQ(request.outputPath, u"/out"_s);
    EXPECT_EQ(request.outputPathSandboxToken, u"out-token"_s);
    EXPECT_EQ(request.projectName, u"Sunday AM March 2"_s);
    EXPECT_FALSE(request.options.includeStems);
    EXPECT_FALSE(request.includeDynamicSections);
    EXPECT_FALSE(request.transposeSemitones);
    EXPECT_FALSE(request.songs);
    EXPECT_FALSE(request.allowPartialStems);
    EXPECT_FALSE(request.setupAnswers);
    EXPECT_FALSE(request.idempotencyKey);
    EXPECT_EQ(request.templateStrategy, u"default"_s);
    EXPECT_TRUE(m_flow.calls.contains(u"preparePathAccess:0/0"_s));
    EXPECT_TRUE(m_flow.lastFolderTokens);
}

TEST_F(StartGenerationTest, APlanProjectIsNamedForEverySystemAndKeepsItsReadableTitle)
{
    // The colon after Youth goes, the one between digits turns into a full stop and the narrow
    // space before PM into a plain one. The bullet stays.
    GenerateView& view = loadedPlan(u"Youth: Night"_s, u"Friday, March 7 \u2022 7:30\u202FPM"_s);
    startAndWait(view);
    // The time keeps its look with a full stop, which every system takes in a name and the app's
    // font shows.
    EXPECT_EQ(onlyRequest().projectName, u"Youth Night Friday, March 7 \u2022 7.30 PM"_s);
    EXPECT_TRUE(m_flow.calls.contains(u"submit:Youth: Night"_s));
    // The screen said so before the build: the Live set's name, one full stop before its extension.
    EXPECT_EQ(view.project()->projectFileNote(), u"Saved as \u201CYouth Night Friday, March 7 \u2022 7.30 PM.als\u201D"_s);

    GenerateView& manual = manualView();
    EXPECT_EQ(manual.project()->projectFileNote(), QString()) << "no name yet, nothing to say";
    // A slash turns into a hyphen rather than vanishing, so 1/2 stays readable as 1-2.
    setDraft({ manualSong(u"A"_s) }, u"Night: 1/2"_s);
    EXPECT_EQ(manual.project()->projectFileNote(), u"Saved as \u201CNight 1-2.als\u201D"_s);
    // The name itself ends in a full stop, so the extension adds none of its own: a. m. and .als
    // meet as a. m.als.
    setDraft({ manualSong(u"A"_s) }, u"Culto 9:00 a. m."_s);
    EXPECT_EQ(manual.project()->projectFileNote(), u"Saved as \u201CCulto 9.00 a. m.als\u201D"_s);

    // A project of that name already in the output folder: the note names the set the build writes,
    // with its number, and follows the folder.
    const QString output = setOutputFolder(u"Projects"_s);
    // The project folder bears the name with Project after it, so the full stop of a. m. stays
    // within it. Finding that folder is what brings the number 2 into the note.
    QDir(output).mkpath(u"Culto 9.00 a. m. Project"_s);
    EXPECT_EQ(manual.project()->projectFileNote(), u"Saved as \u201CCulto 9.00 a. m. 2.als\u201D"_s);
    setOutputFolder(u"Elsewhere"_s);
    EXPECT_EQ(manual.project()->projectFileNote(), u"Saved as \u201CCulto 9.00 a. m.als\u201D"_s);
}

// A song whose stems are in another key than the set's says so on its row, before the build, with
// the very shift the request carries for it.
TEST_F(StartGenerationTest, ARowSaysTheKeyShiftTheRequestCarries)
{
    // A key is read from the end of a folder's name, as Bb here; Holy has none, which makes it the
    // case of a folder without a key.
    const QString river = folder(u"Stems/River - Bb"_s);
    const QString holy = folder(u"Stems/Holy"_s);
    GenerateView& view = loadedPlan(u"Easter"_s, u"easter"_s);
    GeneratePlanSongs& plan = *view.plan();
    const PCOSongKey holyKey = PCOSongKey::make(plan.reviewSongs()[0], 0);
    const PCOSongKey riverKey = PCOSongKey::make(plan.reviewSongs()[1], 1);
    plan.selectPlanSongStemFolder(riverKey, river, QUrl::fromLocalFile(river));
    plan.selectPlanSongStemFolder(holyKey, holy, QUrl::fromLocalFile(holy));
    const auto shift = [&](int row) { return plan.rows()->rows().at(row).keyShift; };
    EXPECT_EQ(shift(0), QString()) << "a folder without a key is taken to be in the plan's key";
    EXPECT_EQ(shift(1), u"Stems in Bb, shifted to D: +4"_s);
    // The user's key over the plan's moves the song from the plan's key.
    plan.setPlanSongKeyOverride(holyKey, u"A"_s);
    EXPECT_EQ(shift(0), u"Stems in G, shifted to A: +2"_s);
    startAndWait(view);
    const EngineGenerationRequest& request = onlyRequest();
    ASSERT_TRUE(request.transposeSemitones);
    // Shifts go by song title and count semitones: Bb up to D is 4, G up to A is 2, as the rows
    // said.
    EXPECT_EQ(*request.transposeSemitones, (std::map<QString, qint64> { { u"Holy"_s, 2 }, { u"River"_s, 4 } }));
    // A song without stems has nothing to shift, and says nothing.
    plan.skipPlanSongStems(riverKey);
    EXPECT_EQ(shift(1), QString());
    view.options()->setIncludeStems(false);
    EXPECT_EQ(shift(0), QString());

    // A hand-entered song's row, from its matched folder's key.
    const QString wayMaker = folder(u"Stems/Way Maker [A]"_s);
    GenerateView& manual = manualView();
    ManualSong song = manualSong(u"Way Maker"_s, SongStemDecision::matched(wayMaker));
    song.key = u"G"_s;
    setDraft({ song, manualSong(u"Other"_s) });
    // From A to G the shorter way is taken, 2 down rather than 10 up. The other song has no
    // matched folder and so no shift.
    EXPECT_EQ(manual.manual()->rows()->rows().at(0).keyShift, u"Stems in A, shifted to G: -2"_s);
    EXPECT_EQ(manual.manual()->rows()->rows().at(1).keyShift, QString());
}

TEST_F(StartGenerationTest, ChosenFoldersMakeAStemsRequestAndAreClosedAfterwards)
{
    const QString stems = folder(u"Stems/River - Bb"_s);
    GenerateView& view = loadedPlan(u"Easter"_s, u"easter"_s);
    const PCOSongKey river = PCOSongKey::make(view.plan()->reviewSongs()[1], 1);
    const PCOSongKey holy = PCOSongKey::make(view.plan()->reviewSongs()[0], 0);
    // A path of spaces is no chosen folder.
    view.plan()->selectPlanSongStemFolder(holy, u"  "_s, std::nullopt);
    EXPECT_FALSE(view.plan()->anyPlanSongHasSelectedStemFolder());
    view.plan()->selectPlanSongStemFolder(river, stems, QUrl::fromLocalFile(stems));
    startAndWait(view);
    const EngineGenerationRequest& request = onlyRequest();
    EXPECT_TRUE(request.options.includeStems);
    // Title and dates that differ only in case are not joined: the project is named easter once,
    // in the spelling of the dates.
    EXPECT_EQ(request.projectName, u"easter"_s);
    EXPECT_TRUE(m_flow.calls.contains(u"preparePathAccess:1/1"_s));
    ASSERT_TRUE(request.songs);
    const auto riverOverride
        = std::find_if(request.songs->begin(), request.songs->end(), [](const auto& s) { return s.title == u"River"_s; });
    ASSERT_NE(riverOverride, request.songs->end());
    EXPECT_EQ(riverOverride->stemOverrideSandboxToken, u"song-token"_s);
    // The folder's key (Bb) against the song's (D): four semitones up.
    ASSERT_TRUE(request.transposeSemitones);
    EXPECT_EQ(request.transposeSemitones->at(u"River"_s), 4);
    // Access to the chosen folder must not outlast the start it was opened for.
    EXPECT_TRUE(view.plan()->pcoStemOverrideAccessManager().accessedURLs().isEmpty());

    // With stems off the same choice sends no stems.
    m_flow.submitted.clear();
    // Access to the folder ended with the first start, so it is chosen again. The choice is the
    // same as before, which leaves the option alone to keep stems out.
    view.plan()->selectPlanSongStemFolder(river, stems, QUrl::fromLocalFile(stems));
    m_flow.calls.clear();
    view.options()->setIncludeStems(false);
    startAndWait(view);
    EXPECT_FALSE(onlyRequest().options.includeStems);
}

// A song's folder moved after it matched is found at Build: the press ends with one alert naming the
// folder gone (never the access error's internal reason), the song's row says so and offers to
// search again, and the next press builds without that folder rather than alerting again.
TEST_F(StartGenerationTest, ASongFolderMovedAfterItMatchedIsToldOnceOnItsRow)
{
    const QString gratitude = folder(u"Stems/Gratitude - B"_s);
    const QString river = folder(u"Stems/River - Bb"_s);
    GenerateView& view = loadedPlan(u"Easter"_s, u"easter"_s);
    const PCOSongKey holy = PCOSongKey::make(view.plan()->reviewSongs()[0], 0);
    const PCOSongKey riverKey = PCOSongKey::make(view.plan()->reviewSongs()[1], 1);
    view.plan()->selectPlanSongStemFolder(holy, gratitude, QUrl::fromLocalFile(gratitude));
    view.plan()->selectPlanSongStemFolder(riverKey, river, QUrl::fromLocalFile(river));
    // The folder goes after it was chosen, so the song still counts as matched until the start
    // finds it missing.
    ASSERT_TRUE(QDir(gratitude).removeRecursively());

    startAndWait(view);
    EXPECT_TRUE(m_flow.submitted.empty());
    EXPECT_TRUE(view.isShowingAlert());
    EXPECT_TRUE(view.alertMessage().startsWith(u"The stems folder “Gratitude - B” is gone"_s))
        << view.alertMessage().toStdString();
    EXPECT_FALSE(view.alertMessage().contains(u"STEM_TOKEN"_s));
    const GenerateSongRowModel& rows = *view.plan()->rows();
    EXPECT_EQ(rows.data(rows.index(0), GenerateSongRowModel::stemStateRole).toString(), u"needsReview"_s);
    EXPECT_EQ(rows.data(rows.index(0), GenerateSongRowModel::stemReasonRole).toString(), u"folderGone"_s);
    // The row keeps the lost path, so it can still name the folder that is gone.
    EXPECT_EQ(rows.data(rows.index(0), GenerateSongRowModel::stemPathRole).toString(), gratitude);
    EXPECT_EQ(rows.data(rows.index(1), GenerateSongRowModel::stemStateRole).toString(), u"matched"_s);

    // The next press meets no gone folder: no alert, the request goes with the folder still there.
    view.setShowingAlert(false);
    m_flow.calls.clear();
    startAndWait(view);
    EXPECT_FALSE(view.isShowingAlert()) << view.alertMessage().toStdString();
    ASSERT_EQ(m_flow.submitted.size(), 1U);
    EXPECT_EQ(rows.data(rows.index(0), GenerateSongRowModel::stemReasonRole).toString(), u"folderGone"_s);
}

TEST_F(StartGenerationTest, GuardsAndFailuresOfAPlanStart)
{
    GenerateView& view = loadedPlan();
    // An empty alert means that none may show, and the listed calls must be among those made, in
    // no given order. FileAccessRequiredError leads to a prompt instead of an alert, with its flag
    // as the 1 or 0 after prompt. A failure at the tokens or the template comes once path access
    // is prepared, so those rows expect a release.
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool submits;
        QString alert;
        QStringList calls;
    } cases[] = {
        { "submitting", [&] { m_flow.submitting = true; }, false, {}, {} },
        { "pending partial stems", [&] { m_flow.pendingPlan = true; }, false, {}, {} },
        { "open confirmation", [&] { m_flow.confirmation = PartialStemsConfirmationState {}; }, false, {}, {} },
        { "a running job",
            [&] { m_app->beginJob(EngineGenerationRequest {}, u"Other"_s); },
            false, u"Only one generation can run at a time."_s, {} },
        { "no output folder",
            [&] { m_flow.pathAccessError = std::make_exception_ptr(GenerationStartError(u"Please select an output folder."_s)); },
            false, u"Please select an output folder."_s, {} },
        { "song audio missing", [&] { m_flow.pathAccessError = std::make_exception_ptr(FileAccessRequiredError(true)); },
            false, {}, { u"prompt:1"_s } },
        { "tokens refused",
            [&] { m_flow.tokensError = std::make_exception_ptr(GenerationStartError(u"No token"_s)); }, false,
            u"No token"_s, { u"release"_s } },
        { "tokens need audio access",
            [&] { m_flow.tokensError = std::make_exception_ptr(FileAccessRequiredError(false)); }, false, {},
            { u"release"_s, u"prompt:0"_s } },
        { "template fails",
            [&] { m_flow.templateError = std::make_exception_ptr(GenerationStartError(u"Template gone"_s)); }, false,
            u"Template gone"_s, { u"release"_s } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One view goes through all the cases, so the errors, the running job and the open alert
        // of an earlier case are removed first. Arranging has to come after the reset, which would
        // otherwise wipe it.
        m_flow.reset();
        m_app->clearCurrentJob();
        view.setShowingAlert(false);
        c.arrange();
        startAndWait(view);
        EXPECT_EQ(m_flow.submitted.size(), c.submits ? 1U : 0U);
        EXPECT_EQ(view.isShowingAlert(), !c.alert.isEmpty());
        if (!c.alert.isEmpty()) {
            EXPECT_EQ(view.alertMessage(), c.alert);
        }
        for (const QString& call : c.calls) {
            EXPECT_TRUE(m_flow.calls.contains(call)) << call.toStdString() << " in " << m_flow.calls.join(u", ").toStdString();
        }
        EXPECT_TRUE(view.plan()->pcoStemOverrideAccessManager().accessedURLs().isEmpty());
    }
}

TEST_F(StartGenerationTest, AFinishedJobDoesNotStopAStart)
{
    GenerateView& view = loadedPlan();
    // The job stays in the app state and is just marked cancelled, unlike the running one in the
    // guard cases, so the guard has to look at the job's status and not merely its presence.
    m_app->beginJob(EngineGenerationRequest {}, u"Earlier"_s);
    m_app->markJobCancelled();
    startAndWait(view);
    EXPECT_EQ(m_flow.submitted.size(), 1U);
}

TEST_F(StartGenerationTest, AHandEnteredSetIsHandedOverByTheStemsRules)
{
    const QString stems = setStemsFolder();
    GenerateView& view = manualView();
    const ManualSong matched = manualSong(u"A"_s, SongStemDecision::matched(stems));
    const ManualSong open = manualSong(u"B"_s);
    view.options()->setMarkerMode(GenerationMarkerMode::sections);

    // Stems off: every song goes without stems.
    setDraft({ matched, open }, u"Easter Set"_s);
    view.options()->setIncludeStems(false);
    startAndWait(view);
    ASSERT_EQ(m_flow.manualStarts.size(), 1U);
    ManualGenerationStart start = m_flow.manualStarts.back();
    EXPECT_EQ(start.projectName, u"Easter Set"_s);
    EXPECT_EQ(start.locatorMode, u"sections"_s);
    EXPECT_EQ(start.guideLanguage, u"en"_s);
    // The hand-off turns A's match into a skip and drops any folder choice with it, so no song
    // asks for stems.
    for (const ManualSong& song : start.songs) {
        EXPECT_EQ(song.stemDecision, SongStemDecision::skipped());
        EXPECT_FALSE(song.stemOverride);
    }
    EXPECT_FALSE(start.stemsPath);

    // Stems on, every song decided: no library to search.
    view.options()->setIncludeStems(true);
    setDraft({ matched, manualSong(u"C"_s, SongStemDecision::skipped()) });
    startAndWait(view);
    start = m_flow.manualStarts.back();
    // With each song either matched or skipped there is nothing left to look for, so neither
    // library nor roots are sent, and the songs go as they stand in the draft.
    EXPECT_FALSE(start.stemsPath);
    EXPECT_FALSE(start.searchRoots);
    EXPECT_EQ(start.songs, m_app->manualSetDraft().songs);

    // An open song: the library and the readable roots.
    setDraft({ matched, open });
    startAndWait(view);
    start = m_flow.manualStarts.back();
    // One undecided song is enough to need the library. Access to it is opened for the start and
    // must be closed when the start is over.
    EXPECT_EQ(start.stemsPath, stems);
    EXPECT_EQ(start.searchRoots, QStringList { stems });
    EXPECT_FALSE(m_stems->inner()->accessedURL());
    EXPECT_TRUE(view.manual()->stemOverrideAccessManager().accessedURLs().isEmpty());
}

TEST_F(StartGenerationTest, AnOpenSongWithALibraryThatCannotBeOpenedAsksForAFolderInstead)
{
    const QString stems = setStemsFolder(u"Locked"_s);
    GenerateView& view = manualView();
    setDraft({ manualSong(u"B"_s) });
    // Access is refused after the folder was stored, so the app knows of a library it cannot open.
    // That leads to the prompt instead of a start whose search would have nowhere to look.
    m_bookmarks.refuseAccess(stems);
    startAndWait(view);
    EXPECT_TRUE(m_flow.manualStarts.empty());
    EXPECT_TRUE(m_flow.calls.contains(u"prompt:0"_s)) << m_flow.calls.join(u", ").toStdString();
    EXPECT_FALSE(m_stems->inner()->accessedURL());
}

TEST_F(StartGenerationTest, SearchRootsListTheLibraryThenTheLocationThenTheExtraLibrariesOnce)
{
    const QString stems = setStemsFolder();
    const QString location = folder(u"Drive"_s);
    const QString extra = folder(u"Extra"_s);
    ASSERT_TRUE(m_files->storeSearchLocation(QUrl::fromLocalFile(location)));
    m_registry->addAdditionalFolder(QUrl::fromLocalFile(extra), std::nullopt);
    // The library is added a second time as an extra folder, so the list would hold it twice
    // unless repeats are dropped.
    m_registry->addAdditionalFolder(QUrl::fromLocalFile(stems), std::nullopt);
    settleFolderWork(m_registry.get());
    m_additional->reload();
    GenerateView& view = planView();
    // Asking for the roots opens access to these folders and leaves it open for a search. The
    // caller has to end it with endSearchRootAccess, which closes the library, the location and
    // the extra folders.
    const QStringList roots = view.stemSearchRoots();
    EXPECT_EQ(roots, (QStringList { stems, location, extra }));
    view.endSearchRootAccess();
    EXPECT_FALSE(m_stems->inner()->accessedURL());
    EXPECT_FALSE(m_files->accessedURL());
    EXPECT_TRUE(m_additional->accessedIds().isEmpty());
}

} // namespace
} // namespace generate_test
