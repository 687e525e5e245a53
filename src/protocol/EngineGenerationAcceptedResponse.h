#pragma once

// The engine's reply to an accepted "POST /generate" (either body).

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>

struct EngineGenerationAcceptedResponse {
    QString jobID;
    // Free text: the engine's word for the job's state on acceptance.
    QString status;
    std::optional<QString> eventsURL;

    bool operator==(const EngineGenerationAcceptedResponse&) const = default;

    static EngineGenerationAcceptedResponse fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
