#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The seam of Google sign-in's web authentication session: something that shows the service's
// authorisation page and hands back the address the service finally returns to (an address in
// the app's own URL scheme), or says why it could not.
//
// The Linux form is `SystemBrowserWebAuthenticationSession` (the system browser and the
// corvalune:// URL-scheme hand-off); tests script the seam.

// How a web authentication session ended. Exactly one of: a callback URL, or an error.
struct WebAuthenticationCompletion {
    enum class Error {
        none,
        // The user closed or cancelled the sign-in.
        canceledLogin,
        // No callback can reach the app (the URL-scheme hand-off is not in place).
        callbackBindFailed,
        // No callback arrived in time.
        callbackTimeout,
        // Anything else; `errorDescription` says what, in the user's language.
        other,
    };

    std::optional<QUrl> callbackURL;
    Error error = Error::none;
    QString errorDescription;
};

class WebAuthenticationSession {
public:
    using Completion = std::function<void(WebAuthenticationCompletion)>;

    virtual ~WebAuthenticationSession() = default;

    // Starts the session for `url`, waiting for a callback in `callbackScheme`. Returns false when
    // the session could not be started (then `completion` is never called); otherwise `completion`
    // is called exactly once, on the main thread, and never from inside `start`.
    // `prefersEphemeral` asks for a browser session that shares no cookies with the user's browser,
    // where the platform can offer one.
    virtual bool start(const QUrl& url, const QString& callbackScheme, bool prefersEphemeral, Completion completion)
        = 0;
    // Ends a running session as cancelled by the user; nothing happens when none runs.
    virtual void cancel() = 0;
};
