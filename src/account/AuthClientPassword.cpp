// Password sign-in, account creation, password recovery and e-mail links.
#include "account/AuthClientCore.h"

#include "services/L10n.h"

#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace cvl::account {

namespace {

// The three forms' direct requests report transport problems in the user's language.
void throwIfNotAnswered(const AuthHttpReply& reply)
{
    // A transport failure is tested before `isHttp`, so a request that got no answer is reported
    // as unreachable and not as a bad reply. The HTTP status is not judged here; callers pass the
    // same reply on to `passwordSignInFailure` or `requestFailure` for that.
    if (reply.transportFailed) {
        throw AuthClientError::backend(L10n::string(u"auth.error.supabase_unreachable"_s));
    }
    if (!reply.isHttp) {
        throw AuthClientError::invalidResponse(L10n::string(u"auth.error.supabase_invalid_response"_s));
    }
}

// A loose check that accepts the two characters anywhere and in either order. Sign-up and recovery
// use it, while password sign-in asks only for the at sign, so "me@localhost" can sign in but is
// refused by the other two.
bool hasAtSignAndFullStop(const QString& email)
{
    return email.contains(u'@') && email.contains(u'.');
}

} // namespace

// Local checks run first, so a bad address or an empty password throws without a request. The
// strings are taken by value because the coroutine still needs them after it suspends, when the
// caller's own may be gone.
QCoro::Task<StoredAuthSession> signInWithPassword(CorePtr core, QString email, QString password)
{
    const QString normalized = AuthClient::normalizedEmail(email);
    if (!normalized.contains(u'@')) {
        throw AuthClientError(AuthClientError::Case::invalidEmail);
    }
    if (password.isEmpty()) {
        throw AuthClientError(AuthClientError::Case::missingPassword);
    }
    auto step1 = sendDirect(core, u"auth/v1/token"_s, u"grant_type"_s, u"password"_s,
        QJsonObject { { u"email"_s, normalized }, { u"password"_s, password } });
    const AuthHttpReply reply = co_await std::move(step1);
    throwIfNotAnswered(reply);
    // Must come before the token is read: a refused sign-in also lacks a token, and would
    // otherwise surface as an invalid response instead of its real cause.
    if (std::optional<AuthClientError> failure = passwordSignInFailure(reply)) {
        throw *failure;
    }
    const QJsonObject object = replyObject(reply);
    // Only the reply's own token counts here: password sign-in answers it at the top level.
    const QJsonValue access = object.value(u"access_token"_s);
    // A missing key yields an undefined value, which is not a string, so absent, null, numeric and
    // empty tokens all end here.
    if (!access.isString() || access.toString().isEmpty()) {
        throw AuthClientError::invalidResponse(u"Supabase did not return an access token."_s);
    }
    auto step2 = makeSession(
        core, access.toString(), AuthClient::refreshToken(object), normalized, std::nullopt, std::nullopt);
    co_return co_await std::move(step2);
}

// Ends in a session or an exception, never in an empty result. Input is checked in the order
// email, name, password, and the first problem found is the one reported.
QCoro::Task<StoredAuthSession> signUp(
    CorePtr core, QString email, QString password, QString fullName, std::optional<QString> redirectTo)
{
    const std::optional<QString> name = trimmedNonEmpty(fullName);
    const QString normalized = AuthClient::normalizedEmail(email);
    if (!hasAtSignAndFullStop(normalized)) {
        throw AuthClientError(AuthClientError::Case::invalidEmail);
    }
    if (!name) {
        throw AuthClientError(AuthClientError::Case::invalidFullName);
    }
    if (password.isEmpty()) {
        throw AuthClientError(AuthClientError::Case::missingPassword);
    }
    // The default applies only when no redirect was given at all; an empty string passed by the
    // caller is kept as it is.
    const QString redirect = redirectTo.value_or(core->authReturnURL.toString(QUrl::FullyEncoded));
    const QJsonObject body { { u"email"_s, normalized }, { u"password"_s, password },
        { u"data"_s, QJsonObject { { u"full_name"_s, *name } } } };
    auto step3 = sendDirect(core, u"auth/v1/signup"_s, u"redirect_to"_s, redirect, body);
    const AuthHttpReply reply = co_await std::move(step3);
    throwIfNotAnswered(reply);
    if (std::optional<AuthClientError> failure
        = requestFailure(reply, L10n::string(u"auth.error.create_account_failed"_s))) {
        throw *failure;
    }
    const QJsonObject object = replyObject(reply);
    // A token in the reply means the account can be used at once, so the session is built here
    // with the requested name passed along. Everything below handles a successful reply without
    // one.
    if (const auto access = AuthClient::accessToken(object)) {
        auto step4 = makeSession(core, *access, AuthClient::refreshToken(object), normalized, name, std::nullopt);
        co_return co_await std::move(step4);
    }
    // No session: the account waits for its confirmation, or the address has one already. With
    // confirmation on, the service answers the user itself at the top level.
    const QJsonValue user = object.value(u"user"_s);
    // Picks the object that describes the user. `{"user": {...}}` gives the inner object, and
    // `{"id": ..., "identities": []}` gives the reply itself. `{"user": null}` gives nothing,
    // because the key is present, and so falls through to `signupNotReady`.
    std::optional<QJsonObject> described;
    if (user.isObject()) {
        described = user.toObject();
    } else if (!object.contains(u"user"_s) && (object.contains(u"id"_s) || object.contains(u"identities"_s))) {
        described = object;
    }
    if (described && AuthClient::indicatesExistingAccount(*described, normalized)) {
        throw AuthClientError(AuthClientError::Case::existingAccount);
    }
    // Thrown even though the service accepted the request: the caller has no session yet and must
    // tell this case apart from a failed sign-up.
    throw AuthClientError(AuthClientError::Case::signupNotReady);
}

// Finishing without an exception is the only sign of success; nothing in the reply is handed back
// to the caller.
QCoro::Task<> sendPasswordReset(CorePtr core, QString email, std::optional<QString> redirectTo)
{
    const QString normalized = AuthClient::normalizedEmail(email);
    if (!hasAtSignAndFullStop(normalized)) {
        throw AuthClientError(AuthClientError::Case::invalidEmail);
    }
    const QString redirect = redirectTo.value_or(core->authReturnURL.toString(QUrl::FullyEncoded));
    auto step5 = sendDirect(
        core, u"auth/v1/recover"_s, u"redirect_to"_s, redirect, QJsonObject { { u"email"_s, normalized } });
    const AuthHttpReply reply = co_await std::move(step5);
    throwIfNotAnswered(reply);
    if (std::optional<AuthClientError> failure
        = requestFailure(reply, L10n::string(u"auth.error.password_reset_email_failed"_s))) {
        throw *failure;
    }
}

// Sent with no access token, since the token hash in the body is what identifies the user. The
// reply is returned as it came; `tokensFromVerifyReply` turns it into tokens.
QCoro::Task<QJsonObject> verifyEmailToken(CorePtr core, QString tokenHash, std::optional<QString> linkType)
{
    const QJsonObject body { { u"token_hash"_s, tokenHash }, { u"type"_s, AuthClient::normalizedLinkType(linkType) } };
    auto step6 = sendAuthRequest(core, u"POST"_s, u"auth/v1/verify"_s, body, std::nullopt);
    co_return co_await std::move(step6);
}

QCoro::Task<AuthClient::EmailLinkResult> completeEmailLink(
    CorePtr core, QString tokenHash, std::optional<QString> linkType)
{
    // Normalized here as well because the comparison with "recovery" below needs the clean form.
    // `verifyEmailToken` normalizes it again, which changes nothing the second time.
    const QString type = AuthClient::normalizedLinkType(linkType);
    auto step7 = verifyEmailToken(core, tokenHash, type);
    const QJsonObject reply = co_await std::move(step7);
    const AuthClient::Tokens tokens = AuthClient::tokensFromVerifyReply(reply);
    StoredAuthSession session
        = co_await makeSession(core, tokens.accessToken, tokens.refreshToken, std::nullopt, std::nullopt, std::nullopt);
    // A recovery link yields a full session just as other links do. The separate result tells the
    // caller to ask for a new password, and carries the session which that update needs.
    if (type == u"recovery"_s) {
        co_return AuthClient::EmailLinkResult::passwordRecovery(
            std::move(session), L10n::string(u"auth.password_reset.choose_new"_s));
    }
    co_return AuthClient::EmailLinkResult::signedIn(std::move(session));
}

} // namespace cvl::account

QCoro::Task<StoredAuthSession> AuthClient::signInWithPassword(QString email, QString password) const
{
    // The qualified name is required: unqualified, the lookup would stop at this member function.
    // This wrapper is not a coroutine itself, and the one it starts receives `m_core` as an
    // argument, so it does not use `this`. The wrappers below work the same way.
    return cvl::account::signInWithPassword(m_core, std::move(email), std::move(password));
}

QCoro::Task<StoredAuthSession> AuthClient::signUp(
    QString email, QString password, QString fullName, std::optional<QString> redirectTo) const
{
    return cvl::account::signUp(
        m_core, std::move(email), std::move(password), std::move(fullName), std::move(redirectTo));
}

QCoro::Task<> AuthClient::sendPasswordReset(QString email, std::optional<QString> redirectTo) const
{
    return cvl::account::sendPasswordReset(m_core, std::move(email), std::move(redirectTo));
}

QCoro::Task<QJsonObject> AuthClient::verifyEmailToken(QString tokenHash, std::optional<QString> linkType) const
{
    return cvl::account::verifyEmailToken(m_core, std::move(tokenHash), std::move(linkType));
}

QCoro::Task<AuthClient::EmailLinkResult> AuthClient::completeEmailLink(
    QString tokenHash, std::optional<QString> linkType) const
{
    return cvl::account::completeEmailLink(m_core, std::move(tokenHash), std::move(linkType));
}

// No type, an empty one and one of blanks all become "email", while " Recovery " becomes
// "recovery". Unknown types pass through trimmed and in lower case, leaving the service to judge
// them.
QString AuthClient::normalizedLinkType(const std::optional<QString>& linkType)
{
    const QString type = linkType.value_or(QString()).trimmed().toLower();
    if (type.isEmpty()) {
        return u"email"_s;
    }
    return type;
}

// The access token is required, but the refresh token may be absent and is passed on that way.
AuthClient::Tokens AuthClient::tokensFromVerifyReply(const QJsonObject& reply)
{
    const std::optional<QString> access = accessToken(reply);
    if (!access || access->isEmpty()) {
        throw AuthClientError::invalidResponse(u"Supabase did not return an access token."_s);
    }
    return Tokens { *access, refreshToken(reply) };
}

// Looks for two independent signs, either of which is enough: an empty list of identities, or an
// address other than the one asked for. `normalizedEmailAddress` must already be normalized, since
// only the reply's address is normalized here.
bool AuthClient::indicatesExistingAccount(const QJsonObject& user, const QString& normalizedEmailAddress)
{
    const QJsonValue identities = user.value(u"identities"_s);
    // A missing or non-array value proves nothing and leaves the decision to the address below.
    if (identities.isArray()) {
        const QJsonArray list = identities.toArray();
        const bool allObjects
            = std::all_of(list.begin(), list.end(), [](const QJsonValue& value) { return value.isObject(); });
        // `all_of` is true for an empty list, so `[]` returns true here, while a list with any
        // entry goes on to the address check.
        if (allObjects && list.isEmpty()) {
            return true;
        }
    }
    const QJsonValue email = user.value(u"email"_s);
    if (email.isString()) {
        const QString theirs = normalizedEmail(email.toString());
        if (!theirs.isEmpty() && theirs != normalizedEmailAddress) {
            return true;
        }
    }
    return false;
}
