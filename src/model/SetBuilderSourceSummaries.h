#pragma once

// What each song of a Set Builder session would be built from and how ready that is, and the
// session's preflight: every readiness status found in it and the one that heads them. Computed
// afresh on every call from the session; nothing is stored.

#include "sources/SetBuilderReadinessStatus.h"
#include "model/SetBuilderSession.h"
#include "model/SetBuilderSong.h"
#include "model/SetBuilderSongSourceSummary.h"
#include "model/SetBuilderStemsState.h"

#include <QUuid>

#include <optional>
#include <vector>

// The song's stem state: the first entry that has the song's id, or the song's position and exact
// title. Both tests are made on each entry in turn, so an earlier entry matching by position and
// title wins over a later one matching by id.
[[nodiscard]] std::optional<SetBuilderStemSongState> matchedStemState(
    const SetBuilderStemsState& stemsState, const SetBuilderSong& song);

// The summary of one song. `includeStems` and `stemsStatus` are the session's stems settings; the
// stems status stands in for a song without a stem state.
//
// The source type is the song's chosen one; else, for a song that neither wants stems nor has a
// Live session, what its scan recommends (then also reported as chosen); else the Live session,
// the stems or the structure alone, in that order of preference. The status folds together
// whether the type's material is known at all, the stems and Live session statuses, the scan's
// readiness for the type and the access check's.
[[nodiscard]] SetBuilderSongSourceSummary makeSongSourceSummary(const SetBuilderSong& song,
    const std::optional<SetBuilderStemSongState>& stemState, bool includeStems, SetBuilderReadinessStatus stemsStatus);

// How ready the summary's source type is under the song's access check; none without one.
[[nodiscard]] std::optional<SetBuilderReadinessStatus> accessOptionStatus(const SetBuilderSongSourceSummary& summary);

// One summary per song, in song order.
[[nodiscard]] std::vector<SetBuilderSongSourceSummary> songSourceSummaries(const SetBuilderSession& session);

// The summaries' statuses folded into one; ready for a session without songs.
[[nodiscard]] SetBuilderReadinessStatus songSourceStatus(const SetBuilderSession& session);

// Every status that occurs in the session's planning states, its songs' summaries and planning
// states and their attached sessions, once each, in case order. Never empty.
[[nodiscard]] std::vector<SetBuilderReadinessStatus> preflightStatuses(const SetBuilderSession& session);

// The status that heads the preflight; safe candidate and safe to export are reported in their own
// right rather than as ready.
[[nodiscard]] SetBuilderReadinessStatus preflightOverallStatus(const SetBuilderSession& session);
