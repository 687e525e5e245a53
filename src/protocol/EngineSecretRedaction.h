#pragma once

// Generation requests and sign-in sessions carry the user's access token and the folder-access
// tokens that open the user's folders to the engine. Whatever logs, prints or stores one of these
// records goes through its redacted description, which is built here: the record's JSON form with
// every secret value replaced.

#include <QJsonValue>
#include <QString>
#include <QStringView>

namespace cvl::protocol {

inline constexpr QStringView redactedText = u"<redacted>";

// True for the keys whose value is a secret: "token", "accessToken", "refreshToken" and every
// "*_sandbox_token"; the values of a "*_sandbox_tokens" map are secrets too.
[[nodiscard]] bool isSecretKey(QStringView key);

// The value with every secret replaced by "<redacted>", at any depth. An empty secret stays empty,
// so a log can still tell "no token" from "a token".
[[nodiscard]] QJsonValue redactSecrets(const QJsonValue& value);

// "<typeName> <compact JSON of the redacted value>".
[[nodiscard]] QString redactedDescription(QStringView typeName, const QJsonValue& value);

} // namespace cvl::protocol
