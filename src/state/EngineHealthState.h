#pragma once

// The outcome of the latest engine health check as the screens show it.

#include "protocol/EngineHealthCheckResult.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

struct EngineHealthState {
    Q_GADGET
    // "unknown", "checking", "healthy" or "unhealthy".
    Q_PROPERTY(QString statusName READ statusName CONSTANT)
    Q_PROPERTY(QString summary MEMBER summary CONSTANT)
    // Invalid when no check has run.
    Q_PROPERTY(QDateTime checkedAt READ checkedAtValue CONSTANT)
    // -1 when unknown.
    Q_PROPERTY(double responseTimeMilliseconds READ responseTimeValue CONSTANT)

public:
    EngineHealthCheckResult::State status = EngineHealthCheckResult::State::unknown;
    QString summary;
    std::optional<QDateTime> checkedAt;
    std::optional<double> responseTimeMilliseconds;

    bool operator==(const EngineHealthState&) const = default;

private:
    [[nodiscard]] QString statusName() const { return rawValue(status); }
    [[nodiscard]] QDateTime checkedAtValue() const { return checkedAt.value_or(QDateTime()); }
    [[nodiscard]] double responseTimeValue() const { return responseTimeMilliseconds.value_or(-1.0); }
};

Q_DECLARE_METATYPE(EngineHealthState)
