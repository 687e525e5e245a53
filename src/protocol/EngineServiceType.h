#pragma once

// One Planning Center service type as the engine lists it (identified by `id`).

#include "support/json/JsonDecoder.h"

#include <QString>

struct EngineServiceType {
    QString id;
    QString name;

    bool operator==(const EngineServiceType&) const = default;

    static EngineServiceType fromJson(const cvl::json::Value& value);
};
