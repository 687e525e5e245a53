/*
 * Runs a sign-in through the user's browser and waits for the answer to come back as a URL with
 * the agreed scheme. `start` opens the page, records the session as the one waiting and arms a
 * timeout; `deliverCallbackURL` later matches an incoming URL to that session. Callback,
 * cancellation, timeout and missing handoff all end in `finish`, which runs the completion at most
 * once per start. The waiting session, the last scheme and the handoff flag are shared by the
 * whole process, so `setHandoffAvailable(true)` has to come before a `start` that is meant to
 * reach the browser.
 */
#include "account/SystemBrowserWebAuthenticationSession.h"

#include "account/AuthClientCore.h"
#include "support/async/CancellationError.h"
#include "support/async/CancellationToken.h"
#include "support/async/Clock.h"
#include "support/log/Logger.h"

#include <QDesktopServices>
#include <QMetaObject>
#include <QUrlQuery>

using namespace Qt::Literals::StringLiterals;

namespace {

bool g_handoffAvailable = false;
// A `QPointer`, so it turns null by itself when the waiting session is destroyed.
QPointer<SystemBrowserWebAuthenticationSession> g_waiting;
// The scheme sign-in callbacks come back in, kept after a session ends to know its late callbacks.
QString g_callbackScheme = u"corvalune"_s;

QCoro::Task<> expireAfter(cvl::Clock* clock, std::chrono::milliseconds timeout, cvl::CancellationToken token,
    QPointer<SystemBrowserWebAuthenticationSession> session, std::function<void()> expire)
{
    try {
        co_await clock->sleepFor(timeout, token);
    } catch (const cvl::CancellationError&) {
        co_return;
    }
    // `expire` captures a raw `this`, so it may run only while the session still exists.
    if (session) {
        expire();
    }
}

} // namespace

SystemBrowserWebAuthenticationSession::SystemBrowserWebAuthenticationSession(cvl::Clock& clock, OpenURL openURL)
    : m_clock(clock)
    , m_openURL(openURL ? std::move(openURL) : OpenURL([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
{
}

SystemBrowserWebAuthenticationSession::~SystemBrowserWebAuthenticationSession()
{
    // Ends the sleep in `expireAfter`. A completion still pending is dropped without being called.
    m_timeout.cancel();
}

bool SystemBrowserWebAuthenticationSession::start(
    const QUrl& url, const QString& callbackScheme, bool /*prefersEphemeral*/, Completion completion)
{
    if (m_completion) {
        return false;
    }
    // Without a handoff no callback could arrive, so the browser stays closed. The start still
    // counts as accepted, and the error reaches the completion from the event loop.
    if (!g_handoffAvailable) {
        m_completion = std::move(completion);
        QMetaObject::invokeMethod(
            this,
            [this] {
                finish(WebAuthenticationCompletion {
                    std::nullopt, WebAuthenticationCompletion::Error::callbackBindFailed, {} });
            },
            Qt::QueuedConnection);
        return true;
    }
    // Opened before any state changes, so a failure leaves an earlier waiting sign-in untouched
    // and the completion uncalled.
    if (!m_openURL(url)) {
        return false;
    }
    // One sign-in waits at a time: a new one means the user gave up on the old one.
    if (g_waiting && g_waiting != this) {
        // Only queues the old session's end. By the time it runs, `g_waiting` names the new
        // session, and the check in `finish` keeps it from being cleared.
        g_waiting->cancel();
    }
    m_callbackScheme = callbackScheme;
    g_callbackScheme = callbackScheme;
    m_completion = std::move(completion);
    g_waiting = this;
    // Ties the timer to this start. If this is generation 1, `finish` raises the count to 2, and a
    // late timer still holding 1 does nothing, even if the object has been started again.
    const quint64 generation = ++m_generation;
    auto expire = [this, generation] {
        if (m_completion && m_generation == generation) {
            finish(
                WebAuthenticationCompletion { std::nullopt, WebAuthenticationCompletion::Error::callbackTimeout, {} });
        }
    };
    // `finish` cancels the source, so each start needs a fresh one.
    m_timeout = cvl::CancellationSource();
    expireAfter(&m_clock, callbackTimeout, m_timeout.token(), QPointer(this), std::move(expire));
    return true;
}

void SystemBrowserWebAuthenticationSession::cancel()
{
    if (!m_completion) {
        return;
    }
    // Completions never run inside the caller's call.
    QMetaObject::invokeMethod(
        this,
        [this] {
            finish(WebAuthenticationCompletion { std::nullopt, WebAuthenticationCompletion::Error::canceledLogin, {} });
        },
        Qt::QueuedConnection);
}

void SystemBrowserWebAuthenticationSession::finish(WebAuthenticationCompletion completion)
{
    if (!m_completion) {
        return;
    }
    if (g_waiting == this) {
        g_waiting = nullptr;
    }
    ++m_generation;
    m_timeout.cancel();
    // Taken out and cleared before the call, because `start` refuses while a completion is set;
    // this lets the completion begin another sign-in on the same object.
    Completion done = std::move(m_completion);
    m_completion = nullptr;
    done(std::move(completion));
}

void SystemBrowserWebAuthenticationSession::setHandoffAvailable(bool available)
{
    g_handoffAvailable = available;
}

bool SystemBrowserWebAuthenticationSession::handoffAvailable()
{
    return g_handoffAvailable;
}

// Returns true when the URL was used up here, including a late one that is ignored, and false when
// it belongs to some other handler.
bool SystemBrowserWebAuthenticationSession::deliverCallbackURL(const QUrl& url)
{
    if (!g_waiting) {
        // The answer to a sign-in that was cancelled, timed out or superseded (only sign-in
        // callbacks carry a state; e-mail links do not). Acting on it would sign in someone the
        // user turned away.
        if (url.scheme().compare(g_callbackScheme, Qt::CaseInsensitive) == 0
            && QUrlQuery(url).hasQueryItem(u"state"_s)) {
            cvl::account::authLog().info(u"[auth] ignored a sign-in callback that arrived after its sign-in ended"_s);
            return true;
        }
        return false;
    }
    // A URL with another scheme leaves the sign-in waiting.
    if (url.scheme().compare(g_waiting->m_callbackScheme, Qt::CaseInsensitive) != 0) {
        return false;
    }
    QPointer<SystemBrowserWebAuthenticationSession> session = g_waiting;
    // Cleared now and not in the queued call, so a repeat of the same callback finds nobody
    // waiting.
    g_waiting = nullptr;
    QMetaObject::invokeMethod(
        session.data(),
        [session, url] {
            if (session) {
                session->finish(WebAuthenticationCompletion { url, WebAuthenticationCompletion::Error::none, {} });
            }
        },
        Qt::QueuedConnection);
    return true;
}

bool SystemBrowserWebAuthenticationSession::isWaiting()
{
    return !g_waiting.isNull();
}
