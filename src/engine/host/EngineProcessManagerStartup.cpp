// One start attempt of the engine helper: a new epoch, reuse of a healthy helper of the manager's
// own, stale-helper clean-up, resolution, compatibility, launch, the wait for the first status
// answer, and one retry when a stale helper was cleared after a failure.

#include "engine/host/EngineProcessManager.h"

#include "engine/client/EngineAddress.h"

#include "engine/host/EngineLaunchTargetResolver.h"
#include "engine/host/EngineOutputPipes.h"
#include "engine/host/EngineStaleHelpers.h"
#include "engine/host/PosixLauncher.h"

#include "platform/linux/PosixProcess.h"
#include "platform/linux/ProcTable.h"

#include "support/async/CancellationError.h"
#include "support/async/PostTask.h"
#include "support/async/RunDetached.h"

#include <QPointer>
#include <QThreadPool>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool isLoopbackHost(const QString& host)
{
    return host == u"127.0.0.1"_s || host == u"localhost"_s;
}

bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const cvl::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<EngineStatusResponse> EngineProcessManager::startEngine()
{
    QPointer<EngineProcessManager> self(this);
    const qint64 epoch = ++m_currentEngineEpoch;
    const EngineHealthCheckResult health = co_await checkHealth();
    if (!self) {
        throw cvl::CancellationError();
    }
    if (health.state == EngineHealthCheckResult::State::healthy && health.statusPayload && isManagedProcessRunning()
        && co_await isServedByManagedHelper(health.statusPayload->engine.pid)) {
        if (!self) {
            throw cvl::CancellationError();
        }
        emitLog(u"Reusing engine already listening on "_s + m_host + u":"_s + QString::number(m_listenPort) + u"."_s);
        storeStatus(*health.statusPayload);
        m_latestFailure = std::nullopt;
        emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::ready(*health.statusPayload)), epoch);
        co_return *health.statusPayload;
    }
    m_latestFailure = std::nullopt;
    if (dynamic_cast<PosixLauncher*>(m_launcher.get()) != nullptr) {
        co_return co_await startProduction(epoch);
    }
    co_return co_await startSynthetic(epoch);
}

QCoro::Task<EngineStatusResponse> EngineProcessManager::startProduction(qint64 epoch)
{
    QPointer<EngineProcessManager> self(this);

    // A socket of another program on the app's port would make the new helper fail to bind, or take
    // the requests meant for it. That program is never signalled (nor is a helper of ours already
    // running: someone else's socket is no reason to end ours), and the user cannot be asked to quit
    // a program that may be another user's: the helper is started on a free port instead, and every
    // request for the app's port follows it there.
    const PortHolders holders = co_await inspectPortHolders(m_port);
    if (!self) {
        throw cvl::CancellationError();
    }
    m_listenPort = m_port;
    m_portMove = {};
    // Every request for the app's port goes to the free one from now on; with none to be had, the
    // start fails saying what holds the port.
    auto moveToFreePort = [this, epoch](std::optional<qint32> holder, const QString& command, const QString& event) {
        const int freePort = EngineAddress::freeLoopbackPort();
        recordDiagnostic(event,
            { { u"pid"_s, holder ? QString::number(*holder) : u"unknown"_s }, { u"port"_s, QString::number(m_port) },
                { u"command"_s, command }, { u"moved_to"_s, freePort > 0 ? QString::number(freePort) : u"none"_s } });
        if (freePort <= 0) {
            EngineStructuredErrorPayload failure = portInUseFailure(m_port, holder, command);
            m_latestFailure = failure;
            throw failure;
        }
        m_listenPort = freePort;
        m_portMove = m_peers->move(m_port, freePort);
        emitLog(u"Another program holds port "_s + QString::number(m_port) + u"; starting the engine on port "_s
                + QString::number(freePort) + u"."_s,
            EngineLogLevel::info, epoch);
    };
    if (holders.foreign) {
        const QString command = holders.foreignPID
            ? cvl::ProcTable::commandLine(*holders.foreignPID).value_or(u"unknown"_s)
            : u"unknown"_s;
        moveToFreePort(holders.foreignPID, command, u"engine_startup_port_in_use"_s);
    }
    co_await m_staleHelpers->terminateAtStartup();
    if (!self) {
        throw cvl::CancellationError();
    }
    // A socket bound to the port without listening shows in no listener table, and no process can
    // be named for it, yet the helper cannot bind beside it: it is moved all the same. A helper of
    // our own still running there is left to the launch, which stops it first.
    if (!holders.foreign && !isManagedProcessRunning() && !EngineAddress::loopbackPortBindable(m_port)) {
        moveToFreePort(std::nullopt, u"unknown"_s, u"engine_startup_port_busy"_s);
    }

    const EngineLaunchTarget target = m_targets->resolve();
    const QString programPath = target.programPath();
    m_lastResolvedExecutablePath = programPath;
    emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::starting(programPath)), epoch);
    emitLog(u"Launching engine via "_s + rawValue(target.source) + u" target at "_s + programPath + u"."_s,
        EngineLogLevel::info, epoch);
    if (auto refusal = m_targets->compatibilityFailure(target)) {
        m_latestFailure = *refusal;
        throw *refusal;
    }

    std::exception_ptr failure;
    std::optional<EngineStatusResponse> status;
    try {
        co_await launch(target, epoch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        throw cvl::CancellationError();
    }
    if (!failure) {
        try {
            status = co_await waitForStartup(epoch);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            throw cvl::CancellationError();
        }
    }
    if (failure) {
        if (isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        co_return co_await retryAfterLaunchFailure(failure);
    }
    m_latestFailure = std::nullopt;
    storeStatus(*status);
    m_startupStalePortCleanupRetried = false;
    emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::ready(*status)), epoch);
    co_return *status;
}

QCoro::Task<EngineStatusResponse> EngineProcessManager::retryAfterLaunchFailure(std::exception_ptr failure)
{
    QPointer<EngineProcessManager> self(this);
    // The port was free when the start looked at it, but a program waiting for it can take it in
    // the moment before the new helper binds it. That program is no more to be asked to quit than
    // one found before the start: the next attempt finds it and moves the helper to a free port.
    if (!m_startupTakenPortRetried) {
        const PortHolders holders = co_await inspectPortHolders(m_listenPort);
        if (!self) {
            throw cvl::CancellationError();
        }
        // The free port picked for the helper is free for anyone: another program's connection or
        // pick of a port can take it first without listening on it.
        const bool busy
            = !holders.foreign && !isManagedProcessRunning() && !EngineAddress::loopbackPortBindable(m_listenPort);
        if (holders.foreign || busy) {
            recordDiagnostic(u"engine_startup_port_taken_during_launch"_s,
                { { u"port"_s, QString::number(m_listenPort) },
                    { u"pid"_s, holders.foreignPID ? QString::number(*holders.foreignPID) : u"unknown"_s },
                    { u"error"_s, EngineHostInfo::describeError(failure) } });
            co_return co_await startAgainOnce(&EngineProcessManager::m_startupTakenPortRetried);
        }
    }
    co_return co_await retryAfterStaleCleanup(failure);
}

QCoro::Task<EngineStatusResponse> EngineProcessManager::retryAfterStaleCleanup(std::exception_ptr failure)
{
    QPointer<EngineProcessManager> self(this);
    if (m_startupStalePortCleanupRetried) {
        std::rethrow_exception(failure);
    }
    const bool cleared = co_await m_staleHelpers->terminateAtStartup();
    if (!self) {
        throw cvl::CancellationError();
    }
    if (!cleared) {
        std::rethrow_exception(failure);
    }
    recordDiagnostic(u"engine_startup_retry_after_stale_helper_cleanup"_s,
        { { u"port"_s, QString::number(m_port) }, { u"error"_s, EngineHostInfo::describeError(failure) } });
    co_return co_await startAgainOnce(&EngineProcessManager::m_startupStalePortCleanupRetried);
}

QCoro::Task<EngineStatusResponse> EngineProcessManager::startAgainOnce(bool EngineProcessManager::*retried)
{
    QPointer<EngineProcessManager> self(this);
    // Set while the retry runs, so that a failure of that start is not retried for the same reason.
    this->*retried = true;
    std::exception_ptr retryFailure;
    std::optional<EngineStatusResponse> status;
    try {
        status = co_await startEngine();
    } catch (...) {
        retryFailure = std::current_exception();
    }
    if (self) {
        this->*retried = false;
    }
    if (retryFailure) {
        std::rethrow_exception(retryFailure);
    }
    co_return *status;
}

QCoro::Task<EngineStatusResponse> EngineProcessManager::startSynthetic(qint64 epoch)
{
    QPointer<EngineProcessManager> self(this);
    m_lastResolvedExecutablePath = std::nullopt;
    emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::starting(std::nullopt)), epoch);
    emitLog(u"Resolved no engine entry point; using the injected synthetic launcher."_s, EngineLogLevel::info, epoch);
    if (m_process || m_processHandle) {
        co_await stopManagedProcess();
        if (!self) {
            throw cvl::CancellationError();
        }
    }
    m_lastTerminationSummary = std::nullopt;

    EngineProcessLaunchRequest request;
    request.executablePath = u"/dev/null"_s;
    request.arguments = launchArguments({});
    request.currentDirectoryPath = u"/tmp"_s;
    request.onOutput = [self, epoch](QByteArray chunk, EngineLogSource source) {
        if (self) {
            self->m_pipes->yield(std::move(chunk), source, epoch);
        }
    };
    request.onTermination = [self, epoch](qint32 status, QString reason) {
        if (!self) {
            return;
        }
        cvl::postTask(self.data(), [self, epoch, status, reason]() -> QCoro::Task<> {
            if (self) {
                co_await self->handleLauncherTermination(epoch, status, reason);
            }
        });
    };
    m_processHandle = m_launcher->launch(std::move(request));
    m_processEngineEpoch = epoch;
    m_isStoppingProcess = false;

    const EngineStatusResponse status = co_await waitForStartup(epoch);
    if (!self) {
        throw cvl::CancellationError();
    }
    m_latestFailure = std::nullopt;
    storeStatus(status);
    emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::ready(status)), epoch);
    co_return status;
}

QCoro::Task<EngineProcessManager::PortHolders> EngineProcessManager::inspectPortHolders(int inspected)
{
    PortHolders holders;
    if (!isLoopbackHost(m_host) || inspected <= 0 || inspected > 0xFFFF) {
        co_return holders;
    }
    QPointer<EngineProcessManager> self(this);
    const quint16 port = static_cast<quint16>(inspected);
    auto scan = [port] { return cvl::ProcTable::listeners(port); };
    const auto listeners = co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(scan));
    if (!self) {
        co_return holders;
    }
    // The client connects to the host as given: 127.0.0.1 (the product), or localhost, which may
    // be either loopback address.
    const bool ipv4Only = m_host == u"127.0.0.1"_s;
    bool reachable = false;
    bool allManaged = true;
    for (const auto& listener : listeners) {
        if (!(listener.reachesIPv4Loopback || (!ipv4Only && listener.reachesIPv6Loopback))) {
            continue;
        }
        reachable = true;
        // The kernel's owner of the socket first: another user's socket is never ours, whatever
        // holds it; and one whose holders this user cannot see cannot be shown to be ours.
        const bool ownSocket = listener.uid == static_cast<quint32>(::getuid());
        bool managed = ownSocket && !listener.pids.empty();
        bool ending = ownSocket && !listener.pids.empty();
        std::optional<qint32> other;
        for (qint32 pid : listener.pids) {
            const bool ofManaged = isManagedHelperOrItsChild(pid);
            managed = managed && ofManaged;
            // A stale helper of ours is ended before the launch; anything else stays.
            if (!ofManaged && !m_staleHelpers->maySignal(pid)) {
                ending = false;
                other = pid;
            }
        }
        allManaged = allManaged && managed;
        if (!managed && !ending && !holders.foreign) {
            holders.foreign = true;
            holders.foreignPID = other ? other : (listener.pids.empty() ? std::nullopt : std::optional(listener.pids.front()));
        }
    }
    holders.onlyManagedHelper = reachable && allManaged;
    co_return holders;
}

QCoro::Task<bool> EngineProcessManager::isServedByManagedHelper(qint64 statusPID)
{
    if (!isAnswerFromManagedProcess(statusPID)) {
        co_return false;
    }
    if (!m_process || !isLoopbackHost(m_host)) {
        co_return true; // nothing on this machine to compare with
    }
    const PortHolders holders = co_await inspectPortHolders(m_listenPort);
    co_return holders.onlyManagedHelper;
}

bool EngineProcessManager::isManagedHelperOrItsChild(qint32 pid) const
{
    if (!m_process || !m_process->isRunning() || pid <= 0) {
        return false;
    }
    const qint32 child = m_process->pid();
    // Up the parent chain, a few generations at most: workers of workers still count.
    qint32 current = pid;
    for (int depth = 0; depth < 8 && current > 1; ++depth) {
        if (current == child) {
            return true;
        }
        const auto parent = cvl::ProcTable::parentPid(current);
        if (!parent) {
            return false;
        }
        current = *parent;
    }
    return false;
}

bool EngineProcessManager::isAnswerFromManagedProcess(qint64 pid) const
{
    if (!m_process) {
        // A launcher's child: its identifier is not known here. Without one either, the helper has
        // ended, and whatever answers on its port now is not it.
        return m_processHandle != nullptr;
    }
    const qint32 child = m_process->pid();
    if (pid == child) {
        return true;
    }
    // An interpreter that starts the script in a process of its own.
    if (pid > 0 && pid <= std::numeric_limits<qint32>::max()) {
        return cvl::ProcTable::parentPid(static_cast<qint32>(pid)) == child;
    }
    return false;
}

QCoro::Task<EngineStatusResponse> EngineProcessManager::waitForStartup(qint64 epoch)
{
    QPointer<EngineProcessManager> self(this);
    const auto deadline = m_clock.now() + m_timings.startupTimeout;
    const double timeoutSeconds = double(m_timings.startupTimeout.count()) / 1000.0;
    for (;;) {
        if (m_clock.now() >= deadline) {
            m_suppressedTerminationEpochs.insert(epoch);
            if (m_processEngineEpoch == epoch) {
                m_isStoppingProcess = true;
                co_await stopManagedProcess();
            }
            throw EngineProcessError::startupTimedOut(timeoutSeconds);
        }
        if (m_processEngineEpoch == epoch) {
            if (m_process && !m_process->isRunning()) {
                throw EngineProcessError::exitedDuringStartup(m_process->terminationStatus());
            }
            if (!m_process && m_processHandle && !m_processHandle->isRunning()) {
                throw EngineProcessError::exitedDuringStartup(m_processHandle->terminationStatus());
            }
        } else if (m_latestFailure && m_latestFailure->code == u"engine_terminated"_s) {
            throw *m_latestFailure;
        }
        const EngineHealthCheckResult health = co_await checkHealth();
        if (!self) {
            throw cvl::CancellationError();
        }
        if (health.state == EngineHealthCheckResult::State::healthy && health.statusPayload) {
            // Another program answering on the port is not the helper this attempt launched. When
            // an overlapping start replaced it, the answer must still come from the helper the
            // manager holds now.
            const bool ours = co_await isServedByManagedHelper(health.statusPayload->engine.pid);
            if (!self) {
                throw cvl::CancellationError();
            }
            if (ours) {
                co_return *health.statusPayload;
            }
        }
        if (!co_await pause(m_timings.startupPollInterval)) {
            throw cvl::CancellationError();
        }
        if (!self) {
            throw cvl::CancellationError();
        }
    }
}
