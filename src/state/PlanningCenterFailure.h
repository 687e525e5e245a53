#pragma once

// What a Planning Center failure the engine reports (its "pco_*" codes) means to the user: the
// words that name it, in the app's language, and the way on, so that the plans screen, the
// Planning Center setup and a build's result tell the same failure the same way. A refused key
// is Planning Center's answer about the application ID and secret, never about the user's own
// sign-in to this app.

#include "protocol/EngineStructuredErrorPayload.h"

#include <QString>

namespace cvl {
class UserDefaults;
}

#include <exception>
#include <optional>

struct PlanningCenterFailure {
    enum class Kind {
        // 401: the application ID or secret is wrong or was revoked.
        credentialsRejected,
        // 403: the key works but its account may not use Services.
        accessDenied,
        // Planning Center could not be reached (no network, DNS, TLS, a dropped connection).
        connectionFailed,
        // Planning Center took too long to answer.
        timedOut,
        // 429 after the engine's own waits: Planning Center is limiting requests.
        rateLimited,
        // 404: no such service type or plan for this account.
        notFound,
        // Any other answer Planning Center gave that the engine could not use.
        requestFailed,
    };
    // What the user can do next.
    enum class WayOn { reconnect, tryAgain, none };

    Kind kind = Kind::requestFailed;
    QString title;
    QString body;
    WayOn wayOn = WayOn::tryAgain;
    // A limit on requests that Planning Center said how long to wait out (its Retry-After, which
    // the engine passes on): the whole minutes to wait, at least one.
    std::optional<qint64> waitMinutes;

    // The failure named by an engine error payload, or nothing when it is not a Planning Center one.
    [[nodiscard]] static std::optional<PlanningCenterFailure> from(const EngineStructuredErrorPayload& error);
    // The same for a failed engine request (a structured failure the typed client threw).
    [[nodiscard]] static std::optional<PlanningCenterFailure> from(const std::exception_ptr& error);
    // Whether the way on is new credentials.
    [[nodiscard]] bool needsNewCredentials() const { return wayOn == WayOn::reconnect; }

    // Planning Center's refusal of the stored key pair, kept beside the app state's "credentials
    // rejected" flag so that the setup, opened for new credentials now or after a restart, says
    // which refusal it was. Only a refusal (needsNewCredentials) is kept.
    static void rememberRefusal(cvl::UserDefaults& defaults, const PlanningCenterFailure& failure);
    // The refusal while the flag is set: the kept one, or a refused key when none was kept.
    [[nodiscard]] static std::optional<PlanningCenterFailure> storedRefusal(const cvl::UserDefaults& defaults);
};
