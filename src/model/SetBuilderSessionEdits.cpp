/*
 * Applies edits to single songs of a session and answers lookups about them. An edit finds its
 * song by id, returns before touching anything when there is none, changes the song's own state,
 * and in most cases ends by recording why the export readiness was reset. A new analysis is the
 * one edit here that also reaches the set-wide track groups and routing, which are recomputed from
 * the analyses stored on the songs.
 */
#include "model/SetBuilderSessionEdits.h"

#include "sources/access/SourceAccessEvaluation.h"
#include "model/SetBuilderSessionBuilder.h"
#include "model/SetBuilderSetEdits.h"
#include "model/SetBuilderSongSessionMediaReferences.h"

#include <algorithm>

namespace {

using Status = SetBuilderReadinessStatus;

// The first song with the id, as a pointer into the session (const or not, as the session is).
template <typename Session> auto findSong(Session& session, const QUuid& songID) -> decltype(&session.songs.front())
{
    // The pointer refers to an element of the vector, so it holds only until songs are added,
    // removed or reordered. Callers use it at once and test it for null first.
    const auto song = std::find_if(session.songs.begin(), session.songs.end(),
        [&](const SetBuilderSong& candidate) { return candidate.id == songID; });
    return song == session.songs.end() ? nullptr : &*song;
}

// Each call makes a new id, so attaching the same path twice gives two distinct sessions.
SetBuilderAttachedSession newAttachedSession(const QString& path)
{
    SetBuilderAttachedSession attached;
    attached.id = QUuid::createUuid();
    attached.path = path;
    attached.analysisStatus = ReviewedSongAnalysisStatus::pending;
    attached.readiness = Status::supportPreview;
    return attached;
}

// Shared by applySongSessionAnalysis and setArrangementPreview, so a preview gets the same status
// whichever way it arrives.
Status arrangementStatus(const AttachedALSAnalysis& analysis)
{
    return analysis.safeToArrange ? Status::safeCandidate : Status::needsReview;
}

} // namespace

void moveSong(SetBuilderSession& session, qint64 from, qint64 to)
{
    const auto count = static_cast<qint64>(session.songs.size());
    if (from < 0 || from >= count) {
        return;
    }
    // The check above has already returned for an empty list, so the upper bound is at least 0, as
    // std::clamp needs. With four songs, a `to` of 9 becomes 3.
    const qint64 target = std::clamp<qint64>(to, 0, count - 1);
    if (target == from) {
        return;
    }
    // The target is the song's final position, counted after its removal. Moving index 0 to 2 in
    // A, B, C, D erases A to leave B, C, D, then inserts it to give B, C, A, D. The largest target
    // equals the shortened list's size, which is still a valid place to insert.
    SetBuilderSong song = std::move(session.songs[static_cast<std::size_t>(from)]);
    session.songs.erase(session.songs.begin() + from);
    session.songs.insert(session.songs.begin() + target, std::move(song));
    renumberSongs(session);
}

void attachSongSession(SetBuilderSession& session, const QString& path, const QUuid& songID)
{
    SetBuilderSong* song = findSong(session, songID);
    if (!song) {
        return;
    }
    // Replacing the whole object also drops the earlier session's analysis and error message, so
    // neither can be taken for a result of the new path.
    song->attachedSession = newAttachedSession(path);
    song->selectedALSCandidatePath = path;
    song->arrangementState = SetBuilderArrangementState {};
    song->trackGroupsState = SetBuilderTrackGroupsState {};
    song->playbackRoutingState = SetBuilderPlaybackRoutingState {};
    resetExportReadiness(session, SetBuilderSessionEdit::attachSongSession);
}

void applySongSessionAnalysis(SetBuilderSession& session, const AttachedALSAnalysis& analysis, const QUuid& songID)
{
    SetBuilderSong* song = findSong(session, songID);
    if (!song) {
        return;
    }
    if (!song->attachedSession) {
        // Only a missing session takes the analysis' path. An existing one keeps the path it was
        // attached with, and the song's selected candidate is left as it was in both cases.
        song->attachedSession = newAttachedSession(analysis.sourcePath);
    }
    SetBuilderAttachedSession& attached = *song->attachedSession;
    attached.analysisStatus = ReviewedSongAnalysisStatus::ready;
    attached.analysis = analysis;
    attached.errorMessage.reset();
    // Unverified media keeps the session in review even when it is safe to arrange.
    const std::optional<SetBuilderSongSessionMediaReferences> media
        = SetBuilderSongSessionMediaReferences::fromAnalysis(analysis);
    // An analysis that yields no media references counts as needing review, the same as one that
    // is not safe to arrange.
    attached.readiness = combined(
        { analysis.safeToArrange ? Status::ready : Status::needsReview, media ? media->status : Status::needsReview });

    ArrangementBuilderPreview preview;
    preview.id = QUuid::createUuid();
    preview.songID = songID;
    preview.songTitle = song->title;
    preview.analysis = analysis;
    // The whole state is replaced, which also empties its last field; setArrangementPreview leaves
    // that field alone.
    song->arrangementState
        = SetBuilderArrangementState { std::move(preview), arrangementStatus(analysis), std::nullopt };

    song->trackGroupsState.roleSummaries = analysis.detectedRoles;
    // The song's own assignments go back to the defaults with each analysis. The session's
    // assignments are separate and survive the refresh below.
    song->trackGroupsState.assignments = SetBuilderTrackGroupAssignment::defaultAssignments();
    song->trackGroupsState.status = Status::previewOnly;

    song->playbackRoutingState.routes = SetBuilderPlaybackRoute::routes(analysis);
    song->playbackRoutingState.mappings.clear();
    song->playbackRoutingState.status = analysis.safeToRoute ? Status::previewOnly : Status::needsReview;

    // Must follow the storing of the analysis above, because the refresh collects its input from
    // the songs' attached sessions.
    refreshSetTrackGroupsAndRouting(session);
    resetExportReadiness(session, SetBuilderSessionEdit::applySongSessionAnalysis);
}

void markSongSessionAnalysisFailed(SetBuilderSession& session, const QString& message, const QUuid& songID)
{
    SetBuilderSong* song = findSong(session, songID);
    if (!song) {
        return;
    }
    if (!song->attachedSession) {
        song->attachedSession = newAttachedSession(QString());
    }
    SetBuilderAttachedSession& attached = *song->attachedSession;
    attached.analysisStatus = ReviewedSongAnalysisStatus::failed;
    attached.analysis.reset();
    attached.errorMessage = message;
    attached.readiness = Status::notReady;
    // Only the status changes here; a preview that was already stored stays in place.
    song->arrangementState.status = Status::notReady;
    // Uses the overload that takes text, since the reason is the failure message itself and not
    // one of the fixed sentences.
    resetExportReadiness(session, message);
}

void applySourceDetection(SetBuilderSession& session, const DetectedSongSource& detection, const QUuid& songID)
{
    SetBuilderSong* song = findSong(session, songID);
    if (!song) {
        return;
    }
    song->sourceDetection = detection;
    // The test is for a missing value, so a path set earlier by attachSongSession or by the user
    // outlives repeated scans.
    if (!song->selectedALSCandidatePath) {
        song->selectedALSCandidatePath = detection.likelyMainALS;
    }
    if (!song->selectedSourceType) {
        song->selectedSourceType = detection.recommendedSourceType;
    }
    resetExportReadiness(session, SetBuilderSessionEdit::applySourceDetection);
}

void applySourceScan(SetBuilderSession& session, const DetectedSongSource& detection,
    const SetBuilderSourceAccessState& access, const QUuid& songID, bool replaceSelection)
{
    SetBuilderSong* song = findSong(session, songID);
    if (!song) {
        return;
    }
    song->sourceDetection = detection;
    song->sourceAccess = access;
    // Path and type are decided separately: without `replaceSelection`, a song that has a chosen
    // Live set but no type gets only the type.
    if (replaceSelection || !song->selectedALSCandidatePath) {
        song->selectedALSCandidatePath = detection.likelyMainALS;
    }
    if (replaceSelection || !song->selectedSourceType) {
        song->selectedSourceType = detection.recommendedSourceType;
    }
    resetExportReadiness(session, SetBuilderSessionEdit::applySourceScan);
}

void setSelectedSourceType(SetBuilderSession& session, SetBuilderSongSourceType type, const QUuid& songID)
{
    SetBuilderSong* song = findSong(session, songID);
    if (!song) {
        return;
    }
    song->selectedSourceType = type;
    resetExportReadiness(session, SetBuilderSessionEdit::setSelectedSourceType);
}

void setSelectedALSCandidatePath(SetBuilderSession& session, const std::optional<QString>& path, const QUuid& songID)
{
    SetBuilderSong* song = findSong(session, songID);
    if (!song) {
        return;
    }
    // Storing no path clears the choice, and the next applySourceDetection may then fill it from
    // its scan.
    song->selectedALSCandidatePath = path;
    resetExportReadiness(session, SetBuilderSessionEdit::setSelectedALSCandidatePath);
}

void setSourceAccess(SetBuilderSession& session, const SetBuilderSourceAccessState& access, const QUuid& songID)
{
    SetBuilderSong* song = findSong(session, songID);
    if (!song) {
        return;
    }
    song->sourceAccess = access;
    resetExportReadiness(session, SetBuilderSessionEdit::setSourceAccess);
}

void applyProjectFolderGrant(SetBuilderSession& session, const QString& path, const QUuid& songID)
{
    SetBuilderSong* song = findSong(session, songID);
    if (!song || !song->sourceAccess) {
        return;
    }
    // The present access state is an input to the new one, so a scan or setSourceAccess must have
    // supplied it before a grant can count.
    song->sourceAccess = evaluateSelectedFolder(*song->sourceAccess, path);
    resetExportReadiness(session, SetBuilderSessionEdit::applyProjectFolderGrant);
}

void setArrangementPreview(SetBuilderSession& session, const ArrangementBuilderPreview& preview)
{
    SetBuilderSong* song = findSong(session, preview.songID);
    if (!song) {
        return;
    }
    song->arrangementState.preview = preview;
    song->arrangementState.status = arrangementStatus(preview.analysis);
}

// Returns a copy, so later edits to the session do not show in it.
std::optional<SetBuilderSong> songWithID(const SetBuilderSession& session, const QUuid& songID)
{
    const SetBuilderSong* song = findSong(session, songID);
    return song ? std::optional<SetBuilderSong>(*song) : std::nullopt;
}

// After applySongSessionAnalysis this has a value and songSessionErrorMessage has none; after
// markSongSessionAnalysisFailed it is the other way round, because each of those edits clears what
// the other one sets.
std::optional<AttachedALSAnalysis> songSessionAnalysis(const SetBuilderSession& session, const QUuid& songID)
{
    const SetBuilderSong* song = findSong(session, songID);
    if (!song || !song->attachedSession) {
        return std::nullopt;
    }
    return song->attachedSession->analysis;
}

std::optional<QString> songSessionErrorMessage(const SetBuilderSession& session, const QUuid& songID)
{
    const SetBuilderSong* song = findSong(session, songID);
    if (!song || !song->attachedSession) {
        return std::nullopt;
    }
    return song->attachedSession->errorMessage;
}
