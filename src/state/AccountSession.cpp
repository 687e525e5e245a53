/*
 * Keeps the signed-in identity, the credential store and the sign-in screen in step. A session
 * comes in through start, a callback link or a password update; the last two end in
 * completeSignIn, which saves it, publishes it and has refreshAccountState check it with the
 * account service. Work that waits on the service compares m_signInGeneration, or the pending
 * reset session, with a copy taken earlier, so late answers are dropped. Fields are written
 * through setters that signal changes, except in start. Sign-out clears everything locally first
 * and revokes the token afterwards in a posted task.
 */
#include "state/AccountSession.h"

#include "state/AppNavigation.h"

#include "account/AuthClient.h"
#include "services/KeychainStore.h"
#include "services/L10n.h"

#include "support/async/PostTask.h"
#include "support/log/Logger.h"
#include "support/text/Trim.h"

using namespace Qt::StringLiterals;

namespace {

const cvl::Logger& log()
{
    static const cvl::Logger logger(u"AppState"_s);
    return logger;
}

// Trims the text and turns a blank result into no value, so callers need only test for presence: "
// abc " gives "abc", "   " gives nullopt.
std::optional<QString> nonBlank(const QString& text)
{
    QString trimmed = cvl::text::trimmed(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// Until the composition root hands in the sign-in client: nothing is stored and no client can be
// made, which is what a build without sign-in configuration sees.
class UnconfiguredAccountService final : public AccountService {
public:
    std::optional<StoredAuthSession> loadStoredSession() override { return std::nullopt; }
    void saveStoredSession(const StoredAuthSession&) override { }
    void clearStoredSession() override { }
    std::shared_ptr<AccountClient> makeClient() override
    {
        // Refreshing, revoking and completing a link each catch this; updatePassword lets it reach
        // its caller.
        throw AccountError(u"Security config missing: CORVALUNE_SUPABASE_URL."_s);
    }
};

} // namespace

// A null service is replaced here, so the methods use m_service without checking it. The
// navigation is held by reference and must outlive this object.
AccountSession::AccountSession(std::shared_ptr<AccountService> service, AnalyticsRecorder analytics,
    AppNavigation& navigation, std::function<void()> forgetSignedInWork, QObject* parent)
    : QObject(parent)
    , m_service(service ? std::move(service) : std::make_shared<UnconfiguredAccountService>())
    , m_analytics(analytics)
    , m_navigation(navigation)
    , m_forgetSignedInWork(std::move(forgetSignedInWork))
{
}

// Writes the fields directly, so no change signals of this class go out; whoever reads the state
// must do so after this call. The return value tells whether a stored session was found, not
// whether the service accepts it.
bool AccountSession::start(bool restoreSession, std::optional<QString> startupNotice)
{
    m_authNotice = std::move(startupNotice);
    std::optional<StoredAuthSession> stored;
    if (restoreSession) {
        stored = m_service->loadStoredSession();
    }
    if (stored) {
        m_signedInUserID = stored->userID;
        m_signedInName = stored->displayName;
        m_signedInEmail = stored->email;
        m_navigation.setCurrentScreen(Screen::service());
        // Posted rather than awaited, so the stored identity shows without waiting for the
        // network.
        cvl::postTask(this, [this]() -> QCoro::Task<> { co_await refreshAccountState(); });
        return true;
    }
    // Reached only when no session was taken up. A storage message replaces the startup notice,
    // since it can explain why nobody is signed in.
    if (auto blocked = KeychainStore::storageBlockedMessage()) {
        m_authNotice = blocked;
    }
    return false;
}

// ---- Field writers ----

void AccountSession::setAuthScreenModeValue(AuthScreenMode mode)
{
    // Equal values return early in each of these setters, so a signal means a real change and
    // repeated calls cost nothing.
    if (m_authScreenMode == mode) {
        return;
    }
    m_authScreenMode = mode;
    Q_EMIT authScreenModeChanged();
}

void AccountSession::setAuthFormResetVersion(int version)
{
    if (m_authFormResetVersion == version) {
        return;
    }
    m_authFormResetVersion = version;
    Q_EMIT authFormResetVersionChanged();
}

void AccountSession::setSignedInUserID(std::optional<QString> value)
{
    if (m_signedInUserID == value) {
        return;
    }
    m_signedInUserID = std::move(value);
    Q_EMIT signedInUserIDChanged();
}

void AccountSession::setSignedInName(std::optional<QString> value)
{
    if (m_signedInName == value) {
        return;
    }
    m_signedInName = std::move(value);
    Q_EMIT signedInNameChanged();
    // greetingName is computed from the name and the e-mail, so both setters announce it; the user
    // ID plays no part in it.
    Q_EMIT greetingNameChanged();
}

void AccountSession::setSignedInEmail(std::optional<QString> value)
{
    if (m_signedInEmail == value) {
        return;
    }
    m_signedInEmail = std::move(value);
    Q_EMIT signedInEmailChanged();
    Q_EMIT greetingNameChanged();
}

void AccountSession::setAuthNotice(std::optional<QString> notice)
{
    if (m_authNotice == notice) {
        return;
    }
    m_authNotice = std::move(notice);
    Q_EMIT authNoticeChanged();
}

// ---- Sign-in state and account actions ----

void AccountSession::applySessionIdentity(const StoredAuthSession& session)
{
    // Each setter signals at once, so a listener to the first signal still reads the previous name
    // and e-mail.
    setSignedInUserID(session.userID);
    setSignedInName(session.displayName);
    setSignedInEmail(session.email);
}

// Shows the stored identity first, then asks the service in two steps: syncAccount, and
// refreshSession only if that threw. A result is shown only if the generation is unchanged and the
// store still accepts the replacement.
QCoro::Task<> AccountSession::refreshAccountState()
{
    // This object can be destroyed while the coroutine is suspended, so self is tested after each
    // co_await before any member is touched.
    QPointer self(this);
    // Taken before the first suspension. If it is 4 here and a sign-out raises the member to 5
    // during the request, the mismatch below discards the answer.
    const quint64 generation = m_signInGeneration;
    const std::optional<StoredAuthSession> stored = m_service->loadStoredSession();
    if (!stored) {
        co_return;
    }
    applySessionIdentity(*stored);

    std::shared_ptr<AccountClient> client;
    try {
        client = m_service->makeClient();
    } catch (const std::exception&) {
        // Without sign-in configuration the stored identity is all there is.
        co_return;
    }

    std::optional<StoredAuthSession> updated;
    try {
        updated = co_await client->syncAccount(*stored);
    } catch (const std::exception&) {
    }
    if (!self) {
        co_return;
    }
    // Checking the generation here too avoids a second request for a session that has already been
    // ended or replaced.
    if (!updated && generation == m_signInGeneration) {
        try {
            updated = co_await client->refreshSession(*stored);
        } catch (const std::exception&) {
        }
        if (!self) {
            co_return;
        }
    }
    // A sign-out or another sign-in while the service answered wins: its identity stays.
    if (generation != m_signInGeneration) {
        log().info(u"[auth] dropped account refresh that finished after the session changed"_s);
        co_return;
    }
    if (updated) {
        // The engine client may have refreshed the stored session meanwhile; its tokens stand.
        if (!m_service->replaceStoredSession(*stored, *updated)) {
            log().info(u"[auth] dropped account refresh for a session that is no longer stored"_s);
            co_return;
        }
        // Only after the store took the new session, so the shown identity does not run ahead of
        // the saved one.
        applySessionIdentity(*updated);
    } else {
        // The account service could not confirm the session; keep showing the stored identity.
        applySessionIdentity(*stored);
    }
}

// Prefers the first word of the name, as written: "Ana Maria" gives "Ana". Otherwise it uses the
// part of the e-mail before the at sign, with its first letter in upper case, and gives nullopt
// when that is blank too.
std::optional<QString> AccountSession::greetingName() const
{
    auto isBreak = [](QChar c) { return c.isSpace() || cvl::text::isTrimSpace(c.unicode()); };
    const QString name = cvl::text::trimmed(m_signedInName.value_or(QString()));
    if (!name.isEmpty()) {
        qsizetype end = 0;
        while (end < name.size() && !isBreak(name.at(end))) {
            ++end;
        }
        return name.left(end);
    }
    // The text before the first at sign; an address that starts with at signs gives what follows
    // them.
    const QString email = m_signedInEmail.value_or(QString());
    qsizetype start = 0;
    while (start < email.size() && email.at(start) == u'@') {
        ++start;
    }
    // For "@@jo@" start is 2 and at is 4, so two characters, "jo", are taken and the result is
    // "Jo". Without a further at sign the length is -1, which takes the rest of the text.
    const qsizetype at = email.indexOf(u'@', start);
    const QString local = cvl::text::trimmed(QStringView(email).mid(start, at < 0 ? -1 : at - start));
    if (local.isEmpty()) {
        return std::nullopt;
    }
    // Works on a whole code point, because a character outside the basic plane fills two UTF-16
    // units and upper-casing one half would do nothing. initialLength skips the same number of
    // units in the remainder.
    const char32_t initial = QStringView(local).toUcs4().value(0);
    const qsizetype initialLength = QChar::requiresSurrogates(initial) ? 2 : 1;
    return QString::fromUcs4(&initial, 1).toUpper() + local.mid(initialLength);
}

void AccountSession::setAuthScreenMode(AuthScreenMode mode, std::optional<QString> notice)
{
    setAuthScreenModeValue(mode);
    setAuthNotice(std::move(notice));
    // The recovery session is of use only to the reset form. Once it is dropped, updatePassword
    // throws and asks for the link to be opened again.
    if (mode != AuthScreenMode::resetPassword) {
        m_pendingPasswordResetSession.reset();
    }
}

// The common end of link sign-ins and password updates. The session is taken by value because the
// coroutine uses it over its own lifetime.
QCoro::Task<> AccountSession::completeSignIn(StoredAuthSession session, std::optional<QString> notice)
{
    // Raised before anything is saved, so a refresh still waiting for the previous session finds a
    // different number and cannot overwrite this one.
    ++m_signInGeneration;
    m_pendingAccountSwitch.reset();
    // Must come before the refresh at the end, which reads the session back from the store and
    // returns early if none is there.
    m_service->saveStoredSession(session);
    applySessionIdentity(session);
    m_pendingPasswordResetSession.reset();
    setAuthScreenModeValue(AuthScreenMode::signIn);
    setAuthNotice(std::move(notice));
    m_navigation.setCurrentScreen(Screen::service());
    m_analytics.identify(session.userID, session.email);
    co_await refreshAccountState();
}

QCoro::Task<> AccountSession::updatePassword(QString newPassword)
{
    QPointer self(this);
    if (!m_pendingPasswordResetSession) {
        throw AccountError(u"CorvaluneAuth"_s, 1, L10n::string(u"auth.password_reset.open_link_again"_s));
    }
    // A copy, because the member can be cleared or replaced during the request. It is compared
    // again afterwards: leaving the reset form through setAuthScreenMode clears the member without
    // raising the generation, so the number alone would miss that.
    const StoredAuthSession pending = *m_pendingPasswordResetSession;
    const quint64 generation = m_signInGeneration;
    std::shared_ptr<AccountClient> client = m_service->makeClient();
    // Errors from the service pass through to the caller; the pending session is then still held,
    // so the user can try again.
    StoredAuthSession updated = co_await client->updatePassword(std::move(newPassword), pending);
    if (!self) {
        co_return;
    }
    // Signed out, or another link arrived, while the new password was on its way: the user has
    // moved on, and signing in now would undo that.
    if (generation != m_signInGeneration || m_pendingPasswordResetSession != pending) {
        log().info(u"[auth] dropped password update that finished after the session changed"_s);
        co_return;
    }
    co_await completeSignIn(std::move(updated), L10n::string(u"auth.password_reset.updated"_s));
}

void AccountSession::signOut(const QString& notice)
{
    // An empty string stands for no notice, which becomes nullopt for the overload that does the
    // work.
    signOut(notice.isEmpty() ? std::nullopt : std::optional<QString>(notice));
}

void AccountSession::signOut(std::optional<QString> notice)
{
    // Read before clearing, since the access token needed for the revocation is gone from the
    // store afterwards.
    const std::optional<StoredAuthSession> stored = m_service->loadStoredSession();
    clearLocalSession(std::move(notice));
    if (stored) {
        QString accessToken = stored->accessToken;
        // Runs after the local sign-out is complete, so a slow or failing service cannot hold it
        // up. The token travels by value.
        cvl::postTask(this, [this, accessToken]() -> QCoro::Task<> { co_await revokeSession(accessToken); });
    }
}

bool AccountSession::signOutRefusedSignIn(
    const std::optional<SignInIdentity>& refused, std::optional<QString> notice)
{
    // Compares with the store as it is now, not with the identity shown on screen. On a mismatch
    // the notice is discarded as well.
    if (!SignInIdentity::matches(refused, m_service->loadStoredSession())) {
        log().info(u"[auth] kept the sign-in: the refused request was made for a sign-in that has ended"_s);
        return false;
    }
    signOut(std::move(notice));
    return true;
}

QCoro::Task<> AccountSession::revokeSession(QString accessToken)
{
    std::shared_ptr<AccountClient> client;
    try {
        client = m_service->makeClient();
    } catch (const std::exception&) {
        // With no client there is nobody to send the token to, and the local sign-out is already
        // done.
        co_return;
    }
    try {
        co_await client->signOut(std::move(accessToken));
    } catch (const std::exception&) {
        // The local sign-out stands; the service lets the session expire on its own.
    }
}

// Local only: it does not contact the service, which is why signOut reads the token before calling
// it.
void AccountSession::clearLocalSession(std::optional<QString> notice)
{
    // Makes refreshes and password updates in flight drop their results instead of restoring the
    // identity cleared below.
    ++m_signInGeneration;
    m_pendingAccountSwitch.reset();
    m_service->clearStoredSession();
    m_analytics.reset();
    m_pendingPasswordResetSession.reset();
    setAuthScreenModeValue(AuthScreenMode::signIn);
    // Adding one guarantees a changed value and thus a signal, even when the form was already in
    // signIn mode.
    setAuthFormResetVersion(m_authFormResetVersion + 1);
    // Runs after the stored session is gone but before the identity fields are emptied. The
    // callback must be set, as calling an empty std::function throws.
    m_forgetSignedInWork();
    setSignedInUserID(std::nullopt);
    setSignedInName(std::nullopt);
    setSignedInEmail(std::nullopt);
    setAuthNotice(std::move(notice));
    m_navigation.setCurrentScreen(Screen::connect());
}

// ---- Incoming URLs and the sign-in callback ----

std::optional<AuthCallbackLink> AccountSession::parseAuthCallback(const QUrl& url)
{
    // Scheme and host are matched without regard to case, the path exactly. Nullopt means the URL
    // is not a sign-in callback, which handleIncomingURL reports as false.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"corvalune"_s && scheme != u"corvaluneapp"_s) {
        return std::nullopt;
    }
    if (url.host().toLower() != u"auth"_s) {
        return std::nullopt;
    }
    if (url.path() != u"/callback"_s) {
        return std::nullopt;
    }
    const QMap<QString, QString> parameters = AuthCallbackLink::callbackParameters(url);
    // error_code wins whenever it is present; error is read only when it is absent.
    const QString errorCode = cvl::text::trimmed(parameters.contains(u"error_code"_s)
            ? parameters.value(u"error_code"_s)
            : parameters.value(u"error"_s));
    const QString errorDescription = cvl::text::trimmed(parameters.value(u"error_description"_s));

    AuthCallbackLink link;
    link.tokenHash = nonBlank(parameters.value(u"token_hash"_s));
    // The default applies only when type is absent; an empty type stays empty. Lower case lets
    // later code compare directly with "recovery".
    link.linkType = cvl::text::trimmed(parameters.value(u"type"_s, u"email"_s)).toLower();
    if (!errorCode.isEmpty()) {
        // A code we know reads in our words; the service's description is English for developers.
        const std::optional<AuthClientError> known
            = AuthClient::errorForCode(parameters.value(u"error_code"_s).trimmed());
        link.expired = known && known->kind() == AuthClientError::Case::linkExpired;
        const QString notice = known ? known->errorDescription() : AuthCallbackLink::plainNotice(errorDescription);
        // Filled for every link with an error code, using a general text when no other is left, so
        // completion can test for its presence alone.
        link.errorMessage = notice.isEmpty() ? L10n::string(u"auth.link.failed"_s) : notice;
    }
    link.accessToken = nonBlank(parameters.value(u"access_token"_s));
    link.refreshToken = nonBlank(parameters.value(u"refresh_token"_s));
    return link;
}

// Returns true at once for a link held for confirmation, but for any other callback only after its
// completion has finished.
QCoro::Task<bool> AccountSession::handleIncomingURL(QUrl url)
{
    std::optional<AuthCallbackLink> link = parseAuthCallback(url);
    if (!link) {
        co_return false;
    }
    // A link for another account must not replace the signed-in user behind their back.
    if (link->carriesCredentials() && m_signedInUserID) {
        // Only one link is held; a newer one replaces it.
        m_pendingAccountSwitch = std::move(link);
        Q_EMIT accountSwitchRequested(m_signedInEmail.value_or(QString()));
        co_return true;
    }
    co_await completeAuthCallback(std::move(*link));
    co_return true;
}

void AccountSession::confirmPendingAccountSwitch()
{
    if (!m_pendingAccountSwitch) {
        return;
    }
    // Moved out and cleared before the task is posted, so a second confirmation finds nothing. A
    // sign-in or sign-out in the meantime also clears the member, making a late confirmation
    // harmless.
    AuthCallbackLink link = std::move(*m_pendingAccountSwitch);
    m_pendingAccountSwitch.reset();
    cvl::postTask(this, [this, link]() -> QCoro::Task<> { co_await completeAuthCallback(link); });
}

void AccountSession::declinePendingAccountSwitch()
{
    m_pendingAccountSwitch.reset();
}

QCoro::Task<> AccountSession::completeAuthCallback(AuthCallbackLink link)
{
    co_await completeAuthCallbackNow(std::move(link));
}

// Settles the link in order: expired, reported error, no credentials, then the exchange with the
// service. Each failure ends on the sign-in screen with a notice; success leads to the reset form
// or to completeSignIn.
QCoro::Task<> AccountSession::completeAuthCallbackNow(AuthCallbackLink link)
{
    QPointer self(this);
    // Comes first because the notices and forms set below belong to the sign-in screen.
    m_navigation.setCurrentScreen(Screen::connect());
    auto fail = [this](QString notice) {
        setAuthScreenModeValue(AuthScreenMode::signIn);
        setAuthNotice(std::move(notice));
        m_pendingPasswordResetSession.reset();
    };
    // A spent link is no dead end: a reset link leads to the reset form (the address stays in
    // the form when this run sent the e-mail), any other to signing in or asking again.
    auto expired = [this, &link]() {
        const bool reset = link.linkType == u"recovery"_s;
        m_pendingPasswordResetSession.reset();
        setAuthScreenModeValue(reset ? AuthScreenMode::forgotPassword : AuthScreenMode::signIn);
        setAuthNotice(L10n::string(reset ? u"auth.link.expired_reset"_s : u"auth.link.expired"_s));
    };
    if (link.expired) {
        expired();
        co_return;
    }
    if (link.errorMessage) {
        fail(*link.errorMessage);
        co_return;
    }
    if (!link.tokenHash && !link.accessToken) {
        fail(L10n::string(u"auth.link.failed"_s));
        co_return;
    }
    std::shared_ptr<AccountClient> client;
    try {
        client = m_service->makeClient();
    } catch (const AccountError& error) {
        fail(error.localizedDescription());
        co_return;
    }

    std::optional<EmailLinkOutcome> outcome;
    // Failures are kept in locals instead of being reported in the catch blocks: fail and expired
    // touch members, so they must wait for the self check after the request.
    std::optional<QString> failure;
    bool linkExpired = false;
    try {
        // When a link carries both kinds of credential, the token hash is used and the access
        // token ignored.
        if (link.tokenHash) {
            outcome = co_await client->completeEmailLink(*link.tokenHash, link.linkType);
        } else {
            // The service verified the link itself and handed over the session's tokens.
            StoredAuthSession session = co_await client->makeSession(*link.accessToken, link.refreshToken);
            // makeSession returns only a session, so the kind of outcome is worked out from the
            // link type here; completeEmailLink supplies its own.
            const bool recovery = link.linkType == u"recovery"_s;
            outcome = EmailLinkOutcome { std::move(session),
                recovery ? EmailLinkOutcome::Kind::passwordRecovery : EmailLinkOutcome::Kind::signedIn,
                recovery ? L10n::string(u"auth.password_reset.choose_new"_s) : QString() };
        }
    } catch (const AccountError& error) {
        failure = error.localizedDescription();
        // Domain and code are both compared, as the same number in another domain would mean a
        // different error.
        linkExpired = error.domain() == u"AuthClientError"_s
            && error.code() == static_cast<qint64>(AuthClientError::Case::linkExpired);
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (!self) {
        co_return;
    }
    if (linkExpired) {
        expired();
        co_return;
    }
    if (failure) {
        fail(*failure);
        co_return;
    }
    if (outcome->kind == EmailLinkOutcome::Kind::passwordRecovery) {
        // Starting a reset counts as an identity change, so a refresh under way cannot bring back
        // the identity cleared below.
        ++m_signInGeneration;
        // Held in memory and not saved here; it becomes the stored session only through
        // updatePassword and completeSignIn.
        m_pendingPasswordResetSession = outcome->session;
        setAuthScreenModeValue(AuthScreenMode::resetPassword);
        setAuthNotice(outcome->message);
        // With no user ID set, handleIncomingURL completes a further link directly instead of
        // asking about switching accounts.
        setSignedInUserID(std::nullopt);
        setSignedInName(std::nullopt);
        setSignedInEmail(std::nullopt);
        co_return;
    }
    // Passing no notice also clears one left from an earlier attempt.
    co_await completeSignIn(outcome->session, std::nullopt);
}
