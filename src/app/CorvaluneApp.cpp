#include "app/CorvaluneApp.h"

#include "ui/settings/SettingsView.h"

#include "app/CorvaluneAppDelegate.h"
#include "app/IncomingURLRouter.h"

#include "account/SystemBrowserWebAuthenticationSession.h"
#include "engine/client/TypedEngineClient.h"
#include "engine/host/EngineProcessError.h"
#include "engine/host/PosixLauncher.h"
#include "platform/linux/URLSchemeRegistrar.h"
#include "platform/linux/WindowActivation.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/ConfigLookup.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/FileAccessManager.h"
#include "services/LocalizationManager.h"
#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"
#include "state/AuthClientAccountService.h"
#include "state/CorvaluneAppState.h"
#include "state/analytics/Analytics.h"
#include "support/async/PostTask.h"
#include "support/async/SystemClock.h"
#include "support/log/Logger.h"
#include "support/settings/TestHarness.h"
#include "support/settings/UserDefaults.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {

const cvl::Logger& logger()
{
    static const cvl::Logger instance(u"App"_s);
    return instance;
}

cvl::Clock& systemClock()
{
    static cvl::SystemClock clock;
    return clock;
}

} // namespace

CorvaluneApp::CorvaluneApp(CorvaluneAppEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    // The localisation object and the update checker are made on first use (localizationManager(),
    // updateChecker()); the delegate is main()'s.
    m_isRunningTests = m_environment.isRunningTests.value_or(cvl::isRunningTests());
    m_defaults = m_environment.defaults ? m_environment.defaults : &cvl::UserDefaults::standard();
    CorvaluneFolderRegistry* const registry
        = m_environment.folderRegistry ? m_environment.folderRegistry : &CorvaluneFolderRegistry::shared();

    if (!m_isRunningTests) {
        if (m_environment.configureAnalytics) {
            m_environment.configureAnalytics();
        } else {
            Analytics::configure([](const QString& key) { return configValue(key); });
        }
        if (m_environment.sendAppOpened) {
            m_environment.sendAppOpened();
        } else {
            Analytics::capture(AnalyticsEvent::appOpened);
        }
    }

    CorvaluneAppStateEnvironment stateEnvironment;
    stateEnvironment.defaults = m_defaults;
    stateEnvironment.account
        = m_environment.account ? m_environment.account : std::make_shared<AuthClientAccountService>(m_defaults);
    stateEnvironment.clock = m_environment.clock;
    m_appState = new CorvaluneAppState(
        kEnginePort, !m_isRunningTests, std::nullopt, !m_isRunningTests, std::move(stateEnvironment), this);
    built(u"appState"_s);

    m_outputPathManager
        = new OutputPathManager(FolderKey::outputFolder, u"Music/Corvalune"_s, registry, this);
    built(u"outputPathManager"_s);

    // Slot: the template bookmark manager (restores the stored template choice itself; no
    // preflight cache yet).

    m_stemsPathManager = new StemsPathManager(registry, this);
    built(u"stemsPathManager"_s);

    m_fileAccessManager = new FileAccessManager(m_defaults, this);
    built(u"fileAccessManager"_s);

    m_additionalLibrariesManager = new AdditionalStemsLibrariesManager(registry, this);
    m_additionalLibrariesManager->reload();
    built(u"additionalLibrariesManager"_s);

    std::shared_ptr<EngineStatusChecking> statusClient = m_environment.engineStatusClient
        ? m_environment.engineStatusClient
        : std::make_shared<TypedEngineClient>(kEnginePort);
    std::shared_ptr<EngineProcessLaunching> launcher
        = m_environment.engineLauncher ? m_environment.engineLauncher : std::make_shared<PosixLauncher>();
    cvl::Clock& clock = m_environment.clock ? *m_environment.clock : systemClock();
    m_engineProcessManager = new EngineProcessManager(kEngineHost, kEnginePort, *m_defaults, std::move(statusClient),
        std::move(launcher), clock, m_environment.engineTimings, this);
    built(u"engineProcessManager"_s);

    // Slot: the generation view model (the app state, the folder managers and the engine process
    // manager; it follows the manager's process events from here on).
    // Slot: the template preflight cache, then attached to the template bookmark manager.

    m_enginePath = m_defaults->stringValue(kEngineEntryPointKey).value_or(QString());

    // The settings screens made from here on restart the engine through this object.
    QPointer<CorvaluneApp> restarter(this);
    SettingsView::setDefaultEnvironment({ .restartEngine = [restarter]() -> QCoro::Task<> {
        if (restarter) {
            co_await restarter->restartEngine();
        }
    } });

    // A hook set before is dropped; the manager outlives every caller of the hook.
    QPointer<EngineProcessManager> manager(m_engineProcessManager);
    CorvaluneAppDelegate::onWillTerminate() = [manager] {
        if (manager) {
            manager->stopOnApplicationTermination();
        }
    };

    if (m_isRunningTests) {
        return;
    }
    if (m_environment.registerURLSchemes) {
        m_environment.registerURLSchemes();
    } else {
        cvl::URLSchemeRegistrar::shared().registerSchemes();
    }
    IncomingURLRouter& router = m_environment.router ? *m_environment.router : IncomingURLRouter::shared();
    QPointer<CorvaluneApp> self(this);
    router.handler = [self](const QUrl& url) {
        if (self) {
            self->handleIncomingURL(url);
        }
    };
    // Links now reach the running app, so a Google sign-in can wait for its callback.
    if (!m_environment.deliverWebAuthenticationCallback) {
        SystemBrowserWebAuthenticationSession::setHandoffAvailable(true);
    }
    const QList<QUrl> pending = std::exchange(router.pendingURLs, {});
    for (const QUrl& url : pending) {
        handleIncomingURL(url);
    }
}

CorvaluneApp::~CorvaluneApp() = default;

void CorvaluneApp::built(const QString& service)
{
    if (m_environment.didBuild) {
        m_environment.didBuild(service);
    }
}

LocalizationManager& CorvaluneApp::localizationManager() const
{
    return LocalizationManager::shared();
}

UpdateChecker* CorvaluneApp::updateChecker()
{
    if (!m_updateChecker) {
        UpdateChecker::Environment updates = m_environment.updates;
        if (!updates.isRunningTests) {
            updates.isRunningTests = m_isRunningTests;
        }
        m_updateChecker = new UpdateChecker(std::move(updates), this);
    }
    return m_updateChecker;
}

void CorvaluneApp::setEnginePath(const QString& path)
{
    if (path == m_enginePath) {
        return;
    }
    m_enginePath = path;
    Q_EMIT enginePathChanged();
}

void CorvaluneApp::handleIncomingURL(const QUrl& url)
{
    if (m_environment.bringToFront) {
        m_environment.bringToFront();
    } else {
        cvl::WindowActivation::bringAppToFront();
    }
    const bool tookIt = m_environment.deliverWebAuthenticationCallback
        ? m_environment.deliverWebAuthenticationCallback(url)
        : SystemBrowserWebAuthenticationSession::deliverCallbackURL(url);
    if (tookIt) {
        return;
    }
    QPointer<CorvaluneAppState> state(m_appState);
    cvl::postTask(this, [state, url]() -> QCoro::Task<> {
        if (state) {
            co_await state->handleIncomingURL(url);
        }
    });
}

void CorvaluneApp::windowContentShown()
{
    if (m_isRunningTests) {
        return;
    }
    if (!m_observesActivation) {
        m_observesActivation = true;
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    probeForUpdates();
                }
            });
        }
    }
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await runStartupTask(); });
}

QCoro::Task<> CorvaluneApp::runStartupTask()
{
    if (m_didAttemptStartup) {
        co_return;
    }
    m_didAttemptStartup = true;
    QPointer<CorvaluneApp> self(this);
    auto starting = ensureEngineStarted();
    co_await std::move(starting);
    if (self) {
        probeForUpdates();
    }
}

void CorvaluneApp::probeForUpdates()
{
    UpdateChecker* checker = updateChecker();
    if (checker->canCheckForUpdates()) {
        checker->controller().checkForUpdateInformation();
    } else {
        checker->applyProbeResult(std::nullopt);
    }
}

void CorvaluneApp::checkForUpdates()
{
    UpdateChecker* checker = updateChecker();
    if (checker->canCheckForUpdates()) {
        checker->controller().checkForUpdates();
    }
}

void CorvaluneApp::retryEngineStart()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await ensureEngineStarted(); });
}

void CorvaluneApp::saveEnginePathAndRetry()
{
    const QString trimmed = m_enginePath.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    m_defaults->setString(kEngineEntryPointKey, trimmed);
    retryEngineStart();
}

// The generation view model takes this over when it lands (its ensureEngineStarted does the same
// steps and is what the start-up failure screen's retry calls).
QCoro::Task<> CorvaluneApp::ensureEngineStarted()
{
    QPointer<CorvaluneApp> self(this);
    QPointer<EngineProcessManager> manager(m_engineProcessManager);
    QPointer<CorvaluneAppState> state(m_appState);
    state->markEngineStarting(manager->lastResolvedExecutablePath());
    std::exception_ptr failure;
    try {
        auto running = manager->ensureRunning();
        const EngineStatusResponse status = co_await std::move(running);
        if (state && manager) {
            state->markEngineReady(status, manager->lastResolvedExecutablePath());
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!state || state->engineLifecycle() == CorvaluneAppState::EngineLifecycleState::failed) {
        co_return;
    }
    const EngineStructuredErrorPayload payload = startupFailurePayload(failure);
    logger().error(u"[engine] start failed"_s).field(u"code"_s, payload.code);
    state->markEngineFailed(payload);
}

// Also taken over by the generation view model when it lands (its restartEngine, which the settings
// screen and the Planning Center set-up call).
QCoro::Task<> CorvaluneApp::restartEngine()
{
    co_await restartEngine(m_engineProcessManager, m_appState);
}

QCoro::Task<> CorvaluneApp::restartEngine(QPointer<EngineProcessManager> manager, QPointer<CorvaluneAppState> state)
{
    if (!manager || !state) {
        co_return;
    }
    if (const auto& job = state->currentJob();
        job && (job->status == GenerationJob::Status::queued || job->status == GenerationJob::Status::running)) {
        logger().notice(u"[engine] restart refused: Restart is blocked while a generation is active."_s);
        co_return;
    }
    state->markEngineStarting(manager->lastResolvedExecutablePath());
    std::exception_ptr failure;
    try {
        auto restart = manager->restart();
        co_await std::move(restart);
        if (!manager) {
            co_return;
        }
        auto running = manager->ensureRunning();
        const EngineStatusResponse status = co_await std::move(running);
        if (state && manager) {
            state->markEngineReady(status, manager->lastResolvedExecutablePath());
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!state || state->engineLifecycle() == CorvaluneAppState::EngineLifecycleState::failed) {
        co_return;
    }
    EngineStructuredErrorPayload payload;
    try {
        std::rethrow_exception(failure);
    } catch (const EngineStructuredErrorPayload& structured) {
        payload = structured;
    } catch (...) {
        payload = startupFailurePayload(failure);
        payload.code = u"engine_restart_failed"_s;
        payload.details = EngineStructuredErrorPayload::normalizedDetails(payload.code, payload.message, std::nullopt, {});
    }
    logger().error(u"[engine] restart failed"_s).field(u"code"_s, payload.code);
    state->markEngineFailed(payload);
}

EngineStructuredErrorPayload CorvaluneApp::startupFailurePayload(const std::exception_ptr& error)
{
    QString code = u"engine_startup_failed"_s;
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const EngineStructuredErrorPayload& payload) {
        return payload;
    } catch (const EngineProcessError& processError) {
        if (processError.errorCase() == EngineProcessError::Case::helperSignatureInvalid) {
            code = u"engine_helper_signature_invalid"_s;
        } else if (processError.errorCase() == EngineProcessError::Case::missingEntryPoint) {
            code = u"engine_helper_missing"_s;
        }
        message = processError.errorDescription();
    } catch (...) {
        message = EngineProcessManager::describeError(error);
    }
    std::map<QString, QString> details = EngineStructuredErrorPayload::normalizedDetails(code, message, std::nullopt, {});
    EngineStructuredErrorPayload payload;
    payload.code = code;
    payload.message = message;
    payload.details = std::move(details);
    payload.timestamp = QDateTime::currentDateTimeUtc();
    return payload;
}
