#pragma once

#include "sources/SetBuilderReadinessStatus.h"
#include "model/AttachedALSAnalysis.h"
#include "model/ReviewedSong.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// The Live song session (.als) attached to a Set Builder song, with the engine's analysis once it
// arrived or the failure text when it failed. "id", "path", "analysis_status" and "readiness" are
// required.
struct SetBuilderAttachedSession {
    QUuid id;
    QString path;
    ReviewedSongAnalysisStatus analysisStatus = ReviewedSongAnalysisStatus::pending;
    std::optional<AttachedALSAnalysis> analysis;
    std::optional<QString> errorMessage;
    SetBuilderReadinessStatus readiness = SetBuilderReadinessStatus::supportPreview;

    bool operator==(const SetBuilderAttachedSession&) const = default;

    static SetBuilderAttachedSession fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
