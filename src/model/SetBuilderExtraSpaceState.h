#pragma once

// Extra space that would be put between songs (a transition, a talk break, a pad section...).
// Preview state only.

#include "sources/SetBuilderReadinessStatus.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

// One extra-space row. "id", "kind" and "status" are required; the kind is taken as it is, whether
// or not it is one of the offered kinds.
struct SetBuilderExtraSpace {
    QUuid id; // fixed when the row is made
    QString kind;
    std::optional<QUuid> afterSongID;
    std::optional<double> barLength;
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::previewOnly;

    bool operator==(const SetBuilderExtraSpace&) const = default;

    // "Transition", "Talk Break", "Open Section", "Pad Section", "Count-Off", "Custom".
    [[nodiscard]] static const QStringList& kindOptions();

    // "Custom" without a length; "8 bars" for a whole number; "2.5 bars" (one decimal, always a
    // full stop) otherwise. A length too large for a whole number, infinite or not a number, is
    // shown with one decimal too ("inf bars", "nan bars").
    [[nodiscard]] QString barLengthLabel() const;

    static SetBuilderExtraSpace fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// A default value has no rows and is coming soon. Both keys are required when decoding.
struct SetBuilderExtraSpaceState {
    std::vector<SetBuilderExtraSpace> spaces; // in the order they were added
    SetBuilderReadinessStatus status = SetBuilderReadinessStatus::comingSoon;

    bool operator==(const SetBuilderExtraSpaceState&) const = default;

    static SetBuilderExtraSpaceState fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
