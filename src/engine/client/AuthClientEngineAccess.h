#pragma once

// The signed-in session behind the engine client, over the sign-in client: the stored session for
// the bearer, and a refresh through a sign-in client built from the configuration (concurrent
// refreshes of one refresh token share one request there). The composition root makes one and hands
// it to the engine connections the screens take their clients from.

#include "engine/client/EngineAccessAuthorizing.h"

namespace cvl {
class UserDefaults;
}

class AuthClientEngineAccess final : public EngineAccessAuthorizing {
public:
    // The sign-in client reads its settings from `defaults` (the app's store); the store must
    // outlive this object.
    explicit AuthClientEngineAccess(const cvl::UserDefaults& defaults);

    [[nodiscard]] std::optional<StoredAuthSession> loadStoredSession() override;
    QCoro::Task<StoredAuthSession> refreshSession(StoredAuthSession session) override;
    bool replaceStoredSession(const StoredAuthSession& replaced, const StoredAuthSession& session) override;

private:
    const cvl::UserDefaults& m_defaults;
};
