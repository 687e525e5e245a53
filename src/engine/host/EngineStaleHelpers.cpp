#include "engine/host/EngineStaleHelpers.h"

#include "engine/host/EngineLaunchTargetResolver.h"

#include "platform/linux/ProcTable.h"

#include "support/async/RunDetached.h"

#include <QDir>
#include <QFileInfo>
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
    std::optional<EngineLaunchTarget> target;
    try {
        target = m_targets.resolve();
    } catch (...) {
        // No helper resolves, so no process can be shown to be one.
        return false;
    }
    if (target->kind != EngineLaunchTarget::Kind::pythonScript) {
        return cvl::ProcTable::isOwnProcessRunning(pid, target->url);
    }
    // An interpreter runs many programs: only one started the way the manager starts the helper
    // is ours, its whole argument list compared (an option's value that names the entry point,
    // as in `python3 -W <entry point> -c ...`, is not running it).
    if (!cvl::ProcTable::isOwnProcessRunning(pid, target->interpreter)) {
        return false;
    }
    const auto arguments = cvl::ProcTable::arguments(pid);
    return arguments && isHelperLaunchArguments(*arguments, target->entryPoint, pid);
}

bool EngineStaleHelpers::isHelperLaunchArguments(const QStringList& arguments, const QString& entryPoint, qint32 pid) const
{
    // <interpreter> <entry point> --port <port> --parent-pid <the app's pid, of any run>
    if (arguments.size() != 6 || arguments[2] != u"--port"_s || arguments[3] != QString::number(m_port)
        || arguments[4] != u"--parent-pid"_s) {
        return false;
    }
    bool isNumber = false;
    const qint64 parent = arguments[5].toLongLong(&isNumber);
    if (!isNumber || parent <= 0 || arguments[5] != QString::number(parent)) {
        return false;
    }
    const QString wanted = QFileInfo(entryPoint).canonicalFilePath();
    QString given = arguments[1];
    if (QFileInfo(given).isRelative()) {
        const auto directory = cvl::ProcTable::workingDirectory(pid);
        if (!directory) {
            return false;
        }
        given = QDir(*directory).filePath(given);
    }
    return !wanted.isEmpty() && QFileInfo(given).canonicalFilePath() == wanted;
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
    // The process is known from here on by its pid and its start time: a pid that a new process
    // was given meanwhile is never signalled.
    const std::optional<quint64> startTime = cvl::ProcTable::startTime(pid);
    if (!startTime || !maySignal(pid)) {
        // Only helpers of this user are ours to end; anything else is left alone and noted.
        const QString command = cvl::ProcTable::commandLine(pid).value_or(u"unknown"_s);
        m_seams.recordDiagnostic(u"engine_recovery_skipped_foreign_process"_s,
            { { u"pid"_s, QString::number(pid) }, { u"command"_s, command } });
        co_return;
    }
    auto same = [pid, startTime] { return cvl::ProcTable::startTime(pid) == startTime; };
    auto gone = [pid, &same] { return !cvl::ProcTable::isAlive(pid) || cvl::ProcTable::isZombie(pid) || !same(); };
    m_seams.recordDiagnostic(u"engine_recovery_terminating_stale_helper"_s, { { u"pid"_s, QString::number(pid) } });
    if (!same()) {
        co_return;
    }
    if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
        m_seams.recordDiagnostic(u"engine_recovery_stale_helper_sigterm_failed"_s,
            { { u"pid"_s, QString::number(pid) }, { u"error"_s, QString::fromLocal8Bit(std::strerror(errno)) } });
        co_return;
    }
    const auto deadline = m_clock.now() + m_gracePeriod;
    while (m_clock.now() < deadline) {
        if (gone()) {
            co_return;
        }
        if (!co_await m_seams.pause(m_pollInterval) || !self) {
            co_return;
        }
    }
    if (gone()) {
        co_return;
    }
    // The grace period let the process run on: it may have started another program since. It is
    // killed only while it is still the process that was asked to end, and still ours.
    if (!maySignal(pid) || !same()) {
        m_seams.recordDiagnostic(u"engine_recovery_stale_helper_changed"_s, { { u"pid"_s, QString::number(pid) } });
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
