/*
 * Applies the edits that concern the whole set and derives its track groups and routing from the
 * songs' analyses. Edits check their input first, change one planning state on the session, then
 * replace the export readiness reason with their own. Routing is held as routes plus mappings
 * joined by route id, and syncMappingsWithRoutes brings the two back in step whenever the routes
 * are recomputed or an output is about to be chosen.
 */
#include "model/SetBuilderSetEdits.h"

#include "support/text/Trim.h"

#include <algorithm>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace {

using Status = SetBuilderReadinessStatus;

// Kept in one place because setTemplateLayoutChoice both searches the warnings for this text and
// appends it; the two must match exactly for the duplicate check to work.
QString customTemplateNeededNote()
{
    return u"Choose and verify a Custom Template in Generate before this layout can be used."_s;
}

} // namespace

// The switch has no default case, so a compiler can warn when a new edit lacks a sentence. A value
// outside the listed ones falls through to an empty string.
QString exportReadinessResetReason(SetBuilderSessionEdit edit)
{
    switch (edit) {
    case SetBuilderSessionEdit::attachSongSession:
        return u"Song session analysis is support-preview only."_s;
    case SetBuilderSessionEdit::applySongSessionAnalysis:
        return u"Set Builder state is local preview state and is omitted from generation."_s;
    case SetBuilderSessionEdit::applySourceDetection:
        return u"Song Source detection is read-only preview state and is omitted from generation."_s;
    case SetBuilderSessionEdit::applySourceScan:
        return u"Song Source selection is support-only preview state and is omitted from generation."_s;
    case SetBuilderSessionEdit::setSelectedSourceType:
        return u"Selected Song Source option is support-preview only and is omitted from generation."_s;
    case SetBuilderSessionEdit::setSelectedALSCandidatePath:
        return u"Selected Ableton session is support-preview only and is omitted from generation."_s;
    case SetBuilderSessionEdit::setSourceAccess:
        return u"Source Access preflight is support-only state and is omitted from generation."_s;
    case SetBuilderSessionEdit::applyProjectFolderGrant:
        return u"Project folder access is support-only state and is omitted from generation."_s;
    case SetBuilderSessionEdit::setMarkerMode:
        return u"Marker / Locator Mode is support-preview state and is omitted from generation."_s;
    case SetBuilderSessionEdit::setTemplateLayoutChoice:
        return u"Template / Set Layout changes are local preview state unless they already exist in Generate."_s;
    case SetBuilderSessionEdit::setTrackGroupAssignment:
        return u"Track Groups assignments are preview-only and omitted from generation."_s;
    case SetBuilderSessionEdit::addExtraSpace:
        return u"Extra Space rows are preview-only and omitted from generation."_s;
    case SetBuilderSessionEdit::setPlaybackMappingOutput:
        return u"Playback Routing mappings are preview-only and omitted from generation."_s;
    }
    return {};
}

void resetExportReadiness(SetBuilderSession& session, const QString& reason)
{
    session.exportReadiness.status = Status::supportPreview;
    // The list is replaced, not extended. Setting the marker mode and then adding extra space
    // leaves one reason, the one for extra space.
    session.exportReadiness.reasons = QStringList { reason };
}

void resetExportReadiness(SetBuilderSession& session, SetBuilderSessionEdit edit)
{
    resetExportReadiness(session, exportReadinessResetReason(edit));
}

void setMarkerMode(SetBuilderSession& session, GenerationMarkerMode mode)
{
    SetBuilderGenerationOptionsState& options = session.generationOptionsState;
    // The label, detail and locator mode are stored beside the raw value but all derive from the
    // same mode, so they have to be set together.
    options.markerMode = rawValue(mode);
    options.markerModeLabel = label(mode);
    options.markerModeDetail = detail(mode);
    options.locatorMode = locatorMode(mode);
    resetExportReadiness(session, SetBuilderSessionEdit::setMarkerMode);
}

void setTemplateLayoutChoice(SetBuilderSession& session, SetBuilderTemplateLayoutChoice choice)
{
    SetBuilderTemplateLayoutState& layout = session.templateLayoutState;
    switch (choice) {
    case SetBuilderTemplateLayoutChoice::customTemplate:
        layout.choice = choice;
        // A template chosen in Generate keeps its own status and notes; without one there is
        // nothing to build with yet.
        if (!layout.templateALSPath) {
            layout.status = Status::needsReview;
            // Choosing the custom template twice in a row adds the note only once.
            if (!layout.warnings.contains(customTemplateNeededNote())) {
                layout.warnings.append(customTemplateNeededNote());
            }
        }
        break;
    case SetBuilderTemplateLayoutChoice::defaultLayout:
        // Starts over from a default state, so a template path and any warnings held until now are
        // gone, not just the choice.
        layout = SetBuilderTemplateLayoutState {};
        break;
    }
    resetExportReadiness(session, SetBuilderSessionEdit::setTemplateLayoutChoice);
}

void setAssignment(SetBuilderTrackGroupsState& trackGroups, const QString& group, const QString& assignment)
{
    // Filling in the default rows comes before the checks, so a group can be found in a state that
    // had no rows yet. The rows stay even if the assignment is then refused.
    if (trackGroups.assignments.empty()) {
        trackGroups.assignments = SetBuilderTrackGroupAssignment::defaultAssignments();
    }
    // The text is compared as given, without the trimming that addExtraSpace does. An assignment
    // that is not on offer, or a group without a row, changes no row.
    if (!SetBuilderTrackGroupAssignment::assignmentOptions().contains(assignment)) {
        return;
    }
    const auto row = std::find_if(trackGroups.assignments.begin(), trackGroups.assignments.end(),
        [&](const SetBuilderTrackGroupAssignment& candidate) { return candidate.groupName == group; });
    if (row == trackGroups.assignments.end()) {
        return;
    }
    row->assignment = assignment;
    row->status = Status::previewOnly;
}

void setTrackGroupAssignment(SetBuilderSession& session, const QString& assignment, const QString& group)
{
    if (!allowsPreviewEdits(session.trackGroupsState.status)) {
        return;
    }
    // The group comes first here but last in this function's own parameters. Both are strings, so
    // the compiler would not notice a swap.
    setAssignment(session.trackGroupsState, group, assignment);
    resetExportReadiness(session, SetBuilderSessionEdit::setTrackGroupAssignment);
}

void addExtraSpace(SetBuilderSession& session, const QString& kind, const std::optional<QUuid>& afterSongID,
    const std::optional<double>& barLength)
{
    // Trimming comes first, so a kind with white space around it is accepted and stored without
    // it. Any other unknown kind leaves the session and its export readiness as they were.
    const QString trimmedKind = cvl::text::trimmed(kind);
    if (!SetBuilderExtraSpace::kindOptions().contains(trimmedKind)) {
        return;
    }
    SetBuilderExtraSpace space;
    space.id = QUuid::createUuid();
    space.kind = trimmedKind;
    space.afterSongID = afterSongID;
    space.barLength = barLength;
    space.status = Status::previewOnly;
    // Each call appends a row, even when an equal one exists; the new id tells them apart.
    session.extraSpaceState.spaces.push_back(std::move(space));
    session.extraSpaceState.status = Status::previewOnly;
    resetExportReadiness(session, SetBuilderSessionEdit::addExtraSpace);
}

// Rebuilds the mappings so that there is one per route, in route order. With routes A and B and
// mappings for B and C, A gets a new mapping, B keeps its own and C's is dropped. Without routes
// the result is empty.
void syncMappingsWithRoutes(SetBuilderPlaybackRoutingState& routing)
{
    std::map<QString, SetBuilderPlaybackMapping> existing;
    for (const SetBuilderPlaybackMapping& mapping : routing.mappings) {
        existing.try_emplace(mapping.routeID, mapping); // the first mapping of a route wins
    }
    std::vector<SetBuilderPlaybackMapping> synced;
    synced.reserve(routing.routes.size());
    for (const SetBuilderPlaybackRoute& route : routing.routes) {
        const QString routeID = route.routeID();
        if (const auto found = existing.find(routeID); found != existing.end()) {
            // The mapping is taken over whole, so an output chosen earlier is not replaced by the
            // route's default.
            synced.push_back(found->second);
            continue;
        }
        // The starting output follows the route's own pair. "3/4" finds its fixed row, while
        // "13/14", which the fixed list lacks, gets the name "Stereo 13/14".
        const SetBuilderPlaybackOutput output = SetBuilderPlaybackOutput::forOutputPair(route.outputPair);
        SetBuilderPlaybackMapping mapping;
        mapping.routeID = routeID;
        mapping.sourceName = route.name;
        mapping.outputName = output.name;
        mapping.outputPair = output.outputPair;
        mapping.status = Status::previewOnly;
        synced.push_back(std::move(mapping));
    }
    routing.mappings = std::move(synced);
}

void setMappingOutput(
    SetBuilderPlaybackRoutingState& routing, const QString& routeID, const SetBuilderPlaybackOutput& output)
{
    // Syncing first gives every route a mapping, so the search below also finds a route whose
    // output was never chosen. It also means an id that matches no route still leaves the mappings
    // synced.
    syncMappingsWithRoutes(routing);
    const auto mapping = std::find_if(routing.mappings.begin(), routing.mappings.end(),
        [&](const SetBuilderPlaybackMapping& candidate) { return candidate.routeID == routeID; });
    if (mapping == routing.mappings.end()) {
        return;
    }
    // Name and pair are copied from the same output, so a mapping never combines the name of one
    // with the pair of another.
    mapping->outputName = output.name;
    mapping->outputPair = output.outputPair;
    mapping->status = Status::previewOnly;
}

void setPlaybackMappingOutput(SetBuilderSession& session, const QString& routeID, const QString& outputName)
{
    if (!allowsPreviewEdits(session.playbackRoutingState.status)) {
        return;
    }
    // Only names from the fixed list are accepted. A "Stereo 13/14" that syncMappingsWithRoutes
    // made up for a route cannot be chosen through here.
    const std::optional<SetBuilderPlaybackOutput> output = SetBuilderPlaybackOutput::forOutputName(outputName);
    if (!output) {
        return;
    }
    setMappingOutput(session.playbackRoutingState, routeID, *output);
    resetExportReadiness(session, SetBuilderSessionEdit::setPlaybackMappingOutput);
}

void refreshSetTrackGroupsAndRouting(SetBuilderSession& session)
{
    std::vector<AttachedALSAnalysis> analyses;
    // Collected in set order, which decides which song's route is kept when several share a route
    // id. Songs without an analysis contribute nothing.
    for (const SetBuilderSong& song : session.songs) {
        if (song.attachedSession && song.attachedSession->analysis) {
            analyses.push_back(*song.attachedSession->analysis);
        }
    }

    SetBuilderTrackGroupsState& trackGroups = session.trackGroupsState;
    trackGroups.roleSummaries = SetBuilderTrackGroupsState::mergedRoleSummaries(analyses);
    // Existing assignments are kept through a refresh, so choices made for the set are not lost
    // when another song is analysed.
    if (trackGroups.assignments.empty()) {
        trackGroups.assignments = SetBuilderTrackGroupAssignment::defaultAssignments();
    }
    trackGroups.status = trackGroups.roleSummaries.empty() ? Status::comingSoon : Status::previewOnly;

    SetBuilderPlaybackRoutingState& routing = session.playbackRoutingState;
    routing.routes = SetBuilderPlaybackRoute::uniqueRoutes(analyses);
    // Needs the new routes in place. A route that is still there keeps its chosen output; one that
    // disappears loses it, and starts from its default output if it returns later.
    syncMappingsWithRoutes(routing);
    // Looks at the analyses and not at the merged routes: one analysis out of three that is not
    // safe to route puts the whole set's routing in review, even if it adds no route itself.
    const bool anyUnsafe = std::any_of(
        analyses.cbegin(), analyses.cend(), [](const AttachedALSAnalysis& analysis) { return !analysis.safeToRoute; });
    // Tested before the safety result, because std::any_of over no analyses is false and would
    // otherwise lead to the preview status.
    if (analyses.empty() || routing.routes.empty()) {
        routing.status = Status::comingSoon;
    } else {
        routing.status = anyUnsafe ? Status::needsReview : Status::previewOnly;
    }
}
