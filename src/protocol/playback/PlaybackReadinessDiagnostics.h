/*
 * Holds counters and state reported with a readiness check, each optional so that "not reported"
 * stays distinct from zero or false.
 */
#pragma once

#include "protocol/playback/PlaybackGuideAnalysisCacheSummary.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// Runtime diagnostics of a readiness check.
struct PlaybackReadinessDiagnostics {
    std::optional<qint64> underrunCount;
    std::optional<qint64> driftEventCount;
    std::optional<qint64> errorCount;
    std::optional<bool> driverAvailable;
    std::optional<QString> metadataProviderStatus;
    std::optional<PlaybackGuideAnalysisCacheSummary> guideAnalysisCache;

    static PlaybackReadinessDiagnostics fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessDiagnostics& other) const;

private:
    // Gives references into this record, so the tuple must not outlive it. A field left out here
    // would be ignored by equality.
    [[nodiscard]] auto tied() const
    {
        return std::tie(
            underrunCount, driftEventCount, errorCount, driverAvailable, metadataProviderStatus, guideAnalysisCache);
    }
};
