#pragma once

// The signed-in user's session, kept as compact JSON in the keychain item "Corvalune.authSession".
// It holds the access and refresh tokens: log or print it only through redactedDescription() (or
// the QDebug operator).

#include "support/json/JsonDecoder.h"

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
