#pragma once

#include "model/AttachedALSAnalysis.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QStringList>

// The track roles found in a song's attached Live session, as labels such as "Drums 3". "labels"
// is required.
struct SetBuilderDetectedTrackGroups {
    QStringList labels;

    bool operator==(const SetBuilderDetectedTrackGroups&) const = default;

    // One label per role of the fixed role order that the analysis counts at least once; other
    // role names are not labelled.
    [[nodiscard]] static SetBuilderDetectedTrackGroups fromAnalysis(const AttachedALSAnalysis& analysis);

    static SetBuilderDetectedTrackGroups fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
