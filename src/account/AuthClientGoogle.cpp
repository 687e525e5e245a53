// Google sign-in through a web authentication session, and the rules for sign-in callbacks.
#include "account/AuthClientCore.h"

#include "account/SystemBrowserWebAuthenticationSession.h"
#include "services/L10n.h"
#include "support/log/Logger.h"
#include "support/text/PlainNotice.h"

#include <QObject>
#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cctype>

using namespace Qt::Literals::StringLiterals;

namespace {

// Used to build the return URL, to start the web session and to check the callback. It must stay
// lower case, because validateCallback() lower-cases the incoming scheme before comparing.
const QString kCallbackScheme = u"corvalune"_s;

// The running web session, so the sign-in screen can cancel it. Main thread only.
WebAuthenticationSession* g_runningSession = nullptr;

// The pending one-shot completion a sign-in waits on.
class PendingCallback : public QObject {
    Q_OBJECT
public:
    bool done = false;
    QUrl url;
    // The completion handler is not the place where the sign-in waits, so an exception is kept
    // here and rethrown in the waiting coroutine.
    std::exception_ptr error;

    void resolve(const WebAuthenticationCompletion& completion)
    {
        // The first completion wins. A later one would overwrite the result and emit the signal
        // again.
        if (done) {
            return;
        }
        try {
            url = AuthClient::callbackURLFromCompletion(completion);
        } catch (...) {
            error = std::current_exception();
        }
        // Set before the signal, because emitting may resume the waiting coroutine at once.
        done = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();
};

// A query text's items: split at "&", name and value at the first "=", "+" read as a space, then
// percent-escapes decoded. Nothing when an escape is malformed.
std::optional<QList<std::pair<QString, QString>>> queryItems(const QString& query)
{
    QList<std::pair<QString, QString>> items;
    for (const QString& part : query.split(u'&', Qt::SkipEmptyParts)) {
        // Only the first "=" separates: "t=a=b" is the name "t" with the value "a=b". A part
        // without "=" is a name with an empty value.
        const qsizetype equals = part.indexOf(u'=');
        QString name = equals < 0 ? part : part.left(equals);
        QString value = equals < 0 ? QString() : part.mid(equals + 1);
        for (QString* text : { &name, &value }) {
            // Must happen before the escapes are decoded, so that an encoded plus survives:
            // "a+b%2Bc" becomes "a b+c".
            text->replace(u'+', u' ');
            const QByteArray raw = text->toUtf8();
            for (qsizetype i = 0; i < raw.size(); ++i) {
                // fromPercentEncoding() does not report a bad escape, so each "%" must be followed
                // by two hex digits: "%41" passes, "%4" and "%zz" do not. One bad escape rejects
                // the whole text, not just its item. The casts matter because isxdigit() is
                // undefined for negative values.
                if (raw.at(i) == '%'
                    && (i + 2 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw.at(i + 1)))
                        || !std::isxdigit(static_cast<unsigned char>(raw.at(i + 2))))) {
                    return std::nullopt;
                }
            }
            *text = QUrl::fromPercentEncoding(raw);
        }
        items.append({ name, value });
    }
    return items;
}

} // namespace

namespace cvl::account {

namespace {

// Turns the callback-style web session into something a coroutine can await. It returns the
// callback URL or throws the error that the completion was translated into.
QCoro::Task<QUrl> runWebAuthentication(CorePtr core, QUrl url)
{
    // A configured factory takes precedence. Without one the clock is dereferenced, so the core
    // must then have a clock set.
    std::unique_ptr<WebAuthenticationSession> session = core->makeWebAuthenticationSession
        ? core->makeWebAuthenticationSession()
        : std::make_unique<SystemBrowserWebAuthenticationSession>(*core->clock);
    auto pending = std::make_shared<PendingCallback>();
    // The handler keeps only a weak pointer, so a completion that arrives after this coroutine has
    // ended finds nothing to resolve instead of a deleted object.
    QPointer<PendingCallback> weakPending(pending.get());
    const bool started = session->start(
        url, kCallbackScheme, !core->googlePersistentSession, [weakPending](WebAuthenticationCompletion completion) {
            if (weakPending) {
                weakPending->resolve(completion);
            }
        });
    // Checked before the running session is published, so a session that did not start is not left
    // behind for cancelGoogleSignIn().
    if (!started) {
        throw AuthClientError::callbackFailed(L10n::string(u"auth.error.google_sign_in_start_failed"_s));
    }
    g_runningSession = session.get();
    // The session may complete inside start(). The signal has then already been emitted, and
    // waiting for it would not end.
    if (!pending->done) {
        auto finished = qCoro(pending.get(), &PendingCallback::finished);
        co_await std::move(finished);
    }
    // Another sign-in may have published its own session during the wait, so the pointer is
    // cleared only if it is still ours. This happens before the session is destroyed on leaving.
    if (g_runningSession == session.get()) {
        g_runningSession = nullptr;
    }
    if (pending->error) {
        std::rethrow_exception(pending->error);
    }
    co_return pending->url;
}

} // namespace

// A fresh state is made for each attempt, travels inside the return URL and must come back in the
// callback. Only after that check are the tokens obtained and the session assembled.
QCoro::Task<StoredAuthSession> signInWithGoogle(CorePtr core)
{
    const QString state = AuthClient::makeSignInState();
    const QUrl returnURL = AuthClient::makeReturnURL(state);
    const std::optional<QUrl> authorize = AuthClient::authorizeURLFor(core->supabaseURL, returnURL);
    if (!authorize) {
        throw AuthClientError::invalidConfiguration(u"Could not build Google OAuth URL."_s);
    }
    authLog()
        .debug(u"[auth] google_oauth_session_start"_s)
        .field(u"authorize_url"_s, AuthClient::logDescription(*authorize))
        .field(u"redirect_url"_s, AuthClient::logDescription(returnURL));

    auto step1 = runWebAuthentication(core, *authorize);
    const QUrl callback = co_await std::move(step1);
    authLog()
        .debug(u"[auth] google_oauth_session_callback"_s)
        .field(u"callback_url"_s, AuthClient::logDescription(callback));

    const AuthClient::CallbackPayload payload = AuthClient::validateCallback(callback, state);
    auto step2 = sessionTokens(core, payload);
    const AuthClient::Tokens tokens = co_await std::move(step2);
    auto step3 = makeSession(core, tokens.accessToken, tokens.refreshToken, std::nullopt, std::nullopt, std::nullopt);
    co_return co_await std::move(step3);
}

// An access token is used directly and wins over a token hash, which costs another exchange with
// the service.
QCoro::Task<AuthClient::Tokens> sessionTokens(CorePtr core, AuthClient::CallbackPayload payload)
{
    if (payload.accessToken) {
        co_return AuthClient::Tokens { *payload.accessToken, trimmedNonEmpty(payload.refreshToken) };
    }
    if (payload.tokenHash) {
        auto step4 = verifyEmailToken(core, *payload.tokenHash, u"email"_s);
        const QJsonObject reply = co_await std::move(step4);
        co_return AuthClient::tokensFromVerifyReply(reply);
    }
    // validateCallback() yields at least one of the two, so this answers callers that pass a
    // payload of their own.
    throw AuthClientError::invalidResponse(L10n::string(u"auth.error.callback_unusable"_s));
}

} // namespace cvl::account

QCoro::Task<StoredAuthSession> AuthClient::signInWithGoogle() const
{
    return cvl::account::signInWithGoogle(m_core);
}

QCoro::Task<AuthClient::Tokens> AuthClient::sessionTokens(CallbackPayload payload) const
{
    return cvl::account::sessionTokens(m_core, std::move(payload));
}

// Tells whether there was a session to cancel. The pointer is not cleared here; the coroutine
// waiting on the session does that once the completion arrives.
bool AuthClient::cancelGoogleSignIn()
{
    if (g_runningSession == nullptr) {
        return false;
    }
    g_runningSession->cancel();
    return true;
}

// Joins two random UUIDs without their dashes: 32 hex digits each, 64 in all. Hex digits need no
// percent-encoding, so the text compares exactly after the round trip.
QString AuthClient::makeSignInState()
{
    const auto part = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().remove(u'-'); };
    return part() + part();
}

// The scheme, host and path set here are the ones validateCallback() requires; change them
// together.
QUrl AuthClient::makeReturnURL(const QString& state)
{
    QUrl url;
    url.setScheme(kCallbackScheme);
    url.setHost(u"auth"_s);
    url.setPath(u"/callback"_s);
    QUrlQuery query;
    query.addQueryItem(u"state"_s, state);
    url.setQuery(query);
    return url;
}

std::optional<QUrl> AuthClient::authorizeURL(const QUrl& returnURL) const
{
    return authorizeURLFor(m_core->supabaseURL, returnURL);
}

std::optional<QUrl> AuthClient::authorizeURLFor(const QUrl& supabaseURL, const QUrl& returnURL)
{
    QUrl base = makeURL(u"auth/v1/authorize"_s, supabaseURL);
    base.setQuery(QString());
    // The return URL has a query of its own. Encoding it again as a value keeps its "?" and "="
    // inside "redirect_to" instead of mixing with the outer items.
    const QUrl url = cvl::account::withQueryItem(cvl::account::withQueryItem(base, u"provider"_s, u"google"_s),
        u"redirect_to"_s, returnURL.toString(QUrl::FullyEncoded));
    // A URL equal to the base means that no item was added, which is treated like an invalid one.
    if (!url.isValid() || url == base) {
        return std::nullopt;
    }
    return url;
}

// Only these four words switch it on, ignoring case and surrounding space: " Yes " counts, while
// an empty or unknown value is off.
bool AuthClient::persistentSessionEnabled(const QString& configuredValue)
{
    const QString value = configuredValue.trimmed().toLower();
    return value == u"1"_s || value == u"true"_s || value == u"yes"_s || value == u"on"_s;
}

QUrl AuthClient::callbackURLFromCompletion(const WebAuthenticationCompletion& completion)
{
    switch (completion.error) {
    case WebAuthenticationCompletion::Error::canceledLogin:
        throw AuthClientError::callbackFailed(L10n::string(u"auth.error.google_sign_in_canceled"_s));
    case WebAuthenticationCompletion::Error::callbackBindFailed:
        throw AuthClientError(AuthClientError::Case::callbackBindFailed);
    case WebAuthenticationCompletion::Error::callbackTimeout:
        throw AuthClientError(AuthClientError::Case::callbackTimeout);
    case WebAuthenticationCompletion::Error::other:
        throw AuthClientError::callbackFailed(completion.errorDescription);
    case WebAuthenticationCompletion::Error::none:
        break;
    }
    // A completion can report no error and still bring no URL, so this is checked separately.
    if (!completion.callbackURL) {
        throw AuthClientError::invalidResponse(L10n::string(u"auth.error.google_callback_missing"_s));
    }
    return *completion.callbackURL;
}

// The order of the checks matters: address, state, reported error, then tokens. A link that does
// not belong to this sign-in is refused before any of its text is shown or its tokens are read.
AuthClient::CallbackPayload AuthClient::validateCallback(const QUrl& callbackURL, const QString& expectedState)
{
    if (callbackURL.scheme().toLower() != kCallbackScheme || callbackURL.host().toLower() != u"auth"_s
        || callbackURL.path() != u"/callback"_s) {
        throw AuthClientError::callbackFailed(L10n::string(u"auth.error.google_callback_unexpected"_s));
    }
    const QMap<QString, QString> parameters = callbackParameters(callbackURL);
    // A missing state reads as empty text and so fails against one from makeSignInState(). The
    // comparison is case-sensitive, and only the received value is trimmed.
    if (parameters.value(u"state"_s).trimmed() != expectedState) {
        throw AuthClientError::callbackFailed(L10n::string(u"auth.error.google_callback_state_mismatch"_s));
    }
    const QString reportedError
        = parameters.contains(u"error_code"_s) ? parameters.value(u"error_code"_s) : parameters.value(u"error"_s);
    if (!reportedError.isEmpty()) {
        // Shown to the user as it came in the link: plain text of a bounded length.
        const QString description = cvl::text::plainNotice(parameters.value(u"error_description"_s));
        if (!description.isEmpty()) {
            throw AuthClientError::callbackFailed(description);
        }
        throw AuthClientError::callbackFailed(L10n::string(u"auth.error.google_sign_in_failed"_s));
    }
    // Blank counts as absent, so an empty "access_token" does not hide a usable "token_hash".
    const auto value = [&parameters](const QString& name) -> std::optional<QString> {
        if (!parameters.contains(name)) {
            return std::nullopt;
        }
        return cvl::account::trimmedNonEmpty(parameters.value(name));
    };
    CallbackPayload payload { value(u"access_token"_s), value(u"refresh_token"_s), value(u"token_hash"_s) };
    if (!payload.accessToken && !payload.tokenHash) {
        throw AuthClientError::invalidResponse(L10n::string(u"auth.error.google_tokens_missing"_s));
    }
    return payload;
}

// Merges the query and the fragment. Later inserts replace earlier ones, so the last duplicate
// wins and the fragment overrides the query. A malformed query contributes nothing, but the
// fragment is still read.
QMap<QString, QString> AuthClient::callbackParameters(const QUrl& url)
{
    QMap<QString, QString> parameters;
    if (!url.isValid()) {
        return parameters;
    }
    if (url.hasQuery()) {
        // The encoded form is needed for splitting: an "%26" inside a value would otherwise
        // already be "&" and cut the value in two.
        if (const auto items = queryItems(url.query(QUrl::FullyEncoded))) {
            for (const auto& [name, value] : *items) {
                parameters.insert(name, value);
            }
        }
    }
    QString fragment = url.fragment(QUrl::FullyEncoded);
    if (fragment.isEmpty()) {
        return parameters;
    }
    if (fragment.startsWith(u'?')) {
        fragment.remove(0, 1);
    }
    if (const auto items = queryItems(fragment)) {
        for (const auto& [name, value] : *items) {
            parameters.insert(name, value);
        }
    }
    return parameters;
}

// Describes a URL for the log without its query values or fragment, where the state and tokens
// travel; only the sorted names of the query items appear.
QString AuthClient::logDescription(const QUrl& url)
{
    const auto orNone = [](const QString& text) { return text.isEmpty() ? u"<none>"_s : text; };
    QStringList names;
    if (url.hasQuery()) {
        for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            names.append(item.first);
        }
    }
    std::sort(names.begin(), names.end());
    const QString path = url.path();
    return u"scheme="_s + orNone(url.scheme()) + u" host="_s + orNone(url.host()) + u" port="_s
        + (url.port() < 0 ? u"<none>"_s : QString::number(url.port())) + u" path="_s + (path.isEmpty() ? u"/"_s : path)
        + u" query_names="_s + (names.isEmpty() ? u"<none>"_s : names.join(u','));
}

#include "AuthClientGoogle.moc"
