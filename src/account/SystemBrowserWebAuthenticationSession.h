#pragma once

#include "account/WebAuthenticationSession.h"
#include "support/async/CancellationToken.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace cvl {
class Clock;
}

// Google sign-in's web session on Linux: the authorisation page opens in the user's own browser,
// and the service's redirect to corvalune://auth/callback comes back through the desktop's
// URL-scheme handler, which hands the address to the running app. The app entry delivers such
// addresses here first (`deliverCallbackURL`); a waiting session takes the first one in its
// scheme. A session that receives nothing for ten minutes ends with `callbackTimeout`.
//
// The system browser has no private mode to ask for, so `prefersEphemeral` cannot be honoured:
// the sign-in shares the browser's cookies whatever the setting says.
//
// Main thread only.
class SystemBrowserWebAuthenticationSession final : public QObject, public WebAuthenticationSession {
    Q_OBJECT
public:
    using OpenURL = std::function<bool(const QUrl&)>;

    static constexpr std::chrono::minutes callbackTimeout { 10 };

    // `openURL` opens an address in the user's browser (QDesktopServices::openUrl by default).
    explicit SystemBrowserWebAuthenticationSession(cvl::Clock& clock, OpenURL openURL = {});
    ~SystemBrowserWebAuthenticationSession() override;

    bool start(const QUrl& url, const QString& callbackScheme, bool prefersEphemeral, Completion completion) override;
    void cancel() override;

    // The URL-scheme hand-off. The app entry declares it ready once the app is registered as the
    // handler of its URL scheme and incoming addresses reach `deliverCallbackURL`; until then a
    // sign-in ends at once with `callbackBindFailed` instead of waiting for a callback that
    // cannot arrive.
    static void setHandoffAvailable(bool available);
    [[nodiscard]] static bool handoffAvailable();
    // Hands an incoming address to the waiting session; true when one took it (then the address is
    // the sign-in's and nobody else should act on it). A sign-in callback (one with a state) that
    // arrives when no session waits is the answer to an ended sign-in: it is taken, logged and
    // dropped, so nothing else signs anyone in with it.
    static bool deliverCallbackURL(const QUrl& url);
    // Whether a session waits for its callback.
    [[nodiscard]] static bool isWaiting();

private:
    void finish(WebAuthenticationCompletion completion);

    cvl::Clock& m_clock;
    OpenURL m_openURL;
    QString m_callbackScheme;
    Completion m_completion;
    quint64 m_generation = 0;
    cvl::CancellationSource m_timeout;
};
