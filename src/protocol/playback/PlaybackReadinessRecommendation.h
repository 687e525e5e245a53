#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// One piece of advice of a check, optionally with a suggested quantity.
struct PlaybackReadinessRecommendation {
    QString type;
    QString message;
    std::optional<double> value;
    std::optional<QString> unit;
    std::optional<QString> appliesTo;

    // The row identity: type, message, unit and applies-to ("" for absent ones), then the value when
    // present ("3.0" for three), joined with "|" and not escaped.
    [[nodiscard]] QString id() const;

    static PlaybackReadinessRecommendation fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessRecommendation& other) const;

private:
    [[nodiscard]] auto tied() const { return std::tie(type, message, value, unit, appliesTo); }
};
