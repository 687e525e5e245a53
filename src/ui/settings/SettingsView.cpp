/*
 * Sets up one settings screen: completes its environment, builds the cards on it and wires the
 * shared objects to them. Each member of the environment comes from what was handed in, else from
 * the installed defaults, else from a built-in fallback where there is one. The setters of the
 * shared objects keep one order: ignore an unchanged pointer, cut the old connections, store the
 * new pointer, connect it, then signal. Cards read the objects back through the screen, so the
 * pointer must be stored before they are told.
 */
#include "ui/settings/SettingsView.h"

#include "services/AdditionalStemsLibrariesManager.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/FileAccessManager.h"
#include "services/StemsPathManager.h"
#include "services/UserConfigStore.h"
#include "state/CorvaluneAppState.h"
#include "analytics/AnalyticsRecorder.h"

#include "support/async/SystemClock.h"
#include "support/log/Logger.h"
#include "support/settings/UserDefaults.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

#include <utility>

using namespace Qt::Literals::StringLiterals;

const QUrl SettingsView::kPrivacyPolicyURL(u"https://corvaluneapp.com/privacy"_s);
const QUrl SettingsView::kTermsOfUseURL(u"https://corvaluneapp.com/terms"_s);

namespace {

const cvl::Logger& settingsLog()
{
    static const cvl::Logger log(u"Settings"_s);
    return log;
}

SettingsViewEnvironment& defaultEnvironment()
{
    // One instance for the whole process, made on first use; screens copy from it when they are
    // constructed.
    static SettingsViewEnvironment environment;
    return environment;
}

// Fills what `environment` leaves empty from the installed defaults, then from production.
SettingsViewEnvironment completed(SettingsViewEnvironment environment)
{
    const SettingsViewEnvironment& installed = defaultEnvironment();
    if (!environment.restartEngine) {
        environment.restartEngine = installed.restartEngine;
    }
    if (!environment.restartEngine) {
        environment.restartEngine = []() -> QCoro::Task<> {
            settingsLog().notice(u"[settings] no engine restart is installed; nothing was restarted"_s);
            co_return;
        };
    }
    if (!environment.loadUserConfig) {
        environment.loadUserConfig = installed.loadUserConfig ? installed.loadUserConfig : [] {
            return UserConfigStore::load();
        };
    }
    if (!environment.saveUserConfig) {
        environment.saveUserConfig = installed.saveUserConfig
            ? installed.saveUserConfig
            : [](const QMap<QString, QString>& values) { UserConfigStore::save(values); };
    }
    if (environment.defaults == nullptr) {
        environment.defaults = installed.defaults;
    }
    // There is no fallback for the user defaults, and the privacy card reads them in its
    // constructor. They must be handed in or installed before a screen is made.
    Q_ASSERT(environment.defaults != nullptr);
    if (environment.clock == nullptr) {
        // Static because the environment holds a bare pointer: the clock has to outlive the
        // screens that use it.
        static cvl::SystemClock systemClock;
        environment.clock = installed.clock != nullptr ? installed.clock : &systemClock;
    }
    // May stay empty here; the constructor fills it, since that fallback needs the screen's own
    // app state.
    if (!environment.resetAnalytics) {
        environment.resetAnalytics = installed.resetAnalytics;
    }
    if (!environment.copyToClipboard) {
        environment.copyToClipboard = installed.copyToClipboard ? installed.copyToClipboard : [](const QString& text) {
            if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                clipboard->clear();
                clipboard->setText(text);
            }
        };
    }
    if (!environment.openURL) {
        environment.openURL = installed.openURL ? installed.openURL
                                                : [](const QUrl& url) { QDesktopServices::openUrl(url); };
    }
    if (environment.folderRegistry == nullptr) {
        environment.folderRegistry = installed.folderRegistry;
    }
    Q_ASSERT(environment.folderRegistry != nullptr);
    return environment;
}

} // namespace

// The constructor QML uses: an empty environment lets the installed defaults supply the members.
SettingsView::SettingsView(QObject* parent)
    : SettingsView(Environment {}, parent)
{
}

SettingsView::SettingsView(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(completed(std::move(environment)))
{
    if (!m_environment.resetAnalytics) {
        // Looks up the app state when called, not now: none has been handed over yet, and it may
        // be replaced later. Without one the reset does nothing.
        m_environment.resetAnalytics = [this] {
            if (m_appState != nullptr) {
                m_appState->analytics().reset();
            }
        };
    }
    // The environment must be complete by now, because cards may read it while they are
    // constructed. All cards must exist before a setter runs, as the setters use them without a
    // null check.
    m_account = new SettingsAccountCard(*this);
    m_language = new SettingsLanguageCard(this);
    m_engine = new SettingsEngineCard(*this);
    m_planningCenter = new SettingsPlanningCenterCard(*this);
    m_stems = new SettingsStemsCard(*this);
    m_liveVersion = new SettingsLiveVersionCard(this);
    m_privacy = new SettingsPrivacyCard(*this);
    m_diagnostics = new SettingsDiagnosticsPanel(*this);
    // Sign out and clear are off while the engine restarts.
    connect(m_engine, &SettingsEngineCard::restartingChanged, m_planningCenter,
        &SettingsPlanningCenterCard::pcoFormChanged);
}

SettingsView::~SettingsView() = default;

void SettingsView::setDefaultEnvironment(Environment environment)
{
    // Replaces the installed environment as a whole, so members left empty lose what was installed
    // earlier. Screens already made keep their own copy.
    defaultEnvironment() = std::move(environment);
}

// ---- Shared objects ------------------------------------------------------------------------------

void SettingsView::setAppState(CorvaluneAppState* state)
{
    if (m_appState == state) {
        return;
    }
    // Without this the previous app state, if still alive, would go on driving the cards.
    for (const auto& connection : std::as_const(m_appStateConnections)) {
        disconnect(connection);
    }
    m_appStateConnections.clear();
    m_appState = state;
    if (state != nullptr) {
        SettingsEngineCard* engine = m_engine;
        SettingsAccountCard* account = m_account;
        SettingsDiagnosticsPanel* diagnostics = m_diagnostics;
        EngineStatus* status = &state->engine();
        m_appStateConnections = {
            connect(status, &EngineStatus::engineLifecycleChanged, engine, &SettingsEngineCard::engineChanged),
            connect(status, &EngineStatus::engineHealthStateChanged, engine, &SettingsEngineCard::engineChanged),
            connect(status, &EngineStatus::latestErrorChanged, engine, &SettingsEngineCard::engineChanged),
            connect(&state->setup(), &SetupProgress::pcoStateChanged, engine, &SettingsEngineCard::engineChanged),
            connect(state, &CorvaluneAppState::currentJobChanged, this,
                [this] {
                    // The job decides more than the engine card's display: sign out and clear are
                    // off during a build, so the Planning Center form has to be read again too.
                    Q_EMIT m_engine->engineChanged();
                    Q_EMIT m_planningCenter->pcoFormChanged();
                }),
            connect(&state->account(), &AccountSession::signedInEmailChanged, account, &SettingsAccountCard::accountChanged),
            connect(&state->account(), &AccountSession::signedInNameChanged, account, &SettingsAccountCard::accountChanged),
            connect(status, &EngineStatus::diagnosticsChanged, diagnostics,
                &SettingsDiagnosticsPanel::onDiagnosticsChanged),
            connect(status, &EngineStatus::engineHealthStateChanged, diagnostics,
                &SettingsDiagnosticsPanel::diagnosticsChanged),
            connect(status, &EngineStatus::engineLifecycleChanged, diagnostics,
                &SettingsDiagnosticsPanel::diagnosticsChanged),
            connect(status, &EngineStatus::latestErrorChanged, diagnostics,
                &SettingsDiagnosticsPanel::diagnosticsChanged),
        };
    }
    // From here on the steps run for a null state as well, so that the cards let go of what they
    // showed of the old one.
    m_diagnostics->refreshActivityLog();
    Q_EMIT appStateChanged();
    Q_EMIT m_diagnostics->appStateChanged();
    Q_EMIT m_engine->engineChanged();
    Q_EMIT m_account->accountChanged();
    Q_EMIT m_planningCenter->pcoFormChanged();
    Q_EMIT m_diagnostics->diagnosticsChanged();
}

void SettingsView::setStemsPathManager(StemsPathManager* manager)
{
    if (m_stemsPathManager == manager) {
        return;
    }
    for (const auto& connection : std::as_const(m_stemsConnections)) {
        disconnect(connection);
    }
    m_stemsConnections.clear();
    m_stemsPathManager = manager;
    if (manager != nullptr) {
        // Two sources: the manager itself and its inner path manager, whose displayState gives the
        // stems card its folder.
        m_stemsConnections = {
            connect(manager, &StemsPathManager::changed, m_stems, &SettingsStemsCard::onStemsChanged),
            connect(manager->inner(), &OutputPathManager::displayStateChanged, m_stems,
                &SettingsStemsCard::onStemsChanged),
        };
    }
    Q_EMIT sharedObjectsChanged();
    // Called directly because a newly connected manager may not signal by itself; it also clears
    // the card when the manager is null.
    m_stems->onStemsChanged();
}

void SettingsView::setFileAccessManager(FileAccessManager* manager)
{
    if (m_fileAccessManager == manager) {
        return;
    }
    for (const auto& connection : std::as_const(m_fileAccessConnections)) {
        disconnect(connection);
    }
    m_fileAccessConnections.clear();
    m_fileAccessManager = manager;
    if (manager != nullptr) {
        // Both signals feed the search access status, which depends on stored access and on
        // whether it needs restoring.
        m_fileAccessConnections = {
            connect(manager, &FileAccessManager::revisionChanged, m_stems, &SettingsStemsCard::onStemsChanged),
            connect(manager, &FileAccessManager::accessNeedsRestoreChanged, m_stems,
                &SettingsStemsCard::onStemsChanged),
        };
    }
    Q_EMIT sharedObjectsChanged();
    m_stems->onStemsChanged();
}

void SettingsView::setAdditionalLibrariesManager(AdditionalStemsLibrariesManager* manager)
{
    if (m_additionalLibrariesManager == manager) {
        return;
    }
    for (const auto& connection : std::as_const(m_librariesConnections)) {
        disconnect(connection);
    }
    m_librariesConnections.clear();
    m_additionalLibrariesManager = manager;
    if (manager != nullptr) {
        // The stems card copies the entries into its own row model, so it must be told whenever
        // they change.
        m_librariesConnections = {
            connect(manager, &AdditionalStemsLibrariesManager::entriesChanged, m_stems,
                &SettingsStemsCard::onStemsChanged),
        };
    }
    Q_EMIT sharedObjectsChanged();
    m_stems->onStemsChanged();
}

void SettingsView::appear()
{
    if (m_didAppear) {
        return;
    }
    // Later calls return above, so a repeated appearance does not load the form again over what
    // the user has typed.
    m_didAppear = true;
    m_planningCenter->loadSavedCredentials();
}

// ---- Header and footer ---------------------------------------------------------------------------

void SettingsView::close()
{
    // The screen does not remove itself; it only turns off the flag in the app state's navigation,
    // and without an app state nothing happens.
    if (m_appState != nullptr) {
        m_appState->navigation().setShowingSettings(false);
    }
}

void SettingsView::openPrivacyPolicy()
{
    openExternalURL(kPrivacyPolicyURL.toString());
}

void SettingsView::openTermsOfUse()
{
    openExternalURL(kTermsOfUseURL.toString());
}

void SettingsView::openExternalURL(const QString& address)
{
    // Strict mode refuses malformed text instead of repairing it. The scheme is tested separately
    // because a relative address is valid too: "help/page" parses, has no scheme and is ignored.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    m_environment.openURL(url);
}
