#pragma once

// Building a Set Builder session from a reviewed set: every song with its attached Live session
// (when the reviewed song names one) and every planning state at its starting value.

#include "model/ReviewedSet.h"
#include "model/ReviewedSong.h"
#include "model/SetBuilderSession.h"
#include "model/SetBuilderSong.h"

// The session keeps the reviewed set's identity and its songs' identities, in the reviewed set's
// list order (not sorted by their positions), renumbered from 0. Each build gives the attached
// sessions new identities. Cannot fail.
[[nodiscard]] SetBuilderSession makeSetBuilderSession(const ReviewedSet& reviewedSet);

// One song of a new session. A song whose reviewed song names a Live set (any non-empty text, even
// white space) gets an attached session for it: pending unless the reviewed song says otherwise,
// with no analysis yet, in support preview. Its position is the reviewed song's until the
// session renumbers it.
[[nodiscard]] SetBuilderSong makeSetBuilderSong(const ReviewedSong& reviewedSong);

// Sets every song's `orderIndex` to its position in `songs`, from 0.
void renumberSongs(SetBuilderSession& session);
