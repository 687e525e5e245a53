// The end of a helper (expected or not), the quick stop, the complete stop of restart and
// recovery, and the stop at application termination.

#include "engine/host/EngineProcessManager.h"

#include "engine/host/EngineOutputPipes.h"
#include "engine/host/EngineStaleHelpers.h"

#include "platform/linux/PosixProcess.h"
#include "platform/linux/ProcTable.h"

#include <QElapsedTimer>
#include <QPointer>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

using namespace Qt::StringLiterals;

// --- termination --------------------------------------------------------------------------

QCoro::Task<> EngineProcessManager::handleProcessTermination(quint64 processSerial, qint64 epoch)
{
    // The manager can be destroyed while this coroutine is suspended. The guard is tested after
    // the wait, before a member is touched again; the other coroutines here follow the same rule.
    QPointer<EngineProcessManager> self(this);
    // An end matters if its epoch is the one held or one marked as deliberately stopped. With
    // epoch 8 held and 7 marked, the end of 7 is looked at further and the end of 6 is dropped.
    const bool concerns = m_processEngineEpoch == epoch || m_suppressedTerminationEpochs.contains(epoch);
    if (!concerns) {
        co_return;
    }
    // The process was already let go or replaced, so no event is due. The epoch's mark is removed
    // here because classifyTermination, which otherwise consumes it, is not reached.
    if (!m_process || m_process->serial() != processSerial) {
        m_suppressedTerminationEpochs.erase(epoch);
        co_return;
    }
    // A separate owner is needed: releaseEndedProcess resets m_process, and the exit status is
    // read from this object afterwards.
    const std::shared_ptr<cvl::PosixProcess> ended = m_process;
    const bool current = co_await releaseEndedProcess(ended, epoch);
    if (!self) {
        co_return;
    }
    // If another epoch took over during the release, the last known status and pid may describe
    // the newer helper and must stay. The end is still reported, under its own epoch.
    if (current) {
        m_lastKnownStatus = std::nullopt;
        m_lastKnownPID = std::nullopt;
    }
    EngineTerminationSummary summary { ended->terminationStatus(),
        cvl::PosixProcess::reasonText(ended->terminationReason()) };
    m_lastTerminationSummary = summary;
    co_await classifyTermination(epoch, summary);
}

// The counterpart for a helper held through m_processHandle. There is no serial to compare, so the
// epoch alone ties the report to a helper. The reason is taken by value because it is used after a
// suspension.
QCoro::Task<> EngineProcessManager::handleLauncherTermination(qint64 epoch, qint32 status, QString reason)
{
    QPointer<EngineProcessManager> self(this);
    const bool concerns = m_processEngineEpoch == epoch || m_suppressedTerminationEpochs.contains(epoch);
    if (!concerns) {
        co_return;
    }
    co_await m_pipes->finishInputs(epoch);
    if (!self) {
        co_return;
    }
    // Asked after the wait, not before: by then the held state may belong to a later helper, which
    // must not be cleared.
    if (holdsStateOf(epoch)) {
        m_processHandle.reset();
        m_processEngineEpoch = std::nullopt;
        m_lastKnownStatus = std::nullopt;
        m_lastKnownPID = std::nullopt;
    }
    EngineTerminationSummary summary { status, reason };
    m_lastTerminationSummary = summary;
    co_await classifyTermination(epoch, summary);
}

// The terminated event goes out first, followed by either stopped or failed, never both. Only the
// failed case sets m_latestFailure.
QCoro::Task<> EngineProcessManager::classifyTermination(qint64 epoch, EngineTerminationSummary summary)
{
    emit(EngineProcessEvent::terminated(summary), epoch);
    // An end reported after stopEngineForRestart has cleared the flag is still recognized as
    // expected through its epoch's mark, which is used up in the process.
    bool expected = m_isStoppingProcess;
    if (!expected) {
        expected = m_suppressedTerminationEpochs.erase(epoch) > 0;
    }
    if (expected) {
        m_isStoppingProcess = false;
        emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::stopped()), epoch);
        co_return;
    }
    EngineStructuredErrorPayload failure = EngineStructuredErrorPayload::make(u"engine_terminated"_s,
        u"Engine terminated unexpectedly."_s, std::nullopt,
        { { u"termination_reason"_s, summary.reason }, { u"termination_status"_s, QString::number(summary.status) } });
    // Stored before the payload is moved into the event, and before the event goes out, so a
    // listener that asks for the latest failure finds this one.
    m_latestFailure = failure;
    emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::failed(std::move(failure))), epoch);
}

// A running helper is only asked to end, and the call returns without waiting; callers that need
// it gone must follow with waitForManagedProcessExit. A helper that has already ended is cleaned
// up here instead.
QCoro::Task<> EngineProcessManager::stopManagedProcess()
{
    QPointer<EngineProcessManager> self(this);
    if (m_process) {
        if (m_process->isRunning()) {
            m_process->terminate();
            co_return;
        }
        co_await releaseEndedProcess(m_process, m_processEngineEpoch.value_or(m_currentEngineEpoch));
        co_return;
    }
    if (m_processHandle) {
        if (m_processHandle->isRunning()) {
            m_processHandle->terminate();
            co_return;
        }
        // Kept for comparison after the wait: if another handle was stored meanwhile, it and its
        // epoch must survive.
        const auto ended = m_processHandle;
        co_await m_pipes->finishInputs(m_processEngineEpoch.value_or(m_currentEngineEpoch));
        if (!self) {
            co_return;
        }
        if (m_processHandle == ended) {
            m_processHandle.reset();
            m_processEngineEpoch = std::nullopt;
        }
        co_return;
    }
    co_await closeOutputPipes(nullptr);
}

// True means the epoch still held the manager's state and has now been released, so the caller may
// clear what goes with it. False means that the manager is gone or the state is not this epoch's.
QCoro::Task<bool> EngineProcessManager::releaseEndedProcess(std::shared_ptr<cvl::PosixProcess> ended, qint64 epoch)
{
    QPointer<EngineProcessManager> self(this);
    // Its own pipes only: a recovery or restart may have launched the next helper meanwhile.
    co_await m_pipes->release(ended);
    if (!self) {
        co_return false;
    }
    // The process and the epoch are tested separately, since either can have moved on during the
    // wait. A newer process in m_process is left in place.
    if (m_process == ended) {
        m_process.reset();
    }
    if (!holdsStateOf(epoch)) {
        co_return false;
    }
    m_processEngineEpoch = std::nullopt;
    co_return true;
}

// The result says whether the manager still exists after the wait, not whether closing went well.
// On false the caller must return without touching a member.
QCoro::Task<bool> EngineProcessManager::closeOutputPipes(std::shared_ptr<cvl::PosixProcess> process)
{
    QPointer<EngineProcessManager> self(this);
    co_await m_pipes->close(std::move(process));
    co_return bool(self);
}

// --- restart and recovery -----------------------------------------------------------------

QCoro::Task<> EngineProcessManager::restart()
{
    QPointer<EngineProcessManager> self(this);
    // A failure that is still recorded becomes the stated reason; only without one is the restart
    // described as manual.
    const QString reason = m_latestFailure ? m_latestFailure->errorDescription() : u"Manual restart requested."_s;
    emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::restarting(reason)));
    co_await stopEngineForRestart();
    if (!self) {
        co_return;
    }
    // A failed start leaves as an exception to the caller, unlike in recover(), which turns it
    // into false.
    co_await startEngine();
}

// The steps go from gentle to firm: ask the helper to end, wait, end it by pid, clear the port of
// other helpers, wait again, close the pipes, then forget the state. Starting a new helper before
// this has finished could find the port still taken.
QCoro::Task<> EngineProcessManager::stopEngineForRestart()
{
    QPointer<EngineProcessManager> self(this);
    // The pid, process and epoch are noted before the first wait, because a termination handler
    // running meanwhile may clear the members.
    const std::optional<qint32> pid = m_process ? std::optional<qint32>(m_process->pid()) : m_lastKnownPID;
    const std::shared_ptr<cvl::PosixProcess> stopped = m_process;
    const std::optional<qint64> stoppedEpoch = m_processEngineEpoch;
    if (stoppedEpoch) {
        // Marks the coming end as intended. Without the mark, an end reported late could be
        // published as an engine_terminated failure.
        m_suppressedTerminationEpochs.insert(*stoppedEpoch);
    }
    m_isStoppingProcess = true;
    if (m_process || m_processHandle) {
        co_await stopManagedProcess();
        if (!self) {
            co_return;
        }
        co_await waitForManagedProcessExit(m_timings.restartExitWait);
        if (!self) {
            co_return;
        }
    }
    // Catches a helper that outlived the first wait, and one known only by the pid it last
    // reported. A pid that is no longer alive makes this return at once.
    if (pid && *pid > 0) {
        co_await m_staleHelpers->terminate(*pid);
        if (!self) {
            co_return;
        }
    }
    // The pid just dealt with is excluded. Other listeners on the port are passed to the same
    // terminate(), which leaves alone a process that maySignal() rejects.
    co_await m_staleHelpers->terminatePortListeners(pid);
    if (!self) {
        co_return;
    }
    // Still being held does not mean still running: the object stays until a handler releases it.
    // For an ended helper this wait returns at its first check.
    if (m_process || m_processHandle) {
        co_await waitForManagedProcessExit(m_timings.restartSecondExitWait);
        if (!self) {
            co_return;
        }
    }
    if (!co_await closeOutputPipes(stopped)) {
        co_return;
    }
    // Cleared even if the waits ran out, so that the next start does not take the old helper for
    // its own.
    m_process.reset();
    m_processHandle.reset();
    m_processEngineEpoch = std::nullopt;
    m_lastKnownStatus = std::nullopt;
    m_lastKnownPID = std::nullopt;
    m_isStoppingProcess = false;
    // The event carries the epoch that was stopped, noted at the start, since the member has just
    // been cleared.
    emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::stopped()),
        stoppedEpoch.value_or(m_currentEngineEpoch));
}

// True once no managed process runs. After the timeout a survivor is forced and polled for again:
// with a timeout of 3 s and a forcedEndWait of 1 s, the answer takes roughly 4 s at most.
QCoro::Task<bool> EngineProcessManager::waitForManagedProcessExit(std::chrono::milliseconds timeout)
{
    QPointer<EngineProcessManager> self(this);
    // The lambda is itself a coroutine and reads its captures after suspending, so the lambda
    // object must outlive it. Being a local of this awaiting coroutine, it does.
    auto pollUntil = [this, self](cvl::Clock::TimePoint deadline) -> QCoro::Task<bool> {
        while (m_clock.now() < deadline) {
            if (!isManagedProcessRunning()) {
                co_return true;
            }
            // A false from pause() ends the polling early. If the manager still exists, the forced
            // end below then follows without the rest of the timeout.
            if (!co_await pause(m_timings.livenessPollInterval) || !self) {
                co_return false;
            }
        }
        // The helper may have ended during the last pause, so it is checked once more after the
        // deadline. With a timeout of zero this is the only check.
        co_return !isManagedProcessRunning();
    };
    if (co_await pollUntil(m_clock.now() + timeout)) {
        co_return true;
    }
    if (!self) {
        co_return false;
    }
    bool acted = false;
    if (m_process && m_process->isRunning()) {
        recordDiagnostic(
            u"engine_recovery_force_kill_managed_process"_s, { { u"pid"_s, QString::number(m_process->pid()) } });
        m_process->kill();
        acted = true;
    }
    // A helper held through the handle is asked to terminate a second time; there is no kill()
    // step for it as there is for m_process.
    if (m_processHandle && m_processHandle->isRunning()) {
        recordDiagnostic(u"engine_recovery_force_terminate_injected_process"_s, {});
        if (m_processHandle->isRunning()) {
            m_processHandle->terminate();
        }
        acted = true;
    }
    if (!acted) {
        co_return !isManagedProcessRunning();
    }
    co_return co_await pollUntil(m_clock.now() + m_timings.forcedEndWait);
}

// Gives false when the start fails or the manager disappears; a start failure is recorded and not
// thrown. A healthy helper of the manager's own is kept, anything else leads to a full stop and a
// new start.
QCoro::Task<bool> EngineProcessManager::recover(QString reason)
{
    QPointer<EngineProcessManager> self(this);
    recordDiagnostic(u"engine_recovery_started"_s,
        { { u"reason"_s, reason }, { u"port"_s, QString::number(m_port) },
            { u"last_known_pid"_s, m_lastKnownPID ? QString::number(*m_lastKnownPID) : u"unknown"_s } });
    const EngineHealthCheckResult health = co_await checkHealth();
    if (!self) {
        co_return false;
    }
    // Only the manager's own helper, holding every socket the client can reach, is recovered
    // already: anything else that answers is a program the job's requests must never reach.
    const bool answered = health.state == EngineHealthCheckResult::State::healthy && health.statusPayload;
    // The order of the tests matters: the payload is read only when there is one, and the socket
    // check is awaited only while a managed process runs.
    const bool ours = answered && isManagedProcessRunning()
        && co_await isServedByManagedHelper(health.statusPayload->engine.pid);
    if (!self) {
        co_return false;
    }
    if (answered && !ours) {
        recordDiagnostic(u"engine_recovery_answer_not_from_managed_helper"_s,
            { { u"pid"_s, QString::number(health.statusPayload->engine.pid) }, { u"port"_s, QString::number(m_port) } });
    }
    if (ours) {
        recordDiagnostic(u"engine_recovery_skipped_already_healthy"_s,
            { { u"pid"_s, QString::number(health.statusPayload->engine.pid) } });
        // Nothing is restarted on this path: the fresh status is stored, the old failure dropped
        // and ready published, as listeners may have been told of a failure before.
        storeStatus(*health.statusPayload);
        m_latestFailure = std::nullopt;
        emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::ready(*health.statusPayload)));
        co_return true;
    }
    recordDiagnostic(u"engine_health_check_failed_before_recovery"_s,
        { { u"state"_s, ::rawValue(health.state) }, { u"error"_s, health.summary } });
    co_await stopEngineForRestart();
    if (!self) {
        co_return false;
    }
    // The exception is kept and reported later, because recordDiagnostic belongs to the manager,
    // which may have been destroyed during the start. The guard has to be tested first.
    std::exception_ptr failure;
    std::optional<EngineStatusResponse> status;
    try {
        status = co_await startEngine();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        recordDiagnostic(u"engine_recovery_failed"_s,
            { { u"error"_s, EngineHostInfo::describeError(failure) }, { u"port"_s, QString::number(m_port) } });
        co_return false;
    }
    // Reading the status is valid here: with no failure caught, startEngine has returned one.
    recordDiagnostic(u"engine_recovery_succeeded"_s,
        { { u"pid"_s, QString::number(status->engine.pid) }, { u"port"_s, QString::number(status->engine.port) } });
    co_return true;
}

// --- shut-down and liveness ---------------------------------------------------------------

bool EngineProcessManager::terminateManagedProcess()
{
    // While m_process is set it alone decides, and the handle is not consulted even if that
    // process has ended. True means that a request to end was sent, not that the helper is gone.
    if (m_process) {
        if (m_process->isRunning()) {
            m_process->terminate();
            return true;
        }
        return false;
    }
    if (m_processHandle && m_processHandle->isRunning()) {
        m_processHandle->terminate();
        return true;
    }
    return false;
}

// The fallback for a helper known only from its last status. True means it is gone or was sent
// SIGTERM; false means no signal was delivered.
bool EngineProcessManager::terminateReportedEngineOnShutdown()
{
    if (!m_lastKnownStatus || m_lastKnownStatus->engine.name != EngineLaunchRules::kHelperName) {
        return false;
    }
    const qint64 reported = m_lastKnownStatus->engine.pid;
    // Checked before narrowing to 32 bits: 4294967297 would become pid 1. Zero and negative values
    // must not reach kill() either, since there they address process groups or many processes at
    // once.
    if (reported <= 0 || reported > std::numeric_limits<qint32>::max() || reported == ::getpid()) {
        return false;
    }
    const auto pid = static_cast<qint32>(reported);
    if (!cvl::ProcTable::isAlive(pid)) {
        return true; // already gone
    }
    // A status is only a claim: signal the process only when /proc shows our helper there.
    if (!m_staleHelpers->maySignal(pid)) {
        emitLog(u"Failed to terminate engine PID "_s + QString::number(pid)
                + u" during app shutdown: the process is not a Corvalune engine helper of this user."_s,
            EngineLogLevel::warning);
        return false;
    }
    // ESRCH means the process ended between the check and the signal, which is the wanted outcome.
    if (::kill(pid, SIGTERM) == 0 || errno == ESRCH) {
        return true;
    }
    emitLog(u"Failed to terminate engine PID "_s + QString::number(pid) + u" during app shutdown: "_s
            + QString::fromLocal8Bit(std::strerror(errno)) + u"."_s,
        EngineLogLevel::warning);
    return false;
}

// Runs without suspending, as no event loop can be counted on to resume it. When a signal was sent
// the stopping flag stays set, so an end still reported counts as expected; only the path with
// nothing to stop clears it and publishes stopped.
void EngineProcessManager::stopOnApplicationTermination()
{
    m_isStoppingProcess = true;
    // The one process that asked politely must end before the app does: a helper that ignores
    // SIGTERM would otherwise keep the port (and the user's credentials) after the app is gone.
    std::optional<qint32> signalled;
    if (m_process && m_process->isRunning()) {
        signalled = m_process->pid();
    } else if (m_lastKnownPID) {
        signalled = m_lastKnownPID;
    }
    // Read before any signal is sent. Afterwards the process may end and its pid pass to another,
    // and this start time is what tells the two apart.
    const std::optional<quint64> startTime = signalled ? cvl::ProcTable::startTime(*signalled) : std::nullopt;
    if (terminateManagedProcess()) {
        // The forced end follows only for m_process with the pid noted above. A helper stopped
        // through the handle gets the request to terminate and no more.
        if (signalled && m_process && m_process->pid() == *signalled) {
            forceEndAfterGrace(*signalled, startTime);
        }
        return;
    }
    if (terminateReportedEngineOnShutdown()) {
        if (signalled) {
            forceEndAfterGrace(*signalled, startTime);
        }
        return;
    }
    m_lastKnownStatus = std::nullopt;
    m_lastKnownPID = std::nullopt;
    m_isStoppingProcess = false;
    emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::stopped()));
}

// Blocks until the process is gone, checking every 10 ms, and sends SIGKILL once the grace period
// is over. With a grace period of 2000 ms the app is held up for about 2.2 s at most.
void EngineProcessManager::forceEndAfterGrace(qint32 pid, std::optional<quint64> startTime)
{
    if (!startTime) {
        return; // gone already, or not a process this user may read
    }
    // The same process: the pid, still started at the same moment (a pid given to a new process
    // has a new start time).
    auto same = [pid, startTime] { return cvl::ProcTable::startTime(pid) == startTime; };
    // The app is quitting and its event loop is done: a plain blocking wait, bounded and short.
    auto gone = [pid, &same] { return !cvl::ProcTable::isAlive(pid) || cvl::ProcTable::isZombie(pid) || !same(); };
    QElapsedTimer timer;
    timer.start();
    while (!gone()) {
        if (timer.elapsed() >= m_timings.quitGracePeriod.count()) {
            // Checked again just before the signal: still that process, and still ours to end.
            const bool managed = m_process && m_process->isRunning() && m_process->pid() == pid;
            // A running child of the manager needs no further proof. For another pid the identity
            // is tested again, because the process may have started a different program during the
            // grace period.
            if (!managed && !m_staleHelpers->maySignal(pid)) {
                return;
            }
            emitLog(u"Engine PID "_s + QString::number(pid) + u" ignored the request to quit; ending it."_s,
                EngineLogLevel::warning);
            if (managed) {
                m_process->kill(); // not reaped yet, so the pid is still that child's
            } else if (same()) {
                ::kill(pid, SIGKILL);
            }
            // A killed process is gone within moments; the app waits that long, not longer.
            timer.restart();
            while (!gone() && timer.elapsed() < 200) {
                ::usleep(5'000);
            }
            // Returns whether or not the process was seen to end; quitting does not wait longer
            // for it.
            return;
        }
        ::usleep(10'000);
    }
}
