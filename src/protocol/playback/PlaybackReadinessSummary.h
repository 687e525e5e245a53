/*
 * Declares a plain record of optional counts with conversion to and from JSON and a comparison
 * over all its members. The reader fills a fresh record, and the private tuple of references gives
 * equality its list of members.
 */
#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// The counts of one check. A count the engine did not send stays absent, which is not zero.
struct PlaybackReadinessSummary {
    // Test a count before using its value; code that adds counts up must decide for itself what an
    // unset one means.
    std::optional<qint64> blockingCount;
    std::optional<qint64> errorCount;
    std::optional<qint64> warningCount;
    std::optional<qint64> infoCount;
    std::optional<qint64> scannedAudioFileCount;
    std::optional<qint64> manifestStemCount;
    std::optional<qint64> resolvedStemFileCount;
    std::optional<qint64> resolvedUniqueRoleCount;
    std::optional<qint64> ignoredFileCount;
    std::optional<qint64> hiddenMetadataFileCount;
    std::optional<qint64> duplicateCandidateCount;
    std::optional<qint64> missingStemCount;
    std::optional<qint64> unsupportedFileCount;
    std::optional<qint64> routeIssueCount;
    std::optional<qint64> clippingIssueCount;

    static PlaybackReadinessSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessSummary& other) const;

private:
    // The tuple refers to the members instead of copying them, so it must not outlive the object.
    // Every new count belongs in it, or records that differ only there would compare equal.
    [[nodiscard]] auto tied() const
    {
        return std::tie(blockingCount, errorCount, warningCount, infoCount, scannedAudioFileCount, manifestStemCount,
            resolvedStemFileCount, resolvedUniqueRoleCount, ignoredFileCount, hiddenMetadataFileCount,
            duplicateCandidateCount, missingStemCount, unsupportedFileCount, routeIssueCount, clippingIssueCount);
    }
};
