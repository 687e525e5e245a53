// Processes on the engine port and left-over helpers: found through /proc, ended politely
// (SIGTERM, a grace period, then SIGKILL), and every step recorded as a diagnostic.

#include "engine/host/EngineProcessManager.h"

#include "platform/linux/PosixProcess.h"
#include "platform/linux/ProcTable.h"

#include "analytics/EventRedactor.h"
#include "analytics/QADiagnosticsLog.h"

#include "support/async/RunDetached.h"

#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

using namespace Qt::StringLiterals;

// Finds the processes listening on the engine port, decides which of them the manager may signal,
// and ends those. terminateStalePortListeners gathers the pids and gives them one by one to
// terminateStaleHelper, which asks maySignal before sending anything and waits between the two
// signals. The port scan and its command-line lookups run on the global thread pool. Both
// terminating coroutines check a QPointer after a suspension, before they touch members again,
// since the manager may be gone by then.
void EngineProcessManager::recordDiagnostic(const QString& event, const std::map<QString, QString>& fields)
{
    QADiagnosticsLog::append(event, fields);
    QString message = u"[diagnostic] "_s + event;
    // std::map iterates its keys in ascending order.
    for (const auto& [key, value] : fields) {
        // Fields follow the event name as key=value pairs: event x with port=80 and pid=12 gives
        // "[diagnostic] x pid=12 port=80", provided scrubbing leaves the values alone.
        message += u' ' + key + u'=' + EventRedactor::scrub(value);
    }
    emitLog(message);
}

QCoro::Task<std::vector<qint32>> EngineProcessManager::listeningPIDs(int port)
{
    // The range is checked before the cast below: 65537 narrowed to quint16 would become 1 and
    // return the listeners of an unrelated port.
    if (port <= 0 || port > 0xFFFF) {
        co_return {};
    }
    // The lambda captures the port by value and not the manager, so the pool thread does not touch
    // manager state.
    auto scan = [port] { return cvl::ProcTable::listeningPIDs(static_cast<quint16>(port)); };
    co_return co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(scan));
}

QCoro::Task<std::optional<QString>> EngineProcessManager::processCommandLine(qint32 pid)
{
    auto read = [pid] { return cvl::ProcTable::commandLine(pid); };
    co_return co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(read));
}

bool EngineProcessManager::maySignal(qint32 pid) const
{
    // kill() takes zero and negative pids as process groups or broadcasts, and the manager's own
    // pid would end the application, so these are refused first.
    if (pid <= 0 || pid == static_cast<qint32>(::getpid())) {
        return false;
    }
    // The running process held by the manager is accepted by its pid; any other has to match the
    // resolved launch target.
    if (m_process && m_process->isRunning() && m_process->pid() == pid) {
        return true;
    }
    return isOwnHelperProcess(pid);
}

bool EngineProcessManager::isOwnHelperProcess(qint32 pid) const
{
    std::optional<EngineLaunchTarget> target;
    try {
        target = resolveLaunchTarget();
    } catch (...) {
        // No helper resolves, so no process can be shown to be one.
        return false;
    }
    // A script runs under its interpreter, which unrelated programs may use as well, so the entry
    // point is passed along to tell them apart.
    if (target->kind == EngineLaunchTarget::Kind::pythonScript) {
        return cvl::ProcTable::isOwnProcessRunning(pid, target->interpreter, target->entryPoint);
    }
    return cvl::ProcTable::isOwnProcessRunning(pid, target->url);
}

QCoro::Task<> EngineProcessManager::terminateStaleHelper(qint32 pid)
{
    QPointer<EngineProcessManager> self(this);
    if (!cvl::ProcTable::isAlive(pid)) {
        co_return;
    }
    if (!maySignal(pid)) {
        // Only helpers of this user are ours to end; anything else is left alone and noted.
        const QString command = cvl::ProcTable::commandLine(pid).value_or(u"unknown"_s);
        recordDiagnostic(u"engine_recovery_skipped_foreign_process"_s,
            { { u"pid"_s, QString::number(pid) }, { u"command"_s, command } });
        co_return;
    }
    recordDiagnostic(u"engine_recovery_terminating_stale_helper"_s, { { u"pid"_s, QString::number(pid) } });
    // ESRCH means the process ended after the check above, which is the wanted outcome, and the
    // code below then finds it gone. Another error, such as EPERM, ends the attempt without
    // SIGKILL.
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
        recordDiagnostic(u"engine_recovery_stale_helper_sigterm_failed"_s,
            { { u"pid"_s, QString::number(pid) }, { u"error"_s, QString::fromLocal8Bit(std::strerror(errno)) } });
        co_return;
    }
    const auto deadline = m_clock.now() + m_timings.staleHelperGracePeriod;
    while (m_clock.now() < deadline) {
        // A zombie still has a /proc entry but has already exited and merely waits for its parent
        // to reap it, so it counts as ended.
        if (!cvl::ProcTable::isAlive(pid) || cvl::ProcTable::isZombie(pid)) {
            co_return;
        }
        // A pause that returns false ends the attempt here, without going on to SIGKILL.
        if (!co_await pause(m_timings.livenessPollInterval) || !self) {
            co_return;
        }
    }
    // The last pause can carry the clock past the deadline, so the state is checked once more
    // before the forced kill.
    if (!cvl::ProcTable::isAlive(pid) || cvl::ProcTable::isZombie(pid)) {
        co_return;
    }
    recordDiagnostic(u"engine_recovery_force_kill_stale_helper"_s, { { u"pid"_s, QString::number(pid) } });
    ::kill(pid, SIGKILL);
}

QCoro::Task<> EngineProcessManager::terminateStalePortListeners(std::optional<qint32> excludedPID)
{
    QPointer<EngineProcessManager> self(this);
    // The pids come from this machine's /proc, so with a remote host they would have nothing to do
    // with the engine.
    if (m_host != u"127.0.0.1"_s && m_host != u"localhost"_s) {
        co_return;
    }
    const std::vector<qint32> pids = co_await listeningPIDs(m_port);
    if (!self) {
        co_return;
    }
    for (qint32 pid : pids) {
        if (pid <= 0 || pid == static_cast<qint32>(::getpid()) || (excludedPID && *excludedPID == pid)) {
            continue;
        }
        // The command line is read before the termination because it can no longer be read once
        // the process is gone.
        const std::optional<QString> command = co_await processCommandLine(pid);
        if (!self) {
            co_return;
        }
        recordDiagnostic(u"engine_recovery_terminating_stale_port_listener"_s,
            { { u"pid"_s, QString::number(pid) }, { u"port"_s, QString::number(m_port) },
                { u"command"_s, command.value_or(u"unknown"_s) } });
        // Listeners are handled in sequence, so grace periods add up: three helpers that ignore
        // SIGTERM take about three periods.
        co_await terminateStaleHelper(pid);
        if (!self) {
            co_return;
        }
    }
}
