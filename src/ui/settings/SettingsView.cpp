#include "ui/settings/SettingsView.h"

#include "services/AdditionalStemsLibrariesManager.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/FileAccessManager.h"
#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "services/StemsPathManager.h"
#include "services/UserConfigStore.h"
#include "state/CorvaluneAppState.h"
#include "state/EngineErrorText.h"
#include "analytics/Analytics.h"

#include "support/async/CancellationToken.h"
#include "support/async/Clock.h"
#include "support/async/RunDetached.h"
#include "support/async/SystemClock.h"
#include "support/log/Logger.h"
#include "support/settings/BundleInfo.h"
#include "support/settings/UserDefaults.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>

#include <exception>
#include <utility>

using namespace Qt::Literals::StringLiterals;

const QUrl SettingsView::kPrivacyPolicyURL(u"https://corvaluneapp.com/privacy"_s);
const QUrl SettingsView::kTermsOfUseURL(u"https://corvaluneapp.com/terms"_s);
const QUrl SettingsView::kPlanningCenterURL(u"https://api.planningcenteronline.com"_s);

namespace {

using Lifecycle = CorvaluneAppState::EngineLifecycleState;

const cvl::Logger& settingsLog()
{
    static const cvl::Logger log(u"Settings"_s);
    return log;
}
using Health = EngineHealthCheckResult::State;

SettingsViewEnvironment& defaultEnvironment()
{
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
        environment.defaults = installed.defaults != nullptr ? installed.defaults : &cvl::UserDefaults::standard();
    }
    if (environment.clock == nullptr) {
        static cvl::SystemClock systemClock;
        environment.clock = installed.clock != nullptr ? installed.clock : &systemClock;
    }
    if (!environment.resetAnalytics) {
        environment.resetAnalytics = installed.resetAnalytics ? installed.resetAnalytics : [] { Analytics::reset(); };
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
        environment.folderRegistry
            = installed.folderRegistry != nullptr ? installed.folderRegistry : &CorvaluneFolderRegistry::shared();
    }
    return environment;
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

bool countsAsReady(Lifecycle lifecycle)
{
    return lifecycle == Lifecycle::ready || lifecycle == Lifecycle::running || lifecycle == Lifecycle::completed;
}

} // namespace

SettingsView::SettingsView(QObject* parent)
    : SettingsView(Environment {}, parent)
{
}

SettingsView::SettingsView(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(completed(std::move(environment)))
    , m_additionalLibraries(
          new SettingsRowsModel({ u"key"_s, u"displayName"_s, u"resolvedPath"_s, u"hasResolvedPath"_s }, this))
    , m_activityLog(new SettingsRowsModel({ u"key"_s, u"sourceLabel"_s, u"message"_s }, this))
{
    m_analyticsEnabled = Analytics::isAnalyticsEnabled(*m_environment.defaults);
    m_crashDiagnosticsEnabled = Analytics::isCrashDiagnosticsEnabled(*m_environment.defaults);
    connect(&LocalizationManager::shared(), &LocalizationManager::selectedLanguageChanged, this,
        &SettingsView::languageChanged);
    // The health line and the failure text are worded here, not in the look.
    connect(&LocalizationManager::shared(), &LocalizationManager::revisionChanged, this,
        &SettingsView::diagnosticsChanged);
}

SettingsView::~SettingsView() = default;

void SettingsView::setDefaultEnvironment(Environment environment)
{
    defaultEnvironment() = std::move(environment);
}

// ---- Shared objects ------------------------------------------------------------------------------

void SettingsView::setAppState(CorvaluneAppState* state)
{
    if (m_appState == state) {
        return;
    }
    for (const auto& connection : std::as_const(m_appStateConnections)) {
        disconnect(connection);
    }
    m_appStateConnections.clear();
    m_appState = state;
    if (state != nullptr) {
        auto engine = [this] { Q_EMIT engineChanged(); };
        auto account = [this] { Q_EMIT accountChanged(); };
        m_appStateConnections = {
            connect(state, &CorvaluneAppState::engineLifecycleChanged, this, engine),
            connect(state, &CorvaluneAppState::engineHealthStateChanged, this, engine),
            connect(state, &CorvaluneAppState::latestErrorChanged, this, engine),
            connect(state, &CorvaluneAppState::pcoStateChanged, this, engine),
            connect(state, &CorvaluneAppState::currentJobChanged, this,
                [this] {
                    Q_EMIT engineChanged();
                    Q_EMIT pcoFormChanged();
                }),
            connect(state, &CorvaluneAppState::signedInEmailChanged, this, account),
            connect(state, &CorvaluneAppState::signedInNameChanged, this, account),
            connect(state, &CorvaluneAppState::diagnosticsChanged, this, &SettingsView::onDiagnosticsChanged),
            connect(state, &CorvaluneAppState::engineHealthStateChanged, this, &SettingsView::diagnosticsChanged),
            connect(state, &CorvaluneAppState::engineLifecycleChanged, this, &SettingsView::diagnosticsChanged),
            connect(state, &CorvaluneAppState::latestErrorChanged, this, &SettingsView::diagnosticsChanged),
        };
    }
    refreshActivityLog();
    Q_EMIT appStateChanged();
    Q_EMIT engineChanged();
    Q_EMIT accountChanged();
    Q_EMIT pcoFormChanged();
    Q_EMIT diagnosticsChanged();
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
        m_stemsConnections = {
            connect(manager, &StemsPathManager::changed, this, &SettingsView::onStemsChanged),
            connect(manager->inner(), &OutputPathManager::displayStateChanged, this, &SettingsView::onStemsChanged),
        };
    }
    Q_EMIT sharedObjectsChanged();
    onStemsChanged();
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
        m_fileAccessConnections = {
            connect(manager, &FileAccessManager::revisionChanged, this, &SettingsView::onStemsChanged),
            connect(manager, &FileAccessManager::accessNeedsRestoreChanged, this, &SettingsView::onStemsChanged),
        };
    }
    Q_EMIT sharedObjectsChanged();
    onStemsChanged();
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
        m_librariesConnections = {
            connect(manager, &AdditionalStemsLibrariesManager::entriesChanged, this, &SettingsView::onStemsChanged),
        };
    }
    Q_EMIT sharedObjectsChanged();
    onStemsChanged();
}

void SettingsView::onStemsChanged()
{
    refreshLibraries();
    checkLibraryContents();
    Q_EMIT stemsChanged();
}

namespace {

enum class LibraryContents { songFolders, noSongFolders, unreadable };

// A song's stems sit in a folder of their own inside the library: a library without any folder in
// it gives every song of a plan nothing to find.
LibraryContents libraryContents(const QString& library)
{
    const QFileInfo folder(library);
    if (!folder.isDir() || !folder.isReadable()) {
        return LibraryContents::unreadable;
    }
    QDirIterator entries(library, QDir::Dirs | QDir::NoDotAndDotDot);
    return entries.hasNext() ? LibraryContents::songFolders : LibraryContents::noSongFolders;
}

} // namespace

void SettingsView::checkLibraryContents()
{
    const QString library = stemsFolderPath();
    if (library != m_checkedLibrary) {
        m_checkedLibrary = library;
        m_libraryHasNoSongFolders = false;
    }
    const quint64 check = ++m_libraryCheck;
    if (library.isEmpty()) {
        return;
    }
    QPointer<SettingsView> self(this);
    [](QPointer<SettingsView> self, QString library, quint64 check) -> QCoro::Task<> {
        auto look = [library] { return libraryContents(library); };
        const LibraryContents contents = co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(look));
        // A newer look (another library, or this one again) has the say.
        if (!self || check != self->m_libraryCheck) {
            co_return;
        }
        const bool empty = contents == LibraryContents::noSongFolders;
        if (empty != self->m_libraryHasNoSongFolders) {
            self->m_libraryHasNoSongFolders = empty;
            Q_EMIT self->stemsChanged();
        }
    }(self, library, check);
}

void SettingsView::onDiagnosticsChanged()
{
    refreshActivityLog();
    Q_EMIT diagnosticsChanged();
}

void SettingsView::appear()
{
    if (m_didAppear) {
        return;
    }
    m_didAppear = true;
    loadSavedCredentials();
}

// ---- Planning Center -----------------------------------------------------------------------------

void SettingsView::setPcoAppID(const QString& value)
{
    if (m_pcoAppID == value) {
        return;
    }
    m_pcoAppID = value;
    Q_EMIT pcoFormChanged();
}

void SettingsView::setPcoSecret(const QString& value)
{
    if (m_pcoSecret == value) {
        return;
    }
    m_pcoSecret = value;
    Q_EMIT pcoFormChanged();
}

bool SettingsView::canSavePCOCredentials() const
{
    if (m_isSavingPCOCredentials || trimmed(m_pcoAppID).isEmpty() || trimmed(m_pcoSecret).isEmpty()) {
        return false;
    }
    return !isJobActive();
}

void SettingsView::setSaving(bool saving)
{
    if (m_isSavingPCOCredentials == saving) {
        return;
    }
    m_isSavingPCOCredentials = saving;
    Q_EMIT pcoFormChanged();
}

void SettingsView::setMessage(std::optional<QString> message, std::optional<Tone> tone)
{
    m_pcoSaveMessage = std::move(message);
    if (tone) {
        m_pcoSaveMessageTone = *tone;
    }
    Q_EMIT pcoFormChanged();
}

void SettingsView::emptyPlanningCenterLists()
{
    if (m_appState == nullptr) {
        return;
    }
    m_appState->setServiceTypes({});
    m_appState->setSelectedServiceTypeID(QString());
    m_appState->setPlans({});
}

void SettingsView::loadSavedCredentials()
{
    QMap<QString, QString> values;
    try {
        values = m_environment.loadUserConfig();
    } catch (const UserConfigStore::Error& error) {
        setMessage(error.localizedDescription(), Tone::errorRed);
        return;
    }
    m_pcoAppID = values.value(UserConfigStore::pcoAppIdKey());
    m_pcoSecret = values.value(UserConfigStore::pcoSecretKey());
    setMessage(std::nullopt);
}

void SettingsView::saveCredentials()
{
    if (!canSavePCOCredentials()) {
        return;
    }
    (void)saveCredentialsTask();
}

QCoro::Task<> SettingsView::saveCredentialsTask()
{
    QPointer<SettingsView> self(this);
    m_isSavingPCOCredentials = true;
    setMessage(std::nullopt);
    try {
        m_environment.saveUserConfig(
            { { UserConfigStore::pcoAppIdKey(), m_pcoAppID }, { UserConfigStore::pcoSecretKey(), m_pcoSecret } });
    } catch (const UserConfigStore::Error& error) {
        m_isSavingPCOCredentials = false;
        setMessage(error.localizedDescription(), Tone::errorRed);
        co_return;
    }
    if (m_appState != nullptr) {
        m_appState->noteUserConfigurationChanged();
    }
    setMessage(LocalizationManager::shared().localized(u"settings.planning_center.saved_restarting"_s), Tone::green);

    const bool restartRefused = isJobActive();
    auto restart = m_environment.restartEngine;
    co_await restart();
    if (!self) {
        co_return;
    }
    emptyPlanningCenterLists();
    m_isSavingPCOCredentials = false;
    if (restartRefused) {
        setMessage(LocalizationManager::shared().localized(u"settings.planning_center.after_current_build"_s), Tone::amber);
        co_return;
    }
    setMessage(LocalizationManager::shared().localized(u"settings.planning_center.saved_restarted"_s));
}

void SettingsView::refreshPlanningCenter()
{
    if (m_isSavingPCOCredentials || m_isRestartingEngine) {
        return;
    }
    (void)refreshPlanningCenterTask();
}

QCoro::Task<> SettingsView::refreshPlanningCenterTask()
{
    QPointer<SettingsView> self(this);
    setMessage(L10n::string(u"settings.planning_center.refresh_started"_s), Tone::blue);
    co_await restartEngineFromSettings();
    if (!self) {
        co_return;
    }
    emptyPlanningCenterLists();
    setMessage(L10n::string(u"settings.planning_center.refresh_finished"_s));
}

void SettingsView::beginAccountSwitch()
{
    if (m_isSavingPCOCredentials) {
        return;
    }
    m_pcoAppID.clear();
    m_pcoSecret.clear();
    setMessage(L10n::string(u"settings.planning_center.switch_begun"_s), Tone::amber);
}

void SettingsView::signOutOfPlanningCenter()
{
    if (!canChangePCOAccount()) {
        return;
    }
    (void)clearCredentials(L10n::string(u"settings.planning_center.signed_out"_s));
}

void SettingsView::clearPlanningCenterCredentials()
{
    if (!canChangePCOAccount()) {
        return;
    }
    (void)clearCredentials(L10n::string(u"settings.planning_center.cleared"_s));
}

QCoro::Task<> SettingsView::clearCredentials(QString successMessage)
{
    QPointer<SettingsView> self(this);
    setSaving(true);
    try {
        m_environment.saveUserConfig(
            { { UserConfigStore::pcoAppIdKey(), QString() }, { UserConfigStore::pcoSecretKey(), QString() } });
    } catch (const UserConfigStore::Error& error) {
        m_isSavingPCOCredentials = false;
        setMessage(error.localizedDescription(), Tone::errorRed);
        co_return;
    }
    m_pcoAppID.clear();
    m_pcoSecret.clear();
    Q_EMIT pcoFormChanged();
    if (m_appState != nullptr) {
        m_appState->resetPCOSetup();
        m_appState->noteUserConfigurationChanged();
    }

    // The engine refuses a restart while a build runs: the change is stored but the running
    // engine keeps the old credentials until the build is over.
    const bool restartRefused = isJobActive();
    auto restart = m_environment.restartEngine;
    co_await restart();
    if (!self) {
        co_return;
    }
    m_isSavingPCOCredentials = false;
    if (restartRefused) {
        setMessage(LocalizationManager::shared().localized(u"settings.planning_center.after_current_build"_s), Tone::amber);
        co_return;
    }
    setMessage(successMessage, Tone::green);
}

// ---- Engine ------------------------------------------------------------------------------------

QString SettingsView::engineBadgeText() const
{
    const Lifecycle lifecycle = m_appState != nullptr ? m_appState->engineLifecycle() : Lifecycle::idle;
    switch (lifecycle) {
    case Lifecycle::ready:
    case Lifecycle::running:
    case Lifecycle::completed:
        return u"settings.engine.badge.ready"_s;
    case Lifecycle::failed:
        return u"settings.engine.badge.needs_attention"_s;
    case Lifecycle::idle:
    case Lifecycle::starting:
        break;
    }
    return u"settings.engine.badge.starting"_s;
}

SettingsView::Tone SettingsView::engineBadgeColor() const
{
    const Lifecycle lifecycle = m_appState != nullptr ? m_appState->engineLifecycle() : Lifecycle::idle;
    if (countsAsReady(lifecycle)) {
        return Tone::green;
    }
    return lifecycle == Lifecycle::failed ? Tone::red : Tone::amber;
}

QString SettingsView::engineStatusText() const
{
    const Lifecycle lifecycle = m_appState != nullptr ? m_appState->engineLifecycle() : Lifecycle::idle;
    switch (lifecycle) {
    case Lifecycle::ready:
    case Lifecycle::completed:
        return u"settings.engine.status.ready"_s;
    case Lifecycle::running:
        return u"settings.engine.status.generating"_s;
    case Lifecycle::failed:
        return u"settings.engine.status.needs_attention"_s;
    case Lifecycle::idle:
    case Lifecycle::starting:
        break;
    }
    return u"settings.engine.status.starting"_s;
}

QString SettingsView::healthText() const
{
    const Lifecycle lifecycle = m_appState != nullptr ? m_appState->engineLifecycle() : Lifecycle::idle;
    const Health health = m_appState != nullptr ? m_appState->engineHealthState().status : Health::unknown;
    if (lifecycle == Lifecycle::failed) {
        return u"settings.engine.status.needs_attention"_s;
    }
    switch (health) {
    case Health::checking:
        return u"settings.health.checking"_s;
    case Health::healthy:
        return u"settings.health.healthy"_s;
    case Health::unhealthy:
        return u"settings.engine.status.needs_attention"_s;
    case Health::unknown:
        break;
    }
    return countsAsReady(lifecycle) ? u"settings.health.healthy"_s : u"settings.health.starting"_s;
}

std::optional<QString> SettingsView::attentionMessage() const
{
    if (m_appState == nullptr) {
        return std::nullopt;
    }
    if (m_appState->latestErrorDescription().has_value()
        || m_appState->engineHealthState().status == Health::unhealthy) {
        return u"settings.status.alert.needs_attention"_s;
    }
    return std::nullopt;
}

QString SettingsView::pcoStatusText() const
{
    return m_appState != nullptr && m_appState->property("isPCOConfigured").toBool() ? u"settings.status.connected"_s
                                                                                     : u"settings.status.needs_setup"_s;
}

SettingsView::Tone SettingsView::pcoStatusColor() const
{
    return m_appState != nullptr && m_appState->property("isPCOConfigured").toBool() ? Tone::green : Tone::amber;
}

bool SettingsView::isJobActive() const
{
    if (m_appState == nullptr || !m_appState->currentJob()) {
        return false;
    }
    const auto status = m_appState->currentJob()->status;
    return status == GenerationJob::Status::queued || status == GenerationJob::Status::running;
}

bool SettingsView::isEngineReady() const
{
    return m_appState != nullptr && countsAsReady(m_appState->engineLifecycle());
}

void SettingsView::setRestarting(bool restarting)
{
    if (m_isRestartingEngine == restarting) {
        return;
    }
    m_isRestartingEngine = restarting;
    Q_EMIT engineChanged();
    Q_EMIT pcoFormChanged();
}

void SettingsView::restartEngine()
{
    if (isRestartDisabled()) {
        return;
    }
    (void)restartEngineFromSettings();
}

QCoro::Task<> SettingsView::restartEngineFromSettings()
{
    if (m_isRestartingEngine) {
        co_return;
    }
    QPointer<SettingsView> self(this);
    setRestarting(true);
    auto restart = m_environment.restartEngine;
    co_await restart();
    if (self) {
        setRestarting(false);
    }
}

// ---- Account -------------------------------------------------------------------------------------

bool SettingsView::isSignedIn() const
{
    return m_appState != nullptr && m_appState->signedInEmail().has_value();
}

QString SettingsView::accountName() const
{
    if (!isSignedIn() || !m_appState->signedInName()) {
        return {};
    }
    const QString& name = *m_appState->signedInName();
    return trimmed(name).isEmpty() ? QString() : name;
}

QString SettingsView::accountEmail() const
{
    return isSignedIn() ? *m_appState->signedInEmail() : QString();
}

void SettingsView::close()
{
    if (m_appState != nullptr) {
        m_appState->setShowingSettings(false);
    }
}

void SettingsView::signOut()
{
    if (isSignedIn()) {
        m_appState->signOut(std::optional<QString>());
    }
}

// ---- Stems ---------------------------------------------------------------------------------------

QString SettingsView::stemsSectionTitle() const
{
    return additionalLibraryCount() > 0 ? u"settings.stems.section.libraries"_s : u"settings.stems.section.workspace"_s;
}

QString SettingsView::stemsFolderPath() const
{
    if (m_stemsPathManager == nullptr) {
        return {};
    }
    return m_stemsPathManager->inner()->displayState().effectivePath.value_or(QString());
}

bool SettingsView::hasStemsFolder() const
{
    return m_stemsPathManager != nullptr && m_stemsPathManager->inner()->displayState().effectivePath.has_value();
}

QString SettingsView::stemsStatusText() const
{
    if (!hasStemsFolder()) {
        return u"settings.status.needs_setup"_s;
    }
    return m_libraryHasNoSongFolders ? u"settings.status.no_song_folders"_s : u"settings.status.ready"_s;
}

SettingsView::Tone SettingsView::stemsStatusColor() const
{
    return hasStemsFolder() && !m_libraryHasNoSongFolders ? Tone::blue : Tone::amber;
}

bool SettingsView::hasStoredSearchAccess() const
{
    return m_fileAccessManager != nullptr && m_fileAccessManager->hasStoredAccess();
}

QString SettingsView::searchAccessStatusText() const
{
    if (m_fileAccessManager != nullptr && m_fileAccessManager->accessNeedsRestore()) {
        return u"settings.status.needs_setup"_s;
    }
    return hasStoredSearchAccess() ? u"settings.status.ready"_s : u"settings.status.needs_setup"_s;
}

SettingsView::Tone SettingsView::searchAccessStatusColor() const
{
    const bool ready = hasStoredSearchAccess() && !m_fileAccessManager->accessNeedsRestore();
    return ready ? Tone::blue : Tone::amber;
}

void SettingsView::refreshLibraries()
{
    QList<QVariantMap> rows;
    if (m_additionalLibrariesManager != nullptr) {
        for (const auto& entry : m_additionalLibrariesManager->entries()) {
            rows.append({
                { u"key"_s, entry.id.toString(QUuid::WithoutBraces) },
                { u"displayName"_s, entry.displayName },
                { u"resolvedPath"_s, entry.resolvedPath.value_or(QString()) },
                { u"hasResolvedPath"_s, entry.resolvedPath.has_value() },
            });
        }
    }
    m_additionalLibraries->setRows(std::move(rows));
}

void SettingsView::chooseStemsFolder()
{
    if (m_stemsPathManager == nullptr) {
        return;
    }
    QPointer<StemsPathManager> manager(m_stemsPathManager);
    [](QPointer<StemsPathManager> manager) -> QCoro::Task<> {
        try {
            (void)co_await manager->pickFolder();
        } catch (const std::exception& error) {
            settingsLog().error(u"[settings] choosing the stems folder failed"_s).field(u"error"_s, QString::fromUtf8(error.what()));
        }
    }(manager);
}

void SettingsView::clearStemsFolder()
{
    if (m_stemsPathManager != nullptr) {
        m_stemsPathManager->inner()->clearSelection();
    }
}

void SettingsView::showGettingStarted()
{
    if (m_appState != nullptr) {
        m_appState->showOnboarding();
    }
}

void SettingsView::runSetupWizard()
{
    if (m_appState != nullptr) {
        m_appState->showSetupWizard();
    }
}

void SettingsView::chooseSearchAccess()
{
    if (m_fileAccessManager == nullptr) {
        return;
    }
    QPointer<FileAccessManager> manager(m_fileAccessManager);
    [](QPointer<FileAccessManager> manager) -> QCoro::Task<> {
        try {
            (void)co_await manager->chooseSearchLocation();
        } catch (const std::exception& error) {
            settingsLog().error(u"[settings] choosing the search location failed"_s).field(u"error"_s, QString::fromUtf8(error.what()));
        }
    }(manager);
}

void SettingsView::clearSearchAccess()
{
    if (m_fileAccessManager != nullptr) {
        m_fileAccessManager->clearSearchLocation();
    }
}

void SettingsView::addAdditionalLibrary()
{
    if (m_additionalLibrariesManager == nullptr) {
        return;
    }
    QPointer<AdditionalStemsLibrariesManager> manager(m_additionalLibrariesManager);
    [](QPointer<AdditionalStemsLibrariesManager> manager) -> QCoro::Task<> {
        try {
            (void)co_await manager->addLibrary();
        } catch (const std::exception& error) {
            settingsLog().error(u"[settings] adding a stems library failed"_s).field(u"error"_s, QString::fromUtf8(error.what()));
        }
    }(manager);
}

void SettingsView::removeAdditionalLibrary(const QString& id)
{
    const QUuid uuid(id);
    if (uuid.isNull() || m_additionalLibrariesManager == nullptr) {
        return;
    }
    m_environment.folderRegistry->removeAdditionalFolder(uuid);
    m_additionalLibrariesManager->reload();
}

// ---- Live version ------------------------------------------------------------------------------

QVariantList SettingsView::abletonVersionOptions()
{
    QVariantList options;
    for (const AbletonVersion version : { AbletonVersion::v10, AbletonVersion::v11, AbletonVersion::v12 }) {
        const QString raw = rawValue(version);
        options.append(QVariantMap { { u"text"_s, u"Live "_s + raw }, { u"value"_s, raw } });
    }
    return options;
}

// ---- Language and privacy --------------------------------------------------------------------------

QString SettingsView::languageSelection() const
{
    return LocalizationManager::shared().selectedLanguageRawValue();
}

void SettingsView::setLanguageSelection(const QString& raw)
{
    LocalizationManager& localization = LocalizationManager::shared();
    localization.setSelectedLanguageRawValue(raw);
    localization.applyLanguage();
}

void SettingsView::setAnalyticsEnabled(bool enabled)
{
    m_analyticsEnabled = enabled;
    m_environment.defaults->setBool(Analytics::kAnalyticsEnabledKey, enabled);
    if (!enabled) {
        m_environment.resetAnalytics();
    }
    Q_EMIT privacyChanged();
}

void SettingsView::setCrashDiagnosticsEnabled(bool enabled)
{
    m_crashDiagnosticsEnabled = enabled;
    m_environment.defaults->setBool(Analytics::kCrashDiagnosticsEnabledKey, enabled);
    Q_EMIT privacyChanged();
}

void SettingsView::openPrivacyPolicy()
{
    openExternalURL(kPrivacyPolicyURL.toString());
}

void SettingsView::openTermsOfUse()
{
    openExternalURL(kTermsOfUseURL.toString());
}

void SettingsView::openPlanningCenterSite()
{
    openExternalURL(kPlanningCenterURL.toString());
}

void SettingsView::openExternalURL(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    m_environment.openURL(url);
}

// ---- Diagnostics ---------------------------------------------------------------------------------

QString SettingsView::appVersion()
{
    const QString version = cvl::BundleInfo::shortVersion();
    return version.isEmpty() ? u"1.0.0"_s : version;
}

QString SettingsView::buildNumber()
{
    const QString build = cvl::BundleInfo::buildNumber();
    return build.isEmpty() ? u"1"_s : build;
}

QString SettingsView::engineVersionText() const
{
    if (m_appState == nullptr || !m_appState->diagnostics().engineVersion) {
        return u"—"_s;
    }
    return *m_appState->diagnostics().engineVersion;
}

int SettingsView::enginePort() const
{
    return m_appState != nullptr ? m_appState->enginePort() : 0;
}

QString SettingsView::executablePath() const
{
    return m_appState != nullptr ? m_appState->diagnostics().engineExecutablePath.value_or(QString()) : QString();
}

QString SettingsView::latestFailureReason() const
{
    if (m_appState == nullptr || !m_appState->diagnostics().latestFailureReason) {
        return {};
    }
    // The engine's failure in our words while it is the latest error; its technical text follows as
    // the detail.
    return latestFailureUserText(*m_appState->diagnostics().latestFailureReason, m_appState->latestError());
}

QString SettingsView::latestFailureDetail() const
{
    if (m_appState == nullptr || !m_appState->diagnostics().latestFailureReason) {
        return {};
    }
    const QString& technical = *m_appState->diagnostics().latestFailureReason;
    return technical == latestFailureReason() ? QString() : technical;
}

bool SettingsView::hasLatestFailure() const
{
    return m_appState != nullptr && m_appState->diagnostics().latestFailureReason.has_value();
}

int SettingsView::logCount() const
{
    return m_appState != nullptr ? int(m_appState->diagnostics().latestLogs.size()) : 0;
}

QString SettingsView::healthSummary() const
{
    if (m_appState == nullptr) {
        return {};
    }
    return engineHealthLine(m_appState->engineLifecycle(), m_appState->engineHealthState(), m_appState->enginePort());
}

QString SettingsView::sourceLabel(const QString& rawSource)
{
    return rawSource.toUpper();
}

void SettingsView::refreshActivityLog()
{
    QList<QVariantMap> rows;
    if (m_appState != nullptr) {
        const QList<EngineLogEntry>& logs = m_appState->diagnostics().latestLogs;
        for (qsizetype i = std::max<qsizetype>(0, logs.size() - kActivityLogRows); i < logs.size(); ++i) {
            const EngineLogEntry& entry = logs.at(i);
            rows.append({
                { u"key"_s, entry.id.toString(QUuid::WithoutBraces) },
                { u"sourceLabel"_s, sourceLabel(rawValue(entry.source)) },
                { u"message"_s, entry.message },
            });
        }
    }
    m_activityLog->setRows(std::move(rows));
}

void SettingsView::toggleDiagnostics()
{
    m_isShowingDiagnostics = !m_isShowingDiagnostics;
    if (!m_isShowingDiagnostics) {
        m_isShowingLogs = false;
    }
    Q_EMIT diagnosticsStateChanged();
}

void SettingsView::toggleLogs()
{
    m_isShowingLogs = !m_isShowingLogs;
    Q_EMIT diagnosticsStateChanged();
}

void SettingsView::setCopied(bool copied)
{
    if (m_executablePathCopied == copied) {
        return;
    }
    m_executablePathCopied = copied;
    Q_EMIT diagnosticsStateChanged();
}

void SettingsView::copyExecutablePath(const QString& path)
{
    m_environment.copyToClipboard(path);
    setCopied(true);
    // Earlier resets are left running: two quick copies end the confirmation 1.5 seconds after
    // the first.
    [](QPointer<SettingsView> self, cvl::Clock* clock) -> QCoro::Task<> {
        try {
            co_await clock->sleepFor(kCopyConfirmation, cvl::CancellationToken());
        } catch (...) {
            // An interrupted wait still ends the confirmation.
        }
        if (self) {
            self->setCopied(false);
        }
    }(QPointer<SettingsView>(this), m_environment.clock);
}
