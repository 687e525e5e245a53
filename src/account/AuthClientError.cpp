#include "account/AuthClientError.h"

#include "services/L10n.h"

using namespace Qt::Literals::StringLiterals;

AuthClientError::AuthClientError(Case kind, QString message)
    : m_case(kind)
    , m_message(std::move(message))
{
    if (!carriesMessage()) {
        m_message.clear();
    }
}

bool AuthClientError::carriesMessage() const
{
    switch (m_case) {
    case Case::invalidConfiguration:
    case Case::callbackFailed:
    case Case::invalidResponse:
    case Case::backend:
    case Case::supabase:
        return true;
    default:
        return false;
    }
}

QString AuthClientError::errorDescription() const
{
    switch (m_case) {
    case Case::invalidConfiguration:
    case Case::callbackFailed:
    case Case::invalidResponse:
    case Case::backend:
    case Case::supabase:
        return m_message;
    case Case::invalidEmail:
        return L10n::string(u"auth.error.invalid_email"_s);
    case Case::invalidFullName:
        return L10n::string(u"auth.error.invalid_full_name"_s);
    case Case::missingPassword:
        return L10n::string(u"auth.error.missing_password"_s);
    case Case::wrongPassword:
        return L10n::string(u"auth.error.wrong_password"_s);
    case Case::existingAccount:
        return L10n::string(u"auth.error.existing_account"_s);
    case Case::signupNotReady:
        return L10n::string(u"auth.error.signup_not_ready"_s);
    case Case::emailDeliveryUnavailable:
        return L10n::string(u"auth.error.email_delivery_unavailable"_s);
    case Case::passwordResetSessionMissing:
        return L10n::string(u"auth.password_reset.open_link_again"_s);
    case Case::callbackBindFailed:
        return L10n::string(u"auth.error.callback_bind_failed"_s);
    case Case::callbackTimeout:
        return L10n::string(u"auth.error.callback_timeout"_s);
    }
    return m_message;
}

const char* AuthClientError::caseName(Case kind)
{
    switch (kind) {
    case Case::invalidConfiguration:
        return "invalidConfiguration";
    case Case::callbackFailed:
        return "callbackFailed";
    case Case::invalidResponse:
        return "invalidResponse";
    case Case::backend:
        return "backend";
    case Case::supabase:
        return "supabase";
    case Case::invalidEmail:
        return "invalidEmail";
    case Case::invalidFullName:
        return "invalidFullName";
    case Case::missingPassword:
        return "missingPassword";
    case Case::wrongPassword:
        return "wrongPassword";
    case Case::existingAccount:
        return "existingAccount";
    case Case::signupNotReady:
        return "signupNotReady";
    case Case::emailDeliveryUnavailable:
        return "emailDeliveryUnavailable";
    case Case::passwordResetSessionMissing:
        return "passwordResetSessionMissing";
    case Case::callbackBindFailed:
        return "callbackBindFailed";
    case Case::callbackTimeout:
        return "callbackTimeout";
    }
    return "unknown";
}

const char* AuthClientError::what() const noexcept
{
    return caseName(m_case);
}
