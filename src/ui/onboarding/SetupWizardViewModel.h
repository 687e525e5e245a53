#pragma once

// The first-run setup wizard: four steps (welcome, Planning Center, folder naming, ready), the
// Planning Center connection (the key pair stored in the user configuration, then an engine
// restart), the naming guidance to acknowledge, and the close that records whether the setup was
// complete. It follows the Planning Center state: whenever that changes the wizard moves to the
// step it calls for, backward included.

#include "state/CorvaluneAppState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace cvl {
class UserDefaults;
}

class SetupWizardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CorvaluneAppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(WizardStep step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString pcoAppID READ pcoAppID WRITE setPcoAppID NOTIFY fieldsChanged)
    Q_PROPERTY(QString pcoSecret READ pcoSecret WRITE setPcoSecret NOTIFY fieldsChanged)
    Q_PROPERTY(bool isSavingPCO READ isSavingPCO NOTIFY isSavingPCOChanged)
    Q_PROPERTY(QString pcoError READ pcoErrorText NOTIFY pcoErrorChanged)
    Q_PROPERTY(bool folderNamingAcknowledged READ folderNamingAcknowledged NOTIFY folderNamingAcknowledgedChanged)
    // Derived; announced with `derivedChanged`.
    Q_PROPERTY(bool isPCOConfigured READ isPCOConfigured NOTIFY derivedChanged)
    Q_PROPERTY(bool isSetupComplete READ isSetupComplete NOTIFY derivedChanged)
    Q_PROPERTY(bool isPrimaryEnabled READ isPrimaryEnabled NOTIFY derivedChanged)
    Q_PROPERTY(QString primaryButtonTitleKey READ primaryButtonTitleKey NOTIFY derivedChanged)
    /// The host name of the Planning Center API shown in the token hint ("" hides the hint).
    Q_PROPERTY(QString apiHost READ apiHost CONSTANT)

public:
    enum class WizardStep { welcome = 0, planningCenter = 1, folderNaming = 2, ready = 3 };
    Q_ENUM(WizardStep)

    explicit SetupWizardViewModel(QObject* parent = nullptr);

    // Seams; defaults: the app state's user defaults, the engine restart of the Planning Center setup
    // screen, the desktop's browser.
    void setDefaults(cvl::UserDefaults* defaults) { m_defaults = defaults; }
    void setEngineRestarter(std::function<QCoro::Task<>()> restarter) { m_restarter = std::move(restarter); }
    void setURLOpener(std::function<void(const QUrl&)> opener) { m_openURL = std::move(opener); }

    [[nodiscard]] static std::optional<WizardStep> stepFromRawValue(int raw);
    // The maker's get-started guide.
    [[nodiscard]] static QUrl fullGuideURL();

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    void setAppState(CorvaluneAppState* appState);
    [[nodiscard]] WizardStep step() const { return m_step; }
    [[nodiscard]] const QString& pcoAppID() const { return m_pcoAppID; }
    void setPcoAppID(const QString& value);
    [[nodiscard]] const QString& pcoSecret() const { return m_pcoSecret; }
    void setPcoSecret(const QString& value);
    [[nodiscard]] bool isSavingPCO() const { return m_isSavingPCO; }
    [[nodiscard]] const std::optional<QString>& pcoError() const { return m_pcoError; }
    [[nodiscard]] QString pcoErrorText() const { return m_pcoError.value_or(QString()); }
    [[nodiscard]] bool folderNamingAcknowledged() const { return m_folderNamingAcknowledged; }

    [[nodiscard]] bool isPCOConfigured() const;
    [[nodiscard]] bool isSetupComplete() const;
    [[nodiscard]] bool isPrimaryEnabled() const;
    [[nodiscard]] QString primaryButtonTitleKey() const;
    [[nodiscard]] QString apiHost() const;

    // The wizard is shown: the stored key pair fills the fields, the step follows the setup
    // state, and the start is reported.
    Q_INVOKABLE void appeared();
    void loadSavedCredentials();
    // The step the Planning Center state calls for.
    Q_INVOKABLE void syncStep();
    Q_INVOKABLE void primaryAction();
    QCoro::Task<> connectPlanningCenter();
    Q_INVOKABLE void skipCurrentStep();
    Q_INVOKABLE void continueWithoutPlanningCenter();
    Q_INVOKABLE void openDeveloperPortal();
    Q_INVOKABLE void openAPIHost();
    Q_INVOKABLE void toggleNamingAcknowledgement();
    Q_INVOKABLE void finishWizard();
    Q_INVOKABLE void openFullGuide();

Q_SIGNALS:
    void appStateChanged();
    void stepChanged();
    void fieldsChanged();
    void isSavingPCOChanged();
    void pcoErrorChanged();
    void folderNamingAcknowledgedChanged();
    void derivedChanged();

private:
    void setStep(WizardStep step);
    void setSavingPCO(bool saving);
    void setPcoError(std::optional<QString> error);
    void watchedValuesMayHaveChanged();
    void open(const QUrl& url);
    // The user defaults handed in, else the app state's; none without either.
    [[nodiscard]] cvl::UserDefaults* defaults() const;
    [[nodiscard]] bool storedFlag(const QString& key) const;
    // Where the wizard's events go: the app state's recorder; nowhere without an app state.
    [[nodiscard]] AnalyticsRecorder analytics() const;

    QPointer<CorvaluneAppState> m_appState;
    cvl::UserDefaults* m_defaults = nullptr;
    std::function<QCoro::Task<>()> m_restarter;
    std::function<void(const QUrl&)> m_openURL;
    WizardStep m_step = WizardStep::welcome;
    QString m_pcoAppID;
    QString m_pcoSecret;
    bool m_isSavingPCO = false;
    std::optional<QString> m_pcoError;
    bool m_folderNamingAcknowledged = false;
    // The watched values as last seen: Planning Center configured, credentials rejected.
    std::optional<std::pair<bool, bool>> m_watched;
    bool m_syncPending = false;
};
