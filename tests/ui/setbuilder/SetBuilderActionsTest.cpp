// What each action of the workspace changes in its session, the export readiness included, and
// which late results are dropped: a scan overtaken by a newer scan of the same song (each of the
// three scans), and an analysis of a Live set the song no longer has attached.

#include "WorkspaceTestSupport.h"

#include "model/SetBuilderSessionEdits.h"

#include <QDir>

using namespace Qt::StringLiterals;
using namespace cvl::test::setbuilder;
using R = SetBuilderReadinessStatus;

namespace {

// An analysed first song with one detected role and one routing pair, so that the set's track
// groups and routing take preview edits.
SetBuilderSession analysedSession()
{
    // Only the first song gets the analysis; the second stays bare, so the cases that add, move or
    // retype songs also have one without an attached Live set.
    SetBuilderSession session = sessionWithSongs(2);
    AttachedALSAnalysis analysis = readyAnalysis(u"/songs/a.als"_s);
    AttachedALSRoleSummary drums;
    drums.count = 1;
    drums.tracks.push_back(AttachedALSTrackReference { std::nullopt, u"Kick"_s, std::nullopt, std::nullopt });
    analysis.detectedRoles[u"Drums"_s] = drums;
    // The playback output case addresses this output by the route id "Click-3/4-", so a new name
    // or pair here must be followed there too.
    AttachedALSExternalOutput click;
    click.name = u"Click"_s;
    click.outputPair = u"3/4"_s;
    analysis.routingSummary = AttachedALSRoutingSummary { true, 1, 0, { click } };
    applySongSessionAnalysis(session, analysis, session.songs[0].id);
    // Written after the analysis is applied, so whatever that call leaves in the export readiness
    // is overwritten. The "before" reason then tells an action that left the readiness alone from
    // one that rewrote it.
    session.exportReadiness = { R::blocked, { u"before"_s } };
    return session;
}

// Lists the songs in their stored order, each with its own order index. A move that swapped the
// songs without renumbering them would read "1:Song B, 0:Song A" and fail against "0:Song B,
// 1:Song A".
QString songTitles(const SetBuilderSession& s)
{
    QStringList titles;
    for (const SetBuilderSong& song : s.songs) {
        titles.append(u"%1:%2"_s.arg(song.orderIndex).arg(song.title));
    }
    return titles.join(u", "_s);
}

// Puts a dash where an optional field is unset, so an edit that failed to store a value shows up
// in the text. The session must hold at least one song.
QString firstSong(const SetBuilderSession& s)
{
    const SetBuilderSong& song = s.songs[0];
    return u"%1 key=%2 bpm=%3 time=%4"_s.arg(song.title, song.key.value_or(u"-"_s),
        song.bpm ? QString::number(*song.bpm) : u"-"_s, song.timeSignature.value_or(u"-"_s));
}

} // namespace

// Table-driven: each case runs one action on a fresh workspace, then compares one value read from
// the session and the stored export readiness.
TEST_F(WorkspaceTest, EachActionChangesItsPartOfTheSessionAndItsOwnExportReadiness)
{
    struct Case {
        const char* action;
        std::function<void(SetBuilderWorkspace&)> run;
        // What the action is about, read from the session afterwards.
        std::function<QString(const SetBuilderSession&)> read;
        QString expected;
        // The export readiness reason it stores; none: left as it was.
        std::optional<QString> reason;
    };
    const QString untouched;
    // The readers that take index 2 or index 0 of a list rely on what analysedSession() prepares,
    // or on the row that the action itself adds.
    const std::vector<Case> cases {
        { "set name typed", [](SetBuilderWorkspace& w) { w.header()->setSetName(u"  "_s); },
            [](const SetBuilderSession& s) { return u"[%1]"_s.arg(s.name); }, u"[  ]"_s, std::nullopt },
        { "add song", [](SetBuilderWorkspace& w) { w.addSong(); }, songTitles, u"0:Song A, 1:Song B, 2:Song 3"_s,
            std::nullopt },
        { "move song", [](SetBuilderWorkspace& w) { w.moveSong(1, 0); }, songTitles, u"0:Song B, 1:Song A"_s,
            std::nullopt },
        { "title, key, tempo and time",
            [](SetBuilderWorkspace& w) {
                w.setSongTitle(0, u"Way Maker"_s);
                // The padded key is stored trimmed, " E " becoming "E", while the set name case
                // above keeps its two spaces as typed.
                w.setSongKey(0, u" E "_s);
                w.setSongBpm(0, u"68"_s);
                w.setSongTimeSignature(0, u"6/8"_s);
            },
            firstSong, u"Way Maker key=E bpm=68 time=6/8"_s, std::nullopt },
        { "source type chosen", [](SetBuilderWorkspace& w) { w.chooseSourceType(1, u"structure_only"_s); },
            [](const SetBuilderSession& s) { return rawValue(*s.songs[1].selectedSourceType); }, u"structure_only"_s,
            u"Selected Song Source option is support-preview only and is omitted from generation."_s },
        { "set layout", [](SetBuilderWorkspace& w) { w.templateLayout()->choose(u"custom_template"_s); },
            [](const SetBuilderSession& s) { return rawValue(s.templateLayoutState.status); }, u"needs_review"_s,
            u"Template / Set Layout changes are local preview state unless they already exist in Generate."_s },
        { "guide language", [](SetBuilderWorkspace& w) { w.generationOptions()->chooseGuideLanguage(u"es"_s); },
            [](const SetBuilderSession& s) { return s.generationOptionsState.guideLanguage; }, u"es"_s,
            u"Guide Language is support-preview state and is omitted from generation."_s },
        { "marker mode", [](SetBuilderWorkspace& w) { w.generationOptions()->chooseMarkerMode(u"ableset"_s); },
            [](const SetBuilderSession& s) { return s.generationOptionsState.markerModeLabel; }, u"AbleSet Locators"_s,
            u"Marker / Locator Mode is support-preview state and is omitted from generation."_s },
        { "track group assignment", [](SetBuilderWorkspace& w) { w.trackGroups()->setAssignment(u"Bass"_s, u"Cue Group"_s); },
            [](const SetBuilderSession& s) { return s.trackGroupsState.assignments[2].assignment; }, u"Cue Group"_s,
            u"Track Groups assignments are preview-only and omitted from generation."_s },
        { "extra space row added", [](SetBuilderWorkspace& w) { w.extraSpace()->addRow(); },
            [](const SetBuilderSession& s) { return s.extraSpaceState.spaces.at(0).kind; }, u"Transition"_s,
            u"Extra Space rows are preview-only and omitted from generation."_s },
        { "playback output", [](SetBuilderWorkspace& w) { w.playbackRouting()->setOutput(u"Click-3/4-"_s, u"Stereo 9-10"_s); },
            [](const SetBuilderSession& s) { return s.playbackRoutingState.mappings.at(0).outputName; },
            u"Stereo 9-10"_s, u"Playback Routing mappings are preview-only and omitted from generation."_s },
        { "arrangement preview opened", [](SetBuilderWorkspace& w) { w.openArrangementBuilder(0); },
            [](const SetBuilderSession& s) { return s.songs[0].arrangementState.preview->songTitle; }, u"Song A"_s,
            std::nullopt },
        { "panel toggled", [](SetBuilderWorkspace& w) { w.panels()->toggle(u"extraSpace"_s); },
            [](const SetBuilderSession& s) { return songTitles(s); }, u"0:Song A, 1:Song B"_s, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // A new workspace for each case keeps the cases independent, so they can be reordered or
        // added to without one seeing another's edits.
        auto workspace = make(analysedSession());
        c.run(*workspace);
        const SetBuilderSession& after = workspace->session();
        EXPECT_EQ(c.read(after), c.expected);
        if (c.reason) {
            // Whole-value equality: the new reason must replace "before", not be appended to it,
            // and the blocked status must give way to support preview.
            EXPECT_EQ(after.exportReadiness, (SetBuilderExportReadiness { R::supportPreview, { *c.reason } }));
        } else {
            // Without a reason in the table the readiness must be exactly what analysedSession()
            // stored, status included.
            EXPECT_EQ(after.exportReadiness, (SetBuilderExportReadiness { R::blocked, { u"before"_s } }));
        }
    }
}

// Starts an older scan, holds its detection, starts a newer one for the same song and then lets
// both finish. Whichever finishes first, the song must end with the newer folder's detection.
TEST_F(WorkspaceTest, EachScanOvertakenByANewerScanOfTheSongIsDropped)
{
    const QString older = folderWith(u"Older"_s, { u"Older.als"_s });
    // The newer folder holds no Live set, so its detection can't be mistaken for the older one,
    // which names a main set.
    const QString newer = folderWith(u"Newer"_s, {});
    detections[older] = detectionWith({ older + u"/Older.als"_s }, older + u"/Older.als"_s);
    // The song session scan is given the file and not its folder, so the same detection is
    // registered under the file's path as well.
    detections[older + u"/Older.als"_s] = detections[older];
    detections[newer] = detectionWith({}, std::nullopt);
    engine->answer = readyAnalysis;

    enum class Scan { songSource, songSessionFile, grantRescan };
    for (const Scan kind : { Scan::songSource, Scan::songSessionFile, Scan::grantRescan }) {
        SCOPED_TRACE(static_cast<int>(kind));
        SetBuilderSession session = sessionWithSongs(1);
        const QUuid id = session.songs[0].id;
        // Put on the song for all three kinds, but only the grant rescan also takes it as an
        // argument.
        SetBuilderSourceAccessState access;
        access.accessStatus = SetBuilderSourceAccessStatus::needsProjectFolderAccess;
        session.songs[0].sourceAccess = access;
        auto workspace = make(session);
        // Set again in each round, because the end of the round clears it. Without the hold the
        // older scan could finish before the newer one starts, and nothing would be overtaken.
        holdDetections = true;

        bool olderDone = false;
        // The coroutine reaches its captures through this lambda object, so the lambda and the
        // locals it refers to must stay alive until the task has finished. The wait for olderDone
        // below sees to that.
        auto runOlder = [&]() -> QCoro::Task<> {
            switch (kind) {
            case Scan::songSource:
                co_await workspace->startSongSourceScan(older, id);
                break;
            case Scan::songSessionFile:
                // The answer is given to the dialogs before the call, since the choice is asked
                // for while the task runs.
                dialogs.choose(older + u"/Older.als"_s);
                co_await workspace->runChooseSongSession(id);
                break;
            case Scan::grantRescan:
                dialogs.choose(older);
                co_await workspace->runGrantProjectFolderAccess(id, access);
                break;
            }
            // Reached whether the scan's result was kept or dropped, so it marks the end of the
            // work and not its success.
            olderDone = true;
        };
        auto olderTask = runOlder();
        // The newer scan may start only once the older one is registered for the song. Two of the
        // kinds go through a dialog or access step first, and without this wait the order of the
        // scans could turn round.
        ASSERT_TRUE(cvl::test::spinUntil([&] { return workspace->isScanningSource(id); }));

        bool newerDone = false;
        auto runNewer = [&]() -> QCoro::Task<> {
            // The overtaking scan is a song source scan in each round; only the kind of the
            // overtaken one varies.
            co_await workspace->startSongSourceScan(newer, id);
            newerDone = true;
        };
        auto newerTask = runNewer();
        gate.release();
        // Both must be over before the checks. Looking as soon as the newer one is done would miss
        // an older result that lands late.
        ASSERT_TRUE(cvl::test::spinUntil([&] { return olderDone && newerDone; }));
        holdDetections = false;

        const SetBuilderSong& song = workspace->session().songs[0];
        ASSERT_TRUE(song.sourceDetection.has_value());
        EXPECT_EQ(song.sourceDetection->selectedPath, newer) << "the older detection was dropped";
        // The scanning mark belongs to the song, not to one scan, so it must be off once both have
        // ended, the dropped one included.
        EXPECT_FALSE(workspace->isScanningSource(id));
        EXPECT_EQ(bookmarks.totalActive(), 0) << "the dropped scan stopped what it started";
    }
}

// Attaches one Live set, then another while the first analysis is held in the engine, and lets the
// first answer last. An analysis may only land while its path is still the attached one.
TEST_F(WorkspaceTest, AnAnalysisOfASessionNoLongerAttachedIsDropped)
{
    const QString first = folderWith(u"First"_s, { u"First.als"_s }) + u"/First.als"_s;
    const QString second = folderWith(u"Second"_s, { u"Second.als"_s }) + u"/Second.als"_s;
    auto workspace = make(sessionWithSongs(1));
    const QUuid id = workspace->session().songs[0].id;
    engine->answer = readyAnalysis;

    // The first Live set's analysis is still under way when the second is attached and analysed.
    engine->gate = &gate;
    dialogs.choose(first);
    cvl::test::runTask(workspace->runChooseSongSession(id));
    // Waits for the call, not the answer: the first request has to be inside the engine, held at
    // the gate, before the gate is taken away for later calls.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return engine->calls.size() == 1; }));
    engine->gate = nullptr;
    dialogs.choose(second);
    cvl::test::runTask(workspace->runChooseSongSession(id));
    // One answer so far can only be the second set's, as the first is still held.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return engine->answered == 1; }));

    gate.release();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return engine->answered == 2; }));
    // The condition is never true, so this just keeps the event loop turning until the timeout of
    // 20. A first result that wrongly landed after its answer gets the time to show itself.
    cvl::test::spinUntil([] { return false; }, 20);
    const SetBuilderAttachedSession& shown = *workspace->session().songs[0].attachedSession;
    EXPECT_EQ(shown.path, second);
    EXPECT_EQ(shown.analysisStatus, ReviewedSongAnalysisStatus::ready);
    ASSERT_TRUE(shown.analysis.has_value());
    EXPECT_EQ(shown.analysis->sourcePath, second) << "the first Live set's result never lands on the second";

    // A failure for a Live set no longer attached is dropped too; one for the attached set lands.
    engine->answer = nullptr;
    cvl::test::runTask(workspace->analyzeSongSession(first, id, std::nullopt));
    // Still ready, because the failure was for the first path while the second is attached.
    EXPECT_EQ(workspace->session().songs[0].attachedSession->analysisStatus, ReviewedSongAnalysisStatus::ready);
    cvl::test::runTask(workspace->analyzeSongSession(second, id, std::nullopt));
    // The counterpart to the check above: the same failing engine does change the status when the
    // path matches, so the earlier failure was dropped for its path and not lost for another
    // reason.
    EXPECT_EQ(workspace->session().songs[0].attachedSession->analysisStatus, ReviewedSongAnalysisStatus::failed);
}
