#include "account/AuthClientCore.h"

#include "services/ConfigLookup.h"
#include "services/L10n.h"
#include "support/async/CancellationError.h"
#include "support/async/CancellationToken.h"
#include "support/async/SystemClock.h"
#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"
#include "support/log/Logger.h"
#include "support/settings/BundleInfo.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <QCoro/QCoroSignal>

using namespace Qt::Literals::StringLiterals;

AuthClient::Core::Core() = default;
AuthClient::Core::~Core() = default;

namespace cvl::account {

const cvl::Logger& authLog()
{
    static const cvl::Logger log(u"AuthClient"_s);
    return log;
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

namespace {

cvl::Clock& processClock()
{
    static cvl::SystemClock clock;
    return clock;
}

struct TransferWatch {
    bool timedOut = false;
    bool tooLarge = false;
};

// Aborts the transfer when the time-out passes first. Started per request and left to run; the
// request cancels it when the reply has finished.
QCoro::Task<> watchTransfer(cvl::Clock* clock, cvl::CancellationToken token, QPointer<QNetworkReply> reply,
    std::shared_ptr<TransferWatch> watch)
{
    try {
        co_await clock->sleepFor(AuthClient::requestTimeout, token);
    } catch (const cvl::CancellationError&) {
        co_return;
    }
    if (reply && reply->isRunning()) {
        watch->timedOut = true;
        reply->abort();
    }
}

bool isTransportError(QNetworkReply::NetworkError error)
{
    // Connection (1-99) and proxy (101-199) failures; the other ranges describe HTTP answers.
    const int code = static_cast<int>(error);
    return code >= 1 && code <= 199;
}

} // namespace

QUrl withQueryItem(const QUrl& url, const QString& name, const QString& value)
{
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        query += u'&';
    }
    query += QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'='
        + QString::fromLatin1(QUrl::toPercentEncoding(value));
    QUrl result = url;
    result.setQuery(query, QUrl::StrictMode);
    return result.isValid() ? result : url;
}

QNetworkRequest makeRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    return request;
}

QCoro::Task<AuthHttpReply> perform(
    CorePtr core, QNetworkRequest request, QByteArray method, std::optional<QByteArray> body)
{
    QNetworkReply* reply = body ? core->network->sendCustomRequest(request, method, *body)
                                : core->network->sendCustomRequest(request, method);
    auto watch = std::make_shared<TransferWatch>();
    // A reply bigger than these services ever send is not read: stop at its announced length, or as
    // soon as more than that has arrived.
    const auto limitBody = [reply, watch](qint64 size) {
        if (size > maximumReplyBodyBytes && !watch->tooLarge) {
            watch->tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
        [reply, limitBody] { limitBody(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()); });
    QObject::connect(
        reply, &QNetworkReply::readyRead, reply, [reply, limitBody] { limitBody(reply->bytesAvailable()); });
    cvl::CancellationSource stopWatching;
    watchTransfer(core->clock, stopWatching.token(), QPointer<QNetworkReply>(reply), watch);

    if (!reply->isFinished()) {
        auto finished = qCoro(reply, &QNetworkReply::finished);
        co_await std::move(finished);
    }
    stopWatching.cancel();

    AuthHttpReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (watch->timedOut) {
        result.transportFailed = true;
    } else if (watch->tooLarge && status.isValid()) {
        result.isHttp = true;
        result.status = status.toInt();
        result.bodyUnreadable = true;
    } else if (isTransportError(reply->error()) || (!status.isValid() && reply->error() != QNetworkReply::NoError)) {
        result.transportFailed = true;
    } else if (status.isValid()) {
        result.isHttp = true;
        result.status = status.toInt();
        // Qt reports every status of 400 or more as an error too; below that, an error means the
        // content itself could not be read (a body that does not decompress, for example).
        result.bodyUnreadable = reply->error() != QNetworkReply::NoError && result.status < 400;
        result.body = result.bodyUnreadable ? QByteArray() : reply->readAll();
    }
    reply->deleteLater();
    co_return result;
}

QJsonObject replyObject(const AuthHttpReply& reply)
{
    if (reply.bodyUnreadable) {
        throw cvl::json::DecodingError(
            cvl::json::DecodingError::Kind::dataCorrupted, {}, u"The reply's body could not be read."_s);
    }
    return AuthClient::jsonObject(reply.body);
}

std::optional<AuthClientError> serviceFailure(const AuthHttpReply& reply)
{
    if (reply.status < 400) {
        return std::nullopt;
    }
    std::optional<QJsonObject> object;
    try {
        object = replyObject(reply);
    } catch (...) {
    }
    if (!AuthClient::isServiceErrorReply(reply.status, object)) {
        authLog().error(u"[auth] the sign-in service failed"_s).field(u"status"_s, reply.status);
        return AuthClientError(AuthClientError::Case::serviceUnavailable);
    }
    return std::nullopt;
}

void throwIfServiceFailed(const AuthHttpReply& reply)
{
    if (std::optional<AuthClientError> failure = serviceFailure(reply)) {
        throw *failure;
    }
}

std::optional<AuthClientError> passwordSignInFailure(const AuthHttpReply& reply)
{
    if (std::optional<AuthClientError> failure = serviceFailure(reply)) {
        return failure;
    }
    if (reply.status == 200) {
        return std::nullopt;
    }
    QJsonObject object;
    try {
        object = replyObject(reply);
    } catch (...) {
        object = {};
    }
    return AuthClient::passwordSignInError(object);
}

std::optional<AuthClientError> requestFailure(const AuthHttpReply& reply, const QString& fallback)
{
    if (std::optional<AuthClientError> failure = serviceFailure(reply)) {
        return failure;
    }
    if (reply.status < 400) {
        return std::nullopt;
    }
    return AuthClient::authErrorMessage(replyObject(reply), fallback);
}

QByteArray serialized(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QCoro::Task<AuthHttpReply> sendDirect(
    CorePtr core, QString path, QString queryName, QString queryValue, QJsonObject body)
{
    const QUrl url = withQueryItem(AuthClient::makeURL(path, core->supabaseURL), queryName, queryValue);
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("apikey", core->supabaseAnonKey.toUtf8());
    auto step1 = perform(core, request, "POST", serialized(body));
    co_return co_await std::move(step1);
}

QCoro::Task<QJsonObject> sendAuthRequest(
    CorePtr core, QString method, QString path, std::optional<QJsonObject> body, std::optional<QString> accessToken)
{
    QNetworkRequest request = makeRequest(AuthClient::makeURL(path, core->supabaseURL));
    request.setRawHeader("apikey", core->supabaseAnonKey.toUtf8());
    const bool sendsToken = accessToken && !accessToken->isEmpty();
    if (sendsToken) {
        request.setRawHeader("Authorization", "Bearer " + accessToken->toUtf8());
    }
    std::optional<QByteArray> payload;
    if (body) {
        request.setRawHeader("Content-Type", "application/json");
        payload = serialized(*body);
    }
    auto step2 = perform(core, request, method.toUtf8(), payload);
    const AuthHttpReply reply = co_await std::move(step2);
    if (reply.transportFailed) {
        throw AuthClientError::supabase(u"Corvalune could not reach Supabase Auth."_s);
    }
    if (!reply.isHttp) {
        throw AuthClientError::invalidResponse(u"Supabase Auth returned an invalid response."_s);
    }
    throwIfServiceFailed(reply);
    QJsonObject object = replyObject(reply);
    if (reply.status < 400) {
        co_return object;
    }
    // A token the service no longer accepts: say that the session ended rather than quoting the
    // service's token diagnostics ("invalid JWT: ...").
    const QString errorCode = object.value(u"error_code"_s).toString().trimmed().toLower();
    if (sendsToken && (reply.status == 401 || errorCode == u"bad_jwt"_s || errorCode == u"session_not_found"_s)) {
        throw AuthClientError::supabase(L10n::string(u"auth.error.session_expired_sign_in"_s));
    }
    throw AuthClient::authErrorMessage(object, L10n::string(u"auth.error.supabase_auth_failed"_s));
}

} // namespace cvl::account

using namespace cvl::account;

namespace {

const QString kAPIBase = u"CORVALUNE_API_BASE"_s;
const QString kAccountBase = u"CORVALUNE_ACCOUNT_BASE"_s;
const QString kEnvironment = u"CORVALUNE_ENV"_s;
const QString kSupabaseURL = u"CORVALUNE_SUPABASE_URL"_s;
const QString kAnonKey = u"CORVALUNE_SUPABASE_ANON_KEY"_s;
const QString kReturnURL = u"CORVALUNE_AUTH_RETURN_URL"_s;
const QString kPersistentSession = u"CORVALUNE_GOOGLE_OAUTH_PERSISTENT_SESSION"_s;

bool isHTTPScheme(const QString& scheme)
{
    return scheme == u"http"_s || scheme == u"https"_s;
}

bool containsAny(const QString& text, std::initializer_list<QString> phrases)
{
    for (const QString& phrase : phrases) {
        if (text.contains(phrase)) {
            return true;
        }
    }
    return false;
}

std::optional<QString> firstText(const QJsonObject& object, std::initializer_list<QString> keys)
{
    for (const QString& key : keys) {
        const QJsonValue value = object.value(key);
        if (value.isString()) {
            return value.toString();
        }
    }
    return std::nullopt;
}

} // namespace

QString AuthClient::defaultReturnURL()
{
    return u"corvalune://auth/callback"_s;
}

AuthClient::AuthClient(const cvl::UserDefaults& defaults)
    : AuthClient(defaults, Seams {})
{
}

AuthClient::AuthClient(const cvl::UserDefaults& defaults, Seams seams)
{
    const QString apiBaseText = configValue(kAPIBase, defaults);
    const QString accountBaseText = configValue(kAccountBase, defaults);
    const QString environment = configValue(kEnvironment, defaults);
    const QString supabaseText = configValue(kSupabaseURL, defaults);
    const QString anonKey = configValue(kAnonKey, defaults);
    const QString returnText = configValue(kReturnURL, defaults);

    for (const auto& [key, value] : { std::pair { kAPIBase, apiBaseText }, std::pair { kAccountBase, accountBaseText },
             std::pair { kSupabaseURL, supabaseText }, std::pair { kAnonKey, anonKey } }) {
        if (value.isEmpty()) {
            throw AuthClientError::invalidConfiguration(u"Security config missing: "_s + key + u'.');
        }
    }

    auto core = std::make_shared<Core>();
    core->apiBase = validatedAPIBase(apiBaseText, kAPIBase);
    core->accountBase = validatedAPIBase(accountBaseText, kAccountBase);
    core->supabaseURL = validatedHTTPURL(supabaseText, kSupabaseURL);
    core->authReturnURL = validatedReturnURL(returnText);
    core->supabaseAnonKey = anonKey;
    core->appEnvironment = environment.trimmed().toLower();
    const QString version = cvl::BundleInfo::shortVersion();
    core->appVersion = version.isEmpty() ? u"phase1"_s : version;
    core->googlePersistentSession = persistentSessionEnabled(configValue(kPersistentSession, defaults));
    core->clock = seams.clock != nullptr ? seams.clock : &processClock();
    core->makeWebAuthenticationSession = std::move(seams.makeWebAuthenticationSession);
    core->network = std::make_unique<QNetworkAccessManager>();
    m_core = std::move(core);
}

AuthClient::~AuthClient() = default;

QUrl AuthClient::apiBase() const
{
    return m_core->apiBase;
}
QUrl AuthClient::accountBase() const
{
    return m_core->accountBase;
}
QUrl AuthClient::supabaseURL() const
{
    return m_core->supabaseURL;
}
QString AuthClient::supabaseAnonKey() const
{
    return m_core->supabaseAnonKey;
}
QString AuthClient::appVersion() const
{
    return m_core->appVersion;
}
QString AuthClient::appEnvironment() const
{
    return m_core->appEnvironment;
}
QUrl AuthClient::authReturnURL() const
{
    return m_core->authReturnURL;
}

QUrl AuthClient::validatedAPIBase(const QString& value, const QString& key)
{
    QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || !isHTTPScheme(url.scheme()) || url.host().isEmpty()) {
        throw AuthClientError::invalidConfiguration(key + u" must be an absolute http(s) URL."_s);
    }
    QString stripped = url.path();
    while (stripped.startsWith(u'/')) {
        stripped.remove(0, 1);
    }
    while (stripped.endsWith(u'/')) {
        stripped.chop(1);
    }
    if (stripped.isEmpty()) {
        url.setPath(u"/api"_s);
    } else if (url.path() != u"/api"_s) {
        throw AuthClientError::invalidConfiguration(key + u" must point to the /api path."_s);
    }
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid()) {
        throw AuthClientError::invalidConfiguration(key + u" must be a valid URL."_s);
    }
    return url;
}

QUrl AuthClient::validatedHTTPURL(const QString& value, const QString& key)
{
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || !isHTTPScheme(url.scheme()) || url.host().isEmpty()) {
        throw AuthClientError::invalidConfiguration(key + u" must be an absolute http(s) URL."_s);
    }
    return url;
}

QUrl AuthClient::validatedReturnURL(const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        return QUrl(defaultReturnURL());
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        throw AuthClientError::invalidConfiguration(kReturnURL + u" must be an absolute URL."_s);
    }
    if (isHTTPScheme(url.scheme().toLower()) && url.host().isEmpty()) {
        throw AuthClientError::invalidConfiguration(kReturnURL + u" must include a host."_s);
    }
    return url;
}

QUrl AuthClient::makeURL(const QString& path, const QUrl& base)
{
    QString encoded = base.path(QUrl::FullyEncoded);
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (!encoded.endsWith(u'/')) {
            encoded += u'/';
        }
        encoded += QString::fromLatin1(QUrl::toPercentEncoding(piece));
    }
    QUrl url = base;
    url.setPath(encoded, QUrl::TolerantMode);
    return url;
}

QCoro::Task<QJsonObject> AuthClient::sendAuthRequest(
    QString method, QString path, std::optional<QJsonObject> body, std::optional<QString> accessToken) const
{
    return cvl::account::sendAuthRequest(
        m_core, std::move(method), std::move(path), std::move(body), std::move(accessToken));
}

QJsonObject AuthClient::jsonObject(const QByteArray& body)
{
    if (body.isEmpty()) {
        return {};
    }
    const cvl::json::Value value = cvl::json::Value::parse(body);
    if (!value.isObject()) {
        throw AuthClientError::invalidResponse(u"Corvalune received an unexpected JSON response."_s);
    }
    return value.json().toObject();
}

std::optional<QString> AuthClient::accessToken(const QJsonObject& reply)
{
    const QJsonValue session = reply.value(u"session"_s);
    if (session.isObject()) {
        const QJsonValue token = session.toObject().value(u"access_token"_s);
        if (token.isString() && !token.toString().isEmpty()) {
            return token.toString();
        }
    }
    const QJsonValue token = reply.value(u"access_token"_s);
    if (token.isString() && !token.toString().isEmpty()) {
        return token.toString();
    }
    return std::nullopt;
}

std::optional<QString> AuthClient::refreshToken(const QJsonObject& reply)
{
    const QJsonValue session = reply.value(u"session"_s);
    if (session.isObject()) {
        const QJsonValue token = session.toObject().value(u"refresh_token"_s);
        if (token.isString() && !token.toString().isEmpty()) {
            // The session's own token decides, even when it is only blanks.
            return trimmedNonEmpty(token.toString());
        }
    }
    const QJsonValue token = reply.value(u"refresh_token"_s);
    if (token.isString()) {
        return trimmedNonEmpty(token.toString());
    }
    return std::nullopt;
}

std::optional<AuthClientError> AuthClient::errorForCode(const QString& code)
{
    using Case = AuthClientError::Case;
    struct Row {
        QStringView code;
        Case kind;
    };
    // The codes a user can meet on the sign-in screen, the settings and the engine's refresh;
    // the service's own wording for them is English and written for developers.
    static constexpr Row rows[] = {
        { u"invalid_credentials", Case::wrongPassword },
        { u"user_already_exists", Case::existingAccount },
        { u"email_exists", Case::existingAccount },
        { u"email_not_confirmed", Case::signupNotReady },
        { u"otp_expired", Case::linkExpired },
        { u"over_email_send_rate_limit", Case::emailDeliveryUnavailable },
        { u"over_request_rate_limit", Case::requestRateLimited },
        { u"refresh_token_already_used", Case::sessionEnded },
        { u"refresh_token_not_found", Case::sessionEnded },
        { u"session_not_found", Case::sessionEnded },
        { u"session_expired", Case::sessionEnded },
        { u"email_address_not_authorized", Case::emailNotAllowed },
        { u"email_address_invalid", Case::invalidEmail },
        { u"weak_password", Case::weakPassword },
        { u"same_password", Case::samePassword },
        { u"signup_disabled", Case::signupDisabled },
    };
    const QString wanted = code.trimmed().toLower();
    for (const Row& row : rows) {
        if (row.code == wanted) {
            return AuthClientError(row.kind);
        }
    }
    return std::nullopt;
}

std::optional<AuthClientError> AuthClient::errorForReplyCode(const QJsonObject& reply)
{
    // The current shape names its code in "error_code"; the legacy shape puts a short code in
    // "error" (often a generic one such as "invalid_grant", which the table does not hold).
    for (const QString& key : { u"error_code"_s, u"error"_s }) {
        const QJsonValue value = reply.value(key);
        if (value.isString()) {
            if (std::optional<AuthClientError> known = errorForCode(value.toString())) {
                return known;
            }
        }
    }
    return std::nullopt;
}

bool AuthClient::isServiceErrorReply(int status, const std::optional<QJsonObject>& reply)
{
    if (status >= 500 || !reply) {
        return false;
    }
    return firstText(*reply, { u"error_code"_s, u"error_description"_s, u"error"_s, u"msg"_s, u"message"_s })
        .has_value();
}

AuthClientError AuthClient::serviceWords(const std::optional<QString>& message, const QString& fallback)
{
    if (!message || message->trimmed().isEmpty()) {
        return AuthClientError::supabase(fallback);
    }
    return AuthClientError::supabase(L10n::format(u"auth.error.service_refused"_s, message->trimmed()));
}

AuthClientError AuthClient::authErrorMessage(const QJsonObject& reply, const QString& fallback)
{
    if (std::optional<AuthClientError> known = errorForReplyCode(reply)) {
        return *known;
    }
    const std::optional<QString> message
        = firstText(reply, { u"error_description"_s, u"error"_s, u"msg"_s, u"message"_s });
    const QString test = message.value_or(fallback).trimmed().toLower();
    if (test.contains(u"user already registered"_s)) {
        return AuthClientError(AuthClientError::Case::existingAccount);
    }
    if (containsAny(test,
            { u"invalid login credentials"_s, u"invalid credentials"_s, u"wrong password"_s,
                u"incorrect email or password"_s })) {
        return AuthClientError(AuthClientError::Case::wrongPassword);
    }
    if (containsAny(test, { u"email rate limit exceeded"_s, u"over_email_send_rate_limit"_s })) {
        return AuthClientError(AuthClientError::Case::emailDeliveryUnavailable);
    }
    if (test.contains(u"email link is invalid or has expired"_s)) {
        return AuthClientError(AuthClientError::Case::linkExpired);
    }
    if (containsAny(test, { u"email not confirmed"_s, u"confirm your email"_s })) {
        return AuthClientError(AuthClientError::Case::signupNotReady);
    }
    // The legacy shape's refresh refusals ("invalid_grant") say it only in words.
    if (test.contains(u"invalid refresh token"_s)) {
        return AuthClientError(AuthClientError::Case::sessionEnded);
    }
    return serviceWords(message, fallback);
}

AuthClientError AuthClient::passwordSignInError(const QJsonObject& reply)
{
    if (std::optional<AuthClientError> known = errorForReplyCode(reply)) {
        return *known;
    }
    const std::optional<QString> message
        = firstText(reply, { u"error_description"_s, u"error"_s, u"msg"_s, u"message"_s });
    // Only the service's own words can say that the password was wrong: a reply without them is
    // never taken for a wrong password.
    if (message
        && containsAny(message->trimmed().toLower(),
            { u"invalid login credentials"_s, u"invalid credentials"_s, u"wrong password"_s,
                u"incorrect email or password"_s })) {
        return AuthClientError(AuthClientError::Case::wrongPassword);
    }
    if (!message) {
        return AuthClientError(AuthClientError::Case::serviceUnavailable);
    }
    if (message->trimmed().toLower().contains(u"email not confirmed"_s)) {
        return AuthClientError(AuthClientError::Case::signupNotReady);
    }
    return serviceWords(message, L10n::string(u"auth.error.supabase_auth_failed"_s));
}

QString AuthClient::normalizedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

QString AuthClient::describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthClientError& failure) {
        return failure.errorDescription();
    } catch (const cvl::json::DecodingError&) {
        return L10n::string(u"auth.error.unreadable_response"_s);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return L10n::string(u"auth.error.supabase_auth_failed"_s);
    }
}
