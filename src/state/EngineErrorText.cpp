/*
 * Turns failures and health states into localized lines for the screens. An exception pointer is
 * first tried as a Planning Center failure, then rethrown so that its type picks the text; a
 * structured payload goes on to engineFailureUserText, which decides by its code.
 * latestFailureUserText reuses that same choice for the diagnostics, while engineHealthLine stands
 * apart and works from the lifecycle and health state alone. What none of them recognises keeps
 * its own description.
 */
#include "state/EngineErrorText.h"

#include "state/PlanningCenterFailure.h"

#include "engine/client/EngineTransportError.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/host/EngineProcessError.h"
#include "services/L10n.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

QString transportText(const EngineTransportError& error)
{
    switch (error.code()) {
    case EngineTransportError::cannotConnectToHost:
    case EngineTransportError::cannotFindHost:
        return L10n::string(u"engine.error.cannot_connect"_s);
    case EngineTransportError::networkConnectionLost:
        return L10n::string(u"engine.error.connection_lost"_s);
    case EngineTransportError::timedOut:
        return L10n::string(u"engine.error.timed_out"_s);
    case EngineTransportError::cancelled:
        return L10n::string(u"engine.error.cancelled"_s);
    default:
        // Qt's own wording (socket errors, resets, ...) stays in the logs and diagnostics.
        return L10n::string(u"engine.error.network"_s);
    }
}

QString processText(const EngineProcessError& error)
{
    switch (error.errorCase()) {
    case EngineProcessError::Case::startupTimedOut:
        return L10n::string(u"engine.error.startup_timed_out"_s);
    case EngineProcessError::Case::exitedDuringStartup:
        return L10n::format(u"engine.error.exited_during_startup"_s, static_cast<qint64>(error.status()));
    case EngineProcessError::Case::helperSignatureInvalid:
        return L10n::string(u"engine.error.helper_signature_invalid"_s);
    case EngineProcessError::Case::missingEntryPoint:
        return L10n::string(u"engine.error.helper_missing"_s);
    // Both cases share the general start-up text below. They are listed instead of left to a
    // default, so a compiler that checks enum switches can point out a newly added case.
    case EngineProcessError::Case::launchFailed:
    case EngineProcessError::Case::launchOverrideNotAllowed:
        break;
    }
    return L10n::string(u"engine.error.startup_failed"_s);
}

} // namespace

QString engineErrorUserText(const std::exception_ptr& error)
{
    // std::rethrow_exception needs a non-null pointer, so no error ends here with an empty text.
    if (!error) {
        return {};
    }
    // Planning Center's refusals, limits and silences in the app's words, wherever they show.
    if (const std::optional<PlanningCenterFailure> planningCenter = PlanningCenterFailure::from(error)) {
        return planningCenter->body;
    }
    try {
        // Rethrowing recovers the concrete type behind the pointer; every branch returns, so
        // nothing escapes to the caller from the rethrow itself.
        std::rethrow_exception(error);
    } catch (const EngineTransportError& e) {
        return transportText(e);
    } catch (const EngineTransportFailure&) {
        return L10n::string(u"engine.error.connection_lost"_s);
    } catch (const EngineProcessError& e) {
        return processText(e);
    } catch (const EngineStructuredErrorPayload& e) {
        return engineFailureUserText(e);
    } catch (...) {
        // The engine's own answers (and the screens' own errors) keep their texts.
        return engineErrorDescription(error);
    }
}

QString engineFailureUserText(const EngineStructuredErrorPayload& failure)
{
    // Codes are matched in any case, as the start-up failure screen matches them.
    const QString code = failure.code.trimmed().toLower();
    if (code == u"engine_terminated"_s) {
        return L10n::string(u"engine.error.terminated"_s);
    }
    if (code == u"engine_port_in_use"_s || code == u"engine_startup_port_in_use"_s) {
        const auto port = failure.details.find(u"port"_s);
        if (port != failure.details.end()) {
            bool ok = false;
            // A port detail of "8080" is named in the text. A missing detail, or one that is no
            // number such as "abc", falls through to the wording without a port.
            const qint64 number = port->second.toLongLong(&ok);
            if (ok) {
                return L10n::format(u"engine.error.port_in_use"_s, number);
            }
        }
        return L10n::string(u"engine.error.port_taken"_s);
    }
    if (code == u"engine_helper_missing"_s) {
        return L10n::string(u"engine.error.helper_missing"_s);
    }
    if (code == u"engine_helper_signature_invalid"_s) {
        return L10n::string(u"engine.error.helper_signature_invalid"_s);
    }
    if (code == u"engine_startup_failed"_s || code == u"engine_restart_failed"_s) {
        return L10n::string(u"engine.error.startup_failed"_s);
    }
    // Needed here as well, because engineStartFailureText and latestFailureUserText come straight
    // to this function without the check in engineErrorUserText.
    if (const std::optional<PlanningCenterFailure> planningCenter = PlanningCenterFailure::from(failure)) {
        return planningCenter->body;
    }
    // Must stay exactly the payload's description: engineStartFailureText compares the result with
    // it to learn whether the failure had words of its own.
    return failure.errorDescription();
}

QString latestFailureUserText(
    const QString& latestFailureReason, const std::optional<EngineStructuredErrorPayload>& latestError)
{
    // The two can differ, since EngineStatus::recordFailureDiagnostics changes the reason but not
    // the latest error. Equal descriptions show they belong together; otherwise the reason is
    // returned as it is.
    if (latestError && latestError->errorDescription() == latestFailureReason) {
        return engineFailureUserText(*latestError);
    }
    return latestFailureReason;
}

QString engineHealthLine(EngineStatus::EngineLifecycleState lifecycle, const EngineHealthState& health, int port)
{
    using Lifecycle = EngineStatus::EngineLifecycleState;
    using Health = EngineHealthCheckResult::State;
    // Comes before the health state, which may still hold an earlier healthy result: recording a
    // failure in EngineStatus does not touch it.
    if (lifecycle == Lifecycle::failed) {
        return L10n::string(u"settings.diagnostics.health.failed"_s);
    }
    switch (health.status) {
    case Health::checking:
        return L10n::string(u"app.health.waiting"_s);
    case Health::unhealthy:
        return L10n::format(u"settings.diagnostics.health.unhealthy"_s, static_cast<qint64>(port));
    case Health::healthy:
        // Converting NaN, infinity or a value beyond qint64 to an integer is undefined, so such
        // times use the line without one. The bound lies well inside the range of qint64. A time
        // of 12.9 is shown as 12.
        if (health.responseTimeMilliseconds && std::isfinite(*health.responseTimeMilliseconds)
            && std::abs(*health.responseTimeMilliseconds) < 9.0e15) {
            return L10n::format(u"settings.diagnostics.health.healthy_in"_s, static_cast<qint64>(port),
                static_cast<qint64>(std::trunc(*health.responseTimeMilliseconds)));
        }
        return L10n::format(u"settings.diagnostics.health.healthy"_s, static_cast<qint64>(port));
    case Health::unknown:
        break;
    }
    // With no check result, an engine that is idle or starting reads as waiting; in the other
    // states left here the check counts as not run.
    return lifecycle == Lifecycle::idle || lifecycle == Lifecycle::starting ? L10n::string(u"app.health.waiting"_s)
                                                                           : L10n::string(u"app.health.not_run"_s);
}
