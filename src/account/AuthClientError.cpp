/*
 * Gives every error case its name and its user-facing text from one constant table, indexed by the
 * numeric value of the case. A null key in a row marks a case that is described by the message
 * stored in the object; the other cases look their text up each time the description is requested.
 * The constructor relies on the same mark to drop a message that its case does not carry. A new
 * case therefore needs its row at the matching position, or names and texts shift to the wrong
 * cases.
 */
#include "account/AuthClientError.h"

#include "services/L10n.h"

#include <QtGlobal>

using namespace Qt::Literals::StringLiterals;

namespace {

// Holds only pointers to literals, which lets the table be constexpr and keeps the names valid for
// the whole run of the program.
struct CaseInfo {
    AuthClientError::Case kind;
    const char* name;
    // The localisation key of a case that carries no message; null for the five that do.
    const char16_t* key;
};

// In the order of the enumeration.
constexpr CaseInfo cases[] = {
    { AuthClientError::Case::invalidConfiguration, "invalidConfiguration", nullptr },
    { AuthClientError::Case::callbackFailed, "callbackFailed", nullptr },
    { AuthClientError::Case::invalidResponse, "invalidResponse", nullptr },
    { AuthClientError::Case::backend, "backend", nullptr },
    { AuthClientError::Case::supabase, "supabase", nullptr },
    { AuthClientError::Case::invalidEmail, "invalidEmail", u"auth.error.invalid_email" },
    { AuthClientError::Case::invalidFullName, "invalidFullName", u"auth.error.invalid_full_name" },
    { AuthClientError::Case::missingPassword, "missingPassword", u"auth.error.missing_password" },
    { AuthClientError::Case::wrongPassword, "wrongPassword", u"auth.error.wrong_password" },
    { AuthClientError::Case::existingAccount, "existingAccount", u"auth.error.existing_account" },
    { AuthClientError::Case::signupNotReady, "signupNotReady", u"auth.error.signup_not_ready" },
    { AuthClientError::Case::emailDeliveryUnavailable, "emailDeliveryUnavailable",
        u"auth.error.email_delivery_unavailable" },
    { AuthClientError::Case::passwordResetSessionMissing, "passwordResetSessionMissing",
        u"auth.password_reset.open_link_again" },
    { AuthClientError::Case::callbackBindFailed, "callbackBindFailed", u"auth.error.callback_bind_failed" },
    { AuthClientError::Case::callbackTimeout, "callbackTimeout", u"auth.error.callback_timeout" },
    { AuthClientError::Case::serviceUnavailable, "serviceUnavailable", u"auth.error.service_unavailable" },
    { AuthClientError::Case::linkExpired, "linkExpired", u"auth.error.link_expired" },
    { AuthClientError::Case::sessionEnded, "sessionEnded", u"auth.error.session_expired_sign_in" },
    { AuthClientError::Case::requestRateLimited, "requestRateLimited", u"auth.error.request_rate_limited" },
    { AuthClientError::Case::emailNotAllowed, "emailNotAllowed", u"auth.error.email_not_allowed" },
    { AuthClientError::Case::weakPassword, "weakPassword", u"auth.error.weak_password" },
    { AuthClientError::Case::samePassword, "samePassword", u"auth.error.same_password" },
    { AuthClientError::Case::signupDisabled, "signupDisabled", u"auth.error.signup_disabled" },
};

// The enumeration value is the index: invalidEmail is the sixth case, value 5, and reads cases[5].
// Q_ASSERT checks this only in builds with assertions enabled, so the order must be kept by hand.
const CaseInfo& info(AuthClientError::Case kind)
{
    const auto index = static_cast<std::size_t>(kind);
    Q_ASSERT(index < std::size(cases) && cases[index].kind == kind);
    return cases[index];
}

} // namespace

AuthClientError::AuthClientError(Case kind, QString message)
    : m_case(kind)
    , m_message(std::move(message))
{
    // Clearing here keeps equality meaningful, since operator== compares messages too: two
    // wrongPassword errors are equal whatever text was passed in.
    if (!carriesMessage()) {
        m_message.clear();
    }
}

bool AuthClientError::carriesMessage() const
{
    return info(m_case).key == nullptr;
}

QString AuthClientError::errorDescription() const
{
    const char16_t* key = info(m_case).key;
    return key == nullptr ? m_message : L10n::string(QString::fromUtf16(key));
}

const char* AuthClientError::caseName(Case kind)
{
    return info(kind).name;
}

// Returns a pointer into the table, so nothing is allocated and nothing can throw, as noexcept
// demands.
const char* AuthClientError::what() const noexcept
{
    return caseName(m_case);
}
