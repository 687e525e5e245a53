/*
 * Forwards loading and replacing of the stored session to static AuthClient functions, and builds
 * a new AuthClient for each refresh.
 */
#include "engine/client/AuthClientEngineAccess.h"

#include "account/AuthClient.h"
#include "account/AuthClientError.h"
#include "support/settings/UserDefaults.h"

AuthClientEngineAccess::AuthClientEngineAccess(const cvl::UserDefaults& defaults)
    : m_defaults(defaults)
{
}

std::optional<StoredAuthSession> AuthClientEngineAccess::loadStoredSession()
{
    return AuthClient::loadStoredSession();
}

QCoro::Task<StoredAuthSession> AuthClientEngineAccess::refreshSession(StoredAuthSession session)
{
    // Declared outside the try so that it stays alive across the co_await below. The catch covers
    // construction alone, so errors of the refresh itself reach the caller unchanged.
    std::unique_ptr<AuthClient> client;
    try {
        client = std::make_unique<AuthClient>(m_defaults);
    } catch (const AuthClientError& error) {
        if (error.kind() == AuthClientError::Case::invalidConfiguration) {
            throw EngineAccessConfigurationUnavailable();
        }
        throw;
    }
    co_return co_await client->refreshSession(std::move(session));
}

bool AuthClientEngineAccess::replaceStoredSession(const StoredAuthSession& replaced, const StoredAuthSession& session)
{
    return AuthClient::replaceStoredSession(replaced, session);
}
