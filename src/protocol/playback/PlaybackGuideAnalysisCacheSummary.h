#pragma once

#include "protocol/playback/PlaybackGuideAnalysisCacheStatus.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// The state of the guide-analysis cache. The keys keep their full "guide_analysis_" prefix although
// the object is nested: they are the keys under which the manifest records carry the same facts flat.
struct PlaybackGuideAnalysisCacheSummary {
    std::optional<PlaybackGuideAnalysisCacheStatus> status;
    std::optional<QString> key;
    std::optional<bool> hit;
    std::optional<bool> readable;
    std::optional<bool> writeable;
    std::optional<bool> usedCachedSections;
    std::optional<bool> runtimeUsed;
    std::optional<bool> runtimeAvailable;

    static PlaybackGuideAnalysisCacheSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackGuideAnalysisCacheSummary& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(status, key, hit, readable, writeable, usedCachedSections, runtimeUsed, runtimeAvailable);
    }
};
