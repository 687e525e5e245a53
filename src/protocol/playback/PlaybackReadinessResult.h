#pragma once

#include "protocol/playback/PlaybackReadinessDiagnostics.h"
#include "protocol/playback/PlaybackReadinessGainStagingSummary.h"
#include "protocol/playback/PlaybackReadinessIssue.h"
#include "protocol/playback/PlaybackReadinessManifestSource.h"
#include "protocol/playback/PlaybackReadinessManifestSummary.h"
#include "protocol/playback/PlaybackReadinessPrivacy.h"
#include "protocol/playback/PlaybackReadinessRecommendation.h"
#include "protocol/playback/PlaybackReadinessRoutingSummary.h"
#include "protocol/playback/PlaybackReadinessStatus.h"
#include "protocol/playback/PlaybackReadinessStemsSummary.h"
#include "protocol/playback/PlaybackReadinessSummary.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// The engine's verdict on a stems folder or manifest. Only the issue and recommendation lists have a
// default (empty); any other missing required value, or any value of the wrong kind, rejects the whole
// result.
struct PlaybackReadinessResult {
    // The engine's own success flag, carried as it comes; nothing ties it to the status.
    std::optional<bool> ok;
    // Read leniently: a verdict that is not "pass" or "warning" counts as "fail".
    PlaybackReadinessStatus status = PlaybackReadinessStatus::fail;
    std::optional<PlaybackReadinessSummary> summary;
    std::optional<PlaybackReadinessManifestSummary> manifest;
    std::optional<PlaybackReadinessStemsSummary> stems;
    std::optional<PlaybackReadinessRoutingSummary> routing;
    std::optional<PlaybackReadinessGainStagingSummary> gainStaging;
    std::optional<PlaybackReadinessDiagnostics> diagnostics;
    std::vector<PlaybackReadinessIssue> issues;
    std::vector<PlaybackReadinessRecommendation> recommendations;
    std::optional<PlaybackReadinessPrivacy> privacy;
    std::optional<PlaybackReadinessManifestSource> manifestSource;

    // The one guide-analysis cache report to show: the diagnostics' cache summary when there is one
    // (even an empty one); else one built from the manifest summary's flat fields when any of them
    // other than the key is present; else one built from the manifest source's flat fields (which
    // carry no key); else none. Fields are copied as they are: an absent flag stays absent.
    [[nodiscard]] std::optional<PlaybackGuideAnalysisCacheSummary> guideAnalysisCacheSummary() const;

    static PlaybackReadinessResult fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessResult& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(ok, status, summary, manifest, stems, routing, gainStaging, diagnostics, issues,
            recommendations, privacy, manifestSource);
    }
};
