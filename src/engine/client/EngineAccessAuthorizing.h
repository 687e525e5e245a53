#pragma once

// What the engine client needs of the signed-in session: the stored session (for its bearer
// token) and one refresh after the engine refused a token. The sign-in client implements it in
// the application; tests give a fake. When none is installed, requests go without a bearer and
// nothing is refreshed.

#include "protocol/StoredAuthSession.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

// Thrown by `refreshSession` when no sign-in client can be built from the configuration.
class EngineAccessConfigurationUnavailable : public std::runtime_error {
public:
    EngineAccessConfigurationUnavailable()
        : std::runtime_error("sign-in configuration unavailable")
    {
    }
};

class EngineAccessAuthorizing {
public:
    virtual ~EngineAccessAuthorizing() = default;

    [[nodiscard]] virtual std::optional<StoredAuthSession> loadStoredSession() = 0;
    // A new session for `session`, or a throw: EngineAccessConfigurationUnavailable when the
    // sign-in client cannot be configured, any other error when the service refused.
    virtual QCoro::Task<StoredAuthSession> refreshSession(StoredAuthSession session) = 0;
    // Keeps the refreshed `session` in place of `replaced` only while `replaced` is still the
    // stored sign-in; false when the user signed out or another sign-in took its place meanwhile.
    virtual bool replaceStoredSession(const StoredAuthSession& replaced, const StoredAuthSession& session) = 0;
};
