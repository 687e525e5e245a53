#pragma once

// The model behind the Set Builder workspace: one set, its songs in set order, and the set-wide
// planning states. It is preview state held in memory while the workspace is open; it is never
// stored or sent to the engine, but it has a JSON form all the same.

#include "model/ReviewedFlowMoment.h"
#include "model/SetBuilderExportReadiness.h"
#include "model/SetBuilderExtraSpaceState.h"
#include "model/SetBuilderGenerationOptionsState.h"
#include "model/SetBuilderOutputSettings.h"
#include "model/SetBuilderPlaybackRoutingState.h"
#include "model/SetBuilderSong.h"
#include "model/SetBuilderStemsState.h"
#include "model/SetBuilderTemplateLayoutState.h"
#include "model/SetBuilderTrackGroupsState.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The song at position i of `songs` has `orderIndex` i; decoding restores that whatever the
// JSON says.
//
// JSON: "id", "name" and "songs" are required; "date", "ableton_version", "routing_preset_id" and
// "default_flow_moment" may be missing or null; each planning state missing or null takes its
// default. The layout and the options travel as "template_set_layout" and "generation_options".
struct SetBuilderSession {
    QUuid id; // the reviewed set's
    QString name;
    std::optional<QString> date;
    std::vector<SetBuilderSong> songs;
    std::optional<QString> abletonVersion;
    std::optional<QString> routingPresetID;
    std::optional<ReviewedFlowMoment> defaultFlowMoment;
    SetBuilderStemsState stemsState;
    SetBuilderTemplateLayoutState templateLayoutState;
    SetBuilderGenerationOptionsState generationOptionsState;
    SetBuilderTrackGroupsState trackGroupsState;
    SetBuilderExtraSpaceState extraSpaceState;
    SetBuilderPlaybackRoutingState playbackRoutingState;
    SetBuilderOutputSettings outputSettings;
    SetBuilderExportReadiness exportReadiness;

    bool operator==(const SetBuilderSession&) const = default;

    static SetBuilderSession fromJson(const cvl::json::Value& value);
    // Songs are written in list order with their positions as held.
    [[nodiscard]] QJsonObject toJson() const;
};
