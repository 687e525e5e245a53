#pragma once

// The sign-in screen's state and actions: one screen for signing in (e-mail and password, or
// Google in the system browser), creating an account, asking for a reset e-mail and choosing a
// new password after a reset link. It checks what was typed, runs one account action at a time
// and shows its progress, its error or the app state's notice. After a sign-in the app state
// takes over (it stores the session and moves on). Actions are not cancelled when the screen
// goes away: their results still reach the app state.

#include "state/CorvaluneAppState.h"
#include "ui/onboarding/SignInActions.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>
#include <optional>

class ConnectViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The central app state; the screen cannot act without it.
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// The mode, as the app state's account part holds it (AuthScreenMode: 0 signIn, 1 createAccount,
    /// 2 forgotPassword, 3 resetPassword).
    Q_PROPERTY(int mode READ modeValue NOTIFY modeChanged)
    Q_PROPERTY(QString fullName READ fullName WRITE setFullName NOTIFY formChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY formChanged)
    Q_PROPERTY(bool isPasswordVisible READ isPasswordVisible WRITE setPasswordVisible NOTIFY formChanged)
    Q_PROPERTY(bool isConfirmPasswordVisible READ isConfirmPasswordVisible WRITE setConfirmPasswordVisible NOTIFY
            formChanged)
    /// Which input should hold the keyboard focus (Field), -1 for none.
    Q_PROPERTY(int focusedField READ focusedFieldValue WRITE setFocusedFieldValue NOTIFY focusedFieldChanged)
    /// An account action is running.
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY busyChanged)
    /// A Google sign-in waits for the user in the browser; it can be cancelled from the screen.
    Q_PROPERTY(bool isWaitingForBrowser READ isWaitingForBrowser NOTIFY busyChanged)
    Q_PROPERTY(QString authStatusMessage READ authStatusMessageText NOTIFY messagesChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY messagesChanged)
    Q_PROPERTY(bool engineIsReady READ engineIsReady NOTIFY engineIsReadyChanged)
    Q_PROPERTY(bool isPrimaryActionDisabled READ isPrimaryActionDisabled NOTIFY primaryActionChanged)
    /// What the message area shows: "busy", "error", "notice", "status" or "" (nothing).
    Q_PROPERTY(QString messageKind READ messageKind NOTIFY messageAreaChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY messageAreaChanged)
    /// The reset card's subtitle (with the pending reset's e-mail when there is one).
    Q_PROPERTY(QString resetSubtitle READ resetSubtitle NOTIFY modeChanged)

public:
    enum class Field { fullName, email, password, confirmPassword };
    Q_ENUM(Field)

    explicit ConnectViewModel(QObject* parent = nullptr);
    ~ConnectViewModel() override;

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    // Default: the sign-in client over the standard user defaults.
    void setSignInActions(std::shared_ptr<SignInActions> actions) { m_actions = std::move(actions); }

    [[nodiscard]] AccountSession::AuthScreenMode mode() const;
    [[nodiscard]] int modeValue() const { return static_cast<int>(mode()); }
    [[nodiscard]] const QString& fullName() const { return m_fullName; }
    void setFullName(const QString& value);
    [[nodiscard]] const QString& email() const { return m_email; }
    void setEmail(const QString& value);
    [[nodiscard]] const QString& password() const { return m_password; }
    void setPassword(const QString& value);
    [[nodiscard]] const QString& confirmPassword() const { return m_confirmPassword; }
    void setConfirmPassword(const QString& value);
    [[nodiscard]] bool isPasswordVisible() const { return m_isPasswordVisible; }
    void setPasswordVisible(bool visible);
    [[nodiscard]] bool isConfirmPasswordVisible() const { return m_isConfirmPasswordVisible; }
    void setConfirmPasswordVisible(bool visible);
    [[nodiscard]] std::optional<Field> focusedField() const { return m_focusedField; }
    [[nodiscard]] int focusedFieldValue() const { return m_focusedField ? static_cast<int>(*m_focusedField) : -1; }
    void setFocusedFieldValue(int value);
    [[nodiscard]] bool isAuthenticating() const { return m_isAuthenticating; }
    [[nodiscard]] bool isWaitingForBrowser() const { return m_isWaitingForBrowser; }
    [[nodiscard]] const std::optional<QString>& authStatusMessage() const { return m_authStatusMessage; }
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    [[nodiscard]] QString authStatusMessageText() const { return m_authStatusMessage.value_or(QString()); }
    [[nodiscard]] QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    [[nodiscard]] bool engineIsReady() const;
    // The typed e-mail trimmed and lower-cased: what every check and action uses.
    [[nodiscard]] QString normalizedEmail() const;
    [[nodiscard]] static bool isPlausibleEmail(const QString& normalized);
    [[nodiscard]] bool isPrimaryActionDisabled() const;
    [[nodiscard]] QString messageKind() const;
    [[nodiscard]] QString messageText() const;
    [[nodiscard]] QString resetSubtitle() const;

    // Each starts its task and returns at once.
    Q_INVOKABLE void performPrimaryAction();
    Q_INVOKABLE void signInWithGoogle();
    // Ends a Google sign-in that waits for the browser at once and gives the screen back; what
    // the browser sends afterwards is ignored.
    Q_INVOKABLE void cancelGoogleSignIn();
    Q_INVOKABLE void switchMode(int mode);
    void switchMode(AccountSession::AuthScreenMode mode);
    // Every change of the app state's form-reset counter clears the form.
    void resetForm();
    // In reset mode with a pending reset, the e-mail is the reset's.
    void prefillResetEmail();

    // The tasks themselves, awaitable by tests.
    QCoro::Task<> runPrimaryAction();
    QCoro::Task<> runSignInWithGoogle();
    QCoro::Task<> runSignIn();
    QCoro::Task<> runCreateAccount();
    QCoro::Task<> runSendPasswordReset();
    QCoro::Task<> runUpdatePassword();

Q_SIGNALS:
    void appStateChanged();
    void modeChanged();
    void formChanged();
    void focusedFieldChanged();
    void busyChanged();
    void messagesChanged();
    void engineIsReadyChanged();
    void primaryActionChanged();
    void messageAreaChanged();

private:
    // A failed check: the error shows, nothing else changes.
    void refuse(const QString& errorKey);
    // The common start of an action after its checks.
    void begin(const QString& statusKey, bool clearNotice);
    // The common end of a failed action.
    void fail(const QString& description);
    void setBusy(bool busy);
    void setAuthStatusMessage(std::optional<QString> message);
    void setErrorMessage(std::optional<QString> message);
    void setFocusedField(std::optional<Field> field);
    std::shared_ptr<SignInActions> actions();

    QPointer<CorvaluneAppState> m_appState;
    std::shared_ptr<SignInActions> m_actions;
    std::optional<Field> m_focusedField;
    QString m_fullName;
    QString m_email;
    QString m_password;
    QString m_confirmPassword;
    bool m_isPasswordVisible = false;
    bool m_isConfirmPasswordVisible = false;
    bool m_isAuthenticating = false;
    bool m_isWaitingForBrowser = false;
    // Counts Google sign-ins; a cancel moves it on, so the cancelled one's outcome is dropped.
    quint64 m_googleAttempt = 0;
    std::optional<QString> m_authStatusMessage;
    std::optional<QString> m_errorMessage;
};
