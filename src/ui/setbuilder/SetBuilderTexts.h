#pragma once

// The words and small derived values the Set Builder workspace shows: status words, source type
// texts, the song fields' display and entry rules, the analysis badge, the recommendation line and
// the File Access section's table. Pure functions of their arguments (the words come from the
// string tables), so the screen's rules are tested without a window.
//
// Colours are named by a readiness status ("ready" green, "needs_review" amber, "blocked" red,
// "preview_only" grey, "support_preview" blue); the look maps them to the palette.

#include "sources/DetectedSongSource.h"
#include "sources/SetBuilderFileAccessState.h"
#include "sources/SetBuilderReadinessStatus.h"
#include "sources/SetBuilderSongSourceType.h"
#include "sources/SetBuilderSourceAccessStatus.h"
#include "model/AttachedALSAnalysis.h"
#include "model/ReviewedSong.h"
#include "model/SetBuilderALSCandidate.h"
#include "model/SetBuilderSongSourceSummary.h"
#include "model/SetBuilderStemsState.h"

#include <QString>

#include <optional>

namespace cvl::ui::setbuilder {

// A text with the status whose colour it is drawn in.
struct StatusText {
    QString text;
    SetBuilderReadinessStatus colour = SetBuilderReadinessStatus::ready;

    bool operator==(const StatusText&) const = default;
};

// "Ready", "Needs Review", ... (the readiness badge's words).
[[nodiscard]] QString statusWord(SetBuilderReadinessStatus status);
// "Generate using stems", "Use song session", "Use both", "No audio / structure only".
[[nodiscard]] QString sourceTypeText(SetBuilderSongSourceType type);
// The line beside the Selected Source menu.
[[nodiscard]] QString sourceTypeDescription(SetBuilderSongSourceType type);
[[nodiscard]] QString stemDecisionWord(SetBuilderStemDecision decision);
// "PCO", "MANUAL", "UNKNOWN".
[[nodiscard]] QString sourceKindBadge(ReviewedSongSourceKind kind);
// "Main", "Backup", "Unknown".
[[nodiscard]] QString candidateKindText(SetBuilderALSCandidateKind kind);
// The Source Access badge: the status's label, coloured as its readiness.
[[nodiscard]] StatusText accessStatusBadge(SetBuilderSourceAccessStatus status);
// The five access statuses that a project-folder grant can mend.
[[nodiscard]] bool accessStatusWantsGrant(SetBuilderSourceAccessStatus status);

// BPM as the field shows it: empty when absent, a whole number without a point, else one decimal.
// Values a 64-bit integer cannot hold (and infinities) are shown as "%.1f" would, never failing.
[[nodiscard]] QString bpmDisplay(std::optional<double> bpm);
// Typed BPM: trimmed, then the whole text read as a C-locale floating-point number (exponents,
// hexadecimal, infinity and not-a-number forms included); anything else, or nothing, is no value.
[[nodiscard]] std::optional<double> parseBpm(const QString& typed);
// Key and Time entry: trimmed; nothing left is no value.
[[nodiscard]] std::optional<QString> trimmedFieldValue(const QString& typed);

// "needs_project_folder_access" -> "Needs Project Folder Access".
[[nodiscard]] QString titleCasedStatus(const QString& text);
// The "Source" metric of the inline analysis.
[[nodiscard]] QString sectionSourceLabel(const std::optional<QString>& source);
// The inline analysis' status word: from the analysis when there is one, else from the status.
[[nodiscard]] StatusText songSessionStatusBadge(
    ReviewedSongAnalysisStatus status, const std::optional<AttachedALSAnalysis>& analysis);

// The recommendation line of a song's source block.
struct Recommendation {
    QString symbol;
    QString message;
    StatusText badge;

    bool operator==(const Recommendation&) const = default;
};
[[nodiscard]] Recommendation recommendation(
    const DetectedSongSource& detection, const SetBuilderSongSourceSummary& summary);

// The File Access section's Validation text and badge status.
[[nodiscard]] QString fileAccessStatusText(SetBuilderFileAccessStatus status);
[[nodiscard]] SetBuilderReadinessStatus fileAccessBadgeStatus(SetBuilderFileAccessStatus status);

} // namespace cvl::ui::setbuilder
