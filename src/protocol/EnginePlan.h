#pragma once

// One service plan as the engine lists it (identified by `id`). `sortDate` is kept as text: the
// plans screen formats it and shows `dates` instead when it does not parse. The engine writes it with
// toJson, the app reads it with fromJson.

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

struct EnginePlan {
    QString id;
    QString title;
    QString sortDate;
    QString dates;

    bool operator==(const EnginePlan&) const = default;

    static EnginePlan fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
