#pragma once

// A sign-in callback that reached the application through its URL scheme
// ("corvalune://auth/callback?..."): an e-mail link of the sign-in service (account confirmation,
// sign-in link, password recovery) or the service's report that the link failed.

#include "support/text/PlainNotice.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

struct AuthCallbackLink {
    // "token_hash", trimmed; absent when missing or blank.
    std::optional<QString> tokenHash;
    // "type", trimmed and lower-cased; "email" when missing.
    QString linkType = QStringLiteral("email");
    // Present only when the callback carries an error code: the service's description (plain
    // text, at most maxNoticeLength characters) or the generic link failure text.
    std::optional<QString> errorMessage;
    // The callback's error says the link has expired or was already used ("otp_expired").
    bool expired = false;
    // Tokens the service hands over itself once it has verified the link ("access_token",
    // "refresh_token"), trimmed; absent when missing or blank.
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;

    bool operator==(const AuthCallbackLink&) const = default;

    // Whether completing the link may sign someone in (as opposed to reporting a failure).
    [[nodiscard]] bool carriesCredentials() const { return !errorMessage && (tokenHash || accessToken); }

    // Notices taken from a URL are cut to this many characters.
    static constexpr qsizetype maxNoticeLength = cvl::text::kMaxNoticeLength;

    // The URL's query parameters, then its fragment read as a query; a fragment value replaces a
    // query value of the same name; an item without a value counts as empty.
    [[nodiscard]] static QMap<QString, QString> callbackParameters(const QUrl& url);
    // Text from a URL made fit for a notice: control characters become blanks, white space is
    // trimmed and the length capped (an ellipsis marks a cut).
    [[nodiscard]] static QString plainNotice(const QString& text);
};
