#pragma once

// The engine's reply to "POST /cancel".

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

struct EngineCancelResponse {
    QString jobID;
    // Free text; the generation flow acts on "cancelled", "failed" and "completed".
    QString status;

    bool operator==(const EngineCancelResponse&) const = default;

    static EngineCancelResponse fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
