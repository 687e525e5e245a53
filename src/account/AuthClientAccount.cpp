// The current user, the account profile, and the assembly of a signed-in session from tokens.
#include "account/AuthClientCore.h"

#include "services/L10n.h"

#include <QJsonArray>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace cvl::account {

namespace {

// "error" wins over "message". A value that is not a string, such as a nested object, is passed
// over, and the fallback is used only when neither key holds text.
QString profileFailureText(const QJsonObject& object, const QString& fallback)
{
    for (const QString& key : { u"error"_s, u"message"_s }) {
        const QJsonValue value = object.value(key);
        if (value.isString()) {
            return value.toString();
        }
    }
    return fallback;
}

// Reading and saving the profile both start here, so they address the same URL under accountBase
// with the user's token as bearer. The HTTP method is not set here; it goes to perform()
// separately.
QNetworkRequest profileRequest(const CorePtr& core, const QString& accessToken)
{
    QNetworkRequest request = makeRequest(AuthClient::makeURL(u"profile"_s, core->accountBase));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    return request;
}

} // namespace

// The parameters are values because the coroutine frame must own them across the suspension;
// references to a caller's temporaries could dangle. currentUser() throws for a reply without an
// ID or e-mail, so the task ends in a usable user or an exception.
QCoro::Task<AuthClient::CurrentUser> fetchCurrentUser(CorePtr core, QString accessToken)
{
    auto step1 = sendAuthRequest(core, u"GET"_s, u"auth/v1/user"_s, std::nullopt, accessToken);
    const QJsonObject reply = co_await std::move(step1);
    co_return AuthClient::currentUser(reply);
}

// An empty result means that there is no profile: either a 404 or a reply without a usable ID.
// Everything that went wrong is thrown instead, so a caller can tell "no profile yet" from "could
// not ask".
QCoro::Task<std::optional<AuthClient::AccountProfile>> loadProfile(CorePtr core, QString accessToken)
{
    auto step2 = perform(core, profileRequest(core, accessToken), "GET", std::nullopt);
    const AuthHttpReply reply = co_await std::move(step2);
    // The transport is checked first, then whether HTTP answered at all, because the status has a
    // meaning only once both have passed.
    if (reply.transportFailed) {
        throw AuthClientError::backend(u"Could not reach the Corvalune account service."_s);
    }
    if (!reply.isHttp) {
        throw AuthClientError::invalidResponse(L10n::string(u"auth.error.profile_invalid_response"_s));
    }
    // This must come before the check for 400 and above, which would turn a missing profile into
    // an error, and before the body is parsed, since a 404 need not carry a JSON object.
    if (reply.status == 404) {
        co_return std::nullopt;
    }
    const QJsonObject object = replyObject(reply);
    if (reply.status >= 400) {
        throw AuthClientError::backend(profileFailureText(object, L10n::string(u"auth.error.profile_load_failed"_s)));
    }
    co_return AuthClient::accountProfile(object);
}

QCoro::Task<AuthClient::AccountProfile> saveProfile(
    CorePtr core, QString accessToken, QString userID, QString email, std::optional<QString> fullName)
{
    const std::optional<QString> name = trimmedNonEmpty(fullName);
    QJsonObject body { { u"id"_s, userID }, { u"email"_s, email } };
    // A missing or blank name is sent as an explicit null, so the key is present in every request:
    // "  " becomes null, " Ann " becomes "Ann".
    body.insert(u"full_name"_s, name ? QJsonValue(*name) : QJsonValue(QJsonValue::Null));

    QNetworkRequest request = profileRequest(core, accessToken);
    request.setRawHeader("Content-Type", "application/json");
    auto step3 = perform(core, request, "PUT", serialized(body));
    const AuthHttpReply reply = co_await std::move(step3);
    if (reply.transportFailed) {
        throw AuthClientError::backend(L10n::string(u"auth.error.profile_save_failed"_s));
    }
    if (!reply.isHttp) {
        throw AuthClientError::invalidResponse(L10n::string(u"auth.error.profile_invalid_response"_s));
    }
    const QJsonObject object = replyObject(reply);
    if (reply.status >= 400) {
        throw AuthClientError::backend(profileFailureText(object, L10n::string(u"auth.error.profile_save_failed"_s)));
    }
    // A reply below 400 counts as saved even when it holds no usable profile. The values just sent
    // then stand in for it, with the trimmed name rather than the raw argument.
    if (auto saved = AuthClient::accountProfile(object)) {
        co_return *saved;
    }
    co_return AuthClient::AccountProfile { userID, email, name };
}

// Builds a session in three steps: ask who the token belongs to, read the profile, and write the
// requested name if it differs. Only the first step can fail the whole call; errors in the other
// two just change where the display name comes from.
QCoro::Task<StoredAuthSession> makeSession(CorePtr core, QString accessToken, std::optional<QString> refreshToken,
    std::optional<QString> fallbackEmail, std::optional<QString> requestedName,
    std::optional<QString> fallbackDisplayName)
{
    // Deliberately outside any try block: without a user ID there is nothing to build a session
    // on, so this error reaches the caller.
    auto step4 = fetchCurrentUser(core, accessToken);
    const AuthClient::CurrentUser user = co_await std::move(step4);
    const std::optional<QString> requested = trimmedNonEmpty(requestedName);

    std::optional<AuthClient::AccountProfile> profile;
    try {
        auto step5 = loadProfile(core, accessToken);
        profile = co_await std::move(step5);
    } catch (...) {
        // The account interface is a convenience here: without it the session is still made.
        profile.reset();
    }

    if (requested) {
        const std::optional<QString> held = profile ? trimmedNonEmpty(profile->fullName) : std::nullopt;
        // Both sides are trimmed before they are compared, so a held "Ann Lee" and a requested "
        // Ann Lee " cause no write. A profile that is missing, failed to load or has no name does
        // cause one.
        if (!held || *held != *requested) {
            bool written = false;
            try {
                auto step6 = saveProfile(core, accessToken, user.id, user.email, requested);
                profile = co_await std::move(step6);
                // Reached only when the awaited save did not throw, so the flag separates a stored
                // name from a failed attempt.
                written = true;
            } catch (...) {
                written = false;
            }
            if (!written) {
                // The loaded profile still carries the old name, which would win below. With "Ann"
                // held, "Anna" requested and a failed write, dropping it lets the user's metadata
                // name or, without one, "Anna" be chosen.
                profile.reset();
            }
        }
    }

    QString email = AuthClient::normalizedEmail(user.email);
    if (email.isEmpty()) {
        email = AuthClient::normalizedEmail(fallbackEmail.value_or(QString()));
    }

    // The order of these checks is the precedence: profile name, name in the user's metadata,
    // requested name, the caller's fallback, then a name derived from the e-mail. Each source is
    // trimmed, so a blank one gives way to the next.
    std::optional<QString> displayName = profile ? trimmedNonEmpty(profile->fullName) : std::nullopt;
    if (!displayName) {
        displayName = trimmedNonEmpty(user.displayName);
    }
    if (!displayName) {
        displayName = requested;
    }
    if (!displayName) {
        displayName = trimmedNonEmpty(fallbackDisplayName);
    }
    if (!displayName) {
        // This can still yield nothing, for an address whose local part is only separators, so the
        // session's display name may stay empty.
        displayName = AuthClient::displayNameFromEmail(email);
    }

    StoredAuthSession session;
    session.accessToken = accessToken;
    // A blank refresh token is stored as absent, so later code needs to test only for presence.
    session.refreshToken = trimmedNonEmpty(refreshToken);
    session.userID = user.id;
    session.email = email;
    session.displayName = displayName;
    co_return session;
}

} // namespace cvl::account

// The qualified call is needed here and in the wrappers below: inside the class the plain name
// finds the member first and hides the free function.
QCoro::Task<AuthClient::CurrentUser> AuthClient::fetchCurrentUser(QString accessToken) const
{
    return cvl::account::fetchCurrentUser(m_core, std::move(accessToken));
}

QCoro::Task<std::optional<AuthClient::AccountProfile>> AuthClient::loadProfile(QString accessToken) const
{
    return cvl::account::loadProfile(m_core, std::move(accessToken));
}

QCoro::Task<AuthClient::AccountProfile> AuthClient::saveProfile(
    QString accessToken, QString userID, QString email, std::optional<QString> fullName) const
{
    return cvl::account::saveProfile(
        m_core, std::move(accessToken), std::move(userID), std::move(email), std::move(fullName));
}

QCoro::Task<StoredAuthSession> AuthClient::makeSession(QString accessToken, std::optional<QString> refreshToken,
    std::optional<QString> fallbackEmail, std::optional<QString> requestedName,
    std::optional<QString> fallbackDisplayName) const
{
    return cvl::account::makeSession(m_core, std::move(accessToken), std::move(refreshToken), std::move(fallbackEmail),
        std::move(requestedName), std::move(fallbackDisplayName));
}

// The tokens are reused, but the user ID and e-mail are asked for again, with the stored e-mail as
// fallback only. With no requested name, this path reads the profile and does not write it.
QCoro::Task<StoredAuthSession> AuthClient::syncAccount(StoredAuthSession session) const
{
    // The session's own name is only a last resort: passing it as a requested name would write it
    // back to the profile and undo a name changed on another device.
    return cvl::account::makeSession(
        m_core, session.accessToken, session.refreshToken, session.email, std::nullopt, session.displayName);
}

// The ID and e-mail are required and their absence throws; providers and display name are optional
// and simply stay empty.
AuthClient::CurrentUser AuthClient::currentUser(const QJsonObject& reply)
{
    CurrentUser user;
    const QJsonValue id = reply.value(u"id"_s);
    if (!id.isString() || id.toString().isEmpty()) {
        throw AuthClientError::invalidResponse(u"Supabase did not return a user ID."_s);
    }
    user.id = id.toString();
    const QJsonValue email = reply.value(u"email"_s);
    user.email = email.isString() ? normalizedEmail(email.toString()) : QString();
    if (user.email.isEmpty()) {
        throw AuthClientError::invalidResponse(u"Supabase did not return the signed-in email."_s);
    }

    QStringList providers;
    // Trims and lower-cases before looking for duplicates, so "Google" from the identities and
    // "google" from the metadata end up as one entry. Values that are not text are ignored.
    const auto addProvider = [&providers](const QJsonValue& value) {
        if (value.isString()) {
            const QString provider = value.toString().trimmed().toLower();
            if (!provider.isEmpty() && !providers.contains(provider)) {
                providers.append(provider);
            }
        }
    };
    const QJsonValue identities = reply.value(u"identities"_s);
    if (identities.isArray()) {
        for (const QJsonValue& identity : identities.toArray()) {
            if (identity.isObject()) {
                addProvider(identity.toObject().value(u"provider"_s));
            }
        }
    }
    const QJsonValue appMetadata = reply.value(u"app_metadata"_s);
    if (appMetadata.isObject()) {
        const QJsonValue listed = appMetadata.toObject().value(u"providers"_s);
        if (listed.isArray()) {
            for (const QJsonValue& provider : listed.toArray()) {
                addProvider(provider);
            }
        }
    }
    // Sorting makes the list independent of the order in which the service reports the providers,
    // so equal sets give equal lists.
    std::sort(providers.begin(), providers.end());
    user.providers = providers;

    const QJsonValue metadata = reply.value(u"user_metadata"_s);
    if (metadata.isObject()) {
        const QJsonObject fields = metadata.toObject();
        // A value that is not text moves the search on: a null "full_name" with "name" set to
        // "Ann" gives "Ann".
        for (const QString& key : { u"full_name"_s, u"name"_s, u"display_name"_s }) {
            const QJsonValue value = fields.value(key);
            if (value.isString()) {
                // A text ends the search even when it is blank.
                user.displayName = cvl::account::trimmedNonEmpty(value.toString());
                break;
            }
        }
    }
    return user;
}

// Only a missing or empty ID makes the whole object unusable. A missing e-mail or name leaves that
// field as it was constructed, and the profile is still returned.
std::optional<AuthClient::AccountProfile> AuthClient::accountProfile(const QJsonObject& object)
{
    const QJsonValue id = object.value(u"id"_s);
    if (!id.isString() || id.toString().isEmpty()) {
        return std::nullopt;
    }
    AccountProfile profile;
    profile.id = id.toString();
    const QJsonValue email = object.value(u"email"_s);
    if (email.isString()) {
        const QString normalized = normalizedEmail(email.toString());
        if (!normalized.isEmpty()) {
            profile.email = normalized;
        }
    }
    for (const QString& key : { u"full_name"_s, u"display_name"_s }) {
        const QJsonValue value = object.value(key);
        if (value.isString()) {
            profile.fullName = cvl::account::trimmedNonEmpty(value.toString());
            break;
        }
    }
    return profile;
}

std::optional<QString> AuthClient::displayNameFromEmail(const QString& email)
{
    QString local;
    // Takes the first piece that is not empty, so "@ann" gives "ann". An empty address leaves the
    // text empty and ends in no name below.
    for (const QString& piece : email.split(u'@')) {
        if (!piece.isEmpty()) {
            local = piece;
            break;
        }
    }
    local.replace(u'.', u' ').replace(u'_', u' ').replace(u'-', u' ');
    local = local.trimmed();
    if (local.isEmpty()) {
        return std::nullopt;
    }
    QStringList words;
    // Skipping empty parts joins runs of separators ("ann..lee" gives two words) and guarantees
    // that word.at(0) exists.
    for (const QString& word : local.split(u' ', Qt::SkipEmptyParts)) {
        // Full Unicode upper-casing of the first character (it may become more than one, "ß" -> "SS").
        const qsizetype firstLength = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
        // A leading surrogate pair is kept together, as half of it cannot be upper-cased. The rest
        // of the word keeps its case: "mcDONALD" becomes "McDONALD".
        words.append(word.left(firstLength).toUpper() + word.mid(firstLength));
    }
    return words.join(u' ');
}
