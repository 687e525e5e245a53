#pragma once

// The processes on the engine port and the helpers left over from an earlier run: which processes
// the engine process manager may signal at all, and ending a stale helper politely (SIGTERM, a
// grace period, then SIGKILL), every step recorded as a diagnostic. Only the manager's own running
// child and processes of this user that run the helper resolving now (their program image in /proc,
// never their command line) are ever signalled; anything else is noted and left alone.
//
// Main thread only; owned by the manager, whose waits it shares.

#include "engine/host/EngineProcessLaunching.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class EngineLaunchTargetResolver;

class EngineStaleHelpers final : public QObject {
public:
    struct Seams {
        // The pid of the manager's child while it runs.
        std::function<std::optional<qint32>()> runningChild;
        std::function<void(const QString& event, const std::map<QString, QString>& fields)> recordDiagnostic;
        // The manager's wait: false when the manager is going away.
        std::function<QCoro::Task<bool>(std::chrono::milliseconds)> pause;
    };

    EngineStaleHelpers(QString host, int port, const EngineLaunchTargetResolver& targets, EngineClocking& clock,
        std::chrono::milliseconds gracePeriod, std::chrono::milliseconds pollInterval, Seams seams);

    // Its own running child, or a helper of this user; never this process.
    [[nodiscard]] bool maySignal(qint32 pid) const;
    // A process of this user running the helper that resolves now (its program image, and for a
    // script target the entry point its interpreter runs).
    [[nodiscard]] bool isOwnHelperProcess(qint32 pid) const;
    // `arguments` (program name first) are those the manager gives the helper's interpreter:
    // the entry point, then the port and the parent pid, nothing else.
    [[nodiscard]] bool isHelperLaunchArguments(const QStringList& arguments, const QString& entryPoint, qint32 pid) const;

    // Ends every helper of ours listening on the engine port; true when there was one.
    QCoro::Task<bool> terminateAtStartup();
    // Ends `pid` when it is ours to signal: SIGTERM, then SIGKILL after the grace period.
    QCoro::Task<> terminate(qint32 pid);
    // Ends whatever listens on the engine port besides `excludedPID`, when it is ours to signal.
    QCoro::Task<> terminatePortListeners(std::optional<qint32> excludedPID);

private:
    [[nodiscard]] bool isLocalEngine() const;
    QCoro::Task<std::vector<qint32>> listeningPIDs();
    QCoro::Task<std::optional<QString>> processCommandLine(qint32 pid);

    const QString m_host;
    const int m_port;
    const EngineLaunchTargetResolver& m_targets;
    EngineClocking& m_clock;
    const std::chrono::milliseconds m_gracePeriod;
    const std::chrono::milliseconds m_pollInterval;
    Seams m_seams;
};
