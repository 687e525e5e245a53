#pragma once

// The display values of the workspace's seven panels, the Preflight Summary and the arrangement
// preview sheet, built afresh from the session (and, for the Output panel, the output folder and
// the Live version). Pure functions of their arguments: the panels' rules are tested without a
// window. Keys of the maps are listed beside the code that fills them in SetBuilderPanels.cpp.
//
// Statuses travel as their raw values ("ready", "needs_review", ...) with the word beside them, so
// the look colours a badge by the raw value and shows the word.

#include "sources/SetBuilderReadinessStatus.h"
#include "model/AbletonVersion.h"
#include "model/ArrangementBuilderPreview.h"
#include "model/SetBuilderOutputSettings.h"
#include "model/SetBuilderSession.h"
#include "model/SetBuilderSongSourceSummary.h"

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace cvl::ui::setbuilder {

// ---- Song Source -------------------------------------------------------------------------------

// "Stems: Matched - Song Session: Opening.als - Media: Needs Review - Detector: Use song session";
// the source type's description when nothing else is known. Never empty.
[[nodiscard]] QString songSourceSummaryLine(const SetBuilderSongSourceSummary& summary);
// { tiles: [{label, value}] x5, rows: [{songID, title, pillText, line, status, statusText}] }
[[nodiscard]] QVariantMap songSourcePanel(const SetBuilderSession& session);

// ---- Template / Set Layout and Generation Options ------------------------------------------------

// { choice, choices: [{text, value}], tiles: [{label, value, detail}] x3, projectFolderLine, notes }
[[nodiscard]] QVariantMap templateLayoutPanel(const SetBuilderSession& session);
// { tiles: [{label, value, detail}] x2, languageButtonText, languageTooltip,
//   languageItems: [{value, text, checked}], markerButtonText, markerTooltip, markerItems, notes }
[[nodiscard]] QVariantMap generationOptionsPanel(const SetBuilderSession& session);

// ---- Track Groups, Extra Space, Playback Routing ---------------------------------------------------

// The tracks a group's roles detected, counted role by role (a role listed twice counts twice).
[[nodiscard]] qint64 detectedTrackCount(const SetBuilderTrackGroupsState& state, const QStringList& roles);
// The first four names joined with ", "; "No tracks detected" when there is none.
[[nodiscard]] QString trackNamesText(const QStringList& names);
// { showRows, editable, options: [{text, value}],
//   rows: [{groupName, count, countText, names, assignment, assignmentIndex}] }
[[nodiscard]] QVariantMap trackGroupsPanel(const SetBuilderSession& session);

// "Custom" without a length (or `absent` when given), "4 bars", "2.5 bars".
[[nodiscard]] QString barsText(std::optional<double> bars, const QString& absent);
// "2", "4", "8", "16", "32", "Custom": the Bars picker's values.
[[nodiscard]] const QStringList& extraSpaceBarOptions();
// The whole text as a decimal number; none for empty text, white space or trailing characters.
[[nodiscard]] std::optional<double> parseBarChoice(const QString& text);
// { kindOptions: [{text, value}], barOptions: [{text, value}],
//   rows: [{id, kind, barsText, status, statusText}] }
[[nodiscard]] QVariantMap extraSpacePanel(const SetBuilderSession& session);

// The output a route's picker shows: its mapping's output, else the fixed output of its pair
// ("Stereo 13/14" for a pair the list lacks, which no entry matches).
[[nodiscard]] QString playbackOutputName(const SetBuilderPlaybackRoutingState& routing, const SetBuilderPlaybackRoute& route);
// { outputNames, editable, outputs: [{text, value}],
//   rows: [{routeID, name, line, outputName, outputIndex, status, statusText}] }
[[nodiscard]] QVariantMap playbackRoutingPanel(const SetBuilderSession& session);

// ---- Output and Preflight ------------------------------------------------------------------------------

// What the output folder's manager shows and the app's Live version, as the session mirrors them.
struct OutputMirror {
    std::optional<QString> resolvedPath;
    std::optional<QString> effectivePath;
    AbletonVersion abletonVersion = AbletonVersion::v12;
};
[[nodiscard]] SetBuilderOutputSettings currentOutputSettings(const OutputMirror& mirror);
// { tiles: [{label, value, detail}] x3, compatibilityText, notes, versionOptions: [{text, value}] }
[[nodiscard]] QVariantMap outputPanel(const SetBuilderSession& session);

struct PreflightStatusGroup {
    QString id; // the title
    QString title;
    std::vector<SetBuilderReadinessStatus> statuses;

    bool operator==(const PreflightStatusGroup&) const = default;
};
// Ready, Needs Review, Preview Only, Blocked: each with the statuses of the session that belong
// to it, in the table's order; groups without one are left out.
[[nodiscard]] std::vector<PreflightStatusGroup> preflightStatusGroups(const SetBuilderSession& session);
// { overallStatus, overallText, groups: [{id, title, badges: [{status, text}]}], notes }
[[nodiscard]] QVariantMap preflightSummary(const SetBuilderSession& session);

// ---- Arrangement preview sheet -----------------------------------------------------------------------

// { songTitle, fileName, statusText, statusColour, metrics: [{label, value}],
//   sections: [{id, name, detail, editText}], trackGroups: [{role, count, countText, names}],
//   routing: [{key, name, outputPair}], extraSpaceKinds, warnings, unsupported }
// Each warning list holds at most six entries.
[[nodiscard]] QVariantMap arrangementPreviewSheet(const ArrangementBuilderPreview& preview);

} // namespace cvl::ui::setbuilder
