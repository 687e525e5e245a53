/*
 * Reads and writes the stored session as JSON, prints it in redacted form and derives from it a
 * comparable identity of the sign-in. The identity is built from the user and one token, the
 * refresh token when there is a usable one, so a later session can be checked against it without
 * keeping the token itself.
 */
#include "protocol/StoredAuthSession.h"

#include "protocol/EngineSecretRedaction.h"

#include "support/json/JsonEncoder.h"
#include "support/text/Trim.h"

#include <QCryptographicHash>

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

QString StoredAuthSession::redactedDescription() const
{
    QJsonObject visible { { u"accessToken"_s, accessToken }, { u"userID"_s, userID } };
    if (refreshToken) {
        visible.insert(u"refreshToken"_s, *refreshToken);
    }
    return cvl::protocol::redactedDescription(u"StoredAuthSession", visible);
}

QDebug operator<<(QDebug debug, const StoredAuthSession& session)
{
    // Restores the caller's stream settings on return, so `noquote` does not leak into what is
    // printed next.
    QDebugStateSaver saver(debug);
    debug.noquote() << session.redactedDescription();
    return debug;
}

StoredAuthSession StoredAuthSession::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    StoredAuthSession session;
    session.accessToken = object.get<QString>(u"accessToken"_s);
    session.refreshToken = object.getOptional<QString>(u"refreshToken"_s);
    session.userID = object.get<QString>(u"userID"_s);
    session.email = object.get<QString>(u"email"_s);
    session.displayName = object.getOptional<QString>(u"displayName"_s);
    return session;
}

QJsonObject StoredAuthSession::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"accessToken"_s, accessToken)
        .setOptional(u"refreshToken"_s, refreshToken)
        .set(u"userID"_s, userID)
        .set(u"email"_s, email)
        .setOptional(u"displayName"_s, displayName);
}

SignInIdentity SignInIdentity::of(const StoredAuthSession& session)
{
    // Trimmed as the stored session is, so a session read back from storage is the same sign-in.
    const QString refresh = session.refreshToken ? cvl::text::trimmed(*session.refreshToken) : QString();
    // A refresh token that is empty after trimming counts as none. The prefix keeps the two
    // sources apart: an access token "abc" is hashed as "access:abc", a refresh token "abc" as
    // "refresh:abc", so their digests differ.
    const QString token = refresh.isEmpty() ? u"access:"_s + session.accessToken : u"refresh:"_s + refresh;
    SignInIdentity identity;
    identity.m_userID = session.userID;
    identity.m_digest = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
    return identity;
}

bool SignInIdentity::matches(const std::optional<SignInIdentity>& identity, const std::optional<StoredAuthSession>& session)
{
    // With either side missing they match only if both are: signed out matches no sign-in.
    if (!identity || !session) {
        return !identity && !session;
    }
    return *identity == of(*session);
}
