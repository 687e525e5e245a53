// The workspace's named states, loaded without warnings at the small and the large window size.
// With CORVALUNE_RENDER_DIR set, each is also written there as <state>-<width>x<height>.png for
// review.

#include "WorkspaceTestSupport.h"
#include "../common/LookAcrossSizes.h"

#include "model/SetBuilderSessionEdits.h"
#include "model/SetBuilderSetEdits.h"
#include "testing/ui/QmlHarness.h"
#include "testing/ui/QmlRenderer.h"

#include <QDir>
#include <QImage>

using namespace Qt::StringLiterals;
using namespace cvl::test::setbuilder;

namespace {

// Builds sessions in a range of conditions in memory, shows them in the real QML view and fails
// when a load reports trouble. The helpers here fill in source access, detection results and
// analyses; the first test collects them as named states, each a session plus an optional step to
// run on the live workspace, and loads every state in a fresh workspace per window size. Pictures
// are a by-product, written only when an output folder is named. The last two tests work on QML
// documents from the fixture folder instead, one rendering them and one checking their layout.
SetBuilderSourceAccessState accessWith(SetBuilderSourceAccessStatus status, const QString& folder)
{
    SetBuilderSourceAccessState access;
    access.selectedSourcePath = folder;
    access.sourceAccessRootPath = folder;
    // Both paths lie inside the chosen folder: for "/home/worship/Songs/X" the recommended root is
    // "/home/worship/Songs/X/Project" and the set is Song.als within it. The status is passed in,
    // not derived from these paths, so any status can be paired with any folder.
    access.recommendedAccessRootPath = folder + u"/Project"_s;
    access.alsPath = folder + u"/Project/Song.als"_s;
    access.accessStatus = status;
    return access;
}

// Stands in for the result of a folder scan without touching the disk. The one set found is also
// the likely main one, so the two fields agree; keep them equal when changing the file name.
DetectedSongSource foundSession(const QString& folder)
{
    DetectedSongSource detection;
    detection.selectedPath = folder;
    detection.alsFilesFound = { folder + u"/Song.als"_s };
    detection.likelyMainALS = folder + u"/Song.als"_s;
    detection.audioFilesFoundCount = 8;
    detection.recommendedSourceType = SetBuilderSongSourceType::songSession;
    detection.readiness = SetBuilderReadinessStatus::needsReview;
    return detection;
}

// An analysis with plenty in it: sections of every kind, roles, routes and warnings.
AttachedALSAnalysis busyAnalysis(const QString& path, int sections)
{
    // Starts from the shared ready analysis, so fields not overwritten below keep the values of
    // that helper. The two flags after it are set to differ, which puts a negative and a positive
    // result into one analysis.
    AttachedALSAnalysis analysis = readyAnalysis(path);
    analysis.safeToArrange = false;
    analysis.safeToRoute = true;
    analysis.audioClipCount = 24;
    analysis.midiClipCount = 3;
    analysis.detectedSectionSource = u"marker_track"_s;
    // Ten names, the last one empty. A call for 6 sections stops at Bridge; a call for 14 reaches
    // the empty name at index 9 and starts again with Intro at index 10.
    const QStringList names { u"Intro"_s, u"Verse 1"_s, u"Pre-Chorus"_s, u"Chorus"_s, u"Verse 2"_s, u"Bridge"_s,
        u"Chorus"_s, u"Tag"_s, u"Outro"_s, u""_s };
    // The ready analysis may bring sections of its own; clearing them makes the argument the exact
    // number of sections.
    analysis.detectedSections.clear();
    for (int i = 0; i < sections; ++i) {
        AttachedALSSection section;
        section.name = names[i % names.size()];
        // Sections are 32 beats apart, and every third one is pushed 2 beats late so that the
        // starts are not all regular: index 1 starts at 32, index 2 at 66, index 3 at 96.
        section.startBeat = i * 32.0 + (i % 3 == 2 ? 2 : 0);
        // Indexes 3, 7, 11 and so on name their own source and the others leave it empty. The
        // optional type is spelled out because both branches of the conditional need a common
        // type.
        section.source = i % 4 == 3 ? std::optional<QString>(u"locator"_s) : std::nullopt;
        // Only even indexes get a confidence, rising from 0.5 at index 0 to 0.86 at index 12. Odd
        // ones keep the default of the field, so sections with and without a set value alternate.
        // Staying below 1 limits this formula to indexes up to 16.
        if (i % 2 == 0) {
            section.confidence = 0.5 + i * 0.03;
        }
        analysis.detectedSections.push_back(section);
    }
    // Takes the count from the same list as the track names, so the two cannot disagree. The six
    // drum tracks, for example, give a count of 6.
    const auto tracks = [](const QStringList& names) {
        AttachedALSRoleSummary summary;
        summary.count = names.size();
        for (const QString& name : names) {
            AttachedALSTrackReference track;
            track.name = name;
            summary.tracks.push_back(track);
        }
        return summary;
    };
    analysis.detectedRoles = { { u"Click"_s, tracks({ u"Click"_s }) }, { u"Guide"_s, tracks({ u"Guide"_s }) },
        { u"Drums"_s, tracks({ u"Kick"_s, u"Snare"_s, u"Hats"_s, u"Toms"_s, u"Overheads"_s, u"Room"_s }) },
        { u"Bass"_s, tracks({ u"Bass DI"_s }) }, { u"Vocals"_s, tracks({ u"Lead Vocal"_s, u"BGV High"_s }) } };
    AttachedALSRoutingSummary routing;
    routing.readable = true;
    // Click and Guide share the pair 3/4 on purpose, so two outputs with one pair occur beside two
    // that have a pair to themselves.
    for (const auto& [name, pair] : { std::pair { u"Click"_s, u"3/4"_s }, std::pair { u"Guide"_s, u"3/4"_s },
             std::pair { u"Tracks"_s, u"1/2"_s }, std::pair { u"Pads"_s, u"13/14"_s } }) {
        AttachedALSExternalOutput output;
        output.name = name;
        output.outputPair = pair;
        routing.externalOutputs.push_back(output);
    }
    analysis.routingSummary = routing;
    // Eight warnings, seven written with underscores and one with plain spaces, so both spellings
    // reach the view. The last two are worded so that a picture shows at once whether they were
    // drawn; no assertion here counts them.
    analysis.safetyWarnings = { u"Tempo_changes_inside_the_song"_s, u"Warped_clips_with_missing_markers"_s,
        u"Two tracks share the name Chorus"_s, u"Clip_gain_automation_found"_s, u"Locators_out_of_order"_s,
        u"Send_effects_on_the_master"_s, u"Seventh_warning_left_out"_s, u"Eighth_warning_left_out"_s };
    analysis.unsupportedReasons = { u"Freeze_tracks_are_not_read"_s, u"Grouped_returns"_s };
    return analysis;
}

// Panels with something in every one of them: analysed songs with routes and roles, extra space,
// a custom template without its file, notes on the options and the output.
SetBuilderSession busyPanelsSession()
{
    SetBuilderSession session = sessionWithSongs(3);
    session.stemsState.primaryLibraryPath = u"/home/worship/Music/Stems Library"_s;
    // The song is addressed by its id, not by its index. Six sections are enough here, because the
    // long list is left to the arrangement preview state.
    applySongSessionAnalysis(session, busyAnalysis(u"/home/worship/Songs/Song A/Song A.als"_s, 6),
        session.songs[0].id);
    session.songs[1].selectedSourceType = SetBuilderSongSourceType::stems;
    session.stemsState.includeStems = true;
    setTemplateLayoutChoice(session, SetBuilderTemplateLayoutChoice::customTemplate);
    // Written after the choice of a custom template, so nothing the setter does to the layout
    // state can replace it. The long folder name puts strain on the line that shows the path.
    session.templateLayoutState.templateProjectDir
        = u"/home/worship/Music/Templates/A very long folder name for the Sunday morning band/Sunday Band Project"_s;
    session.generationOptionsState.warnings = { u"Guide_language_differs_from_the_plan"_s };
    // The three rows carry 4.0, no value and 2.5 as their last argument, which covers a whole
    // number, a missing one and a fraction.
    addExtraSpace(session, u"Transition"_s, std::nullopt, 4.0);
    addExtraSpace(session, u"Talk Break"_s, std::nullopt, std::nullopt);
    addExtraSpace(session, u"Count-Off"_s, std::nullopt, 2.5);
    // The output fields come last, after the edit functions, so the missing folder, its warning
    // and the status stand as written in the session that is returned.
    session.outputSettings.outputPath = std::nullopt;
    session.outputSettings.warnings = { u"Choose an output folder in Generate before generating."_s };
    session.outputSettings.status = SetBuilderReadinessStatus::needsReview;
    return session;
}

} // namespace

// Works in two passes: first the list of states is built, then each state is loaded at its sizes.
// The ten states take two sizes each and the four tall ones two more, which makes 28 loads of the
// view. A new state only needs another entry in the list.
TEST_F(WorkspaceTest, NamedStatesLoadCleanAtBothSizes)
{
    struct State {
        QString name;
        SetBuilderSession session;
        bool support = true;
        // Runs on the new workspace before the view is loaded, for conditions reached through the
        // workspace and not stored in the session. It may be empty, so it is tested before the
        // call.
        std::function<void(SetBuilderWorkspace&)> prepare;
        // A tall window beside the two usual sizes, to look at what lies below the fold.
        bool tall = false;
    };
    std::vector<State> states;

    SetBuilderSession plain = sessionWithSongs(4);
    plain.date = u"Sunday, 9 March 2026"_s;
    plain.abletonVersion = u"12"_s;
    // The first song has key, tempo and time signature filled in, the second only a fractional
    // tempo, and the other two stay as the helper made them, so full and sparse rows stand side by
    // side.
    plain.songs[0].key = u"G"_s;
    plain.songs[0].bpm = 72;
    plain.songs[0].timeSignature = u"4/4"_s;
    plain.songs[1].bpm = 92.5;
    states.push_back({ u"plain-flow"_s, plain, false, {} });
    states.push_back({ u"empty-support"_s, sessionWithSongs(0), true, {} });

    // Sources in each access status, one song per status.
    const SetBuilderSourceAccessStatus statuses[] = { SetBuilderSourceAccessStatus::accessReady,
        SetBuilderSourceAccessStatus::needsProjectFolderAccess, SetBuilderSourceAccessStatus::needsFolderAccess,
        SetBuilderSourceAccessStatus::fileReadableMediaNotYetAccessible,
        SetBuilderSourceAccessStatus::likelyMediaNearby, SetBuilderSourceAccessStatus::folderTooNarrow,
        SetBuilderSourceAccessStatus::folderTooBroad, SetBuilderSourceAccessStatus::missingMedia,
        SetBuilderSourceAccessStatus::permissionBlocked, SetBuilderSourceAccessStatus::unsupported };
    // The number of songs must match the number of statuses above, since the loop uses the song
    // index to read the array. Adding a status means raising this 10 as well.
    SetBuilderSession sources = sessionWithSongs(10);
    for (size_t i = 0; i < sources.songs.size(); ++i) {
        const QString folder = u"/home/worship/Songs/"_s + sources.songs[i].title;
        sources.songs[i].sourceDetection = foundSession(folder);
        sources.songs[i].sourceAccess = accessWith(statuses[i], folder);
        sources.songs[i].selectedSourceType = SetBuilderSongSourceType::songSession;
    }
    states.push_back({ u"support-sources"_s, sources, true, {} });

    SetBuilderSession running = sessionWithSongs(2);
    // Song 0 has a session attached but no result applied, while song 1 gets a source scan from
    // the prepare step. One state thus shows two kinds of unfinished work.
    attachSongSession(running, u"/home/worship/Songs/Song A/Song A.als"_s, running.songs[0].id);
    states.push_back({ u"analysis-running"_s, running, true,
        [](SetBuilderWorkspace& workspace) { (void)workspace.beginSourceScan(workspace.session().songs[1].id); } });

    SetBuilderSession failed = sessionWithSongs(2);
    attachSongSession(failed, u"/home/worship/Songs/Song A/Song A.als"_s, failed.songs[0].id);
    // Attaching comes first and the failure is then recorded for the same song id. The prepare
    // step toggles the details of row 0, the failed song, so the message can be seen.
    markSongSessionAnalysisFailed(failed,
        u"Could not connect to the server. The engine helper may have stopped; start Corvalune again."_s,
        failed.songs[0].id);
    states.push_back({ u"analysis-failed"_s, failed, true,
        [](SetBuilderWorkspace& workspace) { workspace.toggleAnalysisExpansion(0); } });

    SetBuilderSession analysed = sessionWithSongs(2);
    AttachedALSAnalysis analysis = readyAnalysis(u"/home/worship/Songs/Song A/Song A.als"_s);
    analysis.safetyWarnings = { u"Tempo_changes_inside_the_song"_s };
    applySongSessionAnalysis(analysed, analysis, analysed.songs[0].id);
    states.push_back({ u"analysis-ready"_s, analysed, true,
        [](SetBuilderWorkspace& workspace) { workspace.toggleAnalysisExpansion(0); } });

    // Toggling flips a panel, so this closes the three only because they start open. The expanded
    // state below toggles the other four instead. If the panels that start open change, both lists
    // have to change with them.
    const auto closeAllPanels = [](SetBuilderWorkspace& workspace) {
        for (const auto panel : { SetBuilderWorkspace::Panel::songSource, SetBuilderWorkspace::Panel::generationOptions,
                 SetBuilderWorkspace::Panel::output }) {
            workspace.panels()->toggle(panel);
        }
    };
    states.push_back({ u"panels-collapsed"_s, busyPanelsSession(), true, closeAllPanels, true });
    states.push_back({ u"panels-expanded"_s, busyPanelsSession(), true,
        [](SetBuilderWorkspace& workspace) {
            for (const auto panel : { SetBuilderWorkspace::Panel::templateSetLayout,
                     SetBuilderWorkspace::Panel::trackGroups, SetBuilderWorkspace::Panel::extraSpace,
                     SetBuilderWorkspace::Panel::playbackRouting }) {
                workspace.panels()->toggle(panel);
            }
        },
        true });

    // Blocked, warning and ready groups together, right under the panels of an empty set.
    SetBuilderSession mixed = sessionWithSongs(0);
    // Four parts of the session get four different statuses, set directly so that no edit function
    // has to lead to them. The two reasons below add text to the same picture.
    mixed.templateLayoutState.status = SetBuilderReadinessStatus::safeCandidate;
    mixed.generationOptionsState.status = SetBuilderReadinessStatus::needsReview;
    mixed.outputSettings.status = SetBuilderReadinessStatus::blocked;
    mixed.trackGroupsState.status = SetBuilderReadinessStatus::notReady;
    mixed.exportReadiness.reasons = { u"Output folder is too broad and must be changed in Generate."_s,
        u"Marker_/_Locator_Mode is support-preview state and is omitted from generation."_s };
    states.push_back({ u"preflight-mixed"_s, mixed, true, closeAllPanels, true });

    SetBuilderSession previewed = sessionWithSongs(2);
    previewed.songs[0].title = u"A song title long enough to run past the end of the sheet's header line"_s;
    // Long title, long file name and 14 sections in one session. The 14 go past the ten section
    // names, so the list also holds an unnamed section and repeated names.
    applySongSessionAnalysis(previewed,
        busyAnalysis(u"/home/worship/Songs/Song A/A file name long enough to need cutting in the middle.als"_s, 14),
        previewed.songs[0].id);
    states.push_back({ u"arrangement-preview-long"_s, previewed, true,
        [](SetBuilderWorkspace& workspace) { workspace.openArrangementBuilder(0); }, true });

    // Empty when the variable is not set. The views are still loaded and checked then; only the
    // saving is skipped.
    const QString outputDir = qEnvironmentVariable("CORVALUNE_RENDER_DIR");
    for (const State& state : states) {
        std::vector<QSize> sizes { QSize(520, 700), QSize(1280, 1600) };
        if (state.tall) {
            sizes.push_back(QSize(520, 4000));
            sizes.push_back(QSize(900, 4000));
        }
        for (const QSize size : sizes) {
            // A new workspace for each size, because the prepare steps toggle: run twice on one
            // workspace, the second run would undo the first.
            auto workspace = make(state.session, state.support, true);
            if (state.prepare) {
                state.prepare(*workspace);
            }
            // Copied before any window exists, so the sheet drawn on its own below does not depend
            // on the view or on its size.
            const QVariantMap sheetContent = workspace->arrangementPreview()->content();
            {
                // The harness ends with this block, which leaves the message handler free for the
                // sheet. The workspace is declared outside, so it outlives the view that holds a
                // plain pointer to it.
                cvl::ui::testing::QmlHarness harness;
                // The result of the load is the whole check, and the warnings go into the message.
                // A failure ends the test here, so later states are not loaded.
                ASSERT_TRUE(harness.load(QUrl(u"qrc:/qt/qml/Corvalune/SetBuilder/ReviewSetView.qml"_s),
                    { { u"workspace"_s, QVariant::fromValue(workspace.get()) } }, size))
                    << state.name.toStdString() << ": " << harness.warnings().join(u'\n').toStdString();
                if (!outputDir.isEmpty()) {
                    // Creates missing parent folders too and succeeds if the folder is already
                    // there, so it can run before every picture.
                    QDir().mkpath(outputDir);
                    harness.grab().save(
                        outputDir + u'/' + state.name + u'-' + QString::number(size.width()) + u'x'
                        + QString::number(size.height()) + u".png"_s);
                }
            }
            // The sheet's own scroll area hides its lower panels: the sheet alone, drawn tall (one
            // harness at a time: each holds the message handler).
            if (!sheetContent.isEmpty() && size.height() > 2000) {
                cvl::ui::testing::QmlHarness sheet;
                ASSERT_TRUE(sheet.load(QUrl(u"qrc:/qt/qml/Corvalune/SetBuilder/ArrangementPreviewView.qml"_s),
                    { { u"content"_s, sheetContent } }, QSize(860, 2600)))
                    << sheet.warnings().join(u'\n').toStdString();
                if (!outputDir.isEmpty()) {
                    sheet.grab().save(outputDir + u'/' + state.name + u"-sheet-860x2600.png"_s);
                }
            }
        }
    }
}

// The sheet as the app menu opens it over the real generate screen, for a hand-entered set and for
// a plan (the documents open it themselves).
TEST(SetBuilderSheetLook, OverTheGenerateScreenRendersCleanlyAtBothSizes)
{
    const QDir folder(cvl::test::fixturePath(u"ui/setbuilder"_s));
    for (const QString& document : { u"SheetOverGenerate.qml"_s, u"SheetOverPlanGenerate.qml"_s }) {
        // A default QSize is -1 by -1, so the first round asks for no particular size and its
        // trace ends in -1, while the second ends in 1100.
        for (const QSize size : { QSize(), QSize(1100, 900) }) {
            SCOPED_TRACE((document + u' ' + QString::number(size.width())).toStdString());
            cvl::ui::testing::QmlRenderRequest request;
            request.source = QUrl::fromLocalFile(folder.absoluteFilePath(document));
            request.size = size;
            const auto result = cvl::ui::testing::QmlRenderer::render(request);
            // Both checks let the loop go on after a failure, so one run reports on all four pairs
            // of document and size. An image alone is not enough, as a document can render and
            // still report problems.
            EXPECT_FALSE(result.image.isNull());
            EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(u'\n').toStdString();
        }
    }
}

// The same sheet fits its cards in the default and the smallest window, in both languages.
TEST(SetBuilderSheetLook, FitsItsCardsAtTheDefaultAndSmallestWindow)
{
    const QDir folder(cvl::test::fixturePath(u"ui/setbuilder"_s));
    for (const QString& document : { u"SheetOverGenerate.qml"_s, u"SheetOverPlanGenerate.qml"_s }) {
        // The helper takes both sizes in one call and returns its findings as text, so an empty
        // list means a pass and a failure prints every finding for that document.
        const QStringList problems = cvl::test::ui::lookProblemsAcross(
            QUrl::fromLocalFile(folder.absoluteFilePath(document)), { QSize(520, 700), QSize(480, 600) });
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    }
}
