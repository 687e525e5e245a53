#pragma once

// The signed-in user's session, kept as compact JSON in the keychain item "Corvalune.authSession".
// It holds the access and refresh tokens: log or print it only through redactedDescription() (or
// the QDebug operator).

#include "support/json/JsonDecoder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

class QDebug;

struct StoredAuthSession {
    QString accessToken;
    std::optional<QString> refreshToken;
    QString userID;
    QString email;
    std::optional<QString> displayName;

    bool operator==(const StoredAuthSession&) const = default;

    // The user's identifier with both tokens hidden; the e-mail address and name are left out.
    [[nodiscard]] QString redactedDescription() const;

    static StoredAuthSession fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

QDebug operator<<(QDebug debug, const StoredAuthSession& session);

// Which sign-in a session is, at which point of its life: the user and a digest of the refresh
// token (of the access token when the session has none). A refresh that rotated the token, a
// sign-out and another sign-in each give another identity. It holds no token, so a failure may
// carry it to whoever decides whether the sign-in it was made for has ended.
class SignInIdentity {
public:
    [[nodiscard]] static SignInIdentity of(const StoredAuthSession& session);
    // Whether `session` (none: signed out) is the sign-in `identity` stands for (none: no sign-in).
    [[nodiscard]] static bool matches(
        const std::optional<SignInIdentity>& identity, const std::optional<StoredAuthSession>& session);

    [[nodiscard]] const QString& userID() const { return m_userID; }
    bool operator==(const SignInIdentity&) const = default;

private:
    QString m_userID;
    QByteArray m_digest;
};
