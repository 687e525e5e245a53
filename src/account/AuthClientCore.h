#pragma once

// Inside the sign-in client: its configuration and HTTP session, shared by the client and by its
// running operations (an operation holds the core, so dropping the client mid-operation is safe),
// and the operations themselves as free coroutines over the core.

#include "account/AuthClient.h"

#include <QNetworkRequest>

#include <memory>

class QNetworkAccessManager;

namespace cvl {
class Logger;
}

struct AuthClient::Core {
    QUrl apiBase;
    QUrl accountBase;
    QUrl supabaseURL;
    QString supabaseAnonKey;
    QString appVersion;
    QString appEnvironment;
    QUrl authReturnURL;
    bool googlePersistentSession = false;
    cvl::Clock* clock = nullptr;
    std::function<std::unique_ptr<WebAuthenticationSession>()> makeWebAuthenticationSession;
    std::unique_ptr<QNetworkAccessManager> network;

    Core();
    ~Core();
};

namespace cvl::account {

using CorePtr = std::shared_ptr<const AuthClient::Core>;

// The client's log: "AuthClient" under "com.corvaluneapp.Corvalune".
const cvl::Logger& authLog();

// One exchange with a service. `transportFailed` covers no connection, a time-out and an aborted
// transfer; otherwise `isHttp` tells whether an HTTP status came back.
struct AuthHttpReply {
    bool transportFailed = false;
    bool isHttp = false;
    int status = 0;
    QByteArray body;
    // The body could not be read: larger than a reply of these services can be, or not decodable.
    bool bodyUnreadable = false;
};

// Largest reply body read; anything larger counts as unreadable.
inline constexpr qint64 maximumReplyBodyBytes = 8 * 1024 * 1024;

// The URL with one more query item after its own. Names and values are percent-encoded except for
// unreserved characters, so an address in a value ("redirect_to") reaches every server intact.
QUrl withQueryItem(const QUrl& url, const QString& name, const QString& value);
// A request with the client's conventions: default cache policy, the time-out, the method.
QNetworkRequest makeRequest(const QUrl& url);
QCoro::Task<AuthHttpReply> perform(
    CorePtr core, QNetworkRequest request, QByteArray method, std::optional<QByteArray> body);
// The reply body as a JSON object (AuthClient::jsonObject), or the JSON error of a cut-off body.
QJsonObject replyObject(const AuthHttpReply& reply);
// `serviceUnavailable` for a reply of 400 or more that is not the service's own JSON error
// (AuthClient::isServiceErrorReply): an outage must not read as something the user typed wrong.
std::optional<AuthClientError> serviceFailure(const AuthHttpReply& reply);
// Throws the serviceFailure of the reply, if any.
void throwIfServiceFailed(const AuthHttpReply& reply);
// The error a reply of password sign-in stands for (any status but 200): an outage, else the
// narrower password sign-in rule (AuthClient::passwordSignInError). Nothing for status 200.
std::optional<AuthClientError> passwordSignInFailure(const AuthHttpReply& reply);
// The error a reply of account creation, recovery or refresh stands for (status 400 or more): an
// outage, else the service's error (AuthClient::authErrorMessage with `fallback`).
std::optional<AuthClientError> requestFailure(const AuthHttpReply& reply, const QString& fallback);
// JSON text of an object as the platform writer makes it (compact, no options).
QByteArray serialized(const QJsonObject& object);
// A direct request below the service address: POST, JSON body, "Content-Type", "Accept", "apikey",
// one query item.
QCoro::Task<AuthHttpReply> sendDirect(
    CorePtr core, QString path, QString queryName, QString queryValue, QJsonObject body);

QCoro::Task<QJsonObject> sendAuthRequest(
    CorePtr core, QString method, QString path, std::optional<QJsonObject> body, std::optional<QString> accessToken);

QCoro::Task<StoredAuthSession> signInWithPassword(CorePtr core, QString email, QString password);
QCoro::Task<StoredAuthSession> signUp(
    CorePtr core, QString email, QString password, QString fullName, std::optional<QString> redirectTo);
QCoro::Task<> sendPasswordReset(CorePtr core, QString email, std::optional<QString> redirectTo);
QCoro::Task<QJsonObject> verifyEmailToken(CorePtr core, QString tokenHash, std::optional<QString> linkType);
QCoro::Task<AuthClient::EmailLinkResult> completeEmailLink(
    CorePtr core, QString tokenHash, std::optional<QString> linkType);

QCoro::Task<StoredAuthSession> refreshSession(CorePtr core, StoredAuthSession session);
QCoro::Task<StoredAuthSession> updatePassword(CorePtr core, QString newPassword, StoredAuthSession session);
QCoro::Task<> signOut(CorePtr core, QString accessToken);

QCoro::Task<AuthClient::CurrentUser> fetchCurrentUser(CorePtr core, QString accessToken);
QCoro::Task<std::optional<AuthClient::AccountProfile>> loadProfile(CorePtr core, QString accessToken);
QCoro::Task<AuthClient::AccountProfile> saveProfile(
    CorePtr core, QString accessToken, QString userID, QString email, std::optional<QString> fullName);
QCoro::Task<StoredAuthSession> makeSession(CorePtr core, QString accessToken, std::optional<QString> refreshToken,
    std::optional<QString> fallbackEmail, std::optional<QString> requestedName,
    std::optional<QString> fallbackDisplayName);

QCoro::Task<StoredAuthSession> signInWithGoogle(CorePtr core);
QCoro::Task<AuthClient::Tokens> sessionTokens(CorePtr core, AuthClient::CallbackPayload payload);

// Trimmed of white space and line breaks; nothing when empty.
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text);

} // namespace cvl::account
