#pragma once

// What the readiness result panel shows, card by card, as plain lists for the page: detail rows
// {label, text, reported}, count tiles {label, text}, preview rows {name, timing} and issue cards.
// The labels, the order of the rows and the formats are fixed here, whatever display model the
// engine sends beside its verdict.

#include "protocol/playback/PlaybackReadinessResult.h"

#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace PlaybackReadinessPanel {

// "The endpoint reported this bundle is ready." and the like; "No readiness result yet." without a
// result.
[[nodiscard]] QString verdictLine(const PlaybackReadinessResult* result);
// The thirteen count tiles; "-" for an absent count.
[[nodiscard]] QVariantList summaryTiles(const PlaybackReadinessSummary& summary);
// Counts come from the manifest source first, the summary only where the source lacks them.
[[nodiscard]] QVariantList manifestSourceRows(
    const std::optional<PlaybackReadinessManifestSource>& source, const std::optional<PlaybackReadinessSummary>& summary);
[[nodiscard]] QVariantList manifestRows(const std::optional<PlaybackReadinessManifestSummary>& manifest);
// The eight section rows, plus "Section Names" (at most twelve) when names but no preview came.
[[nodiscard]] QVariantList sectionRows(const std::optional<PlaybackReadinessManifestSummary>& manifest);
[[nodiscard]] QVariantList sectionPreview(const std::optional<PlaybackReadinessManifestSummary>& manifest);
[[nodiscard]] QString sectionsEmptyText(const std::optional<PlaybackReadinessManifestSummary>& manifest);
[[nodiscard]] QVariantList stemsRows(const std::optional<PlaybackReadinessStemsSummary>& stems);
[[nodiscard]] QVariantList routingRows(const std::optional<PlaybackReadinessRoutingSummary>& routing);
[[nodiscard]] QVariantList gainRows(const std::optional<PlaybackReadinessGainStagingSummary>& gain);
[[nodiscard]] QVariantList issues(const std::vector<PlaybackReadinessIssue>& issues);
[[nodiscard]] QVariantList recommendationRows(const std::vector<PlaybackReadinessRecommendation>& recommendations);
[[nodiscard]] QVariantList diagnosticsRows(
    const PlaybackReadinessResult& result, const std::optional<PlaybackGuideAnalysisCacheSummary>& cache);
// "Guide analysis cached" and the like.
[[nodiscard]] QString cacheStatusText(const PlaybackGuideAnalysisCacheStatus& status);

} // namespace PlaybackReadinessPanel
