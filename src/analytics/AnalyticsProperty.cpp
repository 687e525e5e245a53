/*
 * Maps each property to the key text the service receives, and back, through one constant table.
 * Both lookups scan it from the top and stop at the first match, and the full list is copied from
 * its first column. EventRedactor builds its allow-list from that list and `rawValue`, so a
 * property without a row here would be stripped from events.
 */
#include "analytics/AnalyticsProperty.h"

#include <utility>

namespace {

using Entry = std::pair<AnalyticsProperty, QStringView>;

// Rows follow the enum's declaration order, because `allAnalyticsProperties` returns them as they
// stand. The size is written out here and in that function's return type, so a new property
// changes both. A row too many does not compile, but a row too few does: the spare slot is
// zero-filled and reads as `appVersion` with an empty text.
constexpr std::array<Entry, 30> kTable { {
    { AnalyticsProperty::appVersion, u"app_version" },
    { AnalyticsProperty::helperVersion, u"helper_version" },
    { AnalyticsProperty::osVersion, u"macos_version" },
    { AnalyticsProperty::generationId, u"generation_id" },
    { AnalyticsProperty::durationMs, u"duration_ms" },
    { AnalyticsProperty::songCount, u"song_count" },
    { AnalyticsProperty::songsMatchedCount, u"songs_matched_count" },
    { AnalyticsProperty::songsMissingCount, u"songs_missing_count" },
    { AnalyticsProperty::tracksWiredCount, u"tracks_wired_count" },
    { AnalyticsProperty::tracksSkippedCount, u"tracks_skipped_count" },
    { AnalyticsProperty::markerCount, u"marker_count" },
    { AnalyticsProperty::whisperUsedCount, u"whisper_used_count" },
    { AnalyticsProperty::silentGuideCount, u"silent_guide_count" },
    { AnalyticsProperty::transposeUsedCount, u"transpose_used_count" },
    { AnalyticsProperty::closestKeyUsedCount, u"closest_key_used_count" },
    { AnalyticsProperty::failurePhase, u"failure_phase" },
    { AnalyticsProperty::errorCode, u"error_code" },
    { AnalyticsProperty::helperExitCode, u"helper_exit_code" },
    { AnalyticsProperty::outputLocationType, u"output_location_type" },
    { AnalyticsProperty::serviceTypeIdHash, u"service_type_id_hash" },
    { AnalyticsProperty::planIdHash, u"plan_id_hash" },
    { AnalyticsProperty::setupWizardStep, u"setup_wizard_step" },
    { AnalyticsProperty::missingPco, u"missing_pco" },
    { AnalyticsProperty::missingStemsFolder, u"missing_stems_folder" },
    { AnalyticsProperty::appBuild, u"app_build" },
    { AnalyticsProperty::includeStems, u"include_stems" },
    { AnalyticsProperty::stemsRootCount, u"stems_root_count" },
    { AnalyticsProperty::warningCount, u"warning_count" },
    { AnalyticsProperty::stemMatchAmbiguousCount, u"stem_match_ambiguous_count" },
    { AnalyticsProperty::stemMatchMissingCount, u"stem_match_missing_count" },
} };

} // namespace

QString rawValue(AnalyticsProperty property)
{
    for (const auto& [entry, text] : kTable) {
        if (entry == property) {
            return text.toString();
        }
    }
    // Reached only for a value without a row; the caller gets a null string.
    return {};
}

std::optional<AnalyticsProperty> analyticsPropertyFromRawValue(QStringView text)
{
    for (const auto& [entry, raw] : kTable) {
        if (raw == text) {
            return entry;
        }
    }
    return std::nullopt;
}

const std::array<AnalyticsProperty, 30>& allAnalyticsProperties()
{
    // Built on the first call, with concurrent first calls waiting for it, so the returned
    // reference stays valid until static destruction.
    static const std::array<AnalyticsProperty, 30> cases = [] {
        std::array<AnalyticsProperty, 30> out {};
        for (std::size_t i = 0; i < kTable.size(); ++i) {
            out[i] = kTable[i].first;
        }
        return out;
    }();
    return cases;
}
