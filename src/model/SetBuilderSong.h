#pragma once

#include "sources/DetectedSongSource.h"
#include "sources/SetBuilderSongSourceType.h"
#include "sources/SetBuilderSourceAccessState.h"
#include "model/ReviewedFlowMoment.h"
#include "model/ReviewedSong.h"
#include "model/SetBuilderArrangementState.h"
#include "model/SetBuilderAttachedSession.h"
#include "model/SetBuilderExportReadiness.h"
#include "model/SetBuilderExtraSpaceState.h"
#include "model/SetBuilderPlaybackRoutingState.h"
#include "model/SetBuilderTrackGroupsState.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One song row of a Set Builder session: the song's own facts, the Live session attached to it,
// its arrangement, track groups, extra space and routing, the last scan and access check of its
// source, the user's choices and its export readiness.
//
// JSON has no defaults here: "id", "title", "order_index", "source_kind", "arrangement_state",
// "track_groups_state", "extra_space_state", "playback_routing_state" and "export_readiness" are
// required (unlike the session, whose states fall back to defaults); the rest may be missing or
// null.
struct SetBuilderSong {
    QUuid id;
    QString title;
    std::optional<QString> key;
    std::optional<double> bpm; // compared numerically: a value that is not a number equals nothing
    std::optional<QString> timeSignature;
    std::optional<double> duration;
    qint64 orderIndex = 0; // position in the set, from 0
    ReviewedSongSourceKind sourceKind = ReviewedSongSourceKind::unknown;
    std::optional<SetBuilderAttachedSession> attachedSession;
    SetBuilderArrangementState arrangementState;
    SetBuilderTrackGroupsState trackGroupsState;
    SetBuilderExtraSpaceState extraSpaceState;
    SetBuilderPlaybackRoutingState playbackRoutingState;
    std::optional<DetectedSongSource> sourceDetection;
    std::optional<SetBuilderSourceAccessState> sourceAccess;
    std::optional<SetBuilderSongSourceType> selectedSourceType;
    std::optional<QString> selectedALSCandidatePath;
    SetBuilderExportReadiness exportReadiness;
    std::optional<ReviewedFlowMoment> flowMomentAfter;

    bool operator==(const SetBuilderSong&) const = default;

    static SetBuilderSong fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
