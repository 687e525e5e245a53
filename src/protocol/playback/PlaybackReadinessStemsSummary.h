#pragma once

// A report written by the engine: every field is optional, none is derived or defaulted, and absent is
// not the same as zero or empty.

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// What the engine found among the stems.
struct PlaybackReadinessStemsSummary {
    std::optional<qint64> resolvedCount;
    std::optional<qint64> resolvedFileCount;
    std::optional<std::vector<QString>> missingRoles;
    std::optional<std::vector<QString>> detectedRoles;
    std::optional<std::vector<QString>> unsupportedFiles;
    std::optional<std::vector<QString>> metadataErrors;

    static PlaybackReadinessStemsSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessStemsSummary& other) const;

private:
    [[nodiscard]] auto tied() const
    {
        return std::tie(
            resolvedCount, resolvedFileCount, missingRoles, detectedRoles, unsupportedFiles, metadataErrors);
    }
};
