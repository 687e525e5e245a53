#pragma once

// A progress report of a job, folded into the generation job by its apply operation.

#include "protocol/EngineStreamEventEnvelope.h"

#include "support/json/JsonDecoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

struct EngineProgressPayload {
    QString jobID;
    QString eventType;
    std::optional<QString> state;
    QString label;
    std::optional<qint64> currentStep;
    std::optional<qint64> totalSteps;
    std::optional<qint64> sequence;
    EngineEventData data;
    std::optional<QDateTime> timestamp;

    bool operator==(const EngineProgressPayload&) const = default;

    // Field by field from an envelope that is neither a completion nor a failure: the type becomes
    // the event type, the message the label; the engine's events carry no step counts.
    static EngineProgressPayload fromStreamEvent(const EngineStreamEventEnvelope& envelope);

    static EngineProgressPayload fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
