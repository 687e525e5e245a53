/*
 * Derives the source summary of each song in a session and reduces the readiness found there to
 * overall statuses. `makeSongSourceSummary` settles the source type first, then fills in the
 * material, and last combines the statuses that matter for that type. `songSourceStatus` combines
 * the song results, while the preflight functions add the statuses of the session's and the songs'
 * other states. Nothing is cached: each call builds the summaries again from the session, which is
 * not changed.
 */
#include "model/SetBuilderSourceSummaries.h"

#include "sources/access/SourceAccessEvaluation.h"
#include "model/SetBuilderALSCandidate.h"
#include "model/SetBuilderDetectedArrangement.h"
#include "model/SetBuilderDetectedRouting.h"
#include "model/SetBuilderDetectedTrackGroups.h"
#include "model/SetBuilderSongSessionMediaReferences.h"

#include <algorithm>

namespace {

using Type = SetBuilderSongSourceType;
using Status = SetBuilderReadinessStatus;

bool usesStems(Type type)
{
    return type == Type::stems || type == Type::both;
}

// Only the presence of a path is tested, not its content. Without a path, one audio file found by
// the scan is enough.
bool hasStemFolder(const SetBuilderSongSourceSummary& summary)
{
    return summary.stemFolderPath || (summary.sourceDetection && summary.sourceDetection->audioFilesFoundCount > 0);
}

// `selectedALSCandidatePath` already falls back to the attached session's path and then to the
// scan's main Live set.
bool hasSongSession(const SetBuilderSongSourceSummary& summary)
{
    return summary.attachedSongSessionPath || summary.selectedALSCandidatePath
        || (summary.sourceDetection && summary.sourceDetection->likelyMainALS)
        || (summary.sourceAccess && summary.sourceAccess->alsPath);
}

// Blocked when nothing is known of the material the type needs; structure only needs none.
std::optional<Status> availabilityStatus(const SetBuilderSongSourceSummary& summary)
{
    // Material that is available gives none instead of ready, so this check can add a blocked
    // status but never a good one. For type both, a stem folder without any Live session is
    // blocked.
    bool available = true;
    switch (summary.sourceType) {
    case Type::stems:
        available = hasStemFolder(summary);
        break;
    case Type::songSession:
        available = hasSongSession(summary);
        break;
    case Type::both:
        available = hasStemFolder(summary) && hasSongSession(summary);
        break;
    case Type::structureOnly:
        break;
    }
    return available ? std::nullopt : std::optional<Status>(Status::blocked);
}

} // namespace

std::optional<SetBuilderStemSongState> matchedStemState(
    const SetBuilderStemsState& stemsState, const SetBuilderSong& song)
{
    // The first state in list order that passes either test is taken. When the ids differ,
    // position and title must both agree: a state for "Intro" at position 2 does not fit a song
    // "Intro" at position 3.
    const auto match = std::find_if(
        stemsState.songStates.cbegin(), stemsState.songStates.cend(), [&](const SetBuilderStemSongState& state) {
            return state.id == song.id || (state.orderIndex == song.orderIndex && state.title == song.title);
        });
    if (match == stemsState.songStates.cend()) {
        return std::nullopt;
    }
    return *match;
}

SetBuilderSongSourceSummary makeSongSourceSummary(const SetBuilderSong& song,
    const std::optional<SetBuilderStemSongState>& stemState, bool includeStems, SetBuilderReadinessStatus stemsStatus)
{
    const std::optional<SetBuilderAttachedSession>& attached = song.attachedSession;
    // A song without a stem state counts as wanting stems when the set includes them; only an
    // explicit skip opts it out.
    const bool stemsWanted = includeStems && (!stemState || stemState->decision != SetBuilderStemDecision::skipped);
    // An attached session outranks stems, and type both is never inferred: it has to come from the
    // user's choice or the scan's recommendation.
    const Type inferredType = attached ? Type::songSession : (stemsWanted ? Type::stems : Type::structureOnly);

    SetBuilderSongSourceSummary summary;
    summary.songID = song.id;
    summary.title = song.title;
    summary.selectedSourceType = song.selectedSourceType;
    // The user's choice wins even when its material is missing; the availability check below then
    // reports the song as blocked.
    if (song.selectedSourceType) {
        summary.sourceType = *song.selectedSourceType;
    } else if (song.sourceDetection && !stemsWanted && !attached) {
        // Nothing else speaks for a way of building the song, so the scan's recommendation is taken
        // as the choice.
        summary.sourceType = song.sourceDetection->recommendedSourceType;
        // Only the summary is marked as having a choice. The song is const here and still has
        // none, so attaching a session later switches the type to the inferred one.
        summary.selectedSourceType = summary.sourceType;
    } else {
        summary.sourceType = inferredType;
    }

    // The decision and the folder are copied for any source type, but the stem status only for
    // types that use stems. A structure-only song can thus show a stem folder without its stem
    // status weighing on the combined status.
    if (stemState) {
        summary.stemDecision = stemState->decision;
        summary.stemFolderPath = stemState->selectedPath;
    }
    if (usesStems(summary.sourceType)) {
        // A song without its own stem state takes the set-wide stems status.
        summary.stemStatus = stemState ? stemState->status : stemsStatus;
    }
    if (attached) {
        summary.attachedSongSessionPath = attached->path;
    }
    // The path above is shown for any type, but the session's readiness, media and detected
    // content count only when the type includes the Live session. Since a session is attached
    // here, the media references are always filled, and their status is collected below.
    if (includesSongSession(summary.sourceType) && attached) {
        summary.songSessionStatus = attached->readiness;
        summary.songSessionMediaReferences = SetBuilderSongSessionMediaReferences::forAttachedSession(attached);
        if (attached->analysis) {
            summary.detectedArrangement = SetBuilderDetectedArrangement::fromAnalysis(*attached->analysis);
            summary.detectedTrackGroups = SetBuilderDetectedTrackGroups::fromAnalysis(*attached->analysis);
            summary.detectedRouting = SetBuilderDetectedRouting::fromAnalysis(*attached->analysis);
        }
    }
    summary.sourceDetection = song.sourceDetection;
    summary.sourceAccess = song.sourceAccess;
    // The source type, the stem folder, the scan, the access check and this path must be set
    // before the statuses are collected, because `hasStemFolder` and `hasSongSession` read them
    // from the summary and not from the song.
    if (song.selectedALSCandidatePath) {
        summary.selectedALSCandidatePath = song.selectedALSCandidatePath;
    } else if (attached) {
        summary.selectedALSCandidatePath = attached->path;
    } else if (song.sourceDetection) {
        summary.selectedALSCandidatePath = song.sourceDetection->likelyMainALS;
    }
    summary.alsCandidates = SetBuilderALSCandidate::candidates(song.sourceDetection);

    std::vector<Status> statuses;
    const auto collect = [&](const std::optional<Status>& status) {
        if (status) {
            statuses.push_back(*status);
        }
    };
    collect(availabilityStatus(summary));
    collect(summary.stemStatus);
    collect(summary.songSessionStatus);
    if (summary.songSessionMediaReferences) {
        collect(summary.songSessionMediaReferences->status);
    }
    if (song.sourceDetection) {
        // The scan's readiness is taken for the settled type alone, so a problem it reports for
        // another way of building the song does not count.
        collect(song.sourceDetection->optionReadiness.forSourceType(summary.sourceType));
    }
    collect(accessOptionStatus(summary));
    // The list can be empty, for example for a structure-only song with neither scan nor access
    // check, so `combined` has to cope with no statuses at all.
    summary.status = combined(statuses);
    summary.selectedOptionStatus = summary.status;

    summary.warnings = SetBuilderSongSourceSummary::makeWarnings(
        summary.sourceType, attached, summary.songSessionMediaReferences, song.sourceDetection, song.sourceAccess);
    return summary;
}

// None when no access check was made, so its absence adds nothing to the song's status. Otherwise
// the summary must already hold its source type and paths, as they decide what the check is judged
// against.
std::optional<SetBuilderReadinessStatus> accessOptionStatus(const SetBuilderSongSourceSummary& summary)
{
    if (!summary.sourceAccess) {
        return std::nullopt;
    }
    return optionReadiness(*summary.sourceAccess, summary.sourceType, hasStemFolder(summary), hasSongSession(summary));
}

std::vector<SetBuilderSongSourceSummary> songSourceSummaries(const SetBuilderSession& session)
{
    std::vector<SetBuilderSongSourceSummary> summaries;
    summaries.reserve(session.songs.size());
    for (const SetBuilderSong& song : session.songs) {
        summaries.push_back(makeSongSourceSummary(song, matchedStemState(session.stemsState, song),
            session.stemsState.includeStems, session.stemsState.status));
    }
    return summaries;
}

SetBuilderReadinessStatus songSourceStatus(const SetBuilderSession& session)
{
    // With no songs, an empty list is combined.
    std::vector<Status> statuses;
    for (const SetBuilderSongSourceSummary& summary : songSourceSummaries(session)) {
        statuses.push_back(summary.status);
    }
    return combined(statuses);
}

// Collects statuses with repeats and then keeps one of each. The session's own eight are always
// among them, so the collection is not empty even without songs.
std::vector<SetBuilderReadinessStatus> preflightStatuses(const SetBuilderSession& session)
{
    std::vector<Status> found { session.exportReadiness.status, session.stemsState.status,
        session.templateLayoutState.status, session.generationOptionsState.status, session.trackGroupsState.status,
        session.extraSpaceState.status, session.playbackRoutingState.status, session.outputSettings.status };
    for (const SetBuilderSongSourceSummary& summary : songSourceSummaries(session)) {
        found.push_back(summary.status);
    }
    for (const SetBuilderSong& song : session.songs) {
        found.insert(found.end(),
            { song.exportReadiness.status, song.arrangementState.status, song.trackGroupsState.status,
                song.extraSpaceState.status, song.playbackRoutingState.status });
        // Counted whatever the source type, unlike in the song summary. A stems song whose
        // attached session is blocked adds blocked here even though its summary leaves that
        // readiness out.
        if (song.attachedSession) {
            found.push_back(song.attachedSession->readiness);
        }
    }

    std::vector<Status> distinct;
    // Walking the full list of statuses instead of `found` removes repeats and fixes the order:
    // ready, blocked, ready gives two entries, placed as that list has them and not as they were
    // found.
    for (const Status status : allSetBuilderReadinessStatuses()) {
        if (std::find(found.cbegin(), found.cend(), status) != found.cend()) {
            distinct.push_back(status);
        }
    }
    return distinct;
}

SetBuilderReadinessStatus preflightOverallStatus(const SetBuilderSession& session)
{
    return overallPreflightStatus(preflightStatuses(session));
}
