#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// A named moment of the service's flow (a transition, a reading...) placed after a song or given
// as a set's default. JSON keys: "id", "title", "notes" (left out when absent).
struct ReviewedFlowMoment {
    QUuid id;
    QString title;
    std::optional<QString> notes;

    bool operator==(const ReviewedFlowMoment&) const = default;

    static ReviewedFlowMoment fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
