/*
 * Drives the sign-in screen: it holds the form fields, checks them, runs the account action for
 * the current mode and derives the one message to show. The mode and the notice live in the
 * account part of the app state, while busy, status and error live here. An action checks its
 * input and calls refuse on a mistake; otherwise begin marks the screen busy, the call is awaited,
 * and fail or setBusy(false) ends it. After an await, the object may be gone, so a QPointer is
 * tested before members are touched again.
 */
#include "ui/onboarding/ConnectViewModel.h"

#include "services/L10n.h"
#include "support/async/PostTask.h"
#include "support/log/Logger.h"
#include "ui/common/SourceBinding.h"

using namespace Qt::StringLiterals;
using Mode = AccountSession::AuthScreenMode;

namespace {

const cvl::Logger& log()
{
    // Built on first use and then shared by later calls.
    static const cvl::Logger logger(u"ConnectView"_s);
    return logger;
}

} // namespace

ConnectViewModel::ConnectViewModel(QObject* parent)
    : QObject(parent)
{
    // Everything the derived values read announces them again.
    for (auto signal : { &ConnectViewModel::formChanged, &ConnectViewModel::busyChanged, &ConnectViewModel::modeChanged }) {
        connect(this, signal, this, &ConnectViewModel::primaryActionChanged);
    }
    // The mode counts here because the busy text falls back to a wording per mode. Form edits do
    // not, as no message is derived from the fields.
    for (auto signal : { &ConnectViewModel::busyChanged, &ConnectViewModel::messagesChanged, &ConnectViewModel::modeChanged }) {
        connect(this, signal, this, &ConnectViewModel::messageAreaChanged);
    }
}

ConnectViewModel::~ConnectViewModel() = default;

void ConnectViewModel::setAppState(CorvaluneAppState* appState)
{
    // Copied before the rebind because m_appState is replaced by it, and the old engine and
    // account are still needed for disconnecting.
    const QPointer<CorvaluneAppState> previous = m_appState;
    if (!cvl::ui::rebindSource(m_appState, appState, this)) {
        return;
    }
    // The engine and account parts' announcements go with the state they belong to.
    if (previous) {
        // Without this, an old state that lives on would keep resetting the form and changing the
        // mode of a screen now bound to another one.
        QObject::disconnect(&previous->engine(), nullptr, this, nullptr);
        disconnect(&previous->account(), nullptr, this, nullptr);
    }
    if (m_appState) {
        AccountSession* account = &m_appState->account();
        // The mode is announced first, then the e-mail of a pending reset is filled in, which has
        // an effect only in reset mode.
        connect(account, &AccountSession::authScreenModeChanged, this, [this] {
            Q_EMIT modeChanged();
            prefillResetEmail();
        });
        connect(&m_appState->engine(), &EngineStatus::engineLifecycleChanged, this, &ConnectViewModel::engineIsReadyChanged);
        connect(account, &AccountSession::authFormResetVersionChanged, this, &ConnectViewModel::resetForm);
        // The notice is stored in the account, so its change has to be passed on from there; the
        // setters of this class do not see it.
        connect(account, &AccountSession::authNoticeChanged, this, &ConnectViewModel::messageAreaChanged);
    }
    // Sent for a null state too, so that views reread the fallbacks: sign-in mode and an engine
    // that is not ready.
    Q_EMIT appStateChanged();
    Q_EMIT modeChanged();
    Q_EMIT engineIsReadyChanged();
    Q_EMIT messageAreaChanged();
    // The screen appears.
    prefillResetEmail();
}

Mode ConnectViewModel::mode() const
{
    // Not cached here; without an app state the screen stays in sign-in mode, even after
    // switchMode.
    return m_appState ? m_appState->account().authScreenMode() : Mode::signIn;
}

namespace {
// Stores the value and tells whether it differed, so the setters below announce real changes only.
template <typename T> bool assign(T& field, const T& value)
{
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}
} // namespace

void ConnectViewModel::setFullName(const QString& value)
{
    if (assign(m_fullName, value)) {
        Q_EMIT formChanged();
    }
}

void ConnectViewModel::setEmail(const QString& value)
{
    if (assign(m_email, value)) {
        Q_EMIT formChanged();
    }
}

void ConnectViewModel::setPassword(const QString& value)
{
    if (assign(m_password, value)) {
        Q_EMIT formChanged();
    }
}

void ConnectViewModel::setConfirmPassword(const QString& value)
{
    if (assign(m_confirmPassword, value)) {
        Q_EMIT formChanged();
    }
}

void ConnectViewModel::setPasswordVisible(bool visible)
{
    if (assign(m_isPasswordVisible, visible)) {
        Q_EMIT formChanged();
    }
}

void ConnectViewModel::setConfirmPasswordVisible(bool visible)
{
    if (assign(m_isConfirmPasswordVisible, visible)) {
        Q_EMIT formChanged();
    }
}

void ConnectViewModel::setFocusedFieldValue(int value)
{
    // Any number outside 0 to confirmPassword, such as -1, means that no field has the focus.
    setFocusedField(value >= 0 && value <= static_cast<int>(Field::confirmPassword)
            ? std::optional<Field>(static_cast<Field>(value))
            : std::nullopt);
}

void ConnectViewModel::setFocusedField(std::optional<Field> field)
{
    if (assign(m_focusedField, field)) {
        Q_EMIT focusedFieldChanged();
    }
}

void ConnectViewModel::setBusy(bool busy)
{
    // Besides the display, this flag locks the primary action and switchMode while a request runs.
    if (assign(m_isAuthenticating, busy)) {
        Q_EMIT busyChanged();
    }
}

void ConnectViewModel::setAuthStatusMessage(std::optional<QString> message)
{
    if (assign(m_authStatusMessage, message)) {
        Q_EMIT messagesChanged();
    }
}

void ConnectViewModel::setErrorMessage(std::optional<QString> message)
{
    if (assign(m_errorMessage, message)) {
        Q_EMIT messagesChanged();
    }
}

bool ConnectViewModel::engineIsReady() const
{
    if (!m_appState) {
        return false;
    }
    using Lifecycle = EngineStatus::EngineLifecycleState;
    const Lifecycle lifecycle = m_appState->engine().engineLifecycle();
    // An engine that is running or has completed counts as ready too, not just one in the ready
    // state.
    return lifecycle == Lifecycle::ready || lifecycle == Lifecycle::running || lifecycle == Lifecycle::completed;
}

QString ConnectViewModel::normalizedEmail() const
{
    return m_email.trimmed().toLower();
}

bool ConnectViewModel::isPlausibleEmail(const QString& normalized)
{
    // Meant to catch typing slips only: an @ and a dot must occur somewhere. "ana@example" is
    // refused for its missing dot.
    return normalized.contains(u'@') && normalized.contains(u'.');
}

bool ConnectViewModel::isPrimaryActionDisabled() const
{
    if (m_isAuthenticating) {
        return true;
    }
    // Tests for empty fields only. A malformed e-mail or two different passwords leave the button
    // enabled, and the run methods then answer with an error text.
    switch (mode()) {
    case Mode::signIn:
        return normalizedEmail().isEmpty() || m_password.isEmpty();
    case Mode::createAccount:
        return m_fullName.trimmed().isEmpty() || normalizedEmail().isEmpty() || m_password.isEmpty()
            || m_confirmPassword.isEmpty();
    case Mode::forgotPassword:
        return normalizedEmail().isEmpty();
    case Mode::resetPassword:
        return m_password.isEmpty() || m_confirmPassword.isEmpty();
    }
    return true;
}

QString ConnectViewModel::messageKind() const
{
    // The order is the priority: busy hides an error, an error hides the account's notice, and a
    // notice hides a status left on its own.
    if (m_isAuthenticating) {
        return u"busy"_s;
    }
    if (m_errorMessage) {
        return u"error"_s;
    }
    if (m_appState && m_appState->account().authNotice()) {
        return u"notice"_s;
    }
    if (m_authStatusMessage) {
        return u"status"_s;
    }
    return QString();
}

QString ConnectViewModel::messageText() const
{
    const QString kind = messageKind();
    if (kind == u"busy"_s) {
        // The fallback by mode covers the moments when busy is set without a status, as in begin,
        // where setBusy comes before the status text.
        if (m_authStatusMessage) {
            return *m_authStatusMessage;
        }
        switch (mode()) {
        case Mode::signIn:
            return L10n::string(u"connect.status.signing_in"_s);
        case Mode::createAccount:
            return L10n::string(u"connect.status.creating_account"_s);
        case Mode::forgotPassword:
            return L10n::string(u"connect.status.sending_reset"_s);
        case Mode::resetPassword:
            return L10n::string(u"connect.status.updating_password"_s);
        }
    }
    if (kind == u"error"_s) {
        // Reading the optional is valid because messageKind returned this kind only after finding
        // it set; the same holds for the two cases below.
        return *m_errorMessage;
    }
    if (kind == u"notice"_s) {
        return *m_appState->account().authNotice();
    }
    if (kind == u"status"_s) {
        return *m_authStatusMessage;
    }
    return QString();
}

QString ConnectViewModel::resetSubtitle() const
{
    // A pending reset session supplies the address for the subtitle; otherwise the wording without
    // one is used.
    if (m_appState && m_appState->account().pendingPasswordResetSession()) {
        return L10n::format(u"connect.reset.subtitle.email"_s, m_appState->account().pendingPasswordResetSession()->email);
    }
    return L10n::string(u"connect.reset.subtitle"_s);
}

std::shared_ptr<SignInActions> ConnectViewModel::actions()
{
    // Created on first need and then reused, so a cancel reaches the same client that started the
    // browser sign-in. The shared pointer is returned by value: in a co_await expression the
    // temporary keeps the client alive until the call ends, even if this object is destroyed
    // meanwhile.
    if (!m_actions) {
        // The sign-in client reads the app's defaults; a screen without the app state has no
        // account to sign in to.
        if (!m_appState) {
            throw SignInActionError(u"Sign-in is not available here."_s);
        }
        m_actions = SignInActions::makeDefault(m_appState->defaults());
    }
    return m_actions;
}

void ConnectViewModel::performPrimaryAction()
{
    // Lets a plain call from the view start the coroutine, which reports its outcome through the
    // signals instead of a return value.
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await runPrimaryAction(); });
}

void ConnectViewModel::signInWithGoogle()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await runSignInWithGoogle(); });
}

QCoro::Task<> ConnectViewModel::runPrimaryAction()
{
    // The mode is read once, at the start, and settles which action runs.
    switch (mode()) {
    case Mode::signIn:
        co_await runSignIn();
        break;
    case Mode::createAccount:
        co_await runCreateAccount();
        break;
    case Mode::forgotPassword:
        co_await runSendPasswordReset();
        break;
    case Mode::resetPassword:
        co_await runUpdatePassword();
        break;
    }
}

void ConnectViewModel::refuse(const QString& errorKey)
{
    // Used before begin, so busy, focus and the account's notice are left as they are.
    setErrorMessage(L10n::string(errorKey));
}

void ConnectViewModel::begin(const QString& statusKey, bool clearNotice)
{
    // Clearing the error matters because it would otherwise show again as soon as busy ends.
    setFocusedField(std::nullopt);
    setBusy(true);
    setErrorMessage(std::nullopt);
    if (clearNotice && m_appState && m_appState->account().authNotice()) {
        // The notice is cleared by setting the current mode again with no notice, since the
        // account takes the two together.
        m_appState->account().setAuthScreenMode(m_appState->account().authScreenMode(), std::nullopt);
    }
    setAuthStatusMessage(L10n::string(statusKey));
}

void ConnectViewModel::fail(const QString& description)
{
    setAuthStatusMessage(std::nullopt);
    setErrorMessage(description);
    // Busy is released last: by then the error is in place, and the message changes from busy
    // straight to the error.
    setBusy(false);
}

// The awaited calls below run in tasks that outlive the screen: `self` tells whether the screen's
// state is still there to update; the app state is reached through its own guard.
QCoro::Task<> ConnectViewModel::runSignInWithGoogle()
{
    QPointer<ConnectViewModel> self(this);
    begin(u"connect.status.waiting_for_browser"_s, true);
    // Each start takes a new number and a cancel raises it too. If attempt 1 is cancelled (2) and
    // the user starts again (3), the first task resumes with 1, sees 3 and ends without disturbing
    // the new one.
    const quint64 attempt = ++m_googleAttempt;
    m_isWaitingForBrowser = true;
    // Announced again because begin sent its signal before the waiting flag was set.
    Q_EMIT busyChanged();
    std::optional<StoredAuthSession> session;
    std::optional<QString> failure;
    try {
        session = co_await actions()->signInWithGoogle();
    } catch (const SignInActionError& error) {
        // Only the text is recorded here; fail touches members and has to wait for the check of
        // self below.
        failure = error.localizedDescription();
    }
    // Must come before the attempt check, which already reads a member.
    if (!self) {
        co_return;
    }
    if (attempt != m_googleAttempt) {
        if (session) {
            log().info(u"[auth] ignored a Google sign-in that finished after it was cancelled"_s);
        }
        co_return;
    }
    // From here on cancelGoogleSignIn does nothing: the browser step is over and the session is
    // about to be handed to the account.
    m_isWaitingForBrowser = false;
    Q_EMIT busyChanged();
    if (failure) {
        fail(*failure);
        co_return;
    }
    setAuthStatusMessage(std::nullopt);
    // A local guard, so the await below does not depend on this object's member. The session is
    // set at this point, as a caught failure has already returned.
    QPointer<CorvaluneAppState> state(m_appState);
    if (state) {
        co_await state->account().completeSignIn(std::move(*session), std::nullopt);
    }
    // Tested a second time because completeSignIn is another suspension during which the screen
    // can go away.
    if (self) {
        setBusy(false);
    }
}

void ConnectViewModel::cancelGoogleSignIn()
{
    if (!m_isWaitingForBrowser) {
        return;
    }
    // Raised before the client is told, so a task that resumes during the cancel call already
    // finds itself outdated.
    ++m_googleAttempt;
    actions()->cancelGoogleSignIn();
    log().info(u"[auth] Google sign-in cancelled from the sign-in screen"_s);
    m_isWaitingForBrowser = false;
    setAuthStatusMessage(std::nullopt);
    // The cancelled task returns without releasing busy, so it has to happen here.
    setBusy(false);
    Q_EMIT busyChanged();
}

QCoro::Task<> ConnectViewModel::runSignIn()
{
    const QString email = normalizedEmail();
    // Checked again although the button is disabled for empty fields, since a value can be present
    // and still not look like an address.
    if (!isPlausibleEmail(email)) {
        refuse(u"connect.error.invalid_email"_s);
        co_return;
    }
    if (m_password.isEmpty()) {
        refuse(u"connect.error.enter_password"_s);
        co_return;
    }
    QPointer<ConnectViewModel> self(this);
    begin(u"connect.status.signing_in"_s, true);
    std::optional<QString> failure;
    try {
        StoredAuthSession session = co_await actions()->signInWithPassword(email, m_password);
        if (self) {
            setAuthStatusMessage(std::nullopt);
        }
        // m_appState is a member and may be read only while self is alive; if the screen is gone,
        // the session is not passed on.
        QPointer<CorvaluneAppState> state(self ? m_appState : nullptr);
        if (state) {
            co_await state->account().completeSignIn(std::move(session), std::nullopt);
        }
    } catch (const SignInActionError& error) {
        // Covers both awaits, so an error of this type from completing the sign-in is shown like
        // one from the request.
        failure = error.localizedDescription();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        fail(*failure);
    } else {
        setBusy(false);
    }
}

QCoro::Task<> ConnectViewModel::runCreateAccount()
{
    const QString fullName = m_fullName.trimmed();
    const QString email = normalizedEmail();
    // The checks run from the top of the form down and stop at the first problem, so one error
    // shows at a time. A name made of spaces is empty after trimming.
    if (fullName.isEmpty()) {
        refuse(u"connect.error.enter_full_name"_s);
        co_return;
    }
    if (!isPlausibleEmail(email)) {
        refuse(u"connect.error.invalid_email"_s);
        co_return;
    }
    if (m_password.isEmpty()) {
        refuse(u"connect.error.enter_password"_s);
        co_return;
    }
    if (m_password != m_confirmPassword) {
        refuse(u"connect.error.passwords_do_not_match"_s);
        co_return;
    }
    QPointer<ConnectViewModel> self(this);
    begin(u"connect.status.creating_account"_s, true);
    std::optional<QString> failure;
    bool signupNotReady = false;
    try {
        StoredAuthSession session = co_await actions()->signUp(fullName, email, m_password);
        if (self) {
            setAuthStatusMessage(std::nullopt);
        }
        QPointer<CorvaluneAppState> state(self ? m_appState : nullptr);
        if (state) {
            co_await state->account().completeSignIn(std::move(session), std::nullopt);
        }
    } catch (const SignInActionError& error) {
        failure = error.localizedDescription();
        // Noted here because the exception object is gone once the handler ends.
        signupNotReady = error.isSignupNotReady();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        setBusy(false);
        co_return;
    }
    // The order matters: fail releases busy, without which switchMode would return at once, and
    // switchMode clears the error, so the text is set again after it.
    fail(*failure);
    if (signupNotReady) {
        // The account exists but needs signing in: the sign-in form, with the e-mail kept.
        switchMode(Mode::signIn);
        setErrorMessage(*failure);
    }
}

QCoro::Task<> ConnectViewModel::runSendPasswordReset()
{
    const QString email = normalizedEmail();
    if (!isPlausibleEmail(email)) {
        refuse(u"connect.error.invalid_email"_s);
        co_return;
    }
    QPointer<ConnectViewModel> self(this);
    begin(u"connect.status.sending_reset"_s, true);
    std::optional<QString> failure;
    try {
        co_await actions()->sendPasswordReset(email);
    } catch (const SignInActionError& error) {
        failure = error.localizedDescription();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        fail(*failure);
        co_return;
    }
    // On success the confirmation becomes the account's notice under the unchanged mode; it
    // becomes visible when busy is released below.
    setAuthStatusMessage(std::nullopt);
    if (m_appState) {
        m_appState->account().setAuthScreenMode(m_appState->account().authScreenMode(), L10n::format(u"connect.notice.reset_sent"_s, email));
    }
    setBusy(false);
}

QCoro::Task<> ConnectViewModel::runUpdatePassword()
{
    if (m_password.isEmpty()) {
        refuse(u"connect.error.enter_new_password"_s);
        co_return;
    }
    if (m_password != m_confirmPassword) {
        refuse(u"connect.error.passwords_do_not_match"_s);
        co_return;
    }
    QPointer<ConnectViewModel> self(this);
    // Passes false so that a notice already on show is still there when the update ends.
    begin(u"connect.status.updating_password"_s, false);
    std::optional<QString> failure;
    try {
        QPointer<CorvaluneAppState> state(m_appState);
        if (!state) {
            throw SignInActionError(L10n::string(u"connect.error.enter_new_password"_s));
        }
        // The one action that goes through the account instead of the sign-in client, hence the
        // handler for AccountError.
        co_await state->account().updatePassword(m_password);
    } catch (const AccountError& error) {
        failure = error.localizedDescription();
    } catch (const SignInActionError& error) {
        failure = error.localizedDescription();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        fail(*failure);
    } else {
        setAuthStatusMessage(std::nullopt);
        setBusy(false);
    }
}

void ConnectViewModel::switchMode(int mode)
{
    // The range is tested before the cast, so a number from the view that names no mode is
    // ignored.
    if (mode < 0 || mode > static_cast<int>(Mode::resetPassword)) {
        return;
    }
    switchMode(static_cast<Mode>(mode));
}

void ConnectViewModel::switchMode(Mode mode)
{
    // A running action reports into the current form, so the form may not change under it.
    if (m_isAuthenticating) {
        return;
    }
    if (m_appState) {
        m_appState->account().setAuthScreenMode(mode, std::nullopt);
    }
    // The e-mail is kept on purpose of reuse across forms, while the name, the passwords and their
    // visibility start over. The fields are cleared directly, so one formChanged covers them
    // together.
    setErrorMessage(std::nullopt);
    setAuthStatusMessage(std::nullopt);
    m_fullName.clear();
    m_password.clear();
    m_confirmPassword.clear();
    m_isPasswordVisible = false;
    m_isConfirmPasswordVisible = false;
    Q_EMIT formChanged();
}

void ConnectViewModel::resetForm()
{
    // Goes further than switchMode: the e-mail and the focus are cleared too, and it runs even
    // while an action is in progress. Mode and notice are left to the account.
    m_fullName.clear();
    m_email.clear();
    m_password.clear();
    m_confirmPassword.clear();
    m_isPasswordVisible = false;
    m_isConfirmPasswordVisible = false;
    Q_EMIT formChanged();
    setErrorMessage(std::nullopt);
    setAuthStatusMessage(std::nullopt);
    setFocusedField(std::nullopt);
}

void ConnectViewModel::prefillResetEmail()
{
    // Both conditions are needed: a pending session alone must not overwrite the e-mail typed in
    // another form. In reset mode the session's address replaces whatever the field held.
    if (m_appState && m_appState->account().pendingPasswordResetSession() && mode() == Mode::resetPassword) {
        setEmail(m_appState->account().pendingPasswordResetSession()->email);
    }
}
