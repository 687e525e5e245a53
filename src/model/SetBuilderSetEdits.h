#pragma once

// The set-wide edits of a Set Builder session (marker mode, template layout, track groups, extra
// space, playback outputs), the refresh of the session's track groups and routing from its songs'
// analyses, and the export readiness reset that nearly every edit ends with. Everything changes
// the session in place and nothing fails: an edit that is not allowed leaves the session as it was.

#include "protocol/GenerationMarkerMode.h"
#include "model/SetBuilderPlaybackRoutingState.h"
#include "model/SetBuilderSession.h"
#include "model/SetBuilderTemplateLayoutState.h"
#include "model/SetBuilderTrackGroupsState.h"

#include <QString>
#include <QUuid>

#include <optional>

// The edits that reset the session's export readiness, each with its own reason. Marking an
// analysis failed resets it too, with the failure text as the reason; moving a song and storing an
// arrangement preview leave it alone.
enum class SetBuilderSessionEdit {
    attachSongSession,
    applySongSessionAnalysis,
    applySourceDetection,
    applySourceScan,
    setSelectedSourceType,
    setSelectedALSCandidatePath,
    setSourceAccess,
    applyProjectFolderGrant,
    setMarkerMode,
    setTemplateLayoutChoice,
    setTrackGroupAssignment,
    addExtraSpace,
    setPlaybackMappingOutput,
};

// The one-line reason that tells the user the edit is preview state and takes no part in a
// generation.
[[nodiscard]] QString exportReadinessResetReason(SetBuilderSessionEdit edit);

// The session's export readiness becomes support preview with `reason` as its only reason. The
// songs' own export readiness is never touched.
void resetExportReadiness(SetBuilderSession& session, const QString& reason);
void resetExportReadiness(SetBuilderSession& session, SetBuilderSessionEdit edit);

// Writes the mode, its label, its detail and its locator mode into the generation options; the
// guide language, the status and the notes stay.
void setMarkerMode(SetBuilderSession& session, GenerationMarkerMode mode);

// A custom template without a template file needs review and says so once; going back to the
// default layout forgets the whole custom template state.
void setTemplateLayoutChoice(SetBuilderSession& session, SetBuilderTemplateLayoutChoice choice);

// Only while the session's track groups allow preview edits. An assignment outside the offered
// four, or a group no row has, changes no row (though empty assignments are refilled with the
// defaults and the export readiness is still reset).
void setTrackGroupAssignment(SetBuilderSession& session, const QString& assignment, const QString& group);

// Only for one of the offered kinds, after trimming; the kind is compared exactly, so letter case
// matters. The song and the bar length are stored as given.
void addExtraSpace(SetBuilderSession& session, const QString& kind, const std::optional<QUuid>& afterSongID,
    const std::optional<double>& barLength);

// Only while the session's routing allows preview edits and only for one of the fixed outputs.
// The mappings are first brought in line with the routes; a route id no mapping has changes no
// mapping.
void setPlaybackMappingOutput(SetBuilderSession& session, const QString& routeID, const QString& outputName);

// The session's track groups and routing from the analyses of its songs' attached sessions, in
// song order: the roles merged, the routes without repeats, the mappings kept for routes that
// remain and made for new ones. Assignments the user made are kept.
void refreshSetTrackGroupsAndRouting(SetBuilderSession& session);

// One mapping per route, in route order: an existing mapping keeps its chosen output and status, a
// new route maps to the fixed output of its pair, mappings of vanished routes are dropped. Should
// several mappings claim one route, the first is kept.
void syncMappingsWithRoutes(SetBuilderPlaybackRoutingState& routing);

// After syncing, the first mapping of `routeID` maps to `output`.
void setMappingOutput(
    SetBuilderPlaybackRoutingState& routing, const QString& routeID, const SetBuilderPlaybackOutput& output);

// Refills empty assignments with the defaults, then gives the first group named `group` the
// assignment when it is one of the offered four.
void setAssignment(SetBuilderTrackGroupsState& trackGroups, const QString& group, const QString& assignment);
