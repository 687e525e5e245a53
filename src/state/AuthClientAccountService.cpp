/*
 * Adapts the sign-in client to the interface the app state works with. Calls on the stored session
 * go straight to static functions of AuthClient, while makeClient wraps a newly configured
 * AuthClient in an adapter whose coroutines forward one request each. Whatever goes wrong in
 * making a client or in a request passes through accountError, so callers have a single error type
 * to handle. The stored-session calls are forwarded without that conversion.
 */
#include "state/AuthClientAccountService.h"

#include "support/settings/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace {

// Each request below has the same shape: call the client, await its task, and on failure throw the
// converted error.
class AuthClientAccountClient final : public AccountClient {
public:
    explicit AuthClientAccountClient(std::shared_ptr<const AuthClient> client)
        : m_client(std::move(client))
    {
    }

    QCoro::Task<StoredAuthSession> refreshSession(StoredAuthSession session) override
    {
        // This copy lives in the coroutine frame and keeps the AuthClient alive until the request
        // ends, even if the adapter is destroyed while the coroutine is suspended.
        const auto client = m_client;
        std::exception_ptr failure;
        try {
            // Both the call and the await sit inside the try, so an error thrown before the task
            // exists is converted just like one thrown while it runs.
            auto refreshing = client->refreshSession(std::move(session));
            co_return co_await std::move(refreshing);
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached only after a failure, since success returns from inside the try. The saved
        // exception lets the conversion happen once the handler has ended.
        throw AuthClientAccountService::accountError(failure);
    }

    QCoro::Task<StoredAuthSession> syncAccount(StoredAuthSession session) override
    {
        const auto client = m_client;
        std::exception_ptr failure;
        try {
            auto syncing = client->syncAccount(std::move(session));
            co_return co_await std::move(syncing);
        } catch (...) {
            failure = std::current_exception();
        }
        throw AuthClientAccountService::accountError(failure);
    }

    QCoro::Task<StoredAuthSession> updatePassword(QString newPassword, StoredAuthSession session) override
    {
        const auto client = m_client;
        std::exception_ptr failure;
        try {
            auto updating = client->updatePassword(std::move(newPassword), std::move(session));
            co_return co_await std::move(updating);
        } catch (...) {
            failure = std::current_exception();
        }
        throw AuthClientAccountService::accountError(failure);
    }

    QCoro::Task<> signOut(QString accessToken) override
    {
        const auto client = m_client;
        std::exception_ptr failure;
        try {
            auto signingOut = client->signOut(std::move(accessToken));
            co_await std::move(signingOut);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        throw AuthClientAccountService::accountError(failure);
    }

    QCoro::Task<EmailLinkOutcome> completeEmailLink(QString tokenHash, QString linkType) override
    {
        const auto client = m_client;
        std::exception_ptr failure;
        try {
            auto completing = client->completeEmailLink(std::move(tokenHash), std::move(linkType));
            AuthClient::EmailLinkResult result = co_await std::move(completing);
            // Password recovery is the one kind told apart; a result of another kind counts as
            // signed in.
            co_return EmailLinkOutcome { std::move(result.session),
                result.kind == AuthClient::EmailLinkResult::Kind::passwordRecovery
                    ? EmailLinkOutcome::Kind::passwordRecovery
                    : EmailLinkOutcome::Kind::signedIn,
                std::move(result.message) };
        } catch (...) {
            failure = std::current_exception();
        }
        throw AuthClientAccountService::accountError(failure);
    }

    QCoro::Task<StoredAuthSession> makeSession(QString accessToken, std::optional<QString> refreshToken) override
    {
        const auto client = m_client;
        std::exception_ptr failure;
        try {
            // The caller has only the tokens, so the last two optional arguments stay empty.
            auto making = client->makeSession(
                std::move(accessToken), std::move(refreshToken), std::nullopt, std::nullopt);
            co_return co_await std::move(making);
        } catch (...) {
            failure = std::current_exception();
        }
        throw AuthClientAccountService::accountError(failure);
    }

private:
    std::shared_ptr<const AuthClient> m_client;
};

} // namespace

AuthClientAccountService::AuthClientAccountService(cvl::UserDefaults& defaults, AuthClient::Seams seams)
    : m_defaults(&defaults)
    , m_seams(std::move(seams))
{
}

std::optional<StoredAuthSession> AuthClientAccountService::loadStoredSession()
{
    return AuthClient::loadStoredSession();
}

void AuthClientAccountService::saveStoredSession(const StoredAuthSession& session)
{
    AuthClient::saveStoredSession(session);
}

bool AuthClientAccountService::replaceStoredSession(const StoredAuthSession& replaced, const StoredAuthSession& session)
{
    return AuthClient::replaceStoredSession(replaced, session);
}

void AuthClientAccountService::clearStoredSession()
{
    AuthClient::clearStoredSession();
}

std::shared_ptr<AccountClient> AuthClientAccountService::makeClient()
{
    try {
        // The seams are passed without a move because later calls build further clients from the
        // same member.
        return std::make_shared<AuthClientAccountClient>(std::make_shared<const AuthClient>(*m_defaults, m_seams));
    } catch (...) {
        throw accountError(std::current_exception());
    }
}

// Finds the type of the stored exception by throwing it again and catching it here. The pointer
// must hold an exception: rethrowing a null one is undefined behaviour.
AccountError AuthClientAccountService::accountError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AccountError& already) {
        // An error converted earlier passes through unchanged, so a second conversion does not
        // alter its code or wording.
        return already;
    } catch (const AuthClientError& clientError) {
        // The kind's number goes along with the text, so callers can tell client errors apart
        // without comparing wording.
        return AccountError(u"AuthClientError"_s, static_cast<qint64>(clientError.kind()), clientError.errorDescription());
    } catch (...) {
        return AccountError(AuthClient::describe(error));
    }
}
