/*
 * Builds health check results and converts their state to and from text. The two factories set
 * state, summary and status payload together: a healthy result carries the engine's reply, an
 * unhealthy one does not.
 */
#include "protocol/EngineHealthCheckResult.h"

#include "support/json/RawValueTable.h"

#include "support/text/NumberConversion.h"
#include "support/text/NumberFormat.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Both conversions below use this one table, so they cannot disagree. A new state needs a row here
// and a larger size.
constexpr cvl::json::RawValueTable<EngineHealthCheckResult::State, 4> stateTexts { {
    { EngineHealthCheckResult::State::unknown, u"unknown" },
    { EngineHealthCheckResult::State::checking, u"checking" },
    { EngineHealthCheckResult::State::healthy, u"healthy" },
    { EngineHealthCheckResult::State::unhealthy, u"unhealthy" },
} };

} // namespace

QString rawValue(EngineHealthCheckResult::State state)
{
    return cvl::json::rawValueIn(stateTexts, state);
}

std::optional<EngineHealthCheckResult::State> engineHealthCheckStateFromRawValue(QStringView text)
{
    return cvl::json::caseIn(stateTexts, text);
}

EngineHealthCheckResult EngineHealthCheckResult::healthy(
    EngineStatusResponse status, QDateTime checkedAt, double responseTimeMilliseconds)
{
    // A clock never gives a non-finite time, but a bad one must not make the cast undefined.
    const std::optional<qint64> wholeMilliseconds = cvl::text::toInt64(responseTimeMilliseconds);
    // Only the text is made whole; the result keeps the measured double.
    const QString elapsed = wholeMilliseconds ? QString::number(*wholeMilliseconds)
                                              : cvl::text::formatNumber(responseTimeMilliseconds, 0);
    // Must be built before status is moved from below. Host "localhost", port 8000 and 42 ms give
    // "Healthy on localhost:8000 in 42 ms."
    QString summary
        = u"Healthy on %1:%2 in %3 ms."_s.arg(status.engine.host, QString::number(status.engine.port), elapsed);
    return EngineHealthCheckResult { State::healthy, std::move(summary), std::move(checkedAt), responseTimeMilliseconds,
        std::move(status) };
}

EngineHealthCheckResult EngineHealthCheckResult::unhealthy(
    QString failureDescription, QDateTime checkedAt, double responseTimeMilliseconds)
{
    // The values are positional and must follow the struct's declaration order.
    return EngineHealthCheckResult { State::unhealthy, std::move(failureDescription), std::move(checkedAt),
        responseTimeMilliseconds, std::nullopt };
}
