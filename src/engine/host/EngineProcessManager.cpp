/*
 * Looks after one engine helper: decides whether a running one can be used or a new one must be
 * started, and tells subscribers what happens. Callers come in through ensureRunning, which joins
 * overlapping calls into one attempt, asks checkHealth and then either accepts the helper or goes
 * on to startEngine. News leaves through emit, which sends each event, stamped with an engine
 * epoch, to the channels handed out by processEvents. The shared members have no lock, and the
 * manager can be destroyed during a `co_await`, so checkHealth and ensureRunning test a QPointer
 * before touching members again.
 */
#include "engine/host/EngineProcessManager.h"

#include "engine/client/EnginePeerTrust.h"

#include "engine/host/EngineHelperSignatureCheck.h"
#include "engine/host/EngineLaunchTargetResolver.h"
#include "engine/host/EngineOutputPipes.h"
#include "engine/host/EngineStaleHelpers.h"
#include "engine/host/HttpEngineStatusChecker.h"

#include "analytics/EventRedactor.h"
#include "analytics/QADiagnosticsLog.h"

#include "platform/linux/PosixProcess.h"
#include "platform/linux/ProcTable.h"

#include "services/UserConfigStore.h"

#include "support/async/CancellationError.h"
#include "support/json/DecodingError.h"
#include "support/settings/UserDefaults.h"

#include <QElapsedTimer>
#include <QPointer>

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

// Overlapping ensureRunning calls wait for the one start attempt already under way.
struct EngineProcessManager::SharedStart {
    // Set only after `result` or `error` is filled in, so whoever sees it true finds exactly one
    // of the two.
    bool done = false;
    std::optional<EngineStatusResponse> result;
    std::exception_ptr error;
    // These carry no value: finishing a sender ends the waiter's `next()`, and the outcome is then
    // read from this record.
    std::vector<cvl::AsyncChannel<int>::Sender> waiters;
};

namespace {

// The fraction is cut off, so 12.9 reads "in 12 ms". The range test keeps the cast to an integer
// defined.
QString healthySummary(const QString& host, int port, double elapsedMilliseconds)
{
    const double whole = std::trunc(elapsedMilliseconds);
    const QString elapsed = std::isfinite(whole) && std::abs(whole) < 9.0e15 ? QString::number(qint64(whole))
                                                                             : QString::number(whole, 'f', 0);
    return u"Healthy on "_s + host + u":"_s + QString::number(port) + u" in "_s + elapsed + u" ms."_s;
}

} // namespace

// A null `peers` or `statusClient` gets a default; the launcher has none. The default status
// checker is built from `m_host` and `m_peers`, and the stale-helper code below from `m_targets`,
// so those members must be declared before their users, and `m_peers` is used because `peers` has
// been moved from.
EngineProcessManager::EngineProcessManager(QString host, int port, std::shared_ptr<EnginePeerPolicy> peers,
    cvl::UserDefaults& userDefaults, std::shared_ptr<EngineStatusChecking> statusClient,
    std::shared_ptr<EngineProcessLaunching> launcher, EngineClocking& clock, EngineProcessTimings timings,
    QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_port(port)
    , m_listenPort(port)
    , m_peers(peers ? std::move(peers) : std::make_shared<EnginePeerPolicy>())
    , m_userDefaults(userDefaults)
    , m_statusClient(
          statusClient ? std::move(statusClient) : std::make_shared<HttpEngineStatusChecker>(m_host, port, m_peers))
    , m_launcher(std::move(launcher))
    , m_clock(clock)
    , m_timings(timings)
    , m_userConfigLoader([] { return UserConfigStore::load(); })
    , m_lastHealthCheck { EngineHealthCheckResult::State::unknown, u"Health check not run yet."_s,
        QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt }
    , m_targets(std::make_unique<EngineLaunchTargetResolver>(userDefaults))
    , m_pipes(std::make_unique<EngineOutputPipes>(
          [this](const std::vector<EnginePipeOutputEvent>& events) { emitPipeOutputEvents(events); }))
    , m_signatureCheck(std::make_unique<EngineHelperSignatureCheck>())
{
    EngineStaleHelpers::Seams seams;
    seams.runningChild = [this]() -> std::optional<qint32> {
        // An exited child is not reported: its process number may since have been given to an
        // unrelated process.
        if (m_process && m_process->isRunning()) {
            return m_process->pid();
        }
        return std::nullopt;
    };
    seams.recordDiagnostic
        = [this](const QString& event, const std::map<QString, QString>& fields) { recordDiagnostic(event, fields); };
    seams.pause = [this](std::chrono::milliseconds duration) { return pause(duration); };
    m_staleHelpers = std::make_unique<EngineStaleHelpers>(m_host, m_port, *m_targets, m_clock,
        m_timings.staleHelperGracePeriod, m_timings.livenessPollInterval, std::move(seams));
    // The engine transport sends the user's credential only over a connection whose far end the
    // helper launched here (or a process it started) holds: while it runs, and no longer.
    m_peerTrust = m_peers->trust([self = QPointer<EngineProcessManager>(this)]() -> std::vector<qint32> {
        // The peer policy is shared and can outlive the manager, hence the QPointer here, where
        // the callbacks of the owned helpers above capture plain `this`. An empty list names no
        // process.
        if (self && self->m_process && self->m_process->isRunning()) {
            return { self->m_process->pid() };
        }
        return {};
    });
}

EngineProcessManager::~EngineProcessManager()
{
    // Pending waits end now; the helper itself is not stopped here (that is the termination hook's).
    m_lifetime.cancel();
    // Subscribers learn that no event follows, instead of waiting on a stream nobody feeds.
    for (const auto& [id, sender] : std::exchange(m_eventContinuations, {})) {
        // The map was emptied before the first sender finishes, so nothing that runs in response
        // can alter the map being walked.
        sender.finish();
    }
}

void EngineProcessManager::setProcessEnvironment(std::optional<std::map<QString, QString>> environment)
{
    m_targets->setProcessEnvironment(std::move(environment));
}

void EngineProcessManager::setHonoursDefaultsOverridePermission(bool honours)
{
    m_targets->setHonoursDefaultsOverridePermission(honours);
}

void EngineProcessManager::setUserConfigLoader(std::function<QMap<QString, QString>()> loader)
{
    m_userConfigLoader = std::move(loader);
}

void EngineProcessManager::setPipeOutputProcessor(std::shared_ptr<EnginePipeOutputProcessor> processor)
{
    m_pipes->setProcessor(std::move(processor));
}

// Follows the processor `m_pipes` holds at the moment; a pointer taken before
// setPipeOutputProcessor may belong to one no longer in use.
std::shared_ptr<KnownSecrets> EngineProcessManager::knownSecrets() const
{
    return m_pipes->processor()->knownSecrets();
}

EngineLaunchTarget EngineProcessManager::resolveLaunchTarget() const
{
    return m_targets->resolve();
}

std::optional<EngineStructuredErrorPayload> EngineProcessManager::compatibilityFailure(
    const EngineLaunchTarget& target) const
{
    return m_targets->compatibilityFailure(target);
}

std::size_t EngineProcessManager::validatedSignatureCount() const
{
    return m_signatureCheck->validatedCount();
}

// Still names the child after it has exited, as long as `m_process` is held, and gives nothing for
// a helper known only by `m_processHandle`. Use isManagedProcessRunning to learn whether it lives.
std::optional<qint32> EngineProcessManager::managedProcessPID() const
{
    if (m_process) {
        return m_process->pid();
    }
    return std::nullopt;
}

EngineStructuredErrorPayload EngineProcessManager::portInUseFailure(
    int port, std::optional<qint32> pid, const QString& command)
{
    return EnginePeerTrust::portTakenFailure(port, pid, command);
}

// --- events -------------------------------------------------------------------------------

cvl::AsyncChannel<EngineProcessEventEnvelope> EngineProcessManager::processEvents()
{
    // Each caller gets a channel of its own and sees events emitted from now on; earlier ones are
    // not replayed.
    cvl::AsyncChannel<EngineProcessEventEnvelope> channel;
    const QUuid id = QUuid::createUuid();
    m_eventContinuations.emplace(id, channel.sender());
    QPointer<EngineProcessManager> self(this);
    channel.setOnTermination([self, id](cvl::ChannelTermination) {
        // May run on any thread; the map is changed on the main thread only.
        if (self) {
            // Queued even when already on the main thread, so an entry is not erased while emit is
            // walking the map. The pointer is tested again inside because the manager may be gone
            // by the time the call runs.
            QMetaObject::invokeMethod(
                self.data(),
                [self, id] {
                    if (self) {
                        self->m_eventContinuations.erase(id);
                    }
                },
                Qt::QueuedConnection);
        }
    });
    return channel;
}

void EngineProcessManager::emit(const EngineProcessEvent& event, std::optional<qint64> epoch)
{
    // An explicit epoch wins; otherwise the current one is used, with anything below 1 stamped 0.
    const qint64 stamp = epoch ? *epoch : (m_currentEngineEpoch < 1 ? 0 : m_currentEngineEpoch);
    for (const auto& [id, sender] : m_eventContinuations) {
        sender.send(EngineProcessEventEnvelope { stamp, event });
    }
}

void EngineProcessManager::emitLog(const QString& message, EngineLogLevel level, std::optional<qint64> epoch)
{
    emit(EngineProcessEvent::log(EngineLogEntry { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), std::nullopt,
             EngineLogSource::system, level, message }),
        epoch);
}

void EngineProcessManager::emitPipeOutputEvents(const std::vector<EnginePipeOutputEvent>& events)
{
    for (const EnginePipeOutputEvent& event : events) {
        // Output keeps the epoch of the helper that wrote it: a line from epoch 2 delivered after
        // epoch 3 has begun is still stamped 2.
        emit(event.event, event.engineEpoch);
    }
}

void EngineProcessManager::recordDiagnostic(const QString& event, const std::map<QString, QString>& fields)
{
    QADiagnosticsLog::append(event, fields);
    // Event "x" with port 8080 and pid 12 reads "[diagnostic] x pid=12 port=8080", provided
    // scrubbing leaves the values alone.
    QString message = u"[diagnostic] "_s + event;
    // std::map iterates its keys in ascending order.
    for (const auto& [key, value] : fields) {
        message += u' ' + key + u'=' + EventRedactor::scrub(value);
    }
    emitLog(message);
}

void EngineProcessManager::storeStatus(const EngineStatusResponse& status)
{
    m_lastKnownStatus = status;
    const qint64 pid = status.engine.pid;
    // An identifier that does not fit a process identifier is not one: forget it rather than wrap.
    if (pid >= std::numeric_limits<qint32>::min() && pid <= std::numeric_limits<qint32>::max()) {
        // Without the range test, 4294967297 would be stored as process 1.
        m_lastKnownPID = static_cast<qint32>(pid);
    } else {
        m_lastKnownPID = std::nullopt;
    }
}

// --- health -------------------------------------------------------------------------------

QCoro::Task<EngineHealthCheckResult> EngineProcessManager::checkHealth()
{
    QPointer<EngineProcessManager> self(this);
    // What the result needs is copied before the wait, and the shared pointer keeps the client
    // alive, so a result can be completed even if the manager is destroyed meanwhile.
    const auto client = m_statusClient;
    const QString host = m_host;
    const int port = m_port;
    QElapsedTimer timer;
    timer.start();
    std::optional<EngineStatusResponse> status;
    QString failure;
    try {
        status = co_await client->fetchStatus();
    } catch (...) {
        // A failed fetch does not throw to the caller; its description becomes the summary of an
        // unhealthy result.
        failure = EngineHostInfo::describeError(std::current_exception());
    }
    const double elapsed = double(timer.nsecsElapsed()) / 1.0e6;
    EngineHealthCheckResult result;
    result.checkedAt = QDateTime::currentDateTimeUtc();
    result.responseTimeMilliseconds = elapsed;
    if (status) {
        result.state = EngineHealthCheckResult::State::healthy;
        result.summary = healthySummary(host, port, elapsed);
        result.statusPayload = status;
    } else {
        result.state = EngineHealthCheckResult::State::unhealthy;
        result.summary = failure;
    }
    // The awaiting caller still gets its result, but there is no manager left to store it or
    // subscribers to tell.
    if (!self) {
        co_return result;
    }
    m_lastHealthCheck = result;
    if (status) {
        storeStatus(*status);
        // An engine answered before any epoch was counted. This comes before the emit below, so
        // that the health event is already stamped 1 rather than 0.
        if (m_currentEngineEpoch == 0) {
            m_currentEngineEpoch = 1;
        }
    }
    emit(EngineProcessEvent::health(result));
    co_return result;
}

// Considers only helpers this manager holds, `m_process` first; unlike isEngineProcessAlive it
// does not fall back to the last reported process number.
bool EngineProcessManager::isManagedProcessRunning() const
{
    if (m_process) {
        return m_process->isRunning();
    }
    if (m_processHandle) {
        return m_processHandle->isRunning();
    }
    return false;
}

QCoro::Task<EngineStatusResponse> EngineProcessManager::ensureRunning()
{
    // The local copy keeps the record alive for this waiter after the starting call has reset
    // `m_sharedStart`. Past the wait only the record is read, not the manager.
    if (auto shared = m_sharedStart) {
        if (!shared->done) {
            cvl::AsyncChannel<int> wake;
            shared->waiters.push_back(wake.sender());
            co_await wake.next();
        }
        if (shared->error) {
            std::rethrow_exception(shared->error);
        }
        // A copy: every caller that shares the start reads this result, and QCoro moves from an
        // lvalue handed to co_return.
        co_return EngineStatusResponse(*shared->result);
    }

    QPointer<EngineProcessManager> self(this);
    // The user's tokens may have changed since the helper started (a refresh, another account).
    updateKnownSecrets();
    auto shared = std::make_shared<SharedStart>();
    // Stored before the first wait, so that a call arriving while the health check is pending
    // joins this attempt instead of starting a second.
    m_sharedStart = shared;
    try {
        const EngineHealthCheckResult health = co_await checkHealth();
        if (!self) {
            // Thrown inside the try block so that it lands in `shared->error` and reaches the
            // waiters as well as this caller.
            throw cvl::CancellationError();
        }
        // A healthy answer alone is not enough, since another process could be answering on the
        // port: the managed helper must be running and be the one that serves it. The tests run
        // left to right, so the last one, which waits, runs only if the others hold, and the
        // manager is checked again after it.
        const bool reusable = health.state == EngineHealthCheckResult::State::healthy && health.statusPayload
            && isManagedProcessRunning() && co_await isServedByManagedHelper(health.statusPayload->engine.pid);
        if (!self) {
            throw cvl::CancellationError();
        }
        if (reusable) {
            storeStatus(*health.statusPayload);
            m_latestFailure = std::nullopt;
            emit(EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent::ready(*health.statusPayload)));
            shared->result = *health.statusPayload;
        } else {
            shared->result = co_await startEngine();
        }
    } catch (...) {
        // Kept rather than passed on at once, because the waiters must be released first; the same
        // exception is rethrown at the end.
        shared->error = std::current_exception();
    }
    // The order matters: outcome first, then `done`, then the wake-ups, because a resumed waiter
    // reads the outcome straight away.
    shared->done = true;
    for (const auto& waiter : shared->waiters) {
        waiter.finish();
    }
    // Clears only its own record; an attempt stored by someone else in the meantime stays.
    if (self && m_sharedStart == shared) {
        m_sharedStart.reset();
    }
    if (shared->error) {
        std::rethrow_exception(shared->error);
    }
    co_return EngineStatusResponse(*shared->result);
}

// A held process or handle decides alone, so an exited child means false even if a last process
// number is known. That number is asked about only when nothing is held, and only when positive,
// since zero and negative numbers name no single process.
bool EngineProcessManager::isEngineProcessAlive() const
{
    if (m_process) {
        return m_process->isRunning();
    }
    if (m_processHandle) {
        return m_processHandle->isRunning();
    }
    if (m_lastKnownPID && *m_lastKnownPID > 0) {
        return cvl::ProcTable::isAlive(*m_lastKnownPID);
    }
    return false;
}

// True after the full duration, false once `m_lifetime` is cancelled, as the destructor does. No
// member is read after the wait, so resuming does not depend on the manager still existing.
QCoro::Task<bool> EngineProcessManager::pause(std::chrono::milliseconds duration)
{
    // A wait of a manager that is going away ends at once; callers then stop looping.
    try {
        co_await cvl::sleepFor(m_clock, duration, m_lifetime.token());
        co_return true;
    } catch (const cvl::CancellationError&) {
        co_return false;
    }
}
