#pragma once

// The app state's account seam over the real sign-in client: the stored session is the sign-in
// client's, and each AccountClient is one configured AuthClient. Every failure of the client
// (its own errors, unreadable replies, a missing configuration) reaches the app state as an
// AccountError whose description is the sign-in client's wording.

#include "state/AccountService.h"

#include "account/AuthClient.h"

#include <exception>
#include <memory>

namespace cvl {
class UserDefaults;
}

class AuthClientAccountService final : public AccountService {
public:
    // `defaults` (the app's store, which must outlive this object) and `seams` are handed to every
    // client.
    explicit AuthClientAccountService(cvl::UserDefaults& defaults, AuthClient::Seams seams = {});

    std::optional<StoredAuthSession> loadStoredSession() override;
    void saveStoredSession(const StoredAuthSession& session) override;
    bool replaceStoredSession(const StoredAuthSession& replaced, const StoredAuthSession& session) override;
    void clearStoredSession() override;
    std::shared_ptr<AccountClient> makeClient() override;

    // Any error of the sign-in client as the app state takes it.
    [[nodiscard]] static AccountError accountError(const std::exception_ptr& error);

private:
    cvl::UserDefaults* m_defaults;
    AuthClient::Seams m_seams;
};
