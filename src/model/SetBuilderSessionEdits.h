#pragma once

// The edits the Set Builder workspace makes to the songs of a session, and three lookups. Each
// edit changes the session in place and cannot fail. An edit naming a song the session does not
// have (by id, the first match) changes nothing at all, not even the export readiness; every other
// edit except moving a song and storing an arrangement preview resets the session's export
// readiness with its own reason (see SetBuilderSetEdits.h).

#include "sources/DetectedSongSource.h"
#include "sources/SetBuilderSongSourceType.h"
#include "sources/SetBuilderSourceAccessState.h"
#include "model/ArrangementBuilderPreview.h"
#include "model/AttachedALSAnalysis.h"
#include "model/SetBuilderSession.h"
#include "model/SetBuilderSong.h"

#include <QString>
#include <QUuid>

#include <optional>

// Moves the song at `from` to `to` (clamped to the list) and renumbers the songs. A `from` outside
// the list, or a move onto the same place, changes nothing.
void moveSong(SetBuilderSession& session, qint64 from, qint64 to);

// Attaches a new song session (pending, support preview) in place of any earlier one, selects its
// path, and puts the song's arrangement, track groups and routing back to their starting values.
// The session's own track groups and routing keep what the old analysis gave them until the next
// analysis arrives.
void attachSongSession(SetBuilderSession& session, const QString& path, const QUuid& songID);

// Stores the analysis on the song's attached session (creating one for the analysis' own path when
// the song has none), derives the song's readiness, arrangement preview, track groups and routing
// from it, and refreshes the session's track groups and routing.
void applySongSessionAnalysis(SetBuilderSession& session, const AttachedALSAnalysis& analysis, const QUuid& songID);

// The analysis failed: the attached session (made with an empty path when missing) keeps the
// message and is not ready, and so is the arrangement. The message becomes the session's only
// export readiness reason.
void markSongSessionAnalysisFailed(SetBuilderSession& session, const QString& message, const QUuid& songID);

// Stores a scan of the song's source; the scan's main Live set and recommended type fill the
// song's choices only where it has none yet.
void applySourceDetection(SetBuilderSession& session, const DetectedSongSource& detection, const QUuid& songID);

// Stores a scan with its access check. With `replaceSelection` the song's chosen Live set and type
// become the scan's (a scan without a main Live set clears the chosen one); without it they are
// only filled where missing.
void applySourceScan(SetBuilderSession& session, const DetectedSongSource& detection,
    const SetBuilderSourceAccessState& access, const QUuid& songID, bool replaceSelection);

void setSelectedSourceType(SetBuilderSession& session, SetBuilderSongSourceType type, const QUuid& songID);
void setSelectedALSCandidatePath(SetBuilderSession& session, const std::optional<QString>& path, const QUuid& songID);
void setSourceAccess(SetBuilderSession& session, const SetBuilderSourceAccessState& access, const QUuid& songID);

// The user granted `path` as the song's project folder: its access check is evaluated again with
// that folder. A song without an access check is left alone (and the export readiness too).
void applyProjectFolderGrant(SetBuilderSession& session, const QString& path, const QUuid& songID);

// Stores the preview on the song it names; its status follows the analysis' arrangement safety and
// the notes stay.
void setArrangementPreview(SetBuilderSession& session, const ArrangementBuilderPreview& preview);

// The first song with the id.
[[nodiscard]] std::optional<SetBuilderSong> songWithID(const SetBuilderSession& session, const QUuid& songID);
// The analysis, or the failure text, of the song's attached session; none when the song, the
// attached session or the value is missing.
[[nodiscard]] std::optional<AttachedALSAnalysis> songSessionAnalysis(
    const SetBuilderSession& session, const QUuid& songID);
[[nodiscard]] std::optional<QString> songSessionErrorMessage(const SetBuilderSession& session, const QUuid& songID);
