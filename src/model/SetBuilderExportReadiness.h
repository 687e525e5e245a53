#pragma once

#include "sources/SetBuilderReadinessStatus.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QStringList>

// Whether a set or a song could be exported, with one text per reason. Both keys are required.
// A default value is support preview without reasons.
struct SetBuilderExportReadiness {
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::supportPreview;
    QStringList reasons;

    bool operator==(const SetBuilderExportReadiness&) const = default;

    static SetBuilderExportReadiness fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
