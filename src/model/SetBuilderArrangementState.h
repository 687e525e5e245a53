#pragma once

#include "sources/SetBuilderReadinessStatus.h"
#include "model/ArrangementBuilderPreview.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A song's arrangement as the Set Builder would build it from the attached Live session. "status"
// is required.
struct SetBuilderArrangementState {
    std::optional<ArrangementBuilderPreview> preview; // read-only preview of what the builder would use
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::previewOnly;
    std::optional<QString> notes;

    bool operator==(const SetBuilderArrangementState&) const = default;

    static SetBuilderArrangementState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
