#pragma once

// The composition root: builds every long-lived service once, in a fixed order, hands each the
// earlier ones it needs, installs the termination hook that stops the engine helper and connects
// the incoming links of the router it was handed to the app state. It does not start the engine, nor
// configure analytics or register the URL schemes: the window does once its first screen is on
// screen (windowContentShown), so that none of it delays that first frame.
//
// The window reaches the services through this object, which main() hands to the root document
// as its required `app` property.
//
// Users and tests run the same wiring: whatever reaches outside the process (sign-in store, engine
// helper, links, analytics, update feed) is a part of the environment, which main() fills with the
// user's and a test with its doubles.
//
// Main thread only. Built once per process; nothing is torn down before exit.

#include "app/UpdateChecker.h"

#include "engine/client/EngineConnections.h"
#include "engine/host/EngineProcessManager.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AccountService;
class AnalyticsClient;
class AdditionalStemsLibrariesManager;
class CTPreflightCache;
class DialogService;
class GenerateView;
class GenerationViewModel;
class GenerationViewModelFlow;
class TemplateBookmarkManager;
class TypedEngineClienting;
class CorvaluneFolderRegistry;
class FileAccessManager;
class IncomingURLRouter;
class LocalizationManager;
class OutputPathManager;
class EngineStatusChecking;
class EngineProcessLaunching;
class EngineAccessAuthorizing;

struct GenerateViewEnvironment;

namespace cvl {
class BookmarkBackend;
class Clock;
class URLSchemeRegistrar;
class UserDefaults;
} // namespace cvl

// What the composition root reaches outside itself; every member but the folder registry and the
// bookmark backend has a production default.
struct CorvaluneAppEnvironment {
    // Default: the standard user defaults.
    cvl::UserDefaults* defaults = nullptr;
    // Default: the sign-in client (AuthClientAccountService).
    std::shared_ptr<AccountService> account;
    // Whether the app state restores the stored sign-in session and loads the user configuration
    // at start (both by default); a test that starts from nobody signed in turns them off.
    bool restoreSession = true;
    bool loadUserConfig = true;
    // The signed-in session behind every engine client the app makes, the screens' included.
    // Default: the sign-in client's (AuthClientEngineAccess over `defaults`).
    std::shared_ptr<EngineAccessAuthorizing> engineAccess;
    // What a screen awaits before it sends the engine port a request with the user's credentials.
    // Default: the helper this app launched, started again when it is down.
    std::function<QCoro::Task<>()> ensureEngineReady;
    // The engine helper's launcher, status client, clock and waits (defaults: the POSIX launcher,
    // a typed engine client on the engine port, the system clock, the product's waits).
    std::shared_ptr<EngineProcessLaunching> engineLauncher;
    std::shared_ptr<EngineStatusChecking> engineStatusClient;
    // Where the helper listens and who may answer for it, which the process manager keeps and every
    // engine client goes by (the screens QML creates through `engineConnections`). Default: one of
    // the app's own; a test that serves the engine's routes itself hands one that trusts it.
    std::shared_ptr<EnginePeerPolicy> enginePeers;
    // The helper's loopback port (default: kEnginePort); end-to-end tests give a free one.
    std::optional<int> enginePort;
    cvl::Clock* clock = nullptr;
    EngineProcessTimings engineTimings;
    // Where the events of the app state, its screens and the services built here go (default: the
    // process's analytics client); the app's defaults hold the user's switch.
    AnalyticsClient* analyticsClient = nullptr;
    // Required: the folder registry the managers built here share (main() loads the process's).
    CorvaluneFolderRegistry* folderRegistry = nullptr;
    // Required: what makes, resolves and opens the bookmarks of the folders and files the user
    // picked, for the services built here, the generate and playback screens and the registry
    // (main() hands the process's, which it loaded the registry with).
    cvl::BookmarkBackend* bookmarks = nullptr;
    // Defaults: a URL-scheme registrar for the running app, WindowActivation.
    std::function<void()> registerURLSchemes;
    // What shows the panels and alerts of every service and screen built here (main() hands the
    // window's). None: each is answered as cancelled, and that is logged.
    DialogService* dialogs = nullptr;
    // Where the links the desktop opens with the app arrive (main() hands the process's router):
    // the app takes them over, the ones queued before it included. None: the app takes no links.
    IncomingURLRouter* router = nullptr;
    std::function<bool()> bringToFront;
    // Default: a Google sign-in waiting in the browser takes its callback
    // (SystemBrowserWebAuthenticationSession).
    std::function<bool(const QUrl&)> deliverWebAuthenticationCallback;
    // Defaults: the analytics client set up from the configuration lookup, and its "app_opened"
    // event.
    std::function<void()> configureAnalytics;
    std::function<void()> sendAppOpened;
    // The update checker's environment (made on first use).
    UpdateChecker::Environment updates;
    // Default: a typed engine client on the engine port for each (the generation view model's and
    // the template preflight cache's).
    std::shared_ptr<TypedEngineClienting> generationEngineClient;
    std::shared_ptr<TypedEngineClienting> preflightEngineClient;
    // Told the name of each service right after it is built, in building order.
    std::function<void(const QString& service)> didBuild;
};

Q_MOC_INCLUDE("services/AdditionalStemsLibrariesManager.h")
Q_MOC_INCLUDE("services/FileAccessManager.h")
Q_MOC_INCLUDE("services/OutputPathManager.h")
Q_MOC_INCLUDE("services/StemsPathManager.h")

class CorvaluneApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("main() makes the one application object")
    Q_MOC_INCLUDE("generation/GenerationViewModel.h")
    Q_MOC_INCLUDE("ui/generate/GenerateView.h")
    Q_MOC_INCLUDE("templates/CTPreflightCache.h")
    Q_MOC_INCLUDE("templates/TemplateBookmarkManager.h")
    Q_PROPERTY(CorvaluneAppState* appState READ appState CONSTANT)
    Q_PROPERTY(UpdateChecker* updateChecker READ updateChecker CONSTANT)
    // What the pages hand the screens they make, so that their engine clients go by the app's peers.
    Q_PROPERTY(EngineConnections* engineConnections READ engineConnections CONSTANT)
    // The folder managers the screens read and drive.
    Q_PROPERTY(OutputPathManager* outputPathManager READ outputPathManager CONSTANT)
    Q_PROPERTY(StemsPathManager* stemsPathManager READ stemsPathManager CONSTANT)
    Q_PROPERTY(FileAccessManager* fileAccessManager READ fileAccessManager CONSTANT)
    Q_PROPERTY(AdditionalStemsLibrariesManager* additionalLibrariesManager READ additionalLibrariesManager CONSTANT)
    Q_PROPERTY(GenerationViewModel* generationViewModel READ generationViewModel CONSTANT)
    Q_PROPERTY(TemplateBookmarkManager* templateBookmarkManager READ templateBookmarkManager CONSTANT)
    Q_PROPERTY(CTPreflightCache* ctPreflightCache READ ctPreflightCache CONSTANT)
    // The text of the engine path field: "engineEntryPoint" from the user defaults at start, as
    // stored (untrimmed).
    Q_PROPERTY(QString enginePath READ enginePath WRITE setEnginePath NOTIFY enginePathChanged)

public:
    static constexpr int kEnginePort = 8765;
    static inline const QString kEngineHost = QStringLiteral("127.0.0.1");
    static inline const QString kEngineEntryPointKey = QStringLiteral("engineEntryPoint");

    explicit CorvaluneApp(CorvaluneAppEnvironment environment = {}, QObject* parent = nullptr);
    ~CorvaluneApp() override;

    [[nodiscard]] CorvaluneAppState* appState() const { return m_appState; }
    [[nodiscard]] OutputPathManager* outputPathManager() const { return m_outputPathManager; }
    [[nodiscard]] StemsPathManager* stemsPathManager() const { return m_stemsPathManager; }
    [[nodiscard]] FileAccessManager* fileAccessManager() const { return m_fileAccessManager; }
    [[nodiscard]] AdditionalStemsLibrariesManager* additionalLibrariesManager() const
    {
        return m_additionalLibrariesManager;
    }
    [[nodiscard]] EngineProcessManager* engineProcessManager() const { return m_engineProcessManager; }
    [[nodiscard]] EngineConnections* engineConnections() const { return m_engineConnections; }
    [[nodiscard]] TemplateBookmarkManager* templateBookmarkManager() const { return m_templateBookmarkManager; }
    [[nodiscard]] GenerationViewModel* generationViewModel() const { return m_generationViewModel; }
    [[nodiscard]] CTPreflightCache* ctPreflightCache() const { return m_ctPreflightCache; }
    // Made on first use.
    [[nodiscard]] LocalizationManager& localizationManager() const;
    [[nodiscard]] UpdateChecker* updateChecker();
    [[nodiscard]] bool didAttemptStartup() const { return m_didAttemptStartup; }
    [[nodiscard]] const QString& enginePath() const { return m_enginePath; }
    void setEnginePath(const QString& path);

    // The window's first content frame is on screen: runs the start-up task (once per process),
    // from then on probes for updates whenever the app becomes active, and (once) configures
    // analytics, sends "app_opened" and registers the URL schemes.
    Q_INVOKABLE void windowContentShown();
    // The start-up task: starts the engine once, then probes for updates.
    QCoro::Task<> runStartupTask();
    // Silent probe: asks the updater in the background, or clears the banner when updates cannot
    // be checked.
    Q_INVOKABLE void probeForUpdates();
    // The interactive check (menu command and banner); nothing when updates cannot be checked.
    Q_INVOKABLE void checkForUpdates();

    // The start-up failure screen's retry: starts the engine again in its own task.
    Q_INVOKABLE void retryEngineStart();
    // Its save-and-retry: stores the trimmed engine path under "engineEntryPoint" (the field keeps
    // the text as typed), then retries. Nothing for a blank path.
    Q_INVOKABLE void saveEnginePathAndRetry();

    // Starts the engine through the generation view model, which reports the outcome to the app
    // state; never fails.
    QCoro::Task<> ensureEngineStarted();
    // Restarts the engine through the generation view model (refused while a generation is queued
    // or running), which reports the outcome to the app state; never fails.
    QCoro::Task<> restartEngine();
    // The same rules over a bare manager and app state, for screens tested without the whole app.
    static QCoro::Task<> restartEngine(QPointer<EngineProcessManager> manager, QPointer<CorvaluneAppState> state);
    // What a start failure is reported as: a structured payload unchanged, else the start-up
    // codes ("engine_helper_signature_invalid", "engine_helper_missing", "engine_startup_failed").
    [[nodiscard]] static EngineStructuredErrorPayload startupFailurePayload(const std::exception_ptr& error);

    // The generate screen for a plan and for the hand-entered set, built on the app's services and
    // the generation view model. The root view's screen owns the result (`owner`).
    Q_INVOKABLE GenerateView* makePlanGenerateView(const QString& serviceTypeID, const QString& planID,
        const QString& planTitle, const QString& planDates, const QDateTime& planDate, QObject* owner);
    Q_INVOKABLE GenerateView* makeManualGenerateView(QObject* owner);
    // What every generate screen is built on; the screen's seam over the view model is made once.
    [[nodiscard]] GenerateViewEnvironment generateViewEnvironment();

    // An incoming link: the window comes to the front, then the link goes to the waiting Google
    // sign-in or to the app state.
    void handleIncomingURL(const QUrl& url);

Q_SIGNALS:
    void enginePathChanged();
    // The window's first screen is on screen (windowContentShown), once a run.
    void firstContentShown();

private:
    void built(const QString& service);
    // What the first screen does not need from outside the process: analytics and the URL schemes.
    void reachOutside();
    // A generate screen's controller is kept while the questions screen stands in for it, so that
    // the way back (Cancel, or a build the engine refused) finds the songs, stem choices and
    // options as the user left them; any other way on lets it go.
    void followScreenForHeldGenerateView();
    GenerateView* takeHeldGenerateView(bool manual, const QString& serviceTypeID, const QString& planID, QObject* owner);
    GenerateView* shown(GenerateView* view);

    CorvaluneAppEnvironment m_environment;
    cvl::UserDefaults* m_defaults = nullptr;
    cvl::BookmarkBackend* m_bookmarks = nullptr;
    std::unique_ptr<DialogService> m_noDialogs;
    DialogService* m_dialogs = nullptr;

    // The services, in building order.
    CorvaluneAppState* m_appState = nullptr;
    OutputPathManager* m_outputPathManager = nullptr;
    TemplateBookmarkManager* m_templateBookmarkManager = nullptr;
    StemsPathManager* m_stemsPathManager = nullptr;
    FileAccessManager* m_fileAccessManager = nullptr;
    AdditionalStemsLibrariesManager* m_additionalLibrariesManager = nullptr;
    std::shared_ptr<EnginePeerPolicy> m_enginePeers;
    EngineConnections* m_engineConnections = nullptr;
    EngineProcessManager* m_engineProcessManager = nullptr;
    GenerationViewModel* m_generationViewModel = nullptr;
    CTPreflightCache* m_ctPreflightCache = nullptr;
    GenerationViewModelFlow* m_generateFlow = nullptr;
    QPointer<GenerateView> m_shownGenerateView;
    QPointer<GenerateView> m_heldGenerateView;
    std::shared_ptr<AccountService> m_account;
    std::shared_ptr<EngineAccessAuthorizing> m_engineAccess;
    UpdateChecker* m_updateChecker = nullptr;
    // Made when the app first registers its URL schemes.
    cvl::URLSchemeRegistrar* m_urlSchemeRegistrar = nullptr;

    bool m_didAttemptStartup = false;
    bool m_observesActivation = false;
    bool m_didReachOutside = false;
    QString m_enginePath;
};
