#pragma once

// One Planning Center service type as the engine lists it (identified by `id`). The engine writes it
// with toJson, the app reads it with fromJson: one definition of the wire format for both.

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

struct EngineServiceType {
    QString id;
    QString name;

    bool operator==(const EngineServiceType&) const = default;

    static EngineServiceType fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
