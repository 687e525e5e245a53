#include "engine/host/EngineStaleHelpers.h"

#include "engine/host/EngineLaunchTargetResolver.h"

#include "platform/linux/ProcTable.h"

#include "support/async/RunDetached.h"

#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

using namespace Qt::StringLiterals;

EngineStaleHelpers::EngineStaleHelpers(QString host, int port, const EngineLaunchTargetResolver& targets,
    EngineClocking& clock, std::chrono::milliseconds gracePeriod, std::chrono::milliseconds pollInterval, Seams seams)
    : m_host(std::move(host))
    , m_port(port)
    , m_targets(targets)
    , m_clock(clock)
    , m_gracePeriod(gracePeriod)
    , m_pollInterval(pollInterval)
    , m_seams(std::move(seams))
{
}

bool EngineStaleHelpers::isLocalEngine() const
{
    return m_host == u"127.0.0.1"_s || m_host == u"localhost"_s;
}

QCoro::Task<std::vector<qint32>> EngineStaleHelpers::listeningPIDs()
{
    if (m_port <= 0 || m_port > 0xFFFF) {
        co_return {};
    }
    auto scan = [port = m_port] { return cvl::ProcTable::listeningPIDs(static_cast<quint16>(port)); };
    co_return co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(scan));
}

QCoro::Task<std::optional<QString>> EngineStaleHelpers::processCommandLine(qint32 pid)
{
    auto read = [pid] { return cvl::ProcTable::commandLine(pid); };
    co_return co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(read));
}

bool EngineStaleHelpers::maySignal(qint32 pid) const
{
    if (pid <= 0 || pid == static_cast<qint32>(::getpid())) {
        return false;
    }
    if (m_seams.runningChild() == pid) {
        return true;
    }
    return isOwnHelperProcess(pid);
}

bool EngineStaleHelpers::isOwnHelperProcess(qint32 pid) const
{
    std::optional<EngineLaunchTargetResolver::Target> target;
    try {
        target = m_targets.resolve();
    } catch (...) {
        // No helper resolves, so no process can be shown to be one.
        return false;
    }
    if (target->kind == EngineLaunchTargetResolver::Target::Kind::pythonScript) {
        return cvl::ProcTable::isOwnProcessRunning(pid, target->interpreter, target->entryPoint);
    }
    return cvl::ProcTable::isOwnProcessRunning(pid, target->url);
}

QCoro::Task<bool> EngineStaleHelpers::terminateAtStartup()
{
    QPointer<EngineStaleHelpers> self(this);
    if (!isLocalEngine()) {
        co_return false;
    }
    const std::vector<qint32> ids = co_await listeningPIDs();
    if (!self) {
        co_return false;
    }
    bool any = false;
    for (qint32 pid : ids) {
        if (pid <= 0 || pid == static_cast<qint32>(::getpid())) {
            continue;
        }
        const std::optional<QString> command = co_await processCommandLine(pid);
        if (!self) {
            co_return any;
        }
        // Only a process of this user running our helper program is a stale helper; whatever its
        // command line says, anything else is left to the port-in-use check.
        if (!maySignal(pid)) {
            continue;
        }
        m_seams.recordDiagnostic(u"engine_startup_terminating_stale_helper"_s,
            { { u"pid"_s, QString::number(pid) }, { u"port"_s, QString::number(m_port) },
                { u"command"_s, command.value_or(u"unknown"_s) } });
        co_await terminate(pid);
        if (!self) {
            co_return true;
        }
        any = true;
    }
    co_return any;
}

QCoro::Task<> EngineStaleHelpers::terminate(qint32 pid)
{
    QPointer<EngineStaleHelpers> self(this);
    if (!cvl::ProcTable::isAlive(pid)) {
        co_return;
    }
    if (!maySignal(pid)) {
        // Only helpers of this user are ours to end; anything else is left alone and noted.
        const QString command = cvl::ProcTable::commandLine(pid).value_or(u"unknown"_s);
        m_seams.recordDiagnostic(u"engine_recovery_skipped_foreign_process"_s,
            { { u"pid"_s, QString::number(pid) }, { u"command"_s, command } });
        co_return;
    }
    m_seams.recordDiagnostic(u"engine_recovery_terminating_stale_helper"_s, { { u"pid"_s, QString::number(pid) } });
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
        m_seams.recordDiagnostic(u"engine_recovery_stale_helper_sigterm_failed"_s,
            { { u"pid"_s, QString::number(pid) }, { u"error"_s, QString::fromLocal8Bit(std::strerror(errno)) } });
        co_return;
    }
    const auto deadline = m_clock.now() + m_gracePeriod;
    while (m_clock.now() < deadline) {
        if (!cvl::ProcTable::isAlive(pid) || cvl::ProcTable::isZombie(pid)) {
            co_return;
        }
        if (!co_await m_seams.pause(m_pollInterval) || !self) {
            co_return;
        }
    }
    if (!cvl::ProcTable::isAlive(pid) || cvl::ProcTable::isZombie(pid)) {
        co_return;
    }
    m_seams.recordDiagnostic(u"engine_recovery_force_kill_stale_helper"_s, { { u"pid"_s, QString::number(pid) } });
    ::kill(pid, SIGKILL);
}

QCoro::Task<> EngineStaleHelpers::terminatePortListeners(std::optional<qint32> excludedPID)
{
    QPointer<EngineStaleHelpers> self(this);
    if (!isLocalEngine()) {
        co_return;
    }
    const std::vector<qint32> pids = co_await listeningPIDs();
    if (!self) {
        co_return;
    }
    for (qint32 pid : pids) {
        if (pid <= 0 || pid == static_cast<qint32>(::getpid()) || (excludedPID && *excludedPID == pid)) {
            continue;
        }
        const std::optional<QString> command = co_await processCommandLine(pid);
        if (!self) {
            co_return;
        }
        m_seams.recordDiagnostic(u"engine_recovery_terminating_stale_port_listener"_s,
            { { u"pid"_s, QString::number(pid) }, { u"port"_s, QString::number(m_port) },
                { u"command"_s, command.value_or(u"unknown"_s) } });
        co_await terminate(pid);
        if (!self) {
            co_return;
        }
    }
}
