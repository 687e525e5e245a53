#pragma once

// Where one song's material would come from and how ready that is: its stems, its attached Live
// session with what was detected in it, the last scan and access check of its source, the
// candidate Live sets, one combined status and the notes to show. Built afresh from a session.

#include "sources/DetectedSongSource.h"
#include "sources/SetBuilderReadinessStatus.h"
#include "sources/SetBuilderSongSourceType.h"
#include "sources/SetBuilderSourceAccessState.h"
#include "model/SetBuilderALSCandidate.h"
#include "model/SetBuilderAttachedSession.h"
#include "model/SetBuilderDetectedArrangement.h"
#include "model/SetBuilderDetectedRouting.h"
#include "model/SetBuilderDetectedTrackGroups.h"
#include "model/SetBuilderSongSessionMediaReferences.h"
#include "model/SetBuilderStemsState.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

// JSON: "song_id", "title", "source_type", "status" and "warnings" are required, every other key
// may be missing or null. `selectedOptionStatus` and `alsCandidates` are not written; a decoded
// summary has ready and no candidates, so it differs from a summary that had others.
struct SetBuilderSongSourceSummary {
    QUuid songID; // identifies the summary
    QString title;
    SetBuilderSongSourceType sourceType = SetBuilderSongSourceType::structureOnly;
    std::optional<SetBuilderStemDecision> stemDecision;
    std::optional<QString> stemFolderPath;
    std::optional<SetBuilderReadinessStatus> stemStatus;
    std::optional<QString> attachedSongSessionPath;
    std::optional<SetBuilderReadinessStatus> songSessionStatus;
    std::optional<SetBuilderSongSessionMediaReferences> songSessionMediaReferences;
    std::optional<SetBuilderDetectedArrangement> detectedArrangement;
    std::optional<SetBuilderDetectedTrackGroups> detectedTrackGroups;
    std::optional<SetBuilderDetectedRouting> detectedRouting;
    std::optional<DetectedSongSource> sourceDetection;
    std::optional<SetBuilderSourceAccessState> sourceAccess;
    std::optional<SetBuilderSongSourceType> selectedSourceType; // absent when the user chose none
    SetBuilderReadinessStatus selectedOptionStatus = SetBuilderReadinessStatus::ready;
    std::optional<QString> selectedALSCandidatePath;
    std::vector<SetBuilderALSCandidate> alsCandidates; // in display order
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::ready;
    QStringList warnings;

    bool operator==(const SetBuilderSongSourceSummary&) const = default;

    // The notes, in this order and with repeats kept: no audio for structure only; the attached
    // session's pending or failed analysis (its own error text when it has one); the media
    // references' warnings; the analysis' safety warnings and unsupported reasons; the scan's
    // warnings and unsupported reasons; the access check's warnings and unsupported reasons.
    [[nodiscard]] static QStringList makeWarnings(SetBuilderSongSourceType sourceType,
        const std::optional<SetBuilderAttachedSession>& attachedSession,
        const std::optional<SetBuilderSongSessionMediaReferences>& mediaReferences,
        const std::optional<DetectedSongSource>& sourceDetection,
        const std::optional<SetBuilderSourceAccessState>& sourceAccess);

    static SetBuilderSongSourceSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
