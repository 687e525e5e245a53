#include "ui/onboarding/SetupWizardViewModel.h"

#include "services/L10n.h"
#include "services/UserConfigStore.h"
#include "analytics/AnalyticsProperty.h"
#include "analytics/AnalyticsRecorder.h"
#include "support/async/PostTask.h"
#include "support/settings/UserDefaults.h"
#include "ui/onboarding/PCOSetupViewModel.h"
#include "ui/common/SourceBinding.h"

#include <QDesktopServices>
#include <QTimer>

using namespace Qt::StringLiterals;
using Step = SetupWizardViewModel::WizardStep;

namespace {

void captureSkipped(const AnalyticsRecorder& analytics, const QString& step)
{
    analytics.capture(AnalyticsEvent::setupWizardSkipped, { { AnalyticsProperty::setupWizardStep, step } });
}

} // namespace

SetupWizardViewModel::SetupWizardViewModel(QObject* parent)
    : QObject(parent)
{
    connect(this, &SetupWizardViewModel::stepChanged, this, &SetupWizardViewModel::derivedChanged);
    connect(this, &SetupWizardViewModel::isSavingPCOChanged, this, &SetupWizardViewModel::derivedChanged);
    connect(this, &SetupWizardViewModel::folderNamingAcknowledgedChanged, this,
        &SetupWizardViewModel::derivedChanged);
}

std::optional<Step> SetupWizardViewModel::stepFromRawValue(int raw)
{
    if (raw < 0 || raw > 3) {
        return std::nullopt;
    }
    return static_cast<Step>(raw);
}

QUrl SetupWizardViewModel::fullGuideURL()
{
    return QUrl(u"https://corvaluneapp.com/guide/getting-started"_s);
}

cvl::UserDefaults* SetupWizardViewModel::defaults() const
{
    if (m_defaults) {
        return m_defaults;
    }
    return m_appState ? &m_appState->defaults() : nullptr;
}

bool SetupWizardViewModel::storedFlag(const QString& key) const
{
    const cvl::UserDefaults* stored = defaults();
    return stored != nullptr && stored->boolForKey(key);
}

AnalyticsRecorder SetupWizardViewModel::analytics() const
{
    return m_appState ? m_appState->analytics() : AnalyticsRecorder();
}

void SetupWizardViewModel::setAppState(CorvaluneAppState* appState)
{
    const QPointer<CorvaluneAppState> previous = m_appState;
    if (!cvl::ui::rebindSource(m_appState, appState, this)) {
        return;
    }
    // The setup part's announcements go with the state they belong to.
    if (previous) {
        disconnect(&previous->setup(), nullptr, this, nullptr);
    }
    if (m_appState) {
        connect(&m_appState->setup(), &SetupProgress::pcoStateChanged, this,
            &SetupWizardViewModel::watchedValuesMayHaveChanged);
        connect(&m_appState->setup(), &SetupProgress::pcoSetupSkippedThisSessionChanged, this,
            &SetupWizardViewModel::derivedChanged);
    }
    m_watched.reset();
    watchedValuesMayHaveChanged();
    Q_EMIT appStateChanged();
    Q_EMIT derivedChanged();
}

void SetupWizardViewModel::setPcoAppID(const QString& value)
{
    if (m_pcoAppID == value) {
        return;
    }
    m_pcoAppID = value;
    Q_EMIT fieldsChanged();
}

void SetupWizardViewModel::setPcoSecret(const QString& value)
{
    if (m_pcoSecret == value) {
        return;
    }
    m_pcoSecret = value;
    Q_EMIT fieldsChanged();
}

void SetupWizardViewModel::setStep(Step step)
{
    if (m_step == step) {
        return;
    }
    m_step = step;
    Q_EMIT stepChanged();
}

void SetupWizardViewModel::setSavingPCO(bool saving)
{
    if (m_isSavingPCO == saving) {
        return;
    }
    m_isSavingPCO = saving;
    Q_EMIT isSavingPCOChanged();
}

void SetupWizardViewModel::setPcoError(std::optional<QString> error)
{
    if (m_pcoError == error) {
        return;
    }
    m_pcoError = std::move(error);
    Q_EMIT pcoErrorChanged();
}

bool SetupWizardViewModel::isPCOConfigured() const
{
    const cvl::UserDefaults* stored = defaults();
    return stored != nullptr && SetupProgress::isPCOConfigured(*stored);
}

bool SetupWizardViewModel::isSetupComplete() const
{
    return isPCOConfigured()
        && (m_folderNamingAcknowledged || storedFlag(SetupProgress::kSetupWorkspaceCompletedKey));
}

bool SetupWizardViewModel::isPrimaryEnabled() const
{
    return !(m_step == Step::folderNaming && !m_folderNamingAcknowledged);
}

QString SetupWizardViewModel::primaryButtonTitleKey() const
{
    switch (m_step) {
    case Step::welcome:
        return u"setup_wizard.lets_go"_s;
    case Step::planningCenter:
        return m_isSavingPCO ? u"pco_setup.connecting"_s : u"setup_wizard.connect_continue"_s;
    case Step::folderNaming:
        return u"setup_wizard.i_understand"_s;
    case Step::ready:
        break;
    }
    if (isSetupComplete()) {
        return u"setup_wizard.start_using"_s;
    }
    return isPCOConfigured() ? u"setup_wizard.close_for_now"_s : u"setup_wizard.finish_pco_setup"_s;
}

QString SetupWizardViewModel::apiHost() const
{
    const QUrl base = PCOSetupViewModel::apiBaseURL();
    return base.isValid() ? base.host() : QString();
}

void SetupWizardViewModel::appeared()
{
    loadSavedCredentials();
    syncStep();
    analytics().capture(AnalyticsEvent::setupWizardStarted);
}

void SetupWizardViewModel::loadSavedCredentials()
{
    try {
        const QMap<QString, QString> config = UserConfigStore::load();
        setPcoAppID(config.value(UserConfigStore::pcoAppIdKey()));
        setPcoSecret(config.value(UserConfigStore::pcoSecretKey()));
    } catch (const std::exception&) {
        // An unreadable configuration leaves the fields as they are; a save reports problems.
    }
}

void SetupWizardViewModel::syncStep()
{
    if (isPCOConfigured()) {
        setStep(m_folderNamingAcknowledged ? Step::ready : Step::folderNaming);
    } else if (storedFlag(SetupProgress::kPCOCredentialsRejectedKey)
        || storedFlag(SetupProgress::kPCOSetupSkippedKey) || SetupProgress::hasPCOCredentials()) {
        setStep(Step::planningCenter);
    } else {
        setStep(Step::welcome);
    }
}

void SetupWizardViewModel::watchedValuesMayHaveChanged()
{
    Q_EMIT derivedChanged();
    const std::pair<bool, bool> now { isPCOConfigured(), storedFlag(SetupProgress::kPCOCredentialsRejectedKey) };
    const bool changed = m_watched.has_value() && *m_watched != now;
    m_watched = now;
    if (!changed || m_syncPending) {
        return;
    }
    // Acted on after the operation that caused the change has made its own step change.
    m_syncPending = true;
    QTimer::singleShot(0, this, [this] {
        m_syncPending = false;
        syncStep();
    });
}

void SetupWizardViewModel::primaryAction()
{
    switch (m_step) {
    case Step::welcome:
        setStep(Step::planningCenter);
        return;
    case Step::planningCenter:
        if (!m_pcoAppID.trimmed().isEmpty() && !m_pcoSecret.trimmed().isEmpty()) {
            cvl::postTask(this, [this]() -> QCoro::Task<> { co_await connectPlanningCenter(); });
        } else {
            skipCurrentStep();
        }
        return;
    case Step::folderNaming:
        if (m_folderNamingAcknowledged) {
            setStep(Step::ready);
        }
        return;
    case Step::ready:
        if (isPCOConfigured() || (m_appState && m_appState->setup().pcoSetupSkippedThisSession())) {
            finishWizard();
        } else {
            setStep(Step::planningCenter);
        }
        return;
    }
}

QCoro::Task<> SetupWizardViewModel::connectPlanningCenter()
{
    setPcoError(std::nullopt);
    setSavingPCO(true);
    QPointer<SetupWizardViewModel> self(this);
    // Recorded even when the wizard is gone by the time the connection stands.
    const AnalyticsRecorder recorder = analytics();
    auto connecting = PCOSetupViewModel::connectWithKeyPair(m_pcoAppID, m_pcoSecret, m_appState, m_restarter);
    const std::optional<QString> error = co_await std::move(connecting);
    if (error) {
        if (self) {
            setPcoError(*error);
            setSavingPCO(false);
        }
        co_return;
    }
    recorder.capture(AnalyticsEvent::pcoConnected);
    if (self) {
        setStep(Step::folderNaming);
        setSavingPCO(false);
    }
}

void SetupWizardViewModel::skipCurrentStep()
{
    if (m_step == Step::planningCenter) {
        if (m_appState) {
            m_appState->setup().finishPCOSetup(true);
        }
        captureSkipped(analytics(), u"planning_center"_s);
        setStep(Step::folderNaming);
    } else if (m_step == Step::folderNaming) {
        captureSkipped(analytics(), u"folder_naming"_s);
        setStep(Step::ready);
    }
}

void SetupWizardViewModel::continueWithoutPlanningCenter()
{
    captureSkipped(analytics(), u"planning_center_manual_mode"_s);
    if (m_appState) {
        m_appState->setup().skipSetupWizard();
    }
}

void SetupWizardViewModel::open(const QUrl& url)
{
    if (m_openURL) {
        m_openURL(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

void SetupWizardViewModel::openDeveloperPortal()
{
    const QUrl url = PCOSetupViewModel::developerPortalURL();
    if (!url.isValid()) {
        return;
    }
    open(url);
    analytics().capture(AnalyticsEvent::setupWizardPcoPortalOpened);
}

void SetupWizardViewModel::openAPIHost()
{
    const QUrl url = PCOSetupViewModel::apiBaseURL();
    if (url.isValid()) {
        open(url);
    }
}

void SetupWizardViewModel::toggleNamingAcknowledgement()
{
    m_folderNamingAcknowledged = !m_folderNamingAcknowledged;
    Q_EMIT folderNamingAcknowledgedChanged();
}

void SetupWizardViewModel::finishWizard()
{
    if (!m_appState) {
        return;
    }
    if (isSetupComplete()) {
        m_appState->setup().completeSetupWizard();
        analytics().capture(AnalyticsEvent::setupWizardCompleted);
        return;
    }
    m_appState->setup().setSetupWizardDismissedThisSession(true);
    // The app state is there (used above), and with it its defaults.
    cvl::UserDefaults& stored = *defaults();
    stored.setBool(SetupProgress::kSetupWorkspaceCompletedKey, true);
    stored.setBool(SetupProgress::kSetupWizardCompletedKey, false);
    m_appState->navigation().setShowingSetupWizard(false);
    captureSkipped(analytics(), u"ready_incomplete"_s);
}

void SetupWizardViewModel::openFullGuide()
{
    const QUrl url = fullGuideURL();
    if (url.isValid()) {
        open(url);
    }
}
