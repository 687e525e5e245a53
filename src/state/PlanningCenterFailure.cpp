/*
 * Turns an engine error into the title, body and next step shown for a Planning Center failure,
 * and keeps the latest refusal of credentials in the user defaults. The mapping sits in the
 * payload overload of from; the exception overload only unwraps a thrown error and passes its
 * payload on. rememberRefusal stores a code rather than words, and storedRefusal runs that code
 * through the same mapping, so the texts are looked up afresh on each read.
 */
#include "state/PlanningCenterFailure.h"

#include "engine/client/TypedEngineClientError.h"
#include "services/L10n.h"
#include "state/SetupProgress.h"
#include "support/settings/UserDefaults.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The keys are written whole, so the string tables' check finds every one of them.
PlanningCenterFailure make(PlanningCenterFailure::Kind kind, const QString& titleKey, const QString& bodyKey,
    PlanningCenterFailure::WayOn wayOn)
{
    return PlanningCenterFailure { kind, L10n::string(titleKey), L10n::string(bodyKey), wayOn };
}

// Planning Center's own status, which the engine passes on beside its code.
int planningCenterStatus(const EngineStructuredErrorPayload& error)
{
    const auto found = error.details.find(u"pco_status"_s);
    // A missing or non-numeric status gives 0, which matches no case in the switch below and so
    // ends as requestFailed.
    return found == error.details.end() ? 0 : found->second.toInt();
}

const QString refusalKey = u"corvalune.pcoRefusalCode"_s;

} // namespace

std::optional<PlanningCenterFailure> PlanningCenterFailure::from(const EngineStructuredErrorPayload& error)
{
    using K = Kind;
    using W = WayOn;
    // The literals below are lower case, so " PCO_Access_Denied " matches as well.
    const QString code = error.code.trimmed().toLower();
    if (code == u"pco_credentials_rejected"_s) {
        return make(K::credentialsRejected, u"pco.failure.credentials_rejected.title"_s, u"pco.failure.credentials_rejected.body"_s,
            W::reconnect);
    }
    if (code == u"pco_access_denied"_s) {
        return make(K::accessDenied, u"pco.failure.access_denied.title"_s, u"pco.failure.access_denied.body"_s,
            W::reconnect);
    }
    if (code == u"pco_connection_failed"_s) {
        return make(K::connectionFailed, u"pco.failure.connection_failed.title"_s, u"pco.failure.connection_failed.body"_s,
            W::tryAgain);
    }
    if (code == u"pco_request_timeout"_s) {
        return make(K::timedOut, u"pco.failure.timed_out.title"_s, u"pco.failure.timed_out.body"_s,
            W::tryAgain);
    }
    if (code == u"pco_request_failed"_s) {
        switch (planningCenterStatus(error)) {
        case 429: {
            PlanningCenterFailure limited = make(
                K::rateLimited, u"pco.failure.rate_limited.title"_s, u"pco.failure.rate_limited.body"_s, W::tryAgain);
            const auto wait = error.details.find(u"retry_after_seconds"_s);
            bool read = false;
            // read stays false when the detail is absent or not a whole number; the general body
            // without a wait is then kept.
            const qint64 seconds = wait == error.details.end() ? 0 : wait->second.toLongLong(&read);
            if (read && seconds > 0) {
                // Rounded up so the user is not sent back too early: 60 seconds give 119 / 60 = 1
                // minute, 61 give 120 / 60 = 2.
                limited.waitMinutes = std::max<qint64>(1, (seconds + 59) / 60);
                limited.body = L10n::plural(u"pco.failure.rate_limited.body_wait"_s, *limited.waitMinutes);
            }
            return limited;
        }
        case 404:
            return make(K::notFound, u"pco.failure.not_found.title"_s, u"pco.failure.not_found.body"_s,
            W::none);
        default:
            return make(K::requestFailed, u"pco.failure.request_failed.title"_s, u"pco.failure.request_failed.body"_s,
            W::tryAgain);
        }
    }
    return std::nullopt;
}

std::optional<PlanningCenterFailure> PlanningCenterFailure::from(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it is answered first.
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const TypedEngineClientError& client) {
        // A client error of another kind, or one without a payload, falls through to the empty
        // answer at the end.
        if (client.kind() == TypedEngineClientError::Kind::structuredFailure && client.payload() != nullptr) {
            return from(*client.payload());
        }
    } catch (const EngineStructuredErrorPayload& payload) {
        return from(payload);
    } catch (...) {
    }
    return std::nullopt;
}

void PlanningCenterFailure::rememberRefusal(cvl::UserDefaults& defaults, const PlanningCenterFailure& failure)
{
    // Any other failure leaves an earlier stored code as it was. The rejected flag is not set
    // here, and storedRefusal answers nothing until it is.
    if (failure.needsNewCredentials()) {
        defaults.setString(refusalKey,
            failure.kind == Kind::accessDenied ? u"pco_access_denied"_s : u"pco_credentials_rejected"_s);
    }
}

std::optional<PlanningCenterFailure> PlanningCenterFailure::storedRefusal(const cvl::UserDefaults& defaults)
{
    // The flag decides, not the code: a code left over from an earlier refusal is ignored once the
    // flag is cleared.
    if (!defaults.boolForKey(SetupProgress::kPCOCredentialsRejectedKey)) {
        return std::nullopt;
    }
    EngineStructuredErrorPayload kept;
    kept.code = defaults.stringValue(refusalKey).value_or(u"pco_credentials_rejected"_s);
    // The stored text counts only if it maps to a refusal; "pco_request_timeout", for instance,
    // maps to tryAgain and is replaced by the refused key below.
    if (auto failure = from(kept); failure && failure->needsNewCredentials()) {
        return failure;
    }
    kept.code = u"pco_credentials_rejected"_s;
    return from(kept);
}
