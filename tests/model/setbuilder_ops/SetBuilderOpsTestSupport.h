#pragma once

// Small builders for the Set Builder operation tests: reviewed sets, analyses and scans with only
// the facts a test needs, and readable failure output for the values compared.

#include "sources/DetectedSongSource.h"
#include "sources/SetBuilderReadinessStatus.h"
#include "sources/SetBuilderSongSourceType.h"
#include "sources/SetBuilderSourceAccessStatus.h"
#include "model/AttachedALSAnalysis.h"
#include "model/ReviewedSet.h"
#include "model/SetBuilderSession.h"
#include "model/SetBuilderSessionBuilder.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <ostream>
#include <utility>
#include <vector>

inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QStringList& value, std::ostream* out)
{
    *out << '[';
    for (qsizetype i = 0; i < value.size(); ++i) {
        *out << (i ? ", " : "") << '"' << value[i].toStdString() << '"';
    }
    *out << ']';
}

inline void PrintTo(SetBuilderReadinessStatus value, std::ostream* out)
{
    *out << rawValue(value).toStdString();
}

inline void PrintTo(SetBuilderSongSourceType value, std::ostream* out)
{
    *out << rawValue(value).toStdString();
}

inline void PrintTo(SetBuilderSourceAccessStatus value, std::ostream* out)
{
    *out << rawValue(value).toStdString();
}

namespace setbuilder_test {

inline ReviewedSong reviewedSong(const QString& title, qint64 orderIndex,
    std::optional<QString> attachedALSPath = std::nullopt,
    std::optional<ReviewedSongAnalysisStatus> analysisStatus = std::nullopt)
{
    ReviewedSong song;
    song.id = QUuid::createUuid();
    song.title = title;
    song.orderIndex = orderIndex;
    song.sourceKind = ReviewedSongSourceKind::manual;
    song.attachedALSPath = std::move(attachedALSPath);
    song.analysisStatus = analysisStatus;
    return song;
}

inline ReviewedSet reviewedSet(std::vector<ReviewedSong> songs)
{
    ReviewedSet set;
    set.id = QUuid::createUuid();
    set.name = QStringLiteral("Sunday");
    set.songs = std::move(songs);
    return set;
}

// A new session whose songs have the given titles, in order, without attached sessions.
inline SetBuilderSession sessionWithSongs(const QStringList& titles)
{
    std::vector<ReviewedSong> songs;
    for (const QString& title : titles) {
        songs.push_back(reviewedSong(title, static_cast<qint64>(songs.size())));
    }
    return makeSetBuilderSession(reviewedSet(std::move(songs)));
}

struct Route {
    QString name;
    QString pair;
    std::optional<QString> label;
};

// An analysis of the Live set at `sourcePath`: the roles with one track each (named after the
// role), the external outputs, and a media summary when a readiness is given.
inline AttachedALSAnalysis analysis(const QString& sourcePath, bool safeToArrange, bool safeToRoute,
    const QStringList& roles = {}, const std::vector<Route>& routes = {},
    std::optional<std::optional<AttachedALSMediaReadiness>> mediaReadiness = std::nullopt)
{
    AttachedALSAnalysis result;
    result.sourcePath = sourcePath;
    result.safeToArrange = safeToArrange;
    result.safeToRoute = safeToRoute;
    for (const QString& role : roles) {
        AttachedALSRoleSummary summary;
        summary.count = 1;
        summary.tracks.push_back(
            AttachedALSTrackReference { std::nullopt, role + QStringLiteral(" 1"), std::nullopt, std::nullopt });
        result.detectedRoles.emplace(role, summary);
    }
    if (!routes.empty()) {
        AttachedALSRoutingSummary routing;
        routing.readable = true;
        for (const Route& route : routes) {
            AttachedALSExternalOutput output;
            output.name = route.name;
            output.outputPair = route.pair;
            output.outputLabel = route.label;
            routing.externalOutputs.push_back(output);
        }
        result.routingSummary = routing;
    }
    if (mediaReadiness) {
        AttachedALSMediaReferencesSummary media;
        media.referenceCount = 2;
        media.readyCount = 2;
        media.readiness = *mediaReadiness;
        media.warnings = { QStringLiteral("media warning") };
        result.mediaReferencesSummary = media;
    }
    return result;
}

// A scan of `selectedPath` with every option ready.
inline DetectedSongSource detection(const QString& selectedPath, SetBuilderSongSourceType recommended,
    qint64 audioFiles = 0, std::optional<QString> likelyMainALS = std::nullopt, QStringList alsFiles = {})
{
    DetectedSongSource result;
    result.selectedPath = selectedPath;
    result.sourceCandidates = { DetectedSongSourceCandidate::unknownSource };
    result.recommendedSourceType = recommended;
    result.audioFilesFoundCount = audioFiles;
    result.likelyMainALS = std::move(likelyMainALS);
    result.alsFilesFound = std::move(alsFiles);
    return result;
}

} // namespace setbuilder_test
