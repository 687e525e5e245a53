#pragma once

// Who is signed in and the sign-in screen's state: the screen's form and notice, the signed-in
// identity and the name the plans screen greets with, a password reset under way and a sign-in
// link held until the user agrees to switch accounts; with the actions that sign in and out and
// complete the links the sign-in service sends. Part of CorvaluneAppState; lives on the main
// thread.
//
// Its operations never throw to their callers except `updatePassword`. What signing in and out
// does beyond the account (the screen shown, the Planning Center lists and the job a sign-out
// forgets) goes through the navigation part and the callback it is handed.

#include "state/AccountService.h"
#include "state/AuthCallbackLink.h"

#include "analytics/AnalyticsRecorder.h"
#include "protocol/StoredAuthSession.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppNavigation;

class AccountSession final : public QObject {
    Q_OBJECT
    // The sign-in screen's form.
    Q_PROPERTY(AuthScreenMode authScreenMode READ authScreenMode WRITE setAuthScreenModeValue NOTIFY authScreenModeChanged)
    // Rises on every sign-out; the sign-in screen clears its inputs when it changes.
    Q_PROPERTY(int authFormResetVersion READ authFormResetVersion NOTIFY authFormResetVersionChanged)
    // The signed-in identity ("" when signed out or unknown).
    Q_PROPERTY(QString signedInUserID READ signedInUserIDText NOTIFY signedInUserIDChanged)
    Q_PROPERTY(QString signedInName READ signedInNameText NOTIFY signedInNameChanged)
    Q_PROPERTY(QString signedInEmail READ signedInEmailText NOTIFY signedInEmailChanged)
    // The name the plans screen greets with ("" when there is none).
    Q_PROPERTY(QString greetingName READ greetingNameText NOTIFY greetingNameChanged)
    // The notice on the sign-in screen ("" when none); plain text.
    Q_PROPERTY(QString authNotice READ authNoticeText NOTIFY authNoticeChanged)

public:
    enum class AuthScreenMode { signIn, createAccount, forgotPassword, resetPassword };
    Q_ENUM(AuthScreenMode)

    // `service` may be null: then no session is stored and making a client fails as a missing
    // sign-in configuration. `forgetSignedInWork` runs as a sign-out clears the local session, to
    // drop what belonged to the user beyond the account. A sign-in identifies the user to
    // `analytics` and a sign-out forgets them there.
    AccountSession(std::shared_ptr<AccountService> service, AnalyticsRecorder analytics, AppNavigation& navigation,
        std::function<void()> forgetSignedInWork, QObject* parent = nullptr);

    // Once, as the app state starts: shows `startupNotice`, and with `restoreSession` takes up the
    // stored session (its identity at once, the service's word on it later). True when a session
    // was taken up.
    bool start(bool restoreSession, std::optional<QString> startupNotice);

    [[nodiscard]] AuthScreenMode authScreenMode() const { return m_authScreenMode; }
    [[nodiscard]] int authFormResetVersion() const { return m_authFormResetVersion; }
    [[nodiscard]] const std::optional<QString>& signedInUserID() const { return m_signedInUserID; }
    [[nodiscard]] const std::optional<QString>& signedInName() const { return m_signedInName; }
    [[nodiscard]] const std::optional<QString>& signedInEmail() const { return m_signedInEmail; }
    [[nodiscard]] const std::optional<QString>& authNotice() const { return m_authNotice; }
    [[nodiscard]] const std::optional<StoredAuthSession>& pendingPasswordResetSession() const
    {
        return m_pendingPasswordResetSession;
    }

    // ---- Sign-in state and account actions ----
    void applySessionIdentity(const StoredAuthSession& session);
    QCoro::Task<> refreshAccountState();
    [[nodiscard]] std::optional<QString> greetingName() const;
    void setAuthScreenMode(AuthScreenMode mode, std::optional<QString> notice);
    QCoro::Task<> completeSignIn(StoredAuthSession session, std::optional<QString> notice);
    // Throws AccountError: domain "CorvaluneAuth" code 1 without a recovery session, else the
    // client's configuration error or the service's error.
    QCoro::Task<> updatePassword(QString newPassword);
    Q_INVOKABLE void signOut(const QString& notice = QString());
    void signOut(std::optional<QString> notice);
    // The engine refused a request made for `refused` (none: made with no one signed in): signs
    // out with the notice only while that sign-in is still the stored one. When the user has
    // signed out or signed in again since, the refusal says nothing about who is signed in now and
    // nothing changes. True when it signed out.
    bool signOutRefusedSignIn(const std::optional<SignInIdentity>& refused, std::optional<QString> notice);
    void clearLocalSession(std::optional<QString> notice);

    // ---- Incoming URLs and the sign-in callback ----
    // True when the URL was a sign-in callback (whatever its outcome).
    QCoro::Task<bool> handleIncomingURL(QUrl url);
    [[nodiscard]] static std::optional<AuthCallbackLink> parseAuthCallback(const QUrl& url);
    QCoro::Task<> completeAuthCallback(AuthCallbackLink link);
    // After the user confirmed switching accounts for a link that arrived while someone else was
    // signed in.
    Q_INVOKABLE void confirmPendingAccountSwitch();
    Q_INVOKABLE void declinePendingAccountSwitch();
    [[nodiscard]] bool hasPendingAccountSwitch() const { return m_pendingAccountSwitch.has_value(); }

Q_SIGNALS:
    void authScreenModeChanged();
    void authFormResetVersionChanged();
    void signedInUserIDChanged();
    void signedInNameChanged();
    void signedInEmailChanged();
    void greetingNameChanged();
    void authNoticeChanged();
    // A sign-in link arrived while another user is signed in; the screen asks before switching
    // (confirmPendingAccountSwitch / declinePendingAccountSwitch).
    void accountSwitchRequested(const QString& currentEmail);

private:
    // Field writers: each publishes its own change.
    void setAuthScreenModeValue(AuthScreenMode mode);
    void setAuthFormResetVersion(int version);
    void setSignedInUserID(std::optional<QString> value);
    void setSignedInName(std::optional<QString> value);
    void setSignedInEmail(std::optional<QString> value);
    void setAuthNotice(std::optional<QString> notice);

    [[nodiscard]] QString signedInUserIDText() const { return m_signedInUserID.value_or(QString()); }
    [[nodiscard]] QString signedInNameText() const { return m_signedInName.value_or(QString()); }
    [[nodiscard]] QString signedInEmailText() const { return m_signedInEmail.value_or(QString()); }
    [[nodiscard]] QString greetingNameText() const { return greetingName().value_or(QString()); }
    [[nodiscard]] QString authNoticeText() const { return m_authNotice.value_or(QString()); }

    QCoro::Task<> completeAuthCallbackNow(AuthCallbackLink link);
    QCoro::Task<> revokeSession(QString accessToken);

    std::shared_ptr<AccountService> m_service;
    AnalyticsRecorder m_analytics;
    AppNavigation& m_navigation;
    std::function<void()> m_forgetSignedInWork;
    // Rises at every sign-in and sign-out; a refresh or password update that finishes after the
    // identity changed under it is dropped, so a sign-out is never silently undone.
    quint64 m_signInGeneration = 0;
    std::optional<AuthCallbackLink> m_pendingAccountSwitch;

    AuthScreenMode m_authScreenMode = AuthScreenMode::signIn;
    int m_authFormResetVersion = 0;
    std::optional<QString> m_signedInUserID;
    std::optional<QString> m_signedInName;
    std::optional<QString> m_signedInEmail;
    std::optional<QString> m_authNotice;
    std::optional<StoredAuthSession> m_pendingPasswordResetSession;
};
