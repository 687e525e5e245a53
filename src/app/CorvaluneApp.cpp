#include "app/CorvaluneApp.h"

#include "state/EngineReadiness.h"

#include "ui/settings/SettingsView.h"
#include "ui/playback/PlaybackReadinessView.h"

#include "app/AccountSwitchPrompt.h"
#include "app/CorvaluneAppDelegate.h"
#include "app/IncomingURLRouter.h"

#include "account/SystemBrowserWebAuthenticationSession.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsClient.h"
#include "analytics/KnownSecrets.h"
#include "engine/client/AuthClientEngineAccess.h"
#include "engine/client/EngineConnections.h"
#include "engine/client/TypedEngineClient.h"
#include "engine/host/EngineProcessError.h"
#include "engine/host/PosixLauncher.h"
#include "generation/GenerationViewModel.h"
#include "platform/linux/BookmarkBackend.h"
#include "platform/linux/URLSchemeRegistrar.h"
#include "platform/linux/WindowActivation.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/ConfigLookup.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/DialogService.h"
#include "services/FileAccessManager.h"
#include "services/FolderAccessTokens.h"
#include "services/LocalizationManager.h"
#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"
#include "state/AuthClientAccountService.h"
#include "state/CorvaluneAppState.h"
#include "support/async/PostTask.h"
#include "support/async/SystemClock.h"
#include "support/log/Logger.h"
#include "support/settings/PlatformPaths.h"
#include "support/settings/UserDefaults.h"
#include "templates/CTPreflightCache.h"
#include "templates/CTPreflightRequesting.h"
#include "templates/TemplateBookmarkManager.h"
#include "ui/onboarding/PCOSetupViewModel.h"
#include "ui/plans/PlansScreenEngineClient.h"
#include "ui/templates/CTSetupQuestionsView.h"

#include <QGuiApplication>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

// A coroutine of its own, so the frame holds the pointer rather than the hook's closure.
QCoro::Task<> restartEngineOf(QPointer<CorvaluneApp> app)
{
    if (app) {
        co_await app->restartEngine();
    }
}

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

// A request that needs the helper: the helper this app launched, started again when it is down.
// Only a helper that is down is shown as starting; a ready or busy one keeps its state while the
// manager confirms it. The failure is passed on, so the request is not sent.
QCoro::Task<> ensureEngineReady(QPointer<EngineProcessManager> manager, QPointer<CorvaluneAppState> state)
{
    if (!manager || !state) {
        co_return;
    }
    using Lifecycle = EngineStatus::EngineLifecycleState;
    const Lifecycle before = state->engine().engineLifecycle();
    if (before == Lifecycle::idle || before == Lifecycle::failed) {
        state->engine().markEngineStarting(manager->lastResolvedExecutablePath());
    }
    std::exception_ptr failure;
    try {
        auto running = manager->ensureRunning();
        const EngineStatusResponse status = co_await std::move(running);
        if (state && manager && state->engine().engineLifecycle() == Lifecycle::starting) {
            state->engine().markEngineReady(status, manager->lastResolvedExecutablePath());
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (state && (state->engine().engineLifecycle() == Lifecycle::starting || state->engine().engineLifecycle() == Lifecycle::ready)) {
        const EngineStructuredErrorPayload payload = GenerationViewModel::startupFailurePayload(failure);
        logger().error(u"[engine] start failed"_s).field(u"code"_s, payload.code);
        state->engine().markEngineFailed(payload);
    }
    std::rethrow_exception(failure);
}

} // namespace

CorvaluneApp::CorvaluneApp(CorvaluneAppEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    // The localisation object and the update checker are made on first use (localizationManager(),
    // updateChecker()); the delegate is main()'s.
    m_defaults = m_environment.defaults ? m_environment.defaults : &cvl::UserDefaults::standard();
    Q_ASSERT(m_environment.bookmarks != nullptr && m_environment.folderRegistry != nullptr);
    m_bookmarks = m_environment.bookmarks;
    if (m_environment.dialogs == nullptr) {
        m_noDialogs = std::make_unique<CancellingDialogService>();
    }
    m_dialogs = m_environment.dialogs ? m_environment.dialogs : m_noDialogs.get();
    CorvaluneFolderRegistry& registry = *m_environment.folderRegistry;

    // Analytics and the URL-scheme registration wait for the window's first content frame
    // (windowContentShown): the first screen needs neither.

    // The events of the state, its screens and the services built here; the user's switch is in
    // the app's defaults.
    AnalyticsClient& analyticsClient
        = m_environment.analyticsClient ? *m_environment.analyticsClient : AnalyticsClient::shared();
    const AnalyticsRecorder analytics(analyticsClient, *m_defaults);

    CorvaluneAppStateEnvironment stateEnvironment;
    stateEnvironment.defaults = m_defaults;
    stateEnvironment.analytics = analytics;
    stateEnvironment.account
        = m_environment.account ? m_environment.account : std::make_shared<AuthClientAccountService>(*m_defaults);
    const std::shared_ptr<AccountService> account = stateEnvironment.account;
    m_account = account;
    stateEnvironment.clock = m_environment.clock;
    const int enginePort = m_environment.enginePort.value_or(kEnginePort);
    m_appState = new CorvaluneAppState(enginePort, m_environment.restoreSession, std::nullopt,
        m_environment.loadUserConfig, std::move(stateEnvironment), this);
    built(u"appState"_s);

    m_outputPathManager
        = new OutputPathManager(FolderKey::outputFolder, u"Music/Corvalune"_s, registry, *m_dialogs, this);
    built(u"outputPathManager"_s);

    // Restores the stored template choice itself; the preflight cache is attached once it exists.
    m_templateBookmarkManager = new TemplateBookmarkManager(*m_defaults, *m_bookmarks, *m_dialogs, nullptr, this);
    built(u"templateBookmarkManager"_s);

    m_stemsPathManager = new StemsPathManager(registry, analytics, *m_dialogs, this);
    built(u"stemsPathManager"_s);

    m_fileAccessManager = new FileAccessManager(*m_defaults, *m_bookmarks, *m_dialogs, this);
    built(u"fileAccessManager"_s);

    m_additionalLibrariesManager = new AdditionalStemsLibrariesManager(registry, *m_dialogs, this);
    m_additionalLibrariesManager->reload();
    built(u"additionalLibrariesManager"_s);

    // The engine's requests carry the signed-in user's bearer, refreshed through the sign-in
    // client when the engine refuses it.
    m_engineAccess = m_environment.engineAccess ? m_environment.engineAccess
                                                : std::make_shared<AuthClientEngineAccess>(*m_defaults);

    m_enginePeers = m_environment.enginePeers ? m_environment.enginePeers : std::make_shared<EnginePeerPolicy>();
    m_engineConnections = new EngineConnections(m_enginePeers, m_engineAccess, this);
    std::shared_ptr<EngineStatusChecking> statusClient = m_environment.engineStatusClient
        ? m_environment.engineStatusClient
        : std::make_shared<TypedEngineClient>(enginePort, m_engineAccess, m_enginePeers);
    std::shared_ptr<EngineProcessLaunching> launcher
        = m_environment.engineLauncher ? m_environment.engineLauncher : std::make_shared<PosixLauncher>();
    cvl::Clock& clock = m_environment.clock ? *m_environment.clock : systemClock();
    m_engineProcessManager = new EngineProcessManager(kEngineHost, enginePort, m_enginePeers, *m_defaults,
        std::move(statusClient), std::move(launcher), clock, m_environment.engineTimings, this);
    built(u"engineProcessManager"_s);
    // Whatever the helper prints, the user's tokens never reach its log lines.
    m_engineProcessManager->setKnownSecretsSource([account]() -> std::vector<QString> {
        const auto session = account->loadStoredSession();
        if (!session) {
            return {};
        }
        std::vector<QString> secrets { session->accessToken };
        if (session->refreshToken) {
            secrets.push_back(*session->refreshToken);
        }
        return secrets;
    });
    // Nor do the job events' log lines.
    KnownSecrets::setShared(m_engineProcessManager->knownSecrets());

    // The manager is a child of this object and outlives the view model's every use of it.
    const std::shared_ptr<EngineProcessManaging> sharedManager(
        std::shared_ptr<EngineProcessManaging> {}, static_cast<EngineProcessManaging*>(m_engineProcessManager));
    GenerationViewModelEnvironment generation;
    generation.typedClient = m_environment.generationEngineClient
        ? m_environment.generationEngineClient
        : std::make_shared<TypedEngineClient>(enginePort, m_engineAccess, m_enginePeers);
    generation.analytics = analytics;
    generation.engineProcessManager = sharedManager;
    generation.outputPathManager = m_outputPathManager;
    generation.templateBookmarkManager = m_templateBookmarkManager;
    generation.stemsPathManager = m_stemsPathManager;
    generation.fileAccessManager = m_fileAccessManager;
    generation.additionalLibrariesManager = m_additionalLibrariesManager;
    generation.clock = m_environment.clock;
    generation.statusReconciliationInterval = std::chrono::seconds(1);
    generation.accessTokenProvider = [account]() -> std::optional<QString> {
        const auto session = account->loadStoredSession();
        return session ? std::optional(session->accessToken) : std::nullopt;
    };
    // A build inside the user's template waits for the answers its check asks for; the check's
    // cache is made below, so it is looked up when a build starts.
    generation.templatePreflight
        = [self = QPointer<CorvaluneApp>(this)](const QString& alsPath) -> std::optional<CTPreflightResponse> {
        if (!self || self->m_ctPreflightCache == nullptr) {
            return std::nullopt;
        }
        const auto found = self->m_ctPreflightCache->entries().constFind(alsPath);
        if (found == self->m_ctPreflightCache->entries().constEnd() || found->response() == nullptr) {
            return std::nullopt;
        }
        return *found->response();
    };
    generation.templateAnswersFile
        = cvl::PlatformPaths::applicationSupportDirectory() + u"/template-answers.json"_s;
    m_generationViewModel = new GenerationViewModel(*m_appState, std::move(generation), this);
    built(u"generationViewModel"_s);
    // Connected before any root view is made, so it sees a change of screen before the view does.
    connect(&m_appState->navigation(), &AppNavigation::currentScreenChanged, this,
        &CorvaluneApp::followScreenForHeldGenerateView);
    // From here on the view model follows the helper's process events, the first launch's included.
    m_generationViewModel->startProcessEventsTask();
    // Screens make sure of the helper before they send the engine port the user's credentials.
    if (m_environment.ensureEngineReady) {
        EngineReadiness::install(m_environment.ensureEngineReady);
    } else {
        EngineReadiness::install([manager = QPointer<EngineProcessManager>(m_engineProcessManager),
                                     state = QPointer<CorvaluneAppState>(m_appState)]() -> QCoro::Task<> {
            co_await ensureEngineReady(manager, state);
        });
    }
    // The questions screens made from here on hand their answers (or the user's cancel) to the
    // generation parked on them.
    QPointer<GenerationViewModel> questions(m_generationViewModel);
    CTSetupQuestionsView::setDefaultCallbacks({
        .onSubmit =
            [questions](const CTSetupGateAnswers& answers) {
                if (questions) {
                    questions->submitSetupQuestions(answers);
                }
            },
        .onCancel =
            [questions] {
                if (questions) {
                    questions->cancelSetupQuestions();
                }
            },
    });

    std::shared_ptr<TypedEngineClienting> preflightClient = m_environment.preflightEngineClient
        ? m_environment.preflightEngineClient
        : std::make_shared<TypedEngineClient>(enginePort, m_engineAccess, m_enginePeers);
    QPointer<EngineProcessManager> preflightManager(m_engineProcessManager);
    QPointer<TemplateBookmarkManager> templates(m_templateBookmarkManager);
    m_ctPreflightCache = new CTPreflightCache(
        CTPreflightRequesting::forEngineClient(std::move(preflightClient)),
        [account]() -> std::optional<QString> {
            const auto session = account->loadStoredSession();
            return session ? std::optional(session->accessToken) : std::nullopt;
        },
        [preflightManager]() -> QCoro::Task<> {
            if (!preflightManager) {
                throw std::runtime_error("the engine process manager is gone");
            }
            co_await preflightManager->ensureRunning();
        },
        [templates](const QString&) -> std::optional<QString> {
            if (!templates) {
                return std::nullopt;
            }
            FolderAccessTokens folderTokens;
            return templates->issueSandboxTokenForSelectedALS(folderTokens);
        },
        this);
    built(u"ctPreflightCache"_s);
    m_templateBookmarkManager->attachPreflightCache(m_ctPreflightCache);
    // The stored template is checked at launch, often before the user has signed in or the engine
    // is up; such a check is run again once both are there.
    const auto recheckTemplate = [templates, state = QPointer<CorvaluneAppState>(m_appState)] {
        using Lifecycle = EngineStatus::EngineLifecycleState;
        const auto lifecycle = state ? state->engine().engineLifecycle() : Lifecycle::idle;
        if (templates && state && state->account().signedInUserID()
            && (lifecycle == Lifecycle::ready || lifecycle == Lifecycle::running || lifecycle == Lifecycle::completed)) {
            templates->recheckAfterEngineAccess();
        }
    };
    connect(&m_appState->account(), &AccountSession::signedInUserIDChanged, this, recheckTemplate);
    // A sign-in link opened while someone is signed in waits for the user's word on it. A second
    // link while the question is up replaces the held one, which the answer then decides: one
    // question, not one per link.
    connect(&m_appState->account(), &AccountSession::accountSwitchRequested, this,
        [account = QPointer<AccountSession>(&m_appState->account()), dialogs = m_dialogs,
            asking = std::make_shared<bool>(false)](
            const QString& currentEmail) {
            if (*asking) {
                return;
            }
            *asking = true;
            cvl::postTask(account.data(), [account, dialogs, asking, currentEmail]() -> QCoro::Task<> {
                const auto done = qScopeGuard([asking] { *asking = false; });
                co_await AccountSwitchPrompt::ask(account, *dialogs, currentEmail);
            });
        });
    connect(&m_appState->engine(), &EngineStatus::engineLifecycleChanged, this, recheckTemplate);

    // The Planning Center setup restarts the helper so that it reads the new credentials.
    PCOSetupViewModel::setDefaultEngineRestarter(
        [self = QPointer<CorvaluneApp>(this)]() { return restartEngineOf(self); });
    // ... and then asks Planning Center through it, as the plans screen will, so a key it refuses
    // is told in the setup the user typed it in.
    PCOSetupViewModel::setDefaultConnectionCheck([self = QPointer<CorvaluneApp>(this)]() -> QCoro::Task<> {
        co_await EngineReadiness::ensure();
        if (!self || !self->m_appState) {
            co_return;
        }
        const auto client = typedPlansScreenEngineClient(self->m_engineConnections, self->m_appState->engine().enginePort());
        (void)co_await client->fetchServiceTypes();
    });

    m_enginePath = m_defaults->stringValue(kEngineEntryPointKey).value_or(QString());

    // The settings screens made from here on restart the engine through this object and keep
    // their settings in the app's defaults.
    QPointer<CorvaluneApp> restarter(this);
    SettingsView::setDefaultEnvironment({
        .restartEngine = [restarter]() -> QCoro::Task<> {
            if (restarter) {
                co_await restarter->restartEngine();
            }
        },
        .defaults = m_defaults,
        .folderRegistry = &registry,
    });
    // The playback screens' choosers remember their picks in the app's defaults, through its backend.
    PlaybackReadinessView::setDefaultPickerStores(m_defaults, m_bookmarks);

    // A hook set before is dropped; the manager outlives every caller of the hook.
    QPointer<EngineProcessManager> manager(m_engineProcessManager);
    CorvaluneAppDelegate::onWillTerminate() = [manager] {
        if (manager) {
            manager->stopOnApplicationTermination();
        }
    };

    if (m_environment.router == nullptr) {
        return;
    }
    IncomingURLRouter& router = *m_environment.router;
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
        m_updateChecker = new UpdateChecker(m_environment.updates, *m_dialogs, this);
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
            co_await state->account().handleIncomingURL(url);
        }
    });
}

void CorvaluneApp::windowContentShown()
{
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
    if (!m_didReachOutside) {
        m_didReachOutside = true;
        reachOutside();
        Q_EMIT firstContentShown();
    }
}

void CorvaluneApp::reachOutside()
{
    if (m_environment.configureAnalytics) {
        m_environment.configureAnalytics();
    } else {
        m_appState->analytics().configure(
            [defaults = m_defaults](const QString& key) { return configValue(key, *defaults); });
    }
    if (m_environment.sendAppOpened) {
        m_environment.sendAppOpened();
    } else {
        m_appState->analytics().capture(AnalyticsEvent::appOpened);
    }
    // Writes the desktop entry and asks the desktop to hand the app's links to it: a few
    // processes of the desktop's own, which the first frame does not wait for.
    if (m_environment.registerURLSchemes) {
        m_environment.registerURLSchemes();
    } else {
        if (m_urlSchemeRegistrar == nullptr) {
            m_urlSchemeRegistrar = new cvl::URLSchemeRegistrar(cvl::URLSchemeRegistrar::Environment {}, this);
        }
        m_urlSchemeRegistrar->registerSchemes();
    }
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

QCoro::Task<> CorvaluneApp::ensureEngineStarted()
{
    QPointer<GenerationViewModel> model(m_generationViewModel);
    if (model) {
        co_await model->ensureEngineStarted();
    }
}

QCoro::Task<> CorvaluneApp::restartEngine()
{
    QPointer<GenerationViewModel> model(m_generationViewModel);
    if (model) {
        co_await model->restartEngine();
    }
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
    state->engine().markEngineStarting(manager->lastResolvedExecutablePath());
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
            state->engine().markEngineReady(status, manager->lastResolvedExecutablePath());
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!state || state->engine().engineLifecycle() == EngineStatus::EngineLifecycleState::failed) {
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
    state->engine().markEngineFailed(payload);
}

EngineStructuredErrorPayload CorvaluneApp::startupFailurePayload(const std::exception_ptr& error)
{
    return GenerationViewModel::startupFailurePayload(error);
}
