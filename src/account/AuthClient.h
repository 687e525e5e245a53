#pragma once

// The client of the sign-in service (a Supabase Auth server; its REST interface lies below
// "auth/v1" of the service address) and of the account interface (the profile below the account
// base). docs/account.md describes the whole subsystem.
//
// A client is cheap and holds no sign-in state: build one from the user defaults for each
// operation, await the operation, drop the client. Operations keep what they need alive by
// themselves, so a client may be dropped while one of its operations is still under way.
// The signed-in session is kept through the static stored-session operations, which need no
// client and no configuration.
//
// Every asynchronous operation runs on the main thread and throws on failure: `AuthClientError`,
// or `cvl::json::DecodingError` for a reply body that is not JSON (an HTML error page, a cut-off
// body), as the operations' descriptions say. `AuthClient::describe` gives any of them in words.

#include "account/AuthClientError.h"
#include "account/WebAuthenticationSession.h"
#include "protocol/StoredAuthSession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace cvl {
class Clock;
class UserDefaults;
} // namespace cvl

class AuthClient {
public:
    using AuthClientError = ::AuthClientError;

    // The user as the sign-in service describes it.
    struct CurrentUser {
        QString id;
        QString email; // trimmed, lower-cased
        std::optional<QString> displayName;
        QStringList providers; // trimmed, lower-cased, no repeats, sorted

        bool operator==(const CurrentUser&) const = default;
    };

    // The user's profile in the account interface.
    struct AccountProfile {
        QString id;
        std::optional<QString> email;
        std::optional<QString> fullName;

        bool operator==(const AccountProfile&) const = default;
    };

    // What completing an e-mail link gave: a signed-in session, or a session that may only be
    // used to choose a new password.
    struct EmailLinkResult {
        enum class Kind { signedIn, passwordRecovery };

        Kind kind = Kind::signedIn;
        StoredAuthSession session;
        QString message; // passwordRecovery only

        static EmailLinkResult signedIn(StoredAuthSession session)
        {
            return { Kind::signedIn, std::move(session), {} };
        }
        static EmailLinkResult passwordRecovery(StoredAuthSession session, QString message)
        {
            return { Kind::passwordRecovery, std::move(session), std::move(message) };
        }

        bool operator==(const EmailLinkResult& other) const
        {
            return kind == other.kind && session == other.session
                && (kind == Kind::signedIn || message == other.message);
        }
    };

    // The tokens of an accepted sign-in callback; at least one of the access token and the token
    // hash is present, and every present value is trimmed and non-empty.
    struct CallbackPayload {
        std::optional<QString> accessToken;
        std::optional<QString> refreshToken;
        std::optional<QString> tokenHash;

        bool operator==(const CallbackPayload&) const = default;
    };

    struct Tokens {
        QString accessToken;
        std::optional<QString> refreshToken;

        bool operator==(const Tokens&) const = default;
    };

    // What a client uses besides its configuration. Production leaves both empty.
    struct Seams {
        // Time-outs run on this clock; nullptr is the process's system clock.
        cvl::Clock* clock = nullptr;
        // Makes Google sign-in's web session; empty is the system browser with the URL-scheme
        // hand-off (SystemBrowserWebAuthenticationSession).
        std::function<std::unique_ptr<WebAuthenticationSession>()> makeWebAuthenticationSession;
    };

    // Every request's time-out.
    static constexpr std::chrono::milliseconds requestTimeout { 60'000 };
    // The return address of e-mail links when none is configured, and Google sign-in's callback.
    static QString defaultReturnURL(); // "corvalune://auth/callback"

    // Reads the six settings through the configuration lookup against `defaults` and validates
    // them; throws `invalidConfiguration` with the first problem.
    explicit AuthClient(const cvl::UserDefaults& defaults);
    AuthClient(const cvl::UserDefaults& defaults, Seams seams);
    ~AuthClient();
    AuthClient(const AuthClient&) = delete;
    AuthClient& operator=(const AuthClient&) = delete;

    [[nodiscard]] QUrl apiBase() const;
    [[nodiscard]] QUrl accountBase() const;
    [[nodiscard]] QUrl supabaseURL() const;
    [[nodiscard]] QString supabaseAnonKey() const;
    [[nodiscard]] QString appVersion() const;
    [[nodiscard]] QString appEnvironment() const;
    [[nodiscard]] QUrl authReturnURL() const;

    // ---- Configuration rules (throw `invalidConfiguration`) ----
    // An absolute http(s) address whose path is empty, "/" or exactly "/api"; given "/api", without
    // query and fragment. `key` names the setting in the messages.
    [[nodiscard]] static QUrl validatedAPIBase(const QString& value, const QString& key);
    // An absolute http(s) address with a host, used as parsed.
    [[nodiscard]] static QUrl validatedHTTPURL(const QString& value, const QString& key);
    // The e-mail links' return address; empty gives defaultReturnURL().
    [[nodiscard]] static QUrl validatedReturnURL(const QString& value);

    // ---- Requests and replies ----
    // `base` with each non-empty "/"-separated piece of `path` appended as one path component.
    [[nodiscard]] static QUrl makeURL(const QString& path, const QUrl& base);
    // A request below the service address with "apikey", the bearer token when one is given, and a
    // JSON body when one is given; returns the reply's object for a status below 400.
    QCoro::Task<QJsonObject> sendAuthRequest(
        QString method, QString path, std::optional<QJsonObject> body, std::optional<QString> accessToken) const;
    // A reply body as a JSON object: empty gives {}; not JSON throws `cvl::json::DecodingError`; a
    // JSON value that is not an object throws `invalidResponse`.
    [[nodiscard]] static QJsonObject jsonObject(const QByteArray& body);
    [[nodiscard]] static std::optional<QString> accessToken(const QJsonObject& reply);
    [[nodiscard]] static std::optional<QString> refreshToken(const QJsonObject& reply);
    // The error an error reply stands for: a known error code first (errorForReplyCode), then the
    // service's phrases ("user already registered" -> existingAccount, ...); otherwise the
    // service's words, only as the detail of a text of our own.
    [[nodiscard]] static AuthClientError authErrorMessage(const QJsonObject& reply, const QString& fallback);
    // Password sign-in's narrower rule: a known error code, else only a wrong password is told
    // apart from the rest.
    [[nodiscard]] static AuthClientError passwordSignInError(const QJsonObject& reply);
    // The error of a service error code a user can meet ("otp_expired" -> linkExpired, ...).
    [[nodiscard]] static std::optional<AuthClientError> errorForCode(const QString& code);
    // The known code of an error reply, in either error shape.
    [[nodiscard]] static std::optional<AuthClientError> errorForReplyCode(const QJsonObject& reply);
    // Whether a reply of status 400 or more is the service's own JSON error. Anything else (any
    // 5xx, an HTML page from a proxy, plain text, JSON without an error) means the service failed
    // or could not be reached, and is reported as `serviceUnavailable`.
    [[nodiscard]] static bool isServiceErrorReply(int status, const std::optional<QJsonObject>& reply);
    // `supabase` with the service's message as the detail of our own text; the fallback alone
    // when the service gave no words.
    [[nodiscard]] static AuthClientError serviceWords(const std::optional<QString>& message, const QString& fallback);

    // ---- Password sign-in, account creation, recovery, e-mail links ----
    QCoro::Task<StoredAuthSession> signInWithPassword(QString email, QString password) const;
    QCoro::Task<StoredAuthSession> signUp(
        QString email, QString password, QString fullName, std::optional<QString> redirectTo) const;
    QCoro::Task<> sendPasswordReset(QString email, std::optional<QString> redirectTo) const;
    QCoro::Task<QJsonObject> verifyEmailToken(QString tokenHash, std::optional<QString> linkType) const;
    QCoro::Task<EmailLinkResult> completeEmailLink(QString tokenHash, std::optional<QString> linkType) const;
    [[nodiscard]] static QString normalizedLinkType(const std::optional<QString>& linkType);
    [[nodiscard]] static Tokens tokensFromVerifyReply(const QJsonObject& reply);
    [[nodiscard]] static bool indicatesExistingAccount(const QJsonObject& user, const QString& normalizedEmail);
    // Trimmed and lower-cased, as every e-mail address is tested and sent.
    [[nodiscard]] static QString normalizedEmail(const QString& email);

    // ---- Session refresh, password update, sign-out ----
    // Exchanges the session's refresh token for a new session. Concurrent refreshes of the same
    // refresh token, from any clients, share one request and its outcome: the service rotates
    // refresh tokens, so a second request with the same token would end the session.
    QCoro::Task<StoredAuthSession> refreshSession(StoredAuthSession session) const;
    QCoro::Task<StoredAuthSession> updatePassword(QString newPassword, StoredAuthSession session) const;
    // Revokes every session of the user ("scope=global").
    QCoro::Task<> signOut(QString accessToken) const;

    // ---- Current user, account profile, session assembly ----
    QCoro::Task<CurrentUser> fetchCurrentUser(QString accessToken) const;
    QCoro::Task<std::optional<AccountProfile>> loadProfile(QString accessToken) const;
    QCoro::Task<AccountProfile> saveProfile(
        QString accessToken, QString userID, QString email, std::optional<QString> fullName) const;
    // The current-user reply read; throws `invalidResponse` without a usable id or e-mail.
    [[nodiscard]] static CurrentUser currentUser(const QJsonObject& reply);
    [[nodiscard]] static std::optional<AccountProfile> accountProfile(const QJsonObject& object);
    [[nodiscard]] static std::optional<QString> displayNameFromEmail(const QString& email);
    // Turns tokens into the session the app keeps. A requested name is written to the account
    // profile when the profile does not hold it already; `fallbackDisplayName` (a session's old
    // name) is used only when neither the profile nor the service names the user, and is never
    // written. Fails only when the current user cannot be fetched.
    QCoro::Task<StoredAuthSession> makeSession(QString accessToken, std::optional<QString> refreshToken,
        std::optional<QString> fallbackEmail, std::optional<QString> requestedName,
        std::optional<QString> fallbackDisplayName = std::nullopt) const;
    // The session brought up to date with the account (identifier, e-mail, display name) using
    // its own tokens; never writes the profile.
    QCoro::Task<StoredAuthSession> syncAccount(StoredAuthSession session) const;

    // ---- Google sign-in ----
    QCoro::Task<StoredAuthSession> signInWithGoogle() const;
    // Ends a Google sign-in that waits for its callback as cancelled; false when none waits.
    static bool cancelGoogleSignIn();
    // 64 characters: two random UUIDs, upper-case, without hyphens.
    [[nodiscard]] static QString makeSignInState();
    // corvalune://auth/callback?state=<state>
    [[nodiscard]] static QUrl makeReturnURL(const QString& state);
    // <service>/auth/v1/authorize?provider=google&redirect_to=<return URL>; nothing when it cannot
    // be built.
    [[nodiscard]] std::optional<QUrl> authorizeURL(const QUrl& returnURL) const;
    [[nodiscard]] static std::optional<QUrl> authorizeURLFor(const QUrl& supabaseURL, const QUrl& returnURL);
    // Whether the web session may share the browser's cookies
    // (CORVALUNE_GOOGLE_OAUTH_PERSISTENT_SESSION is 1, true, yes or on).
    [[nodiscard]] static bool persistentSessionEnabled(const QString& configuredValue);
    [[nodiscard]] static CallbackPayload validateCallback(const QUrl& callbackURL, const QString& expectedState);
    // Query parameters, then the fragment read as a query ("+" read as a space in both); a later
    // value replaces an earlier one of the same name.
    [[nodiscard]] static QMap<QString, QString> callbackParameters(const QUrl& url);
    QCoro::Task<Tokens> sessionTokens(CallbackPayload payload) const;
    // "scheme=... host=... port=... path=... query_names=a,b": never a parameter value.
    [[nodiscard]] static QString logDescription(const QUrl& url);
    // How a finished web session maps to a callback URL or an error (exposed for tests).
    [[nodiscard]] static QUrl callbackURLFromCompletion(const WebAuthenticationCompletion& completion);

    // ---- The stored session (no client needed; any thread) ----
    [[nodiscard]] static std::optional<StoredAuthSession> loadStoredSession();
    // Starts a sign-in: whatever was stored before is replaced.
    static void saveStoredSession(const StoredAuthSession& session);
    // Carries a sign-in on (a refresh, an account update): `session` takes the place of `replaced`
    // only while `replaced` is still the stored sign-in (same user, same refresh token). An update
    // that finishes after a sign-out or another sign-in is dropped with a log line: false.
    [[nodiscard]] static bool replaceStoredSession(const StoredAuthSession& replaced, const StoredAuthSession& session);
    static void clearStoredSession();
    // The stored session's access token, trimmed; nothing when no session is stored or the token
    // is blank.
    [[nodiscard]] static std::optional<QString> currentAccessToken();
    // Refresh and blank-field trimming applied to every loaded and saved session.
    [[nodiscard]] static StoredAuthSession normalizedStoredSession(StoredAuthSession session);

    // Tests: while a scope lives, the stored session starts over (nothing loaded yet), and it
    // starts over again when the scope ends. Use inside a KeychainStore::TestScope.
    class StoredSessionTestScope {
    public:
        StoredSessionTestScope();
        ~StoredSessionTestScope();
        StoredSessionTestScope(const StoredSessionTestScope&) = delete;
        StoredSessionTestScope& operator=(const StoredSessionTestScope&) = delete;
    };

    // Any error an operation throws, in words for the user.
    [[nodiscard]] static QString describe(const std::exception_ptr& error);

    struct Core;

private:
    std::shared_ptr<const Core> m_core;
};
