#pragma once

// The outcome of one health check of the engine helper (one "GET /status" request).

#include "protocol/EngineStatusResponse.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

struct EngineHealthCheckResult {
    enum class State { unknown, checking, healthy, unhealthy };

    State state = State::unknown;
    QString summary;
    QDateTime checkedAt;
    std::optional<double> responseTimeMilliseconds;
    std::optional<EngineStatusResponse> statusPayload;

    bool operator==(const EngineHealthCheckResult&) const = default;

    // After a status reply: "Healthy on <host>:<port> in <whole milliseconds> ms.".
    static EngineHealthCheckResult healthy(
        EngineStatusResponse status, QDateTime checkedAt, double responseTimeMilliseconds);
    // After a failed status request: the failure's description as summary, no status.
    static EngineHealthCheckResult unhealthy(
        QString failureDescription, QDateTime checkedAt, double responseTimeMilliseconds);
};

// The case name: "unknown", "checking", "healthy", "unhealthy".
[[nodiscard]] QString rawValue(EngineHealthCheckResult::State state);
// Exact match only: "Healthy", " healthy" or "ok" give none.
[[nodiscard]] std::optional<EngineHealthCheckResult::State> engineHealthCheckStateFromRawValue(QStringView text);
