/*
 * Runs the sign-in screen's requests on AuthClient and turns its failures into SignInActionError.
 * Each action makes a client, awaits one call on it and stores what is thrown; the stored
 * exception is translated after the catch block has ended. Results pass through unchanged.
 */
#include "ui/onboarding/SignInActions.h"

#include "account/AuthClient.h"
#include "account/AuthClientError.h"
#include "support/settings/UserDefaults.h"

namespace {

// The specific types are caught before std::exception, which would otherwise take them and lose
// the localized text and the sign-up flag. An existing SignInActionError is passed on whole, and
// something not derived from std::exception escapes as it was thrown.
[[noreturn]] void rethrowForScreen(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthClientError& error) {
        throw SignInActionError(
            error.localizedDescription(), error.kind() == AuthClientError::Case::signupNotReady);
    } catch (const SignInActionError&) {
        throw;
    } catch (const std::exception& error) {
        throw SignInActionError(QString::fromUtf8(error.what()));
    }
}

class AuthClientSignInActions final : public SignInActions {
public:
    AuthClientSignInActions(const cvl::UserDefaults& defaults, AuthClient::Seams seams)
        : m_defaults(defaults)
        , m_seams(std::move(seams))
    {
    }

    QCoro::Task<StoredAuthSession> signInWithGoogle() override
    {
        std::exception_ptr failure;
        try {
            // The local shared_ptr lives in the coroutine frame and keeps the client alive until
            // the awaited call ends.
            const auto client = makeClient(m_defaults, m_seams);
            co_return co_await client->signInWithGoogle();
        } catch (...) {
            failure = std::current_exception();
        }
        // Reached only after a failure. The function is [[noreturn]], so no result has to follow
        // it.
        rethrowForScreen(failure);
    }

    QCoro::Task<StoredAuthSession> signInWithPassword(QString email, QString password) override
    {
        std::exception_ptr failure;
        try {
            const auto client = makeClient(m_defaults, m_seams);
            co_return co_await client->signInWithPassword(std::move(email), std::move(password));
        } catch (...) {
            failure = std::current_exception();
        }
        rethrowForScreen(failure);
    }

    QCoro::Task<StoredAuthSession> signUp(QString fullName, QString email, QString password) override
    {
        std::exception_ptr failure;
        try {
            const auto client = makeClient(m_defaults, m_seams);
            // AuthClient takes the email first and the name third, while this method takes the
            // name first. All are QStrings, so a swapped order would still compile.
            co_return co_await client->signUp(std::move(email), std::move(password), std::move(fullName), std::nullopt);
        } catch (...) {
            failure = std::current_exception();
        }
        rethrowForScreen(failure);
    }

    QCoro::Task<> sendPasswordReset(QString email) override
    {
        std::exception_ptr failure;
        try {
            const auto client = makeClient(m_defaults, m_seams);
            co_await client->sendPasswordReset(std::move(email), std::nullopt);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        rethrowForScreen(failure);
    }

private:
    // A fresh client per action: it reads the configuration as it is now.
    static std::shared_ptr<const AuthClient> makeClient(
        const cvl::UserDefaults& defaults, const AuthClient::Seams& seams)
    {
        return std::make_shared<const AuthClient>(defaults, seams);
    }

    const cvl::UserDefaults& m_defaults;
    AuthClient::Seams m_seams;
};

} // namespace

bool SignInActions::cancelGoogleSignIn()
{
    // A static call, because the waiting sign-in belongs to a client made inside another action
    // and this object keeps no pointer to it.
    return AuthClient::cancelGoogleSignIn();
}

std::shared_ptr<SignInActions> SignInActions::makeDefault(const cvl::UserDefaults& defaults, AuthClient::Seams seams)
{
    return std::make_shared<AuthClientSignInActions>(defaults, std::move(seams));
}
