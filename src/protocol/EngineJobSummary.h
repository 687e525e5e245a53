#pragma once

// One job as the engine's status reply reports it, with the last job event it emitted.

#include "protocol/EngineStreamEventEnvelope.h"

#include "support/json/JsonDecoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

struct EngineJobSummary {
    QString jobID;
    // Free text; the status reconciliation compares it without regard to case.
    QString status;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> projectName;
    std::optional<QString> source;
    std::optional<EngineStreamEventEnvelope> lastEvent;
    std::optional<qint64> exitCode;
    // The stage of the job's state machine: "queued", "inspecting", "listening", "collecting",
    // "writing", "completed", "failed" or "cancelled" (its status says "running" or "cancelling"
    // meanwhile).
    std::optional<QString> stage;

    bool operator==(const EngineJobSummary&) const = default;

    static EngineJobSummary fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
