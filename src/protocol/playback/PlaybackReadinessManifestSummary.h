#pragma once

// A report written by the engine: every field is optional and none is derived or defaulted; a bad
// value anywhere inside, a preview included, rejects the whole readiness reply.

#include "protocol/playback/PlaybackGuideAnalysisCacheStatus.h"
#include "protocol/playback/PlaybackReadinessSectionSource.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// A short preview of one song section. In lists it is identified by its `id`, present or absent.
struct PlaybackReadinessSectionPreview {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<qint64> startMs;
    std::optional<qint64> endMs;
    // The engine's word for where this section came from, kept as text.
    std::optional<QString> sourceType;

    static PlaybackReadinessSectionPreview fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessSectionPreview& other) const;

private:
    [[nodiscard]] auto tied() const { return std::tie(id, name, startMs, endMs, sourceType); }
};

// What the check learned of the playback manifest. The last eight fields are the guide-analysis cache
// report held flat, under the keys of PlaybackGuideAnalysisCacheSummary.
struct PlaybackReadinessManifestSummary {
    std::optional<QString> bundleID;
    std::optional<QString> serviceTitle;
    std::optional<qint64> songCount;
    std::optional<std::vector<QString>> songTitles;
    std::optional<qint64> durationMs;
    std::optional<qint64> schemaVersion;
    std::optional<PlaybackReadinessSectionSource> sectionSource;
    std::optional<qint64> sectionCount;
    std::optional<double> sectionConfidence;
    std::optional<bool> guideAnalysisSucceeded;
    std::optional<QString> guideFileName;
    std::optional<QString> fallbackReason;
    std::optional<std::vector<QString>> sectionNames;
    std::optional<std::vector<PlaybackReadinessSectionPreview>> sectionsPreview;
    std::optional<bool> canJumpSections;
    std::optional<bool> canLoopSections;
    std::optional<PlaybackGuideAnalysisCacheStatus> guideAnalysisCacheStatus;
    std::optional<QString> guideAnalysisCacheKey;
    std::optional<bool> guideAnalysisCacheHit;
    std::optional<bool> guideAnalysisUsedCachedSections;
    std::optional<bool> guideAnalysisRuntimeUsed;
    std::optional<bool> guideAnalysisRuntimeAvailable;
    std::optional<bool> guideAnalysisCacheReadable;
    std::optional<bool> guideAnalysisCacheWriteable;

    static PlaybackReadinessManifestSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessManifestSummary& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(bundleID, serviceTitle, songCount, songTitles, durationMs, schemaVersion, sectionSource,
            sectionCount, sectionConfidence, guideAnalysisSucceeded, guideFileName, fallbackReason, sectionNames,
            sectionsPreview, canJumpSections, canLoopSections, guideAnalysisCacheStatus, guideAnalysisCacheKey,
            guideAnalysisCacheHit, guideAnalysisUsedCachedSections, guideAnalysisRuntimeUsed,
            guideAnalysisRuntimeAvailable, guideAnalysisCacheReadable, guideAnalysisCacheWriteable);
    }
};
