// The workspace headless: what each operation changes in the session and in the rows, the panels,
// the File Access section, and the song-source actions with their scans, grants and analyses.

#include "WorkspaceTestSupport.h"

#include "sources/SetBuilderFileAccessState.h"
#include "model/SetBuilderSessionEdits.h"
#include "services/SongSourceAccessBookmarkManager.h"
#include "engine/host/EngineProcessManager.h"
#include "services/L10n.h"
#include "state/EngineReadiness.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace cvl::test::setbuilder;
using Model = cvl::ui::setbuilder::SetBuilderSongListModel;
using R = SetBuilderReadinessStatus;

namespace {

// Writes each song as title@orderIndex in list order, so one comparison checks both where a song
// stands and the index stored in it. A song moved to the top without renumbering would show as
// "Song C@2" in first place instead of "Song C@0".
QStringList titles(const SetBuilderSession& session)
{
    QStringList list;
    for (const SetBuilderSong& song : session.songs) {
        list.append(song.title + u'@' + QString::number(song.orderIndex));
    }
    return list;
}

} // namespace

// ---- Page, songs and panels -------------------------------------------------------------------

TEST_F(WorkspaceTest, HeaderValuesFollowTheSession)
{
    SetBuilderSession session = sessionWithSongs(1);
    session.date = u""_s;
    auto workspace = make(session);
    // The unit follows the count: 1 gives "1 song", while 0 takes the plural, as the last check of
    // this test shows.
    EXPECT_EQ(workspace->header()->songCountText(), u"1 song"_s);
    EXPECT_EQ(workspace->header()->dateText(), u""_s);
    EXPECT_EQ(workspace->header()->liveVersionText(), u""_s);

    session.date = u"Sunday, 9 March"_s;
    // The session holds the bare version number and the header puts "Live " in front of it, so
    // "11" reads "Live 11".
    session.abletonVersion = u"11"_s;
    auto dated = make(session);
    EXPECT_EQ(dated->header()->dateText(), u"Sunday, 9 March"_s);
    EXPECT_EQ(dated->header()->liveVersionText(), u"Live 11"_s);

    // A name of spaces alone is stored exactly as typed. Trimming it here would change the text
    // under the user's cursor while they edit.
    dated->header()->setSetName(u"   "_s);
    EXPECT_EQ(dated->session().name, u"   "_s);
    EXPECT_EQ(make(sessionWithSongs(0))->header()->songCountText(), u"0 songs"_s);
}

// The title and the index of a new song both come from the number of songs before the call: with 3
// songs it becomes "Song 4" at index 3. The session's own export readiness must survive the
// addition, although the new song brings a readiness of its own.
TEST_F(WorkspaceTest, AddSongNumbersByCountAndLeavesExportReadiness)
{
    SetBuilderSession session = sessionWithSongs(3);
    // A status and a reason that adding a song would not produce, so a recalculation or reset of
    // the session's readiness would show below.
    session.exportReadiness.status = R::blocked;
    session.exportReadiness.reasons = { u"kept"_s };
    auto workspace = make(session);
    // Moving the third song to the top gives C, A, B. The last row is then "Song B", which shows
    // that the new title is not derived from the last song's title.
    workspace->moveSong(2, 0);
    workspace->addSong();
    const SetBuilderSession& after = workspace->session();
    ASSERT_EQ(after.songs.size(), 4U);
    EXPECT_EQ(titles(after), (QStringList { u"Song C@0"_s, u"Song A@1"_s, u"Song B@2"_s, u"Song 4@3"_s }));
    const SetBuilderSong& added = after.songs.back();
    EXPECT_EQ(added.sourceKind, ReviewedSongSourceKind::manual);
    // A new song starts with its full list of track group assignments, not with an empty one that
    // is filled later.
    EXPECT_EQ(added.trackGroupsState.assignments.size(), 9U);
    EXPECT_EQ(added.trackGroupsState.status, R::comingSoon);
    EXPECT_EQ(added.arrangementState.status, R::previewOnly);
    // This is the song's readiness, a separate value from the session's, which the next two lines
    // expect to be still blocked.
    EXPECT_EQ(added.exportReadiness.status, R::supportPreview);
    EXPECT_EQ(after.exportReadiness.status, R::blocked);
    EXPECT_EQ(after.exportReadiness.reasons, QStringList { u"kept"_s });
    // Row 3 is the added song, read through the list model, so the model has to know the new row
    // as well as the session does.
    EXPECT_EQ(role(*workspace, 3, Model::SongRole).value(u"sourceBadge"_s), u"MANUAL"_s);

    // With no songs the same rule starts at the beginning: count 0 gives "Song 1" at index 0.
    auto empty = make(sessionWithSongs(0));
    empty->addSong();
    EXPECT_EQ(titles(empty->session()), QStringList { u"Song 1@0"_s });
}

// A move has to update three things together: the order in the session, each song's orderIndex,
// and the values the rows show, including those of songs that were only pushed aside.
TEST_F(WorkspaceTest, MovingSongsRenumbersRowsAndButtons)
{
    auto workspace = make(sessionWithSongs(4));
    // The model must announce a real row move, exactly once. A model reset would show the same
    // order but make a view rebuild its rows and lose their state.
    QSignalSpy moved(workspace->songs(), &QAbstractItemModel::rowsMoved);
    workspace->moveSong(2, 1);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(titles(workspace->session()),
        (QStringList { u"Song A@0"_s, u"Song C@1"_s, u"Song B@2"_s, u"Song D@3"_s }));
    struct Expected {
        QString position;
        QString title;
        bool up;
        bool down;
    };
    // The shown position counts from one while orderIndex counts from zero, so "Song C" at index 1
    // reads "2". Only the first row may not move up and only the last may not move down.
    const Expected rows[] = { { u"1"_s, u"Song A"_s, false, true }, { u"2"_s, u"Song C"_s, true, true },
        { u"3"_s, u"Song B"_s, true, true }, { u"4"_s, u"Song D"_s, true, false } };
    for (int i = 0; i < 4; ++i) {
        const QVariantMap song = role(*workspace, i, Model::SongRole);
        EXPECT_EQ(song.value(u"position"_s), rows[i].position);
        EXPECT_EQ(song.value(u"title"_s), rows[i].title);
        EXPECT_EQ(song.value(u"canMoveUp"_s), rows[i].up);
        EXPECT_EQ(song.value(u"canMoveDown"_s), rows[i].down);
    }
    // A single song is first and last at once, so both buttons are off.
    auto single = make(sessionWithSongs(1));
    EXPECT_FALSE(role(*single, 0, Model::SongRole).value(u"canMoveUp"_s).toBool());
    EXPECT_FALSE(role(*single, 0, Model::SongRole).value(u"canMoveDown"_s).toBool());
}

// Field edits address a song by its row. Each one touches only that song and announces only the
// role that shows the field.
TEST_F(WorkspaceTest, FieldEditsChangeOneFieldAndSignalOneRow)
{
    SetBuilderSession session = sessionWithSongs(2);
    // Field edits leave this status alone, unlike choosing a candidate or a source type, which set
    // it to supportPreview.
    session.exportReadiness.status = R::ready;
    auto workspace = make(session);
    QSignalSpy changed(workspace->songs(), &QAbstractItemModel::dataChanged);

    // The title keeps its spaces, while the key, the tempo and the time signature below are
    // trimmed before they are stored.
    workspace->setSongTitle(1, u"  "_s);
    workspace->setSongKey(1, u" Am "_s);
    // The stored tempo keeps its full precision, 92.46, and only the displayed text is rounded to
    // one decimal, "92.5". Storing the rounded text would lose what the user entered.
    workspace->setSongBpm(1, u" 92.46 "_s);
    workspace->setSongTimeSignature(1, u" 6/8"_s);
    const SetBuilderSong& song = workspace->session().songs[1];
    EXPECT_EQ(song.title, u"  "_s);
    EXPECT_EQ(song.key, u"Am"_s);
    EXPECT_EQ(song.bpm, 92.46);
    EXPECT_EQ(song.timeSignature, u"6/8"_s);
    EXPECT_EQ(workspace->session().exportReadiness.status, R::ready);
    EXPECT_EQ(workspace->session().songs[0], session.songs[0]);
    EXPECT_EQ(role(*workspace, 1, Model::SongRole).value(u"bpmText"_s), u"92.5"_s);
    // Four edits, four signals: one for each, with nothing merged and nothing sent twice. The loop
    // below relies on this count, since it would pass on an empty list.
    ASSERT_EQ(changed.count(), 4);
    // The arguments of dataChanged are the first index, the last index and the changed roles.
    // Naming SongRole alone keeps a view from reading the source and analysis parts of the row
    // again for a text edit.
    for (const QList<QVariant>& signal : changed) {
        EXPECT_EQ(signal.at(0).toModelIndex().row(), 1);
        EXPECT_EQ(signal.at(2).value<QList<int>>(), QList<int> { Model::SongRole });
    }

    // Text that is not a number clears the tempo instead of keeping the earlier 92.46. A key of
    // spaces alone is empty after trimming and is cleared the same way.
    workspace->setSongBpm(1, u"12x"_s);
    workspace->setSongKey(1, u"   "_s);
    EXPECT_EQ(workspace->session().songs[1].bpm, std::nullopt);
    EXPECT_EQ(workspace->session().songs[1].key, std::nullopt);
    EXPECT_EQ(role(*workspace, 1, Model::SongRole).value(u"bpmText"_s), u""_s);
}

// Panels open and close independently: opening one does not close another, and a second toggle
// brings a panel back to where it was.
TEST_F(WorkspaceTest, PanelsStartWithThreeOpenAndToggleOneAtATime)
{
    auto workspace = make(sessionWithSongs(0));
    // Reads the entries anew on each call, because the list returned earlier is a snapshot that a
    // later toggle does not change. The result keeps the panel order, which the checks by index
    // below depend on.
    const auto state = [&] {
        QStringList open;
        for (const QVariant& panel : workspace->panels()->entries()) {
            const QVariantMap map = panel.toMap();
            open.append(map.value(u"id"_s).toString() + u'='
                + (map.value(u"expanded"_s).toBool() ? u"open"_s : u"closed"_s));
        }
        return open;
    };
    EXPECT_EQ(state(),
        (QStringList { u"songSource=open"_s, u"templateSetLayout=closed"_s, u"generationOptions=open"_s,
            u"trackGroups=closed"_s, u"extraSpace=closed"_s, u"playbackRouting=closed"_s, u"output=open"_s }));
    workspace->panels()->toggle(u"songSource"_s);
    workspace->panels()->toggle(u"extraSpace"_s);
    EXPECT_EQ(state().at(0), u"songSource=closed"_s);
    EXPECT_EQ(state().at(4), u"extraSpace=open"_s);
    // An untouched panel that was open stays open after the two toggles around it.
    EXPECT_EQ(state().at(2), u"generationOptions=open"_s);
    workspace->panels()->toggle(u"songSource"_s);
    EXPECT_EQ(state().at(0), u"songSource=open"_s);

    const QVariantList panels = workspace->panels()->entries();
    // The tags stand in the same order as the panel ids above, so index 4 is the tag of
    // extraSpace.
    const QString tags[] = { u"Support Preview"_s, u"Preview"_s, u"Preview"_s, u"Preview"_s,
        u"Coming Soon / Preview"_s, u"Preview"_s, u"Current Setup"_s };
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(panels[i].toMap().value(u"tag"_s), tags[i]);
    }
    // No songs: the song sources are ready.
    EXPECT_EQ(panels[0].toMap().value(u"statusText"_s), u"Ready"_s);
    EXPECT_EQ(panels[0].toMap().value(u"status"_s), u"ready"_s);
}

// The workspace only emits signals and leaves the actual step to its owner. Continuing is held
// back inside the method itself, so a caller that bypasses a disabled button still gets nothing.
TEST_F(WorkspaceTest, FooterHandsControlBackOnlyWhenAllowed)
{
    // The second argument is support mode and the third says whether continuing is allowed. This
    // workspace has the first on and the second off, the one below has them reversed, so support
    // mode alone does not open the way.
    auto blocked = make(sessionWithSongs(1), true, false);
    QSignalSpy continued(blocked.get(), &SetBuilderWorkspace::continueRequested);
    QSignalSpy cancelled(blocked.get(), &SetBuilderWorkspace::cancelRequested);
    blocked->continueToGenerate();
    blocked->cancel();
    EXPECT_EQ(continued.count(), 0);
    // Cancelling is not tied to the permission to continue.
    EXPECT_EQ(cancelled.count(), 1);

    auto ready = make(sessionWithSongs(1), false, true);
    QSignalSpy readyContinued(ready.get(), &SetBuilderWorkspace::continueRequested);
    ready->continueToGenerate();
    EXPECT_EQ(readyContinued.count(), 1);
}

// ---- File Access ------------------------------------------------------------------------------

TEST_F(WorkspaceTest, FileAccessFromNothingToReadyAndAcrossARestart)
{
    auto workspace = make(sessionWithSongs(0));
    EXPECT_EQ(workspace->fileAccess()->folderName(), u"Not Enabled"_s);
    EXPECT_EQ(workspace->fileAccess()->statusText(), u"Disabled"_s);
    EXPECT_EQ(workspace->fileAccess()->savedText(), u"No access saved"_s);
    EXPECT_EQ(workspace->fileAccess()->folderButtonText(), u"Enable File Access"_s);
    EXPECT_EQ(workspace->fileAccess()->badgeStatus(), u"preview_only"_s);
    EXPECT_FALSE(workspace->fileAccess()->canValidate());
    EXPECT_TRUE(workspace->fileAccess()->notes().isEmpty());

    // Cancelling the panel changes nothing.
    dialogs.cancelPanel();
    // runTask waits until the coroutine has ended, so the state can be read directly on the next
    // line.
    cvl::test::runTask(workspace->fileAccess()->runEnable());
    EXPECT_FALSE(workspace->fileAccess()->enabled());

    const QString root = folderWith(u"Music Library"_s, { u"Song/a.wav"_s });
    dialogs.choose(root);
    cvl::test::runTask(workspace->fileAccess()->runEnable());
    // The fake dialogs record every request, and last() is the one just answered. The first
    // recorded panel is the cancelled one.
    EXPECT_EQ(dialogs.panels().last().prompt, u"Enable File Access"_s);
    EXPECT_EQ(dialogs.panels().last().message, u"Allow Corvalune to read your song folders."_s);
    EXPECT_FALSE(dialogs.panels().last().canChooseFiles);
    EXPECT_EQ(workspace->fileAccess()->folderName(), u"Music Library"_s);
    EXPECT_EQ(workspace->fileAccess()->folderPath(), root);
    EXPECT_EQ(workspace->fileAccess()->statusText(), u"Access Ready"_s);
    EXPECT_EQ(workspace->fileAccess()->badgeText(), u"Ready"_s);
    EXPECT_EQ(workspace->fileAccess()->savedText(), u"Saved access"_s);
    EXPECT_EQ(workspace->fileAccess()->folderButtonText(), u"Change Access Folder"_s);
    EXPECT_TRUE(workspace->fileAccess()->canValidate());
    EXPECT_TRUE(workspace->fileAccess()->notes().isEmpty());
    // Enabling opens the folder's access scope to check it. Each start needs its stop, so none may
    // still be open once the task has ended.
    EXPECT_EQ(bookmarks.totalActive(), 0);

    // A new workspace restores the grant and its last status.
    auto restarted = make(sessionWithSongs(0));
    EXPECT_TRUE(restarted->fileAccess()->enabled());
    EXPECT_EQ(restarted->fileAccess()->statusText(), u"Access Ready"_s);

    // The folder goes away: validating says so, with its note.
    QDir(root).removeRecursively();
    // Validation is a plain call, not a task, and its result can be read right after it returns.
    restarted->fileAccess()->validate();
    EXPECT_EQ(restarted->fileAccess()->badgeStatus(), u"blocked"_s);
    EXPECT_FALSE(restarted->fileAccess()->notes().isEmpty());
}

TEST_F(WorkspaceTest, FileAccessStoredWithoutStatusNeedsValidationAndAFailedBookmarkDisables)
{
    const QString root = folderWith(u"Library"_s, {});
    // The root and its bookmark are written straight into the defaults, without any status. The
    // grant then counts as present but unchecked: neither ready nor disabled.
    defaults->setString(SongSourceAccessBookmarkManager::kRootPathKey, root);
    defaults->setBytes(SongSourceAccessBookmarkManager::kBookmarkKey, bookmarks.createBookmark(root));
    auto workspace = make(sessionWithSongs(0));
    EXPECT_EQ(workspace->fileAccess()->statusText(), u"Needs Validation"_s);
    EXPECT_EQ(workspace->fileAccess()->badgeStatus(), u"needs_review"_s);

    // A folder whose bookmark cannot be made ends disabled after the validation.
    auto fresh = std::make_unique<cvl::UserDefaults>(dir.filePath(u"other.json"_s));
    defaults = std::move(fresh);
    auto other = make(sessionWithSongs(0));
    const QString refused = folderWith(u"Refused"_s, {});
    // The refusal has to be registered before the task runs, since the bookmark is made while
    // enabling.
    bookmarks.failCreation(refused);
    dialogs.choose(refused);
    cvl::test::runTask(other->fileAccess()->runEnable());
    EXPECT_EQ(other->fileAccess()->folderName(), u"Not Enabled"_s);
    EXPECT_EQ(other->fileAccess()->statusText(), u"Disabled"_s);
    EXPECT_EQ(other->fileAccess()->savedText(), u"No access saved"_s);
    EXPECT_TRUE(other->fileAccess()->notes().isEmpty());
}

// ---- Song-source actions ----------------------------------------------------------------------

TEST_F(WorkspaceTest, ChoosingASourceAttachesOnlyAClearSession)
{
    // Three folder shapes for the attach rule: a main set is attached, a lone candidate is
    // attached even without a main set, and two candidates without one are left for the user to
    // choose from.
    const QString single = folderWith(u"Single"_s, { u"Single.als"_s });
    const QString two = folderWith(u"Two"_s, { u"One.als"_s, u"Two.als"_s });
    const QString nested = folderWith(u"Nested"_s, { u"Project/Nested.als"_s });
    const QString file = single + u"/Single.als"_s;
    // The detections are keyed by the path that is scanned. The second argument of detectionWith
    // is the main set, and nullopt means that none stood out.
    detections[single] = detectionWith({ file }, file);
    detections[two] = detectionWith({ two + u"/One.als"_s, two + u"/Two.als"_s }, std::nullopt);
    detections[nested] = detectionWith({ nested + u"/Project/Nested.als"_s }, std::nullopt);
    detections[file] = detectionWith({ file }, file);
    engine->answer = readyAnalysis;

    struct Case {
        QString chosen;
        // nullopt here means that nothing may be attached. The folder may still be bookmarked, as
        // with "Two", because access to a folder does not depend on finding a clear session in it.
        std::optional<QString> attached;
        bool projectBookmark;
    };
    const Case cases[] = {
        { single, file, true },
        { two, std::nullopt, true },
        { nested, nested + u"/Project/Nested.als"_s, true },
        // A Live set chosen directly is always attached, and no folder is bookmarked.
        { file, file, false },
        // Too broad a folder: judged so, nothing attached, nothing bookmarked, even with a main set.
        { u"/tmp"_s, std::nullopt, false },
    };
    detections[u"/tmp"_s] = detectionWith({ u"/tmp/x.als"_s }, u"/tmp/x.als"_s);
    for (const Case& c : cases) {
        auto workspace = make(sessionWithSongs(1));
        const QUuid id = workspace->session().songs[0].id;
        // A folder through "Folder…", a Live set through "Live Set…": each its own picker.
        const bool chooseFolder = c.chosen != file;
        // The answer is queued before the task starts, because the panel takes it as soon as it
        // opens.
        dialogs.choose(c.chosen);
        cvl::test::runTask(workspace->runChooseSongSource(id, chooseFolder));
        const OpenPanelRequest& panel = dialogs.panels().last();
        EXPECT_EQ(panel.prompt, u"Choose Song Source"_s);
        EXPECT_EQ(panel.canChooseDirectories, chooseFolder);
        EXPECT_EQ(panel.canChooseFiles, !chooseFolder);
        // The extension is given without its dot, and a folder picker carries no filter at all.
        EXPECT_EQ(panel.allowedFileExtensions, chooseFolder ? QStringList() : QStringList { u"als"_s });

        const SetBuilderSong& song = workspace->session().songs[0];
        ASSERT_TRUE(song.sourceDetection.has_value()) << c.chosen.toStdString();
        ASSERT_TRUE(song.sourceAccess.has_value());
        EXPECT_EQ(workspace->bookmarkManager().hasProjectFolderBookmark(id), c.projectBookmark)
            << c.chosen.toStdString();
        if (c.chosen == u"/tmp"_s) {
            EXPECT_EQ(song.sourceAccess->accessStatus, SetBuilderSourceAccessStatus::folderTooBroad);
        }
        if (!c.attached) {
            EXPECT_FALSE(song.attachedSession.has_value()) << c.chosen.toStdString();
            EXPECT_FALSE(workspace->expandedAnalysisIDs().contains(id));
            // Nothing was attached, so there is no analysis to wait for.
            continue;
        }
        ASSERT_TRUE(song.attachedSession.has_value()) << c.chosen.toStdString();
        EXPECT_EQ(song.attachedSession->path, *c.attached);
        EXPECT_TRUE(workspace->expandedAnalysisIDs().contains(id));
        // Choosing ends once the session is attached, and the analysis goes on by itself. The loop
        // therefore runs until the status leaves pending, and reads the session anew each time.
        ASSERT_TRUE(cvl::test::spinUntil([&] {
            return workspace->session().songs[0].attachedSession->analysisStatus
                != ReviewedSongAnalysisStatus::pending;
        }));
        EXPECT_EQ(workspace->session().songs[0].attachedSession->analysis->trackCount, 6);
        // The engine is shared by all cases and its calls add up, so only the last one belongs to
        // this case.
        EXPECT_EQ(engine->calls.back().path, *c.attached);
    }
    EXPECT_EQ(bookmarks.totalActive(), 0);
}

// Two scans of one song overlap. Whichever started last decides, whatever the order in which the
// detections return.
TEST_F(WorkspaceTest, OnlyTheLatestScanOfASongIsStored)
{
    const QString first = folderWith(u"First"_s, { u"First.als"_s });
    const QString second = folderWith(u"Second"_s, {});
    // The first folder has a main set, so a stale result that got through would attach it and
    // start an analysis. The second has none, which makes both effects visible below.
    detections[first] = detectionWith({ first + u"/First.als"_s }, first + u"/First.als"_s);
    detections[second] = detectionWith({}, std::nullopt);
    detections[second].audioFilesFoundCount = 3;
    engine->answer = readyAnalysis;
    // Holds every detection at the gate until it is released, so that both scans are under way at
    // the same time.
    holdDetections = true;

    auto workspace = make(sessionWithSongs(1));
    const QUuid id = workspace->session().songs[0].id;
    bool firstDone = false;
    bool secondDone = false;
    // The coroutine reaches its captures through this lambda object, not through copies of its
    // own, so the lambda must have a name and outlive both tasks. Calling a temporary lambda would
    // leave them dangling after the first suspension.
    auto run = [&](QString path, bool& done) -> QCoro::Task<> {
        co_await workspace->startSongSourceScan(std::move(path), id);
        done = true;
    };
    // A QCoro task starts running when it is called and goes on until it first suspends. The scan
    // is therefore already marked when the next line looks.
    auto firstTask = run(first, firstDone);
    EXPECT_TRUE(workspace->isScanningSource(id));
    EXPECT_EQ(role(*workspace, 0, Model::SourceRole).value(u"scanning"_s), true);
    // The disabled button keeps the user from starting a second scan. The test calls the scan
    // directly, which the workspace still has to handle.
    EXPECT_EQ(role(*workspace, 0, Model::SourceRole).value(u"chooseEnabled"_s), false);
    auto secondTask = run(second, secondDone);

    // Both detections come back together, the older one first: the first is dropped as stale.
    gate.release();
    ASSERT_TRUE(cvl::test::spinUntil([&] { return firstDone && secondDone; }));
    EXPECT_FALSE(workspace->isScanningSource(id));
    const SetBuilderSong& song = workspace->session().songs[0];
    ASSERT_TRUE(song.sourceDetection.has_value());
    EXPECT_EQ(song.sourceDetection->selectedPath, second);
    EXPECT_FALSE(song.attachedSession.has_value());
    EXPECT_TRUE(engine->calls.empty());
    // Both scans stopped what they started.
    EXPECT_EQ(bookmarks.totalActive(), 0);
    EXPECT_EQ(bookmarks.unbalancedStops(), 0);
}

// The rule behind dropping stale scans, without any detection: each begin hands out a new id and
// makes the earlier one stale, and finish returns true only for the current id.
TEST_F(WorkspaceTest, StaleScanStaysScanningUntilTheNewestReturns)
{
    const QString folder = folderWith(u"Folder"_s, {});
    holdDetections = true;
    auto workspace = make(sessionWithSongs(1));
    const QUuid id = workspace->session().songs[0].id;
    const QUuid older = workspace->beginSourceScan(id);
    const QUuid newer = workspace->beginSourceScan(id);
    // A stale finish must not clear the scanning mark, or the buttons would come back while the
    // newer scan is still running.
    EXPECT_FALSE(workspace->finishSourceScan(id, older));
    EXPECT_TRUE(workspace->isScanningSource(id));
    EXPECT_TRUE(workspace->finishSourceScan(id, newer));
    EXPECT_FALSE(workspace->isScanningSource(id));
    // The first finish used the id up, so a scan cannot be finished twice.
    EXPECT_FALSE(workspace->finishSourceScan(id, newer));
}

TEST_F(WorkspaceTest, SongSessionButtonAttachesTheChosenFileAndAFailedAnalysisKeepsItsMessage)
{
    const QString folder = folderWith(u"Song"_s, { u"Song.als"_s });
    const QString file = folder + u"/Song.als"_s;
    detections[file] = detectionWith({ file }, file);
    // The engine gets no answer in this test, which is what makes the analysis fail further down.
    auto workspace = make(sessionWithSongs(1));
    const QUuid id = workspace->session().songs[0].id;
    EXPECT_EQ(role(*workspace, 0, Model::SourceRole).value(u"sessionButtonText"_s), u"Add Song Session"_s);

    dialogs.choose(file);
    cvl::test::runTask(workspace->runChooseSongSession(id));
    EXPECT_FALSE(dialogs.panels().last().canChooseDirectories);
    EXPECT_EQ(dialogs.panels().last().message, u"Select a song session file to analyze read-only"_s);
    // While the analysis waits, the two source buttons rest; the menu does not.
    QVariantMap source = role(*workspace, 0, Model::SourceRole);
    EXPECT_EQ(source.value(u"sessionButtonText"_s), u"Change Song Session"_s);
    EXPECT_EQ(source.value(u"chooseEnabled"_s), false);
    EXPECT_EQ(source.value(u"sessionButtonEnabled"_s), false);
    EXPECT_EQ(source.value(u"menuEnabled"_s), true);
    QVariantMap analysis = role(*workspace, 0, Model::AnalysisRole);
    EXPECT_EQ(analysis.value(u"badgeText"_s), u"Analyzing"_s);
    EXPECT_EQ(analysis.value(u"pending"_s), true);
    // A pending analysis has nothing to unfold and no arrangement to open yet. The expand button
    // appears once it has ended, even when it failed.
    EXPECT_EQ(analysis.value(u"showExpandButton"_s), false);
    EXPECT_EQ(analysis.value(u"showArrangementButton"_s), false);

    // No engine answers: the session is marked failed with the error's description.
    ASSERT_TRUE(cvl::test::spinUntil([&] {
        return workspace->session().songs[0].attachedSession->analysisStatus == ReviewedSongAnalysisStatus::failed;
    }));
    EXPECT_EQ(workspace->session().songs[0].attachedSession->errorMessage, u"The engine is not running."_s);
    analysis = role(*workspace, 0, Model::AnalysisRole);
    EXPECT_EQ(analysis.value(u"badgeText"_s), u"Not Ready"_s);
    EXPECT_EQ(analysis.value(u"showExpandButton"_s), true);
    // Attaching opened the analysis, so the failure shows at once.
    EXPECT_EQ(analysis.value(u"showError"_s), true);
    EXPECT_EQ(analysis.value(u"errorMessage"_s), u"The engine is not running."_s);
    // The analysis is already open, so this first toggle closes it and hides the error. The
    // message itself stays in the session.
    workspace->toggleAnalysisExpansion(0);
    EXPECT_EQ(role(*workspace, 0, Model::AnalysisRole).value(u"showError"_s), false);
    // The file itself was the only scope opened for the token.
    EXPECT_GE(bookmarks.startCount(file), 1);
    EXPECT_EQ(bookmarks.totalActive(), 0);
}

TEST_F(WorkspaceTest, AnAnalysisGoesOnlyToTheAppsOwnHelper)
{
    // The analysis request carries the user's credentials: when another program holds the engine
    // port, nothing is sent and the song says why.
    const QString folder = folderWith(u"Song"_s, { u"Song.als"_s });
    const QString file = folder + u"/Song.als"_s;
    detections[file] = detectionWith({ file }, file);
    // The engine would answer if it were asked, so an empty call list proves that the readiness
    // check stopped the request.
    engine->answer = readyAnalysis;
    auto workspace = make(sessionWithSongs(1));
    const QUuid id = workspace->session().songs[0].id;
    int checks = 0;
    // The analysis awaits this check before it sends anything, and an exception from it ends as
    // the song's error message.
    EngineReadiness::install([&checks]() -> QCoro::Task<> {
        ++checks;
        throw EngineProcessManager::portInUseFailure(8765, 4242, u"other-server"_s);
        // Never reached, but it makes the lambda a coroutine. Without it the exception would be
        // thrown by the call itself and not by awaiting the returned task.
        co_return;
    });
    cvl::test::runTask(workspace->analyzeSongSession(file, id, std::nullopt));
    // The check is installed for the whole process and refers to a local variable of this test.
    // Left in place, it would be called by later tests after that variable is gone.
    EngineReadiness::install(nullptr);

    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(engine->calls.empty());
    ASSERT_TRUE(workspace->session().songs[0].attachedSession.has_value());
    // The session is attached even though the analysis never ran, which gives the row a place to
    // show the error.
    EXPECT_EQ(workspace->session().songs[0].attachedSession->analysisStatus, ReviewedSongAnalysisStatus::failed);
    EXPECT_EQ(workspace->session().songs[0].attachedSession->errorMessage,
        L10n::format(u"engine.error.port_in_use"_s, qint64(8765)));
}

// When an enabled access folder contains the session, the token is made from that folder and the
// file's own scope is not opened. Without such a folder the file itself is used, as in the test of
// the song session button.
TEST_F(WorkspaceTest, AnalysisTokenComesFromTheFileAccessRootThatCoversTheSession)
{
    const QString root = folderWith(u"Library"_s, { u"Song/Song.als"_s });
    const QString file = root + u"/Song/Song.als"_s;
    detections[file] = detectionWith({ file }, file);
    engine->answer = readyAnalysis;
    auto workspace = make(sessionWithSongs(1));
    dialogs.choose(root);
    cvl::test::runTask(workspace->fileAccess()->runEnable());
    ASSERT_EQ(workspace->fileAccess()->statusText(), u"Access Ready"_s);
    const QUuid id = workspace->session().songs[0].id;
    // Enabling has already opened the root, so the analysis is measured against this count:
    // exactly one start more.
    const int rootStarts = bookmarks.startCount(root);

    cvl::test::runTask(workspace->analyzeSongSession(file, id, std::nullopt));
    EXPECT_EQ(bookmarks.startCount(root), rootStarts + 1);
    EXPECT_EQ(bookmarks.startCount(file), 0);
    ASSERT_EQ(engine->calls.size(), 1U);
    EXPECT_TRUE(engine->calls[0].token.has_value());
    EXPECT_EQ(bookmarks.totalActive(), 0);
}

// The cases share the fixture's dialogs, whose records add up. The case that expects no panel must
// come first, and the full list of dialogs in the second relies on nothing having been shown
// before.
TEST_F(WorkspaceTest, GrantingAProjectFolder)
{
    const QString project = folderWith(u"Project"_s, { u"Project.als"_s, u"Samples/kick.wav"_s });
    const QString file = project + u"/Project.als"_s;
    detections[project] = detectionWith({ file }, file);
    engine->answer = readyAnalysis;
    SetBuilderSourceAccessState access;
    access.selectedSourcePath = file;
    access.selectedSourceKind = SetBuilderSelectedSourceKind::alsFile;
    access.sourceAccessRootPath = project;
    access.alsPath = file;
    access.recommendedAccessRootPath = project;
    // One of the statuses that a folder grant can mend, so the button is shown and the panel
    // opens.
    access.accessStatus = SetBuilderSourceAccessStatus::needsProjectFolderAccess;

    // A status the grant cannot mend does nothing, and shows no button.
    {
        SetBuilderSession session = sessionWithSongs(1);
        SetBuilderSourceAccessState ready = access;
        ready.accessStatus = SetBuilderSourceAccessStatus::missingMedia;
        session.songs[0].sourceAccess = ready;
        auto workspace = make(session);
        EXPECT_EQ(role(*workspace, 0, Model::SourceRole).value(u"showGrant"_s), false);
        cvl::test::runTask(workspace->runGrantProjectFolderAccess(session.songs[0].id, ready));
        EXPECT_TRUE(dialogs.panels().isEmpty());
    }

    SetBuilderSession session = sessionWithSongs(1);
    session.songs[0].sourceAccess = access;
    const QUuid id = session.songs[0].id;

    // Too broad: the alert; Choose Folder opens the panel again, Cancel ends it.
    {
        auto workspace = make(session);
        EXPECT_EQ(role(*workspace, 0, Model::SourceRole).value(u"showGrant"_s), true);
        // Four answers in the order they are used: the broad folder, button 0 (Choose Folder), the
        // broad folder again, button 1 (Cancel). Each broad choice leads to the alert, which gives
        // panel, alert, panel, alert.
        dialogs.choose(u"/tmp"_s).press(0).choose(u"/tmp"_s).press(1);
        cvl::test::runTask(workspace->runGrantProjectFolderAccess(id, access));
        EXPECT_EQ(dialogs.shown(), (QStringList { u"panel"_s, u"alert"_s, u"panel"_s, u"alert"_s }));
        EXPECT_EQ(dialogs.panels().first().directory, project);
        EXPECT_EQ(dialogs.alerts().first().messageText, u"Choose a more specific song folder."_s);
        EXPECT_EQ(dialogs.alerts().first().informativeText,
            u"Corvalune needs the folder that contains the ALS and its samples. Corvalune can usually use the "
            "folder exactly as downloaded. Files can stay in their original folders."_s);
        EXPECT_EQ(dialogs.alerts().first().buttons, (QStringList { u"Choose Folder"_s, u"Cancel"_s }));
        // Giving up leaves the whole session as it was. Not even the broad folder is recorded as a
        // failed attempt.
        EXPECT_EQ(workspace->session(), session);
    }

    // A bookmark that cannot be made leaves the song blocked, rooted at the chosen folder.
    {
        auto workspace = make(session);
        bookmarks.failCreation(project);
        dialogs.choose(project);
        cvl::test::runTask(workspace->runGrantProjectFolderAccess(id, access));
        const SetBuilderSourceAccessState& blocked = *workspace->session().songs[0].sourceAccess;
        // Here the failure is recorded, unlike a cancelled grant, so the song can show that access
        // was refused.
        EXPECT_EQ(blocked.accessStatus, SetBuilderSourceAccessStatus::permissionBlocked);
        EXPECT_EQ(blocked.sourceAccessRootPath, project);
        EXPECT_EQ(blocked.projectFolderPath, project);
    }
}

TEST_F(WorkspaceTest, GrantRescansAndAnalysesWithTheProjectFolder)
{
    const QString project = folderWith(u"Granted"_s, { u"Granted.als"_s });
    const QString file = project + u"/Granted.als"_s;
    detections[project] = detectionWith({ file }, file);
    engine->answer = readyAnalysis;
    SetBuilderSourceAccessState access;
    access.selectedSourcePath = file;
    access.selectedSourceKind = SetBuilderSelectedSourceKind::alsFile;
    access.sourceAccessRootPath = project;
    access.alsPath = file;
    // This status allows a grant as well, just as needsProjectFolderAccess does.
    access.accessStatus = SetBuilderSourceAccessStatus::likelyMediaNearby;
    SetBuilderSession session = sessionWithSongs(1);
    session.songs[0].sourceAccess = access;
    const QUuid id = session.songs[0].id;

    auto workspace = make(session);
    dialogs.choose(project);
    cvl::test::runTask(workspace->runGrantProjectFolderAccess(id, access));
    EXPECT_TRUE(workspace->bookmarkManager().hasProjectFolderBookmark(id));
    const SetBuilderSong& song = workspace->session().songs[0];
    ASSERT_TRUE(song.sourceDetection.has_value());
    // The scan now covers the granted folder, although the source selected before was the file
    // inside it.
    EXPECT_EQ(song.sourceDetection->selectedPath, project);
    EXPECT_TRUE(workspace->expandedAnalysisIDs().contains(id));
    ASSERT_TRUE(cvl::test::spinUntil([&] { return !engine->calls.empty(); }));
    EXPECT_EQ(engine->calls[0].path, file);
    EXPECT_TRUE(engine->calls[0].token.has_value());
    // The engine records its call before the result is back in the session, so the two are waited
    // for separately.
    ASSERT_TRUE(cvl::test::spinUntil([&] { return workspace->session().songs[0].attachedSession.has_value(); }));
    EXPECT_GE(bookmarks.startCount(project), 2); // the rescan and the token
    EXPECT_EQ(bookmarks.totalActive(), 0);

    // Without an attached session or a Live set path, the folder is rescanned and nothing analysed.
    SetBuilderSourceAccessState noSet = access;
    noSet.alsPath = std::nullopt;
    SetBuilderSession bare = sessionWithSongs(1);
    bare.songs[0].sourceAccess = noSet;
    // The detection for this folder still names a main set. A grant does not attach it, unlike
    // choosing the folder as a source, which would.
    auto other = make(bare);
    const size_t calls = engine->calls.size();
    dialogs.choose(project);
    cvl::test::runTask(other->runGrantProjectFolderAccess(bare.songs[0].id, noSet));
    EXPECT_TRUE(other->session().songs[0].sourceDetection.has_value());
    // The condition is never true, so this simply runs the event loop until the limit. An analysis
    // started by mistake gets time to reach the engine before the calls are counted.
    cvl::test::spinUntil([] { return false; }, 50);
    EXPECT_EQ(engine->calls.size(), calls);
}

TEST_F(WorkspaceTest, SourceTypeMenuAndCandidates)
{
    const QString folder = folderWith(u"Sets"_s, { u"Main.als"_s, u"Backup/Main old.als"_s });
    DetectedSongSource detection
        = detectionWith({ folder + u"/Backup/Main old.als"_s, folder + u"/Main.als"_s }, std::nullopt);
    detection.selectedPath = folder;
    SetBuilderSession session = sessionWithSongs(1);
    session.songs[0].sourceDetection = detection;
    // Set to ready so that the reset to supportPreview can be seen after the candidate is chosen.
    session.exportReadiness.status = R::ready;
    const QUuid id = session.songs[0].id;
    engine->answer = readyAnalysis;

    // Outside support mode a candidate does nothing.
    auto plain = make(session, false);
    // The method checks support mode itself, so hiding the section in the row is not the only
    // guard.
    plain->selectALSCandidate(0, folder + u"/Main.als"_s);
    EXPECT_EQ(plain->session(), session);
    EXPECT_EQ(role(*plain, 0, Model::SourceRole).value(u"visible"_s), false);

    auto workspace = make(session);
    QVariantMap source = role(*workspace, 0, Model::SourceRole);
    EXPECT_EQ(source.value(u"showCandidates"_s), true);
    EXPECT_EQ(source.value(u"showBackupNote"_s), true);
    // Finds a candidate by its path, so the checks do not depend on the order of the list. An
    // unknown path gives an empty map, whose values then fail the expectations.
    const auto candidate = [&](const QVariantMap& row, const QString& path) {
        for (const QVariant& entry : row.value(u"candidates"_s).toList()) {
            if (entry.toMap().value(u"path"_s) == path) {
                return entry.toMap();
            }
        }
        return QVariantMap();
    };
    ASSERT_EQ(source.value(u"candidates"_s).toList().size(), 2);
    const QVariantMap backup = candidate(source, folder + u"/Backup/Main old.als"_s);
    const QVariantMap main = candidate(source, folder + u"/Main.als"_s);
    EXPECT_EQ(main.value(u"tooltip"_s).toString(), u"Use this Ableton song session"_s);
    EXPECT_EQ(backup.value(u"kindText"_s).toString(), u"Backup"_s);
    EXPECT_EQ(main.value(u"selected"_s), false);

    // Choosing a candidate does everything at once: it stores the path, attaches the session,
    // opens its analysis, resets the export readiness and starts the analysis.
    workspace->selectALSCandidate(0, folder + u"/Main.als"_s);
    const SetBuilderSong& song = workspace->session().songs[0];
    EXPECT_EQ(song.selectedALSCandidatePath, folder + u"/Main.als"_s);
    ASSERT_TRUE(song.attachedSession.has_value());
    EXPECT_EQ(song.attachedSession->path, folder + u"/Main.als"_s);
    EXPECT_TRUE(workspace->expandedAnalysisIDs().contains(id));
    EXPECT_EQ(workspace->session().exportReadiness.status, R::supportPreview);
    EXPECT_EQ(candidate(role(*workspace, 0, Model::SourceRole), folder + u"/Main.als"_s).value(u"selected"_s), true);
    ASSERT_TRUE(cvl::test::spinUntil([&] { return engine->calls.size() == 1; }));

    // Choosing the current type again still goes through the model.
    SetBuilderSession before = workspace->session();
    // Back to ready in the copy, otherwise the supportPreview left by the candidate would hide
    // whether choosing the type resets it.
    before.exportReadiness.status = R::ready;
    auto again = make(before);
    again->chooseSourceType(0, u"song_session"_s);
    EXPECT_EQ(again->session().songs[0].selectedSourceType, SetBuilderSongSourceType::songSession);
    EXPECT_EQ(again->session().exportReadiness.status, R::supportPreview);
    const QVariantList items = role(*again, 0, Model::SourceRole).value(u"menuItems"_s).toList();
    ASSERT_EQ(items.size(), 4);
    // The menu has a fixed order: index 1 is the song session just chosen and index 3 the entry
    // for using both.
    EXPECT_EQ(items[1].toMap().value(u"checked"_s), true);
    EXPECT_EQ(items[3].toMap().value(u"text"_s), u"Use both - Support Preview"_s);
}

TEST_F(WorkspaceTest, ArrangementBuilderOpensTheStoredPreviewAndClosingClearsIt)
{
    SetBuilderSession session = sessionWithSongs(2);
    const QUuid id = session.songs[1].id;
    // The analysis is put into the session before the workspace is built, so the row is ready from
    // the start and no engine is needed.
    applySongSessionAnalysis(session, readyAnalysis(u"/songs/b.als"_s), id);
    auto workspace = make(session);
    QVariantMap analysis = role(*workspace, 1, Model::AnalysisRole);
    EXPECT_EQ(analysis.value(u"showArrangementButton"_s), true);
    EXPECT_EQ(analysis.value(u"badgeText"_s), u"Ready"_s);
    EXPECT_EQ(analysis.value(u"fileName"_s), u"b.als"_s);

    workspace->openArrangementBuilder(1);
    ASSERT_TRUE(workspace->arrangementPreview()->isOpen());
    // The id is copied while the preview is open, because closing clears the preview it is read
    // from.
    const QUuid previewID = workspace->arrangementPreview()->preview()->id;
    EXPECT_EQ(workspace->arrangementPreview()->title(), u"Song B"_s);
    workspace->arrangementPreview()->setOpen(false);
    EXPECT_FALSE(workspace->arrangementPreview()->isOpen());
    workspace->openArrangementBuilder(1);
    // The same id shows that opening takes the preview stored with the song. Building a new one
    // each time would give it a new identity.
    EXPECT_EQ(workspace->arrangementPreview()->preview()->id, previewID);

    auto plain = make(session, false);
    EXPECT_EQ(role(*plain, 1, Model::AnalysisRole).value(u"showArrangementButton"_s), false);
    // Calling the method directly has no effect either, so the hidden button is not all that keeps
    // the builder closed outside support mode.
    plain->openArrangementBuilder(1);
    EXPECT_FALSE(plain->arrangementPreview()->isOpen());
    EXPECT_EQ(role(*plain, 0, Model::AnalysisRole).value(u"visible"_s), false);
}
