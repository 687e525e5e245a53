// Session refresh (one request per refresh token at a time), password update and sign-out.
#include "account/AuthClientCore.h"

#include "services/L10n.h"
#include "analytics/EventRedactor.h"
#include "support/log/Logger.h"

#include <QHash>
#include <QObject>

#include <QCoro/QCoroSignal>

using namespace Qt::Literals::StringLiterals;

namespace cvl::account {

namespace {

// One refresh under way, shared by everyone who asks to refresh the same token meanwhile.
class RefreshFlight : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<StoredAuthSession> session;
    std::exception_ptr error;

Q_SIGNALS:
    void finished();
};

// Main thread only, like every caller of the client.
QHash<QString, std::shared_ptr<RefreshFlight>>& flights()
{
    static QHash<QString, std::shared_ptr<RefreshFlight>> running;
    return running;
}

QCoro::Task<StoredAuthSession> requestRefresh(CorePtr core, StoredAuthSession session, QString refreshToken)
{
    auto step1 = sendDirect(core, u"auth/v1/token"_s, u"grant_type"_s, u"refresh_token"_s,
        QJsonObject { { u"refresh_token"_s, refreshToken } });
    const AuthHttpReply reply = co_await std::move(step1);
    if (reply.transportFailed) {
        throw AuthClientError::supabase(u"Corvalune could not reach Supabase Auth."_s);
    }
    if (!reply.isHttp) {
        throw AuthClientError::invalidResponse(L10n::string(u"auth.error.supabase_invalid_response"_s));
    }
    if (std::optional<AuthClientError> failure
        = requestFailure(reply, L10n::string(u"auth.error.session_expired_sign_in"_s))) {
        throw *failure;
    }
    const QJsonObject object = replyObject(reply);
    const std::optional<QString> access = AuthClient::accessToken(object);
    if (!access || access->isEmpty()) {
        throw AuthClientError::invalidResponse(u"Supabase did not return an access token."_s);
    }
    const std::optional<QString> rotated = AuthClient::refreshToken(object);
    // No requested name: a refresh never writes the profile; the old name is only a last resort.
    auto step2 = makeSession(core, *access, rotated ? rotated : std::optional<QString>(refreshToken), session.email,
        std::nullopt, session.displayName);
    co_return co_await std::move(step2);
}

QCoro::Task<> flyRefresh(
    CorePtr core, StoredAuthSession session, QString refreshToken, QString key, std::shared_ptr<RefreshFlight> flight)
{
    try {
        auto step3 = requestRefresh(core, std::move(session), refreshToken);
        flight->session = co_await std::move(step3);
    } catch (...) {
        flight->error = std::current_exception();
    }
    flight->done = true;
    if (flights().value(key) == flight) {
        flights().remove(key);
    }
    Q_EMIT flight->finished();
}

} // namespace

QCoro::Task<StoredAuthSession> refreshSession(CorePtr core, StoredAuthSession session)
{
    const QString refreshToken = session.refreshToken.value_or(QString()).trimmed();
    if (refreshToken.isEmpty()) {
        throw AuthClientError::supabase(L10n::string(u"auth.error.session_expired_sign_in"_s));
    }
    const QString key = core->supabaseURL.toString(QUrl::FullyEncoded) + u'\n' + refreshToken;
    std::shared_ptr<RefreshFlight> flight = flights().value(key);
    if (!flight) {
        flight = std::make_shared<RefreshFlight>();
        flights().insert(key, flight);
        // Runs on its own: the flight's waiters, not its starter, keep it going.
        flyRefresh(core, session, refreshToken, key, flight);
    }
    if (!flight->done) {
        auto finished = qCoro(flight.get(), &RefreshFlight::finished);
        co_await std::move(finished);
    }
    if (flight->error) {
        std::rethrow_exception(flight->error);
    }
    // A copy: QCoro moves from an lvalue handed to co_return, and every waiter needs the session.
    StoredAuthSession shared = *flight->session;
    co_return shared;
}

QCoro::Task<StoredAuthSession> updatePassword(CorePtr core, QString newPassword, StoredAuthSession session)
{
    if (newPassword.isEmpty()) {
        throw AuthClientError(AuthClientError::Case::missingPassword);
    }
    auto step4 = sendAuthRequest(
        core, u"PUT"_s, u"auth/v1/user"_s, QJsonObject { { u"password"_s, newPassword } }, session.accessToken);
    const QJsonObject reply = co_await std::move(step4);
    const QJsonValue message = reply.value(u"msg"_s);
    if (message.isString() && !message.toString().trimmed().isEmpty()) {
        authLog()
            .debug(u"[auth] password update answered"_s)
            .privateField(u"password_update_message"_s, EventRedactor::scrub(message.toString().trimmed()));
    }
    auto step5 = makeSession(core, session.accessToken, session.refreshToken, std::nullopt, std::nullopt, std::nullopt);
    co_return co_await std::move(step5);
}

QCoro::Task<> signOut(CorePtr core, QString accessToken)
{
    const QUrl url
        = withQueryItem(AuthClient::makeURL(u"auth/v1/logout"_s, core->supabaseURL), u"scope"_s, u"global"_s);
    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("apikey", core->supabaseAnonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    // No body, said outright (Content-Length: 0): a POST without a length leaves some servers
    // waiting for one.
    auto step6 = perform(core, request, "POST", QByteArray());
    const AuthHttpReply reply = co_await std::move(step6);
    if (reply.transportFailed) {
        throw AuthClientError::supabase(u"Corvalune could not reach Supabase Auth."_s);
    }
    if (!reply.isHttp) {
        throw AuthClientError::invalidResponse(L10n::string(u"auth.error.supabase_auth_invalid_response"_s));
    }
    if (reply.status == 401 || reply.status == 403) {
        // The service no longer knows the token: the session has ended already, which is what
        // signing out asked for.
        authLog().info(u"[auth] sign-out found the session already ended"_s).field(u"status"_s, reply.status);
        co_return;
    }
    throwIfServiceFailed(reply);
    if (reply.status >= 400) {
        throw AuthClientError::supabase(L10n::string(u"auth.error.supabase_auth_failed"_s));
    }
}

} // namespace cvl::account

QCoro::Task<StoredAuthSession> AuthClient::refreshSession(StoredAuthSession session) const
{
    return cvl::account::refreshSession(m_core, std::move(session));
}

QCoro::Task<StoredAuthSession> AuthClient::updatePassword(QString newPassword, StoredAuthSession session) const
{
    return cvl::account::updatePassword(m_core, std::move(newPassword), std::move(session));
}

QCoro::Task<> AuthClient::signOut(QString accessToken) const
{
    return cvl::account::signOut(m_core, std::move(accessToken));
}

#include "AuthClientSession.moc"
