#include "model/SetBuilderSessionEdits.h"
#include "model/SetBuilderSetEdits.h"

#include "sources/access/SourceAccessEvaluation.h"

#include "SetBuilderOpsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace setbuilder_test;

using Status = SetBuilderReadinessStatus;
using Type = SetBuilderSongSourceType;

namespace {

// An access check of a Live set whose project folder is not granted yet.
SetBuilderSourceAccessState ungrantedLiveSetAccess()
{
    SetBuilderSourceAccessPreflightInput input;
    input.selectedSourcePath = u"/Music/Holy/Holy.als"_s;
    input.selectedSourceKind = SetBuilderSelectedSourceKind::alsFile;
    input.selectedPathReadable = true;
    input.selectedSourceSupported = true;
    input.hasUsefulProjectFiles = true;
    return evaluate(input);
}

// Two songs; the first has an access check. Track groups and routing allow edits (one route on
// "3/4"), and the export readiness holds an earlier verdict that a reset must replace whole.
SetBuilderSession editableSession()
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s, u"Amazing"_s });
    session.songs[0].sourceAccess = ungrantedLiveSetAccess();
    session.trackGroupsState.status = Status::previewOnly;
    session.playbackRoutingState.routes = { SetBuilderPlaybackRoute { u"Click"_s, u"3/4"_s, std::nullopt } };
    session.playbackRoutingState.status = Status::previewOnly;
    session.exportReadiness = SetBuilderExportReadiness { Status::blocked, { u"earlier"_s, u"reasons"_s } };
    return session;
}

ArrangementBuilderPreview previewFor(const QUuid& songID, bool safeToArrange)
{
    ArrangementBuilderPreview preview;
    preview.id = QUuid::createUuid();
    preview.songID = songID;
    preview.songTitle = u"Holy"_s;
    preview.analysis = analysis(u"/Sets/Holy.als"_s, safeToArrange, true);
    return preview;
}

} // namespace

TEST(SetBuilderSessionEdits, EachEditsEffectOnExportReadiness)
{
    struct Case {
        const char* edit;
        std::function<void(SetBuilderSession&, const QUuid& first, const QUuid& second)> apply;
        std::optional<QString> reason; // none: the export readiness is left alone
    };
    const QUuid unknown = QUuid::createUuid();
    const Case cases[] = {
        { "move a song", [](auto& s, auto&, auto&) { moveSong(s, 0, 1); }, std::nullopt },
        { "attach a song session", [](auto& s, auto& a, auto&) { attachSongSession(s, u"/Sets/Holy.als"_s, a); },
            u"Song session analysis is support-preview only."_s },
        { "apply an analysis",
            [](auto& s, auto& a, auto&) { applySongSessionAnalysis(s, analysis(u"/Sets/Holy.als"_s, true, true), a); },
            u"Set Builder state is local preview state and is omitted from generation."_s },
        { "mark the analysis failed",
            [](auto& s, auto& a, auto&) { markSongSessionAnalysisFailed(s, u"The set could not be read."_s, a); },
            u"The set could not be read."_s },
        { "apply a detection",
            [](auto& s, auto& a, auto&) { applySourceDetection(s, detection(u"/Music/Holy"_s, Type::stems), a); },
            u"Song Source detection is read-only preview state and is omitted from generation."_s },
        { "apply a scan",
            [](auto& s, auto& a, auto&) {
                applySourceScan(s, detection(u"/Music/Holy"_s, Type::stems), ungrantedLiveSetAccess(), a, true);
            },
            u"Song Source selection is support-only preview state and is omitted from generation."_s },
        { "select a source type", [](auto& s, auto& a, auto&) { setSelectedSourceType(s, Type::both, a); },
            u"Selected Song Source option is support-preview only and is omitted from generation."_s },
        { "select a Live set",
            [](auto& s, auto& a, auto&) { setSelectedALSCandidatePath(s, u"/Music/Holy/Holy.als"_s, a); },
            u"Selected Ableton session is support-preview only and is omitted from generation."_s },
        { "set the access check", [](auto& s, auto&, auto& b) { setSourceAccess(s, ungrantedLiveSetAccess(), b); },
            u"Source Access preflight is support-only state and is omitted from generation."_s },
        { "grant the project folder", [](auto& s, auto& a, auto&) { applyProjectFolderGrant(s, u"/Music/Holy"_s, a); },
            u"Project folder access is support-only state and is omitted from generation."_s },
        { "grant without an access check",
            [](auto& s, auto&, auto& b) { applyProjectFolderGrant(s, u"/Music/Amazing"_s, b); }, std::nullopt },
        { "store an arrangement preview",
            [](auto& s, auto& a, auto&) { setArrangementPreview(s, previewFor(a, true)); }, std::nullopt },
        { "set the marker mode", [](auto& s, auto&, auto&) { setMarkerMode(s, GenerationMarkerMode::ableset); },
            u"Marker / Locator Mode is support-preview state and is omitted from generation."_s },
        { "choose the template layout",
            [](auto& s, auto&, auto&) { setTemplateLayoutChoice(s, SetBuilderTemplateLayoutChoice::customTemplate); },
            u"Template / Set Layout changes are local preview state unless they already exist in Generate."_s },
        { "assign a track group",
            [](auto& s, auto&, auto&) { setTrackGroupAssignment(s, u"Review Later"_s, u"Bass"_s); },
            u"Track Groups assignments are preview-only and omitted from generation."_s },
        { "assign an unknown group",
            [](auto& s, auto&, auto&) { setTrackGroupAssignment(s, u"Cue Group"_s, u"Horns"_s); },
            u"Track Groups assignments are preview-only and omitted from generation."_s },
        { "add extra space", [](auto& s, auto&, auto&) { addExtraSpace(s, u"Transition"_s, std::nullopt, 4.0); },
            u"Extra Space rows are preview-only and omitted from generation."_s },
        { "add an unknown kind of space",
            [](auto& s, auto&, auto&) { addExtraSpace(s, u"transition"_s, std::nullopt, 4.0); }, std::nullopt },
        { "choose a playback output",
            [](auto& s, auto&, auto&) { setPlaybackMappingOutput(s, u"Click-3/4-"_s, u"Stereo 5-6"_s); },
            u"Playback Routing mappings are preview-only and omitted from generation."_s },
        { "choose an output for an unknown route",
            [](auto& s, auto&, auto&) { setPlaybackMappingOutput(s, u"Nothing-1/2-"_s, u"Master"_s); },
            u"Playback Routing mappings are preview-only and omitted from generation."_s },
        { "choose an unknown output",
            [](auto& s, auto&, auto&) { setPlaybackMappingOutput(s, u"Click-3/4-"_s, u"Stereo 13-14"_s); },
            std::nullopt },
        { "edit an unknown song",
            [unknown](auto& s, auto&, auto&) {
                attachSongSession(s, u"/Sets/Holy.als"_s, unknown);
                markSongSessionAnalysisFailed(s, u"lost"_s, unknown);
                setSelectedSourceType(s, Type::stems, unknown);
                setArrangementPreview(s, previewFor(unknown, true));
            },
            std::nullopt },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        SetBuilderSession session = editableSession();
        const SetBuilderExportReadiness before = session.exportReadiness;
        const QUuid first = session.songs[0].id;
        const QUuid second = session.songs[1].id;
        c.apply(session, first, second);
        if (c.reason) {
            EXPECT_EQ(session.exportReadiness.status, Status::supportPreview);
            EXPECT_EQ(session.exportReadiness.reasons, QStringList { *c.reason });
        } else {
            EXPECT_EQ(session.exportReadiness, before);
        }
        for (const SetBuilderSong& song : session.songs) {
            EXPECT_EQ(song.exportReadiness, SetBuilderExportReadiness {});
        }
    }
}

TEST(SetBuilderSessionEdits, RefusedEditsLeaveTheSessionAlone)
{
    const SetBuilderSession original = editableSession();
    const QUuid unknown = QUuid::createUuid();
    const std::vector<std::pair<const char*, std::function<void(SetBuilderSession&)>>> refusals {
        { "unknown song", [&](auto& s) { applySongSessionAnalysis(s, analysis(u"/a.als"_s, true, true), unknown); } },
        { "grant without access", [](auto& s) { applyProjectFolderGrant(s, u"/Music"_s, s.songs[1].id); } },
        { "move from before the list", [](auto& s) { moveSong(s, -1, 0); } },
        { "move from after the list", [](auto& s) { moveSong(s, 2, 0); } },
        { "move the first up", [](auto& s) { moveSong(s, 0, -1); } },
        { "move the last down", [](auto& s) { moveSong(s, 1, 2); } },
        { "lower-case extra space", [](auto& s) { addExtraSpace(s, u"talk break"_s, std::nullopt, std::nullopt); } },
        { "output outside the list", [](auto& s) { setPlaybackMappingOutput(s, u"Click-3/4-"_s, u"master"_s); } },
    };
    for (const auto& [name, apply] : refusals) {
        SCOPED_TRACE(name);
        SetBuilderSession session = original;
        apply(session);
        EXPECT_EQ(session, original);
    }
}

TEST(SetBuilderSessionEdits, MoveSongClampsTheTargetAndRenumbers)
{
    struct Case {
        qint64 from;
        qint64 to;
        QStringList order;
    };
    const Case cases[] = {
        { 0, 99, { u"B"_s, u"C"_s, u"A"_s } },
        { 2, -5, { u"C"_s, u"A"_s, u"B"_s } },
        { 1, 2, { u"A"_s, u"C"_s, u"B"_s } },
        { 1, 0, { u"B"_s, u"A"_s, u"C"_s } },
        { 2, 2, { u"A"_s, u"B"_s, u"C"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        SetBuilderSession session = sessionWithSongs({ u"A"_s, u"B"_s, u"C"_s });
        moveSong(session, c.from, c.to);
        QStringList order;
        for (std::size_t i = 0; i < session.songs.size(); ++i) {
            order.append(session.songs[i].title);
            EXPECT_EQ(session.songs[i].orderIndex, static_cast<qint64>(i));
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST(SetBuilderSessionEdits, AnalysisFillsTheSongAndTheSessionAndAttachingAgainStartsOver)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s, u"Amazing"_s });
    const QUuid songID = session.songs[0].id;
    const AttachedALSAnalysis holy = analysis(u"/Sets/Holy.als"_s, true, true, { u"Drums"_s, u"Bass"_s },
        { Route { u"Click"_s, u"3/4"_s, std::nullopt }, Route { u"Guide"_s, u""_s, std::nullopt } },
        std::optional<AttachedALSMediaReadiness>(AttachedALSMediaReadiness::ready));

    applySongSessionAnalysis(session, holy, songID);

    const SetBuilderSong& song = session.songs[0];
    ASSERT_TRUE(song.attachedSession);
    EXPECT_EQ(song.attachedSession->path, u"/Sets/Holy.als"_s); // made for the analysis' own set
    EXPECT_EQ(song.attachedSession->analysisStatus, ReviewedSongAnalysisStatus::ready);
    EXPECT_EQ(song.attachedSession->analysis, holy);
    EXPECT_EQ(song.attachedSession->readiness, Status::ready);
    ASSERT_TRUE(song.arrangementState.preview);
    EXPECT_EQ(song.arrangementState.preview->songID, songID);
    EXPECT_EQ(song.arrangementState.preview->songTitle, u"Holy"_s);
    EXPECT_EQ(song.arrangementState.preview->analysis, holy);
    EXPECT_EQ(song.arrangementState.status, Status::safeCandidate);
    EXPECT_EQ(song.trackGroupsState.roleSummaries, holy.detectedRoles);
    EXPECT_EQ(song.trackGroupsState.status, Status::previewOnly);
    // Only the output with a pair is a route.
    ASSERT_EQ(song.playbackRoutingState.routes.size(), 1u);
    EXPECT_EQ(song.playbackRoutingState.routes[0].name, u"Click"_s);
    EXPECT_TRUE(song.playbackRoutingState.mappings.empty());
    EXPECT_EQ(song.playbackRoutingState.status, Status::previewOnly);

    // The session took the roles and the route, with a mapping to the output of its pair.
    EXPECT_EQ(session.trackGroupsState.roleSummaries.size(), 2u);
    EXPECT_EQ(session.trackGroupsState.status, Status::previewOnly);
    ASSERT_EQ(session.playbackRoutingState.mappings.size(), 1u);
    EXPECT_EQ(session.playbackRoutingState.mappings[0].outputName, u"Stereo 3-4"_s);
    EXPECT_EQ(session.playbackRoutingState.status, Status::previewOnly);

    attachSongSession(session, u"/Sets/Holy v2.als"_s, songID);
    const SetBuilderSong& again = session.songs[0];
    EXPECT_EQ(again.attachedSession->path, u"/Sets/Holy v2.als"_s);
    EXPECT_EQ(again.attachedSession->analysisStatus, ReviewedSongAnalysisStatus::pending);
    EXPECT_FALSE(again.attachedSession->analysis);
    EXPECT_EQ(again.attachedSession->readiness, Status::supportPreview);
    EXPECT_EQ(again.selectedALSCandidatePath, u"/Sets/Holy v2.als"_s);
    EXPECT_EQ(again.arrangementState, SetBuilderArrangementState {});
    EXPECT_EQ(again.trackGroupsState, SetBuilderTrackGroupsState {});
    EXPECT_EQ(again.playbackRoutingState, SetBuilderPlaybackRoutingState {});
    // The session keeps what the old analysis gave it until another analysis arrives.
    EXPECT_EQ(session.trackGroupsState.roleSummaries.size(), 2u);
    EXPECT_EQ(session.playbackRoutingState.routes.size(), 1u);
}

TEST(SetBuilderSessionEdits, AttachedSessionReadinessFromSafetyAndMedia)
{
    struct Case {
        const char* name;
        bool safeToArrange;
        std::optional<std::optional<AttachedALSMediaReadiness>> media;
        Status readiness;
        Status arrangement;
    };
    const Case cases[] = {
        { "safe, media ready", true, std::optional<AttachedALSMediaReadiness>(AttachedALSMediaReadiness::ready),
            Status::ready, Status::safeCandidate },
        { "safe, no media summary", true, std::nullopt, Status::needsReview, Status::safeCandidate },
        { "safe, media without verdict", true, std::optional<AttachedALSMediaReadiness>(), Status::needsReview,
            Status::safeCandidate },
        { "safe, media blocked", true, std::optional<AttachedALSMediaReadiness>(AttachedALSMediaReadiness::blocked),
            Status::blocked, Status::safeCandidate },
        { "unsafe, media ready", false, std::optional<AttachedALSMediaReadiness>(AttachedALSMediaReadiness::ready),
            Status::needsReview, Status::needsReview },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetBuilderSession session = sessionWithSongs({ u"Holy"_s });
        applySongSessionAnalysis(
            session, analysis(u"/a.als"_s, c.safeToArrange, true, {}, {}, c.media), session.songs[0].id);
        EXPECT_EQ(session.songs[0].attachedSession->readiness, c.readiness);
        EXPECT_EQ(session.songs[0].arrangementState.status, c.arrangement);
    }
}

TEST(SetBuilderSessionEdits, FailureKeepsItsMessageAndThePreview)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s, u"Amazing"_s });
    const QUuid holy = session.songs[0].id;
    applySongSessionAnalysis(session, analysis(u"/Sets/Holy.als"_s, true, true), holy);
    const auto preview = session.songs[0].arrangementState.preview;

    markSongSessionAnalysisFailed(session, u"The set could not be read."_s, holy);
    const SetBuilderAttachedSession& attached = *session.songs[0].attachedSession;
    EXPECT_EQ(attached.path, u"/Sets/Holy.als"_s);
    EXPECT_EQ(attached.analysisStatus, ReviewedSongAnalysisStatus::failed);
    EXPECT_FALSE(attached.analysis);
    EXPECT_EQ(attached.readiness, Status::notReady);
    EXPECT_EQ(session.songs[0].arrangementState.status, Status::notReady);
    EXPECT_EQ(session.songs[0].arrangementState.preview, preview);
    EXPECT_EQ(songSessionErrorMessage(session, holy), u"The set could not be read."_s);
    EXPECT_FALSE(songSessionAnalysis(session, holy));

    // A song without an attached session gets one with an empty path.
    const QUuid amazing = session.songs[1].id;
    markSongSessionAnalysisFailed(session, u""_s, amazing);
    EXPECT_EQ(session.songs[1].attachedSession->path, u""_s);
    EXPECT_EQ(session.songs[1].attachedSession->errorMessage, u""_s);
    EXPECT_EQ(session.exportReadiness.reasons, QStringList { u""_s });
}

TEST(SetBuilderSessionEdits, DetectionAndScanFillOrReplaceTheSelection)
{
    const DetectedSongSource withMain = detection(u"/Music/Holy"_s, Type::songSession, 3, u"/Music/Holy/Holy.als"_s);
    const DetectedSongSource withoutMain = detection(u"/Music/Holy"_s, Type::stems, 3);

    SetBuilderSession session = sessionWithSongs({ u"Holy"_s });
    const QUuid id = session.songs[0].id;
    applySourceDetection(session, withMain, id);
    EXPECT_EQ(session.songs[0].sourceDetection, withMain);
    EXPECT_EQ(session.songs[0].selectedALSCandidatePath, u"/Music/Holy/Holy.als"_s);
    EXPECT_EQ(session.songs[0].selectedSourceType, Type::songSession);

    // Choices already made are kept by a detection and by a scan that does not replace them.
    setSelectedSourceType(session, Type::both, id);
    applySourceDetection(session, withoutMain, id);
    EXPECT_EQ(session.songs[0].selectedSourceType, Type::both);
    EXPECT_EQ(session.songs[0].selectedALSCandidatePath, u"/Music/Holy/Holy.als"_s);
    const SetBuilderSourceAccessState access = ungrantedLiveSetAccess();
    applySourceScan(session, withoutMain, access, id, false);
    EXPECT_EQ(session.songs[0].sourceDetection, withoutMain);
    EXPECT_EQ(session.songs[0].sourceAccess, access);
    EXPECT_EQ(session.songs[0].selectedSourceType, Type::both);
    EXPECT_EQ(session.songs[0].selectedALSCandidatePath, u"/Music/Holy/Holy.als"_s);

    // Replacing takes the scan's choices, and a scan without a main Live set clears the chosen one.
    applySourceScan(session, withoutMain, access, id, true);
    EXPECT_EQ(session.songs[0].selectedSourceType, Type::stems);
    EXPECT_FALSE(session.songs[0].selectedALSCandidatePath);

    // Without replacing, empty choices are filled.
    setSelectedALSCandidatePath(session, std::nullopt, id);
    applySourceScan(session, withMain, access, id, false);
    EXPECT_EQ(session.songs[0].selectedALSCandidatePath, u"/Music/Holy/Holy.als"_s);
    EXPECT_EQ(session.songs[0].selectedSourceType, Type::stems);
}

TEST(SetBuilderSessionEdits, ProjectFolderGrantReevaluatesTheAccessCheck)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s });
    const QUuid id = session.songs[0].id;
    setSourceAccess(session, ungrantedLiveSetAccess(), id);
    ASSERT_EQ(session.songs[0].sourceAccess->accessStatus, SetBuilderSourceAccessStatus::needsProjectFolderAccess);

    applyProjectFolderGrant(session, u"/Music/Holy/"_s, id);
    const SetBuilderSourceAccessState& access = *session.songs[0].sourceAccess;
    EXPECT_EQ(access.accessStatus, SetBuilderSourceAccessStatus::accessReady);
    EXPECT_EQ(access.sourceAccessRootPath, u"/Music/Holy"_s);
    EXPECT_EQ(access.sourceAccessRootKind, SetBuilderSourceAccessRootKind::inferredProjectFolder);
    EXPECT_EQ(access.projectFolderPath, u"/Music/Holy"_s);
    EXPECT_TRUE(access.unsupportedReasons.isEmpty());
}

TEST(SetBuilderSessionEdits, ArrangementPreviewStatusFollowsItsAnalysis)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s });
    const QUuid id = session.songs[0].id;
    session.songs[0].arrangementState.notes = u"Bridge twice"_s;

    const ArrangementBuilderPreview unsafe = previewFor(id, false);
    setArrangementPreview(session, unsafe);
    EXPECT_EQ(session.songs[0].arrangementState.preview, unsafe);
    EXPECT_EQ(session.songs[0].arrangementState.status, Status::needsReview);
    EXPECT_EQ(session.songs[0].arrangementState.notes, u"Bridge twice"_s);

    setArrangementPreview(session, previewFor(id, true));
    EXPECT_EQ(session.songs[0].arrangementState.status, Status::safeCandidate);
}

TEST(SetBuilderSessionEdits, LookupsFindTheFirstSongWithTheId)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s, u"Twin"_s });
    session.songs[1].id = session.songs[0].id;
    const QUuid id = session.songs[0].id;
    EXPECT_EQ(songWithID(session, id)->title, u"Holy"_s);
    EXPECT_FALSE(songWithID(session, QUuid::createUuid()));
    EXPECT_FALSE(songSessionAnalysis(session, id));
    EXPECT_FALSE(songSessionErrorMessage(session, id));

    const AttachedALSAnalysis holy = analysis(u"/Sets/Holy.als"_s, true, true);
    applySongSessionAnalysis(session, holy, id);
    EXPECT_EQ(songSessionAnalysis(session, id), holy);
    EXPECT_FALSE(session.songs[1].attachedSession); // only the first song with the id is edited
}
