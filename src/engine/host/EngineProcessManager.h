#pragma once

// The one owner of the CorvaluneEngine helper process: finds and verifies the helper, clears stale
// helpers from the engine port, launches the helper with a filtered environment, reads its output,
// waits until it answers its status, notices its end, restarts and recovers it, and stops it when
// the application quits. Everything that happens to the helper is published as process events
// stamped with an engine epoch (one per start attempt), so consumers can drop late events of an
// earlier helper.
//
// Main thread only. Every operation that waits is a coroutine; between its suspensions other work
// of the manager (a termination, pipe output, another caller) may run, which is why each start
// attempt checks only its own epoch.
//
// What this system adds to the helper's supervision, beyond starting and stopping it:
// - only processes of this user that run the resolved helper program (/proc/<pid>/exe, not the
//   command line, which anyone can fill with any word) are ever signalled, besides the child the
//   manager launched itself; a foreign listener on the engine port is logged and left alone, and
//   the helper is started on a free port instead (its EnginePeerPolicy sends the app's requests there);
// - a status answer is trusted only when the socket on the engine port belongs to this user and
//   the process behind it is the helper the manager launched, so no request carrying a credential
//   goes to another program that happens to answer there;
// - overlapping `ensureRunning` calls share one start attempt.
//
// The manager itself is the helper's state machine (start-up, termination, restart, recovery, shut-
// down), one `.cpp` per stage over the one child and its epochs. Concerns with a state of their own
// are small classes it owns: which helper to launch (EngineLaunchTargetResolver), which processes are
// ours to signal and the ending of stale ones (EngineStaleHelpers), the output pipes
// (EngineOutputPipes) and the helper's seal check (EngineHelperSignatureCheck).

#include "engine/client/EnginePeerPolicy.h"
#include "engine/client/EngineStatusChecking.h"
#include "engine/host/EngineHostInfo.h"
#include "engine/host/EngineLaunchTarget.h"
#include "engine/host/EngineLogFiles.h"
#include "engine/host/EnginePipeOutputProcessor.h"
#include "engine/host/EngineProcessError.h"
#include "engine/host/EngineProcessLaunching.h"
#include "engine/host/EngineProcessManaging.h"

#include "protocol/HelperBuildManifest.h"

#include "support/async/CancellationToken.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>

class EngineHelperSignatureCheck;
class EngineLaunchTargetResolver;
class EngineOutputPipes;
class EngineStaleHelpers;

namespace cvl {
class PosixProcess;
class UserDefaults;
} // namespace cvl

// The waits of the manager. The defaults are the product's; tests shorten them.
struct EngineProcessTimings {
    std::chrono::milliseconds startupTimeout { 45'000 };
    std::chrono::milliseconds startupPollInterval { 250 };
    // A stale process gets this long after SIGTERM before SIGKILL, checked this often.
    std::chrono::milliseconds staleHelperGracePeriod { 1'500 };
    std::chrono::milliseconds livenessPollInterval { 50 };
    // The complete stop: first wait, second wait, and the wait after a forced end.
    std::chrono::milliseconds restartExitWait { 2'000 };
    std::chrono::milliseconds restartSecondExitWait { 1'000 };
    std::chrono::milliseconds forcedEndWait { 1'000 };
    // At quit, how long a helper asked to end may take before it is killed.
    std::chrono::milliseconds quitGracePeriod { 2'000 };
};

class EngineProcessManager final : public QObject, public EngineProcessManaging {
    Q_OBJECT

public:
    // `launcher`: a PosixLauncher means the production path (resolve, verify and launch the helper
    // with the manager's own process code); any other launcher starts a synthetic program.
    // `peers`: where the manager tells the app's engine clients its helper is and who it is (null:
    // a policy of the manager's own); the default status probe goes by it too.
    EngineProcessManager(QString host, int port, std::shared_ptr<EnginePeerPolicy> peers,
        cvl::UserDefaults& userDefaults, std::shared_ptr<EngineStatusChecking> statusClient,
        std::shared_ptr<EngineProcessLaunching> launcher, EngineClocking& clock, EngineProcessTimings timings = {},
        QObject* parent = nullptr);
    ~EngineProcessManager() override;

    // --- seams for tests and the composition root ------------------------------------------
    // The application's environment as the helper launch and the override rules read it
    // (default: the real process environment at each read).
    void setProcessEnvironment(std::optional<std::map<QString, QString>> environment);
    // Loads the user configuration for the helper's credentials (default: UserConfigStore::load).
    void setUserConfigLoader(std::function<QMap<QString, QString>()> loader);
    // Whether the preferences switch "corvalune.allowEnginePathOverride" alone permits engine path
    // overrides: only in developer builds (CORVALUNE_DEVELOPER_BUILD); tests set it either way.
    void setHonoursDefaultsOverridePermission(bool honours);
    // The output processor (default: one writing to the application's logs folder).
    void setPipeOutputProcessor(std::shared_ptr<EnginePipeOutputProcessor> processor);
    // The secrets the app hands the helper besides its launch environment (the signed-in user's
    // tokens), read on the main thread whenever the helper is launched or made sure of. Their
    // values never reach the helper's log lines or events.
    void setKnownSecretsSource(std::function<std::vector<QString>()> source)
    {
        m_knownSecretsSource = std::move(source);
    }
    // Where those values and the launch credentials are kept: the job event stream redacts with
    // them too (the composition root shares them through KnownSecrets::setShared).
    [[nodiscard]] std::shared_ptr<KnownSecrets> knownSecrets() const;

    // --- EngineProcessManaging --------------------------------------------------------------
    [[nodiscard]] qint64 currentEngineEpoch() const override { return m_currentEngineEpoch; }
    [[nodiscard]] std::optional<QString> lastResolvedExecutablePath() const override
    {
        return m_lastResolvedExecutablePath;
    }
    [[nodiscard]] std::optional<qint32> lastKnownPID() const override { return m_lastKnownPID; }
    [[nodiscard]] std::optional<EngineTerminationSummary> lastTerminationSummary() const override
    {
        return m_lastTerminationSummary;
    }
    cvl::AsyncChannel<EngineProcessEventEnvelope> processEvents() override;
    QCoro::Task<EngineStatusResponse> ensureRunning() override;
    QCoro::Task<EngineHealthCheckResult> checkHealth() override;
    QCoro::Task<> restart() override;
    QCoro::Task<bool> recover(QString reason) override;
    [[nodiscard]] bool isEngineProcessAlive() const override;

    // --- read-only state --------------------------------------------------------------------
    [[nodiscard]] const QString& host() const { return m_host; }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] const EngineHealthCheckResult& lastHealthCheck() const { return m_lastHealthCheck; }
    [[nodiscard]] const std::optional<EngineStatusResponse>& lastKnownStatus() const { return m_lastKnownStatus; }
    [[nodiscard]] std::optional<EngineStructuredErrorPayload> latestFailure() const override { return m_latestFailure; }
    [[nodiscard]] std::optional<qint64> processEngineEpoch() const { return m_processEngineEpoch; }
    [[nodiscard]] bool isStoppingProcess() const { return m_isStoppingProcess; }
    [[nodiscard]] const std::set<qint64>& suppressedTerminationEpochs() const { return m_suppressedTerminationEpochs; }
    [[nodiscard]] std::optional<qint32> managedProcessPID() const;
    [[nodiscard]] std::size_t subscriberCount() const { return m_eventContinuations.size(); }
    [[nodiscard]] bool isStartupStalePortCleanupRetried() const { return m_startupStalePortCleanupRetried; }

    // --- events -----------------------------------------------------------------------------
    void emit(const EngineProcessEvent& event, std::optional<qint64> epoch = std::nullopt);

    // --- start-up ---------------------------------------------------------------------------
    [[nodiscard]] bool isManagedProcessRunning() const;
    QCoro::Task<EngineStatusResponse> startEngine();
    QCoro::Task<EngineStatusResponse> waitForStartup(qint64 epoch);

    // --- termination ------------------------------------------------------------------------
    QCoro::Task<> handleProcessTermination(quint64 processSerial, qint64 epoch);
    QCoro::Task<> handleLauncherTermination(qint64 epoch, qint32 status, QString reason);
    QCoro::Task<> stopManagedProcess();

    // --- restart and recovery ---------------------------------------------------------------
    QCoro::Task<> stopEngineForRestart();
    QCoro::Task<bool> waitForManagedProcessExit(std::chrono::milliseconds timeout);

    // --- diagnostics ------------------------------------------------------------------------
    void recordDiagnostic(const QString& event, const std::map<QString, QString>& fields);

    // --- shut-down and liveness -------------------------------------------------------------
    bool terminateManagedProcess();
    bool terminateReportedEngineOnShutdown();
    // Asks the helper to end and, when it has not within the quit grace period, kills it (only a
    // process that is ours to signal). Blocks for at most that period: the app is quitting.
    void stopOnApplicationTermination();

    // --- output -----------------------------------------------------------------------------
    // Publishes what the helper's output pipes turned into events.
    void emitPipeOutputEvents(const std::vector<EnginePipeOutputEvent>& events);

    // --- launch target ----------------------------------------------------------------------
    // Which helper to launch and whether it fits this application (the rules: EngineLaunchRules).
    EngineLaunchTarget resolveLaunchTarget() const;
    [[nodiscard]] std::optional<EngineStructuredErrorPayload> compatibilityFailure(
        const EngineLaunchTarget& target) const;

    // --- launch and environment -------------------------------------------------------------
    QCoro::Task<> launch(EngineLaunchTarget target, qint64 epoch);
    [[nodiscard]] static std::map<QString, QString> launchEnvironment(
        const std::map<QString, QString>& processEnvironment, cvl::UserDefaults& defaults,
        std::optional<QMap<QString, QString>> userConfiguration,
        const std::function<QMap<QString, QString>()>& loadUserConfiguration);
    [[nodiscard]] static QString credentialFingerprint(const std::map<QString, QString>& environment);
    // The folder the helper keeps its state in (its jobs, so that a relaunched helper goes on with
    // them), passed to it as CORVALUNE_ENGINE_STATE_DIR: <state home>/Corvalune/engine, the state
    // home being the environment's XDG_STATE_HOME, else HOME/.local/state. The helper's own folder
    // is no place for it: an installed app cannot write there, and users would share it.
    [[nodiscard]] static std::optional<QString> helperStateDirectory(const std::map<QString, QString>& environment);
    [[nodiscard]] QStringList launchArguments(const QStringList& prefix) const;

    // --- signature --------------------------------------------------------------------------
    // How many helper builds passed the seal check (each is checked once).
    [[nodiscard]] std::size_t validatedSignatureCount() const;

    // --- structured message redaction (pure, any thread) -----------------------------------
    [[nodiscard]] static EngineProcessWireMessage redactedWireMessage(const EngineProcessWireMessage& message);
    [[nodiscard]] static std::optional<EngineProgressPayload> redactedProgressPayload(
        const std::optional<EngineProgressPayload>& payload);
    [[nodiscard]] static EngineEventData redactedEventData(const EngineEventData& data);
    [[nodiscard]] static std::optional<EngineBuildResult> redactedBuildResult(
        const std::optional<EngineBuildResult>& result);
    [[nodiscard]] static std::optional<EngineCompletionPayload> redactedCompletionPayload(
        const std::optional<EngineCompletionPayload>& payload);
    [[nodiscard]] static std::optional<EngineStructuredErrorPayload> redactedErrorPayload(
        const std::optional<EngineStructuredErrorPayload>& payload);
    [[nodiscard]] static EngineLooseJSONValue redactLooseJSONValue(const EngineLooseJSONValue& value);

    // The failure a start ends with when another program holds the engine port.
    [[nodiscard]] static EngineStructuredErrorPayload portInUseFailure(
        int port, std::optional<qint32> pid, const QString& command);

private:
    struct SharedStart;

    QCoro::Task<EngineStatusResponse> runStartEngine();
    QCoro::Task<EngineStatusResponse> startProduction(qint64 epoch);
    QCoro::Task<EngineStatusResponse> startSynthetic(qint64 epoch);
    // A launch that failed because another program took the port after it was looked at (the
    // helper cannot bind it and ends at once) is tried once more, on a free port; any other
    // failure goes to the stale-helper retry.
    QCoro::Task<EngineStatusResponse> retryAfterLaunchFailure(std::exception_ptr failure);
    QCoro::Task<EngineStatusResponse> retryAfterStaleCleanup(std::exception_ptr failure);
    // One more start attempt, with `retried` set while it runs.
    QCoro::Task<EngineStatusResponse> startAgainOnce(bool EngineProcessManager::*retried);
    QCoro::Task<> classifyTermination(qint64 epoch, EngineTerminationSummary summary);
    // Lets go of a helper process that has ended: what it left in its pipes is read and published
    // with its last unterminated lines, the pipes are closed, and the manager forgets the process
    // and its epoch. A newer launch that has taken its place meanwhile keeps its own: then, and when
    // the manager went away, false.
    QCoro::Task<bool> releaseEndedProcess(std::shared_ptr<cvl::PosixProcess> ended, qint64 epoch);
    // Stops reading the pipes of `process` (when given), closes them and publishes the last lines
    // of every helper no longer read; the pipes of any other process stay as they are. False when
    // the manager went away meanwhile.
    QCoro::Task<bool> closeOutputPipes(std::shared_ptr<cvl::PosixProcess> process);
    // Whether the helper state (process, epoch, last status and pid) is still that of the launch
    // of `epoch`: no longer once a newer launch has put its own epoch in place, whose end is still
    // to come and must not go unnoticed.
    [[nodiscard]] bool holdsStateOf(qint64 epoch) const
    {
        return !m_processEngineEpoch || *m_processEngineEpoch == epoch;
    }
    // Whether a status answered by `pid` comes from the helper the manager launched.
    [[nodiscard]] bool isAnswerFromManagedProcess(qint64 pid) const;
    // The launched helper itself, or a process it started (a worker that inherited its socket).
    [[nodiscard]] bool isManagedHelperOrItsChild(qint32 pid) const;
    // Who holds the sockets that a connection to the engine's address and port can reach.
    struct PortHolders {
        // At least one such socket, and each of them is this user's and held by the launched helper.
        bool onlyManagedHelper = false;
        // One that is neither the launched helper's nor a stale helper of ours to end: another
        // program's (its holder when visible). A socket on an address the client never connects to
        // (such as [::1] for 127.0.0.1) is no one's concern.
        bool foreign = false;
        std::optional<qint32> foreignPID;
    };
    QCoro::Task<PortHolders> inspectPortHolders(int port);
    // The one check before anything carrying a credential goes to the engine port: the status
    // names the helper the manager launched, and every socket that can take the connection is this
    // user's and held by that helper (read from /proc, off the main thread).
    QCoro::Task<bool> isServedByManagedHelper(qint64 statusPID);
    void storeStatus(const EngineStatusResponse& status);
    // The process that was asked to quit, known by its pid and start time: SIGKILL goes to it only
    // while /proc still shows that very process.
    void forceEndAfterGrace(qint32 pid, std::optional<quint64> startTime);
    // Hands the output processor every secret value the helper may print.
    void updateKnownSecrets();
    QCoro::Task<bool> pause(std::chrono::milliseconds duration);
    void emitLog(const QString& message, EngineLogLevel level = EngineLogLevel::info, std::optional<qint64> epoch = {});

    QString m_host;
    // The port the app is set up with, and the one the helper was started on: another when the
    // first was held by a program that is not ours (requests for the first follow it there).
    int m_port;
    int m_listenPort;
    std::shared_ptr<EnginePeerPolicy> m_peers;
    EnginePeerPolicy::Move m_portMove;
    cvl::UserDefaults& m_userDefaults;
    std::shared_ptr<EngineStatusChecking> m_statusClient;
    std::shared_ptr<EngineProcessLaunching> m_launcher;
    EngineClocking& m_clock;
    EngineProcessTimings m_timings;
    std::function<QMap<QString, QString>()> m_userConfigLoader;
    cvl::CancellationSource m_lifetime;

    std::shared_ptr<cvl::PosixProcess> m_process;
    std::shared_ptr<EngineProcessHandle> m_processHandle;
    std::optional<qint64> m_processEngineEpoch;
    bool m_isStoppingProcess = false;
    bool m_startupStalePortCleanupRetried = false;
    bool m_startupTakenPortRetried = false;
    std::map<QUuid, cvl::AsyncChannel<EngineProcessEventEnvelope>::Sender> m_eventContinuations;
    std::set<qint64> m_suppressedTerminationEpochs;
    std::optional<QString> m_lastResolvedExecutablePath;
    std::optional<qint32> m_lastKnownPID;
    std::optional<EngineTerminationSummary> m_lastTerminationSummary;
    std::optional<EngineStatusResponse> m_lastKnownStatus;
    qint64 m_currentEngineEpoch = 0;
    EngineHealthCheckResult m_lastHealthCheck;
    std::optional<EngineStructuredErrorPayload> m_latestFailure;
    std::shared_ptr<SharedStart> m_sharedStart;
    std::function<std::vector<QString>()> m_knownSecretsSource;
    // The credential values of the last launch environment.
    std::vector<QString> m_launchSecrets;

    // The separate concerns, each behind its own narrow interface; built in the constructor and
    // gone before anything above, so none of them outlives what it calls back into.
    std::unique_ptr<EngineLaunchTargetResolver> m_targets;
    std::unique_ptr<EngineStaleHelpers> m_staleHelpers;
    std::unique_ptr<EngineOutputPipes> m_pipes;
    std::unique_ptr<EngineHelperSignatureCheck> m_signatureCheck;
    EnginePeerPolicy::Registration m_peerTrust;
};
