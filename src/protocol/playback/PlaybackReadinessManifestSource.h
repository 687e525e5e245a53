#pragma once

#include "protocol/playback/PlaybackGuideAnalysisCacheStatus.h"
#include "protocol/playback/PlaybackReadinessSectionSource.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// Where the playback manifest of a check came from (created from the stems or read from a manifest
// file) and what the engine found while obtaining it. Every field is optional.
struct PlaybackReadinessManifestSource {
    // "auto_from_stems" or "explicit_manifest"; other texts are carried unchanged.
    std::optional<QString> mode;
    std::optional<QString> title;
    // The musical key; travels as "key".
    std::optional<QString> songKey;
    std::optional<double> bpm;
    std::optional<qint64> scannedAudioFileCount;
    std::optional<qint64> manifestStemCount;
    std::optional<qint64> resolvedStemFileCount;
    std::optional<qint64> ignoredFileCount;
    std::optional<qint64> hiddenMetadataFileCount;
    std::optional<PlaybackReadinessSectionSource> sectionSource;
    std::optional<qint64> sectionCount;
    std::optional<double> sectionConfidence;
    std::optional<QString> guideFileName;
    std::optional<QString> fallbackReason;
    std::optional<std::vector<QString>> sectionNames;
    std::optional<bool> canJumpSections;
    std::optional<bool> canLoopSections;
    std::optional<PlaybackGuideAnalysisCacheStatus> guideAnalysisCacheStatus;
    std::optional<bool> guideAnalysisCacheHit;
    std::optional<bool> guideAnalysisUsedCachedSections;
    std::optional<bool> guideAnalysisRuntimeUsed;
    std::optional<bool> guideAnalysisRuntimeAvailable;
    std::optional<bool> guideAnalysisCacheReadable;
    std::optional<bool> guideAnalysisCacheWriteable;

    // "Auto-created from stems", "Explicit manifest", "Not reported" when absent, and any other mode
    // exactly as received (no trimming or case folding).
    [[nodiscard]] QString modeLabel() const;

    static PlaybackReadinessManifestSource fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessManifestSource& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(mode, title, songKey, bpm, scannedAudioFileCount, manifestStemCount, resolvedStemFileCount,
            ignoredFileCount, hiddenMetadataFileCount, sectionSource, sectionCount, sectionConfidence, guideFileName,
            fallbackReason, sectionNames, canJumpSections, canLoopSections, guideAnalysisCacheStatus,
            guideAnalysisCacheHit, guideAnalysisUsedCachedSections, guideAnalysisRuntimeUsed,
            guideAnalysisRuntimeAvailable, guideAnalysisCacheReadable, guideAnalysisCacheWriteable);
    }
};
