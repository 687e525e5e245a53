#pragma once

// The Planning Center setup screen's state and actions: the personal access token's application
// ID and secret, stored in the user configuration (the secret in the keyring), then an engine
// restart (the engine reads them only when it starts), the plan caches dropped and the setup
// marked finished. Full-window it moves on to the plans list; as a sheet it asks its presenter
// to close it (`dismissRequested`). Once the engine runs with them, the screen asks Planning Center
// through it (the connection check): a key Planning Center refuses, or an answer that did not
// come, is told here, where the user typed it, and the screen stays.

#include "state/CorvaluneAppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class PCOSetupViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    /// Sheet use: leaving asks the presenter (dismissRequested) and leaves the screen value alone.
    Q_PROPERTY(bool hasDismissAction READ hasDismissAction WRITE setHasDismissAction NOTIFY hasDismissActionChanged)
    Q_PROPERTY(QString pcoAppID READ pcoAppID WRITE setPcoAppID NOTIFY fieldsChanged)
    Q_PROPERTY(QString pcoSecret READ pcoSecret WRITE setPcoSecret NOTIFY fieldsChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY canConnectChanged)
    /// Field to focus: 0 the application ID, 1 the secret, -1 none.
    Q_PROPERTY(int focusedField READ focusedField WRITE setFocusedField NOTIFY focusedFieldChanged)

public:
    enum class Field { appID, secret };
    Q_ENUM(Field)

    explicit PCOSetupViewModel(QObject* parent = nullptr);

    // What every screen restarts the engine with (the composition root sets it); tests give
    // their own per screen.
    static void setDefaultEngineRestarter(std::function<QCoro::Task<>()> restarter);
    [[nodiscard]] static std::function<QCoro::Task<>()> defaultEngineRestarter();
    void setEngineRestarter(std::function<QCoro::Task<>()> restarter) { m_restarter = std::move(restarter); }
    // What asks Planning Center, through the restarted engine, whether it takes the stored key
    // pair: it throws the engine's failure when not. The composition root sets the default; without
    // one (screens under test) the setup leaves without asking.
    static void setDefaultConnectionCheck(std::function<QCoro::Task<>()> check);
    void setConnectionCheck(std::function<QCoro::Task<>()> check) { m_check = std::move(check); }
    // Opens an address in the default browser (default: the desktop's handler).
    void setURLOpener(std::function<void(const QUrl&)> opener) { m_openURL = std::move(opener); }

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    [[nodiscard]] bool hasDismissAction() const { return m_hasDismissAction; }
    void setHasDismissAction(bool has);
    [[nodiscard]] const QString& pcoAppID() const { return m_pcoAppID; }
    void setPcoAppID(const QString& value);
    [[nodiscard]] const QString& pcoSecret() const { return m_pcoSecret; }
    void setPcoSecret(const QString& value);
    [[nodiscard]] bool isSaving() const { return m_isSaving; }
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    [[nodiscard]] QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    [[nodiscard]] bool canConnect() const;
    [[nodiscard]] int focusedField() const { return m_focusedField; }
    void setFocusedField(int field);

    // "https://api.planningcenteronline.com/oauth/applications".
    [[nodiscard]] static QUrl developerPortalURL();
    // "https://api.planningcenteronline.com".
    [[nodiscard]] static QUrl apiBaseURL();

    // The screen is shown: the stored values fill the fields (a failed load changes nothing),
    // then the first empty field takes the focus; when Planning Center refused the stored pair,
    // its words are the message and the secret field takes the focus.
    Q_INVOKABLE void loadSavedCredentials();
    // Starts the connect task; only while canConnect.
    Q_INVOKABLE void connectPCO();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void openDeveloperPortal();
    Q_INVOKABLE void openAPIHost();

    QCoro::Task<> runConnect();

    // The connect step, the setup wizard's too: stores the key pair as typed, restarts the engine
    // (with `restarter`, or the default one when empty) so that it reads the pair, and forgets the
    // service types and plans of the account before. Gives the message to show when the pair could
    // not be stored; nothing else is done then, and the answer comes without waiting.
    static QCoro::Task<std::optional<QString>> connectWithKeyPair(QString appID, QString secret,
        QPointer<CorvaluneAppState> state, std::function<QCoro::Task<>()> restarter);

Q_SIGNALS:
    void appStateChanged();
    void hasDismissActionChanged();
    void fieldsChanged();
    void isSavingChanged();
    void errorMessageChanged();
    void canConnectChanged();
    void focusedFieldChanged();
    // Sheet use: the presenter closes the sheet.
    void dismissRequested();

private:
    void setSaving(bool saving);
    void setErrorMessage(std::optional<QString> message);
    // The focus goes to `field` again even when it was the focused field before.
    void refocus(Field field);
    void leave();

    QPointer<CorvaluneAppState> m_appState;
    bool m_hasDismissAction = false;
    QString m_pcoAppID;
    QString m_pcoSecret;
    bool m_isSaving = false;
    std::optional<QString> m_errorMessage;
    int m_focusedField = -1;
    std::function<QCoro::Task<>()> m_restarter;
    std::function<QCoro::Task<>()> m_check;
    std::function<void(const QUrl&)> m_openURL;
};
