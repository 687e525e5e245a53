#include "helper/jobs/EngineJobs.h"

#include "protocol/EngineFailureCodes.h"

#include "helper/generation/ProjectBuilder.h"
#include "helper/generation/SpaceErrors.h"

#include "protocol/EngineStreamEventEnvelope.h"
#include "support/json/JsonDecoder.h"
#include "support/json/Rfc3339.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <map>

#include <algorithm>
#include <cmath>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace cvl::helper {

namespace {

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

std::string compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The number of a journal's "job-<n>", or -1 for an identifier the engine never gives: the next
// job's number is counted on from it and must not overflow.
int journalJobNumber(const QString& id)
{
    constexpr int largest = 1 << 30;
    if (!id.startsWith(u"job-"_s) || id.size() > 14) {
        return -1;
    }
    bool ok = false;
    const int number = id.mid(4).toInt(&ok);
    return ok && number > 0 && number < largest && id == QStringLiteral("job-%1").arg(number) ? number : -1;
}

// The steps of a build a job's stage may name; its other stages are its state's (queued, and how it
// ended).
bool isBuildStage(const QString& stage)
{
    for (const char16_t* step :
        { buildStage::fetching, buildStage::inspecting, buildStage::listening, buildStage::collecting, buildStage::writing }) {
        if (stage == QStringView(step)) {
            return true;
        }
    }
    return false;
}

QJsonObject detailsAsText(const QJsonObject& details)
{
    QJsonObject out;
    for (auto it = details.begin(); it != details.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isString()) {
            out.insert(it.key(), value);
        } else if (value.isDouble()) {
            const double number = value.toDouble();
            out.insert(it.key(),
                number == std::floor(number) && std::abs(number) < 9.0e15 ? QString::number(value.toInteger())
                                                                          : QString::number(number));
        } else if (value.isBool()) {
            out.insert(it.key(), value.toBool() ? u"true"_s : u"false"_s);
        } else if (value.isArray() || value.isObject()) {
            out.insert(it.key(),
                QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
        }
    }
    return out;
}

} // namespace

EngineJob::EngineJob(QString id, BuildPlan spec, QString createdAt)
    : m_id(std::move(id))
    , m_spec(std::move(spec))
    , m_createdAt(createdAt)
    , m_updatedAt(std::move(createdAt))
{
}

std::vector<EngineJob::Event> EngineJob::eventsFrom(size_t from, std::chrono::milliseconds wait, bool& ended)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [&] { return m_events.size() > from || m_ended; });
    ended = m_ended;
    if (from >= m_events.size()) {
        return {};
    }
    return { m_events.begin() + static_cast<std::ptrdiff_t>(from), m_events.end() };
}

void EngineJob::append(Event event, const QJsonObject& envelope, const std::function<void(const QJsonObject&)>& journal)
{
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        if (!envelope.isEmpty()) {
            m_lastEvent = envelope;
            m_lastEventIsLastData = compact(envelope) == m_events.back().data;
            // The status moves with the event that says so, so GET /status never reports a job
            // finished before its final event is there to read.
            if (const auto state = JobState::fromWire(envelope.value(u"state"_s).toString())) {
                JobStatus next = *state;
                // A job told to cancel is "cancelling" until its final event, whatever its steps say;
                // one fetching its plan says "running" on the wire and is fetching until it builds.
                if (m_cancelRequested && !JobState::isFinished(next)) {
                    next = JobStatus::cancelling;
                } else if (next == JobStatus::running && m_state.value() == JobStatus::fetching) {
                    next = JobStatus::fetching;
                }
                if (m_state.moveTo(next) && JobState::isFinished(next)) {
                    m_stage = m_state.wireName();
                }
            }
            m_updatedAt = envelope.value(u"timestamp"_s).toString(m_updatedAt);
        } else {
            // An event the engine could not read leaves the last one as it was.
            m_lastEventIsLastData = false;
        }
        // Under the lock every reader takes, so none sees the event before it is written down.
        if (journal) {
            journal(eventRecordLocked());
        }
    }
    m_changed.notify_all();
}

QString EngineJob::cancel()
{
    std::lock_guard lock(m_mutex);
    if (m_state.finished()) {
        return m_state.wireName();
    }
    if (m_committed) {
        return u"completed"_s;
    }
    m_cancelRequested = true;
    m_state.moveTo(JobStatus::cancelling);
    return u"cancelled"_s;
}

bool EngineJob::passCommitPoint()
{
    std::lock_guard lock(m_mutex);
    if (m_cancelRequested) {
        return false;
    }
    m_committed = true;
    return true;
}

QString EngineJob::stage()
{
    std::lock_guard lock(m_mutex);
    return m_stage;
}

void EngineJob::enterStage(const QString& stage)
{
    std::lock_guard lock(m_mutex);
    // An ended job's stage is how it ended, and only its final event says that.
    if (!m_state.finished() && isBuildStage(stage)) {
        m_stage = stage;
    }
}

QString EngineJob::claimID() const
{
    QString made;
    for (const QChar c : m_createdAt) {
        if (c.isDigit()) {
            made.append(c);
        }
    }
    return made.isEmpty() ? m_id : m_id + u'-' + made;
}

void EngineJob::end()
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

bool EngineJob::ended()
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

QString EngineJob::status()
{
    std::lock_guard lock(m_mutex);
    return m_state.wireName();
}

JobStatus EngineJob::state()
{
    std::lock_guard lock(m_mutex);
    return m_state.value();
}

bool EngineJob::moveTo(JobStatus next)
{
    std::lock_guard lock(m_mutex);
    return m_state.moveTo(next);
}

void EngineJob::songDone(bool matched)
{
    std::lock_guard lock(m_mutex);
    ++m_songsDone;
    m_songsMatched += matched ? 1 : 0;
}

std::pair<int, int> EngineJob::songsDoneAndMatched()
{
    std::lock_guard lock(m_mutex);
    return { m_songsDone, m_songsMatched };
}

void EngineJob::setExitCode(int code)
{
    std::lock_guard lock(m_mutex);
    m_exitCode = code;
}

int EngineJob::countResume()
{
    std::lock_guard lock(m_mutex);
    return ++m_resumes;
}

int EngineJob::resumes()
{
    std::lock_guard lock(m_mutex);
    return m_resumes;
}

qint64 EngineJob::lastSequence()
{
    std::lock_guard lock(m_mutex);
    return m_lastEvent.value(u"sequence"_s).toInteger();
}

QJsonObject EngineJob::summaryJson()
{
    std::lock_guard lock(m_mutex);
    QJsonObject summary { { u"job_id"_s, m_id }, { u"status"_s, m_state.wireName() }, { u"stage"_s, m_stage },
        { u"created_at"_s, m_createdAt },
        { u"updated_at"_s, m_updatedAt }, { u"project_name"_s, m_spec.projectName },
        { u"source"_s, m_spec.source } };
    if (!m_lastEvent.isEmpty()) {
        summary.insert(u"last_event"_s, m_lastEvent);
    }
    if (m_exitCode) {
        summary.insert(u"exit_code"_s, *m_exitCode);
    }
    return summary;
}

QJsonObject EngineJob::journalJson()
{
    std::lock_guard lock(m_mutex);
    QJsonObject journal = stateJsonLocked();
    journal.insert(u"spec"_s, m_spec.toJson());
    journal.insert(u"created_at"_s, m_createdAt);
    if (!m_requestDigest.isEmpty()) {
        journal.insert(u"request_digest"_s, m_requestDigest);
    }
    journal.insert(u"last_event"_s, m_lastEvent);
    QJsonArray events;
    for (const Event& event : m_events) {
        events.append(QJsonObject { { u"name"_s, QString::fromStdString(event.name) },
            { u"data"_s, QString::fromStdString(event.data) } });
    }
    journal.insert(u"events"_s, events);
    return journal;
}

QJsonObject EngineJob::eventRecord()
{
    std::lock_guard lock(m_mutex);
    return eventRecordLocked();
}

QJsonObject EngineJob::stateJsonLocked() const
{
    QJsonObject state { { u"job_id"_s, m_id }, { u"status"_s, m_state.wireName() }, { u"stage"_s, m_stage },
        { u"ended"_s, m_ended },
        { u"updated_at"_s, m_updatedAt }, { u"songs_done"_s, m_songsDone },
        { u"songs_matched"_s, m_songsMatched } };
    if (m_exitCode) {
        state.insert(u"exit_code"_s, *m_exitCode);
    }
    if (m_resumes > 0) {
        state.insert(u"resumes"_s, m_resumes);
    }
    return state;
}

QJsonObject EngineJob::eventRecordLocked() const
{
    QJsonObject record = stateJsonLocked();
    if (!m_events.empty()) {
        const Event& last = m_events.back();
        record.insert(u"event"_s,
            QJsonObject { { u"name"_s, QString::fromStdString(last.name) },
                { u"data"_s, QString::fromStdString(last.data) } });
        record.insert(u"event_count"_s, static_cast<qint64>(m_events.size()));
    }
    // The last event usually is the event's data: the record then says so instead of holding it twice.
    if (m_lastEventIsLastData) {
        record.insert(u"last_event_is_event"_s, true);
    } else {
        record.insert(u"last_event"_s, m_lastEvent);
    }
    return record;
}

std::shared_ptr<EngineJob> EngineJob::fromJournal(const QJsonObject& object)
{
    const QString id = object.value(u"job_id"_s).toString();
    // Without its build plan a job cannot be resumed nor listed: a line whose first record was lost.
    // Nor without an identifier of the engine's own form ("job-<n>"), which the next ones count on.
    if (journalJobNumber(id) < 0 || !object.value(u"spec"_s).isObject()) {
        return nullptr;
    }
    auto job = std::make_shared<EngineJob>(id, BuildPlan::fromJson(object.value(u"spec"_s).toObject()),
        object.value(u"created_at"_s).toString());
    // Where the job was when it was written down, a state of the lifecycle (a word naming none: queued).
    job->m_state = JobState::restored(
        JobState::fromWire(object.value(u"status"_s).toString(u"queued"_s)).value_or(JobStatus::queued));
    job->m_stage = object.value(u"stage"_s).toString(job->m_state.finished() ? job->m_state.wireName() : u"queued"_s);
    // A cancel taken before the engine was lost still holds: the job goes on only to undo its work.
    job->m_cancelRequested = job->m_state.value() == JobStatus::cancelling;
    job->m_ended = object.value(u"ended"_s).toBool();
    job->m_updatedAt = object.value(u"updated_at"_s).toString(job->m_createdAt);
    job->m_lastEvent = object.value(u"last_event"_s).toObject();
    job->m_songsDone = object.value(u"songs_done"_s).toInt();
    job->m_songsMatched = object.value(u"songs_matched"_s).toInt();
    job->m_requestDigest = object.value(u"request_digest"_s).toString();
    if (object.contains(u"exit_code"_s)) {
        job->m_exitCode = object.value(u"exit_code"_s).toInt();
    }
    for (const QJsonValue& value : object.value(u"events"_s).toArray()) {
        const QJsonObject event = value.toObject();
        job->m_events.push_back(
            { event.value(u"name"_s).toString().toStdString(), event.value(u"data"_s).toString().toStdString() });
    }
    return job;
}

void EngineJob::applyJournalRecord(const QJsonObject& record)
{
    std::lock_guard lock(m_mutex);
    // Each record is a move the job made, read back in order: one the lifecycle does not allow is no
    // record of ours.
    if (const auto status = JobState::fromWire(record.value(u"status"_s).toString())) {
        m_state.moveTo(*status);
    }
    m_stage = record.value(u"stage"_s).toString(m_state.finished() ? m_state.wireName() : m_stage);
    m_cancelRequested = m_cancelRequested || m_state.value() == JobStatus::cancelling;
    m_ended = record.value(u"ended"_s).toBool(m_ended);
    m_updatedAt = record.value(u"updated_at"_s).toString(m_updatedAt);
    if (record.contains(u"last_event"_s)) {
        m_lastEvent = record.value(u"last_event"_s).toObject();
    }
    m_songsDone = record.value(u"songs_done"_s).toInt(m_songsDone);
    m_songsMatched = record.value(u"songs_matched"_s).toInt(m_songsMatched);
    m_resumes = std::max(m_resumes, record.value(u"resumes"_s).toInt());
    if (record.contains(u"exit_code"_s)) {
        m_exitCode = record.value(u"exit_code"_s).toInt();
    }
    // A record names the event that made it and how many the job then had, so a record written
    // twice (a state change after the event) adds nothing.
    const qint64 count = record.value(u"event_count"_s).toInteger(-1);
    const QJsonObject event = record.value(u"event"_s).toObject();
    if (record.contains(u"event"_s) && count == static_cast<qint64>(m_events.size()) + 1) {
        m_events.push_back(
            { event.value(u"name"_s).toString().toStdString(), event.value(u"data"_s).toString().toStdString() });
    }
    if (record.value(u"last_event_is_event"_s).toBool()) {
        m_lastEvent = QJsonDocument::fromJson(event.value(u"data"_s).toString().toUtf8()).object();
    }
}

namespace {

int appendToFile(const std::filesystem::path& file, const QByteArray& bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            // A line cut short is read as no line; the next one starts on a line of its own.
            if (done > 0) {
                [[maybe_unused]] const ssize_t ended = ::write(fd, "\n", 1);
            }
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

int replaceFile(const std::filesystem::path& file, const QByteArray& bytes)
{
    // Written aside and renamed, so a engine killed mid-write leaves the previous journal whole.
    QSaveFile saved(QString::fromStdString(file.string()));
    if (!saved.open(QIODevice::WriteOnly)) {
        return EACCES;
    }
    if (saved.write(bytes) != bytes.size()) {
        saved.cancelWriting();
        return ENOSPC;
    }
    return saved.commit() ? 0 : ENOSPC;
}

} // namespace

EngineJobs::EngineJobs(LineWriter writeStdoutLine, std::filesystem::path journal, JobWork work, JournalStorage storage)
    : m_writeStdoutLine(std::move(writeStdoutLine))
    , m_journal(std::move(journal))
    , m_work(std::move(work))
    , m_storage(std::move(storage))
{
    if (!m_storage.append) {
        m_storage.append = appendToFile;
    }
    if (!m_storage.replace) {
        m_storage.replace = replaceFile;
    }
    if (!m_journal.empty()) {
        loadJournal();
    }
}

EngineJobs::~EngineJobs()
{
    stop();
}

void EngineJobs::stop()
{
    m_stopping = true;
    std::map<QString, std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
        m_threadsDone.clear();
    }
    for (auto& [id, thread] : threads) {
        thread.join();
    }
}

void EngineJobs::joinFinishedThreads()
{
    std::vector<std::thread> done;
    {
        std::lock_guard lock(m_mutex);
        for (const QString& id : m_threadsDone) {
            if (auto thread = m_threads.find(id); thread != m_threads.end()) {
                done.push_back(std::move(thread->second));
                m_threads.erase(thread);
            }
        }
        m_threadsDone.clear();
    }
    // Each has only its return left: a finished thread keeps its stack until it is joined.
    for (std::thread& thread : done) {
        thread.join();
    }
}

void EngineJobs::launch(const std::shared_ptr<EngineJob>& job, bool resumed)
{
    // Under m_mutex, so the thread's retire() finds it in m_threads.
    m_threads.emplace(job->id(), std::thread([this, job, resumed] { run(job, resumed); }));
}

IdempotencyKeyHold::IdempotencyKeyHold(IdempotencyKeyHold&& other) noexcept
    : m_jobs(std::exchange(other.m_jobs, nullptr))
    , m_key(std::move(other.m_key))
{
}

IdempotencyKeyHold& IdempotencyKeyHold::operator=(IdempotencyKeyHold&& other) noexcept
{
    if (this != &other) {
        if (m_jobs != nullptr) {
            m_jobs->letGoOfKey(m_key);
        }
        m_jobs = std::exchange(other.m_jobs, nullptr);
        m_key = std::move(other.m_key);
    }
    return *this;
}

IdempotencyKeyHold::~IdempotencyKeyHold()
{
    if (m_jobs != nullptr) {
        m_jobs->letGoOfKey(m_key);
    }
}

void EngineJobs::letGoOfKey(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        m_keysHeld.erase(key);
    }
    m_keysChanged.notify_all();
}

EngineJobs::KeyTaken EngineJobs::takeIdempotencyKey(const QString& key, const QString& requestDigest)
{
    KeyTaken taken;
    if (key.trimmed().isEmpty()) {
        return taken;
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (auto job = findByIdempotencyKeyLocked(key)) {
            taken.otherRequest = !job->requestDigest().isEmpty() && job->requestDigest() != requestDigest;
            taken.earlier = std::move(job);
            return taken;
        }
        const auto held = m_keysHeld.find(key);
        if (held == m_keysHeld.end()) {
            break;
        }
        if (held->second != requestDigest) {
            taken.otherRequest = true;
            return taken;
        }
        if (onKeyWait) {
            onKeyWait();
        }
        m_keysChanged.wait(lock);
    }
    m_keysHeld.emplace(key, requestDigest);
    taken.hold = IdempotencyKeyHold(this, key);
    return taken;
}

std::shared_ptr<EngineJob> EngineJobs::start(
    BuildPlan spec, QString requestDigest, IdempotencyKeyHold key, std::shared_ptr<EngineJob> fetched)
{
    if (m_stopping) {
        return nullptr;
    }
    joinFinishedThreads();
    std::shared_ptr<EngineJob> job = fetched;
    if (job) {
        // Under the list's lock: a request looking for its key reads the job's build plan there.
        std::lock_guard lock(m_mutex);
        std::lock_guard jobLock(job->m_mutex);
        job->m_spec = std::move(spec);
        job->m_requestDigest = std::move(requestDigest);
    } else {
        job = std::make_shared<EngineJob>(QStringLiteral("job-%1").arg(m_nextID++), std::move(spec), nowText());
        job->setRequestDigest(std::move(requestDigest));
    }
    // The job's first line, the one with its build plan (and the events of its fetch), is written
    // before any of its build's events can be, and before a compaction (which writes the jobs it
    // knows) could miss it.
    const std::lock_guard journalLock(m_journalMutex);
    if (!m_journal.empty()) {
        appendJournalRecordLocked(job->journalJson());
        ++m_journalJobs;
    }
    job->m_journalled = true;
    {
        std::lock_guard lock(m_mutex);
        if (!fetched) {
            m_jobs[job->id()] = job;
            m_order.push_back(job->id());
        }
        launch(job, false);
        // The job holds the key from here on: the request's hold goes in the same step.
        if (key.m_jobs != nullptr) {
            m_keysHeld.erase(key.m_key);
            key.m_jobs = nullptr;
        }
    }
    m_keysChanged.notify_all();
    return job;
}

std::shared_ptr<EngineJob> EngineJobs::beginFetching(BuildPlan plan)
{
    if (m_stopping) {
        return nullptr;
    }
    joinFinishedThreads();
    auto job = std::make_shared<EngineJob>(QStringLiteral("job-%1").arg(m_nextID++), std::move(plan), nowText());
    job->m_journalled = false;
    job->moveTo(JobStatus::fetching);
    {
        std::lock_guard lock(m_mutex);
        m_jobs[job->id()] = job;
        m_order.push_back(job->id());
    }
    publish(*job, QStringLiteral("job.progress"), QStringLiteral("Fetching the plan from Planning Center"),
        JobStatus::fetching, { { QStringLiteral("stage"), QString::fromUtf16(buildStage::fetching) } });
    return job;
}

void EngineJobs::endFetching(const std::shared_ptr<EngineJob>& job, const EngineFailure& refusal)
{
    if (job->cancelRequested()) {
        finishInterrupted(*job);
        retire(job->id());
        return;
    }
    publish(*job, QStringLiteral("job.failed"), refusal.message, JobStatus::failed,
        { { QStringLiteral("code"), refusal.code }, { QStringLiteral("details"), refusal.details } });
    job->end();
    {
        std::lock_guard lock(m_mutex);
        m_jobs.erase(job->id());
        std::erase(m_order, job->id());
    }
}

std::shared_ptr<EngineJob> EngineJobs::find(const QString& id)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_jobs.find(id);
    return found == m_jobs.end() ? nullptr : found->second;
}

std::shared_ptr<EngineJob> EngineJobs::findByIdempotencyKey(const QString& key)
{
    if (key.trimmed().isEmpty()) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    return findByIdempotencyKeyLocked(key);
}

std::shared_ptr<EngineJob> EngineJobs::findByIdempotencyKeyLocked(const QString& key)
{
    for (const auto& [id, job] : m_jobs) {
        if (job->spec().idempotencyKey == key && job->holdsIdempotencyKey()) {
            return job;
        }
    }
    return nullptr;
}

QJsonObject EngineJobs::statusFields()
{
    std::vector<std::shared_ptr<EngineJob>> jobs;
    {
        std::lock_guard lock(m_mutex);
        for (auto id = m_order.rbegin(); id != m_order.rend(); ++id) {
            jobs.push_back(m_jobs.at(*id));
        }
    }
    QJsonValue active = QJsonValue::Null;
    QJsonArray list;
    for (const auto& job : jobs) {
        const QJsonObject summary = job->summaryJson();
        const std::optional<JobStatus> status = JobState::fromWire(summary.value(u"status"_s).toString());
        if (active.isNull() && status && !JobState::isFinished(*status)) {
            active = job->id();
        }
        list.append(summary);
    }
    QJsonObject fields { { u"active_job_id"_s, active }, { u"jobs"_s, list } };
    const std::lock_guard fileLock(m_journalFileMutex);
    if (!m_journalProblem.isEmpty()) {
        fields.insert(u"journal_problem"_s, m_journalProblem);
    }
    return fields;
}

void EngineJobs::loadJournal()
{
    QFile file(QString::fromStdString(m_journal.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    // One record per line: a job's whole state with its build plan and events (as compacted, or as a job
    // starts), or its state after one more event (as appended while it ran). The journal of earlier
    // versions held the build plan in every line; its first line of a job reads as a whole record.
    std::vector<std::shared_ptr<EngineJob>> loaded;
    std::map<QString, std::shared_ptr<EngineJob>> byID;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        const QString id = record.value(u"job_id"_s).toString();
        if (id.isEmpty()) {
            continue; // a line cut short by a engine killed mid-write
        }
        if (auto known = byID.find(id); known != byID.end()) {
            known->second->applyJournalRecord(record);
        } else if (auto job = EngineJob::fromJournal(record)) {
            job->applyJournalRecord(record);
            byID[id] = job;
            loaded.push_back(std::move(job));
        }
    }
    file.close();
    size_t finished = static_cast<size_t>(
        std::count_if(loaded.begin(), loaded.end(), [](const auto& job) { return JobState::isFinished(job->state()); }));
    std::vector<std::shared_ptr<EngineJob>> kept;
    for (const auto& job : loaded) {
        if (JobState::isFinished(job->state()) && finished > keptFinishedJobs) {
            --finished;
            continue;
        }
        // Counted before the journal is written again and the job goes on: a job whose work ends the
        // engine meets the count at the next launch (runSteps) instead of ending it again.
        if (!JobState::isFinished(job->state())) {
            job->countResume();
        }
        kept.push_back(job);
    }
    const std::lock_guard journalLock(m_journalMutex);
    compactJournalLocked(kept);
    std::lock_guard lock(m_mutex);
    for (const auto& job : kept) {
        m_nextID = std::max(m_nextID.load(), journalJobNumber(job->id()) + 1);
        m_sequence = std::max(m_sequence.load(), job->lastSequence());
        m_jobs[job->id()] = job;
        m_order.push_back(job->id());
        if (JobState::isFinished(job->state())) {
            job->end();
        } else {
            launch(job, true);
        }
    }
}

void EngineJobs::compactJournalLocked(const std::vector<std::shared_ptr<EngineJob>>& jobs)
{
    QByteArray content;
    size_t written = 0;
    for (const auto& job : jobs) {
        // A job still fetching its plan is written down once it has one.
        if (job->journalled()) {
            content += QJsonDocument(job->journalJson()).toJson(QJsonDocument::Compact) + '\n';
            ++written;
        }
    }
    const int error = m_storage.replace(m_journal, content);
    if (error == 0) {
        m_journalJobs = written;
        m_journalLostLines = false;
    }
    journalWritten(error);
}

void EngineJobs::retire(const QString& id)
{
    const std::lock_guard journalLock(m_journalMutex);
    std::vector<std::shared_ptr<EngineJob>> kept;
    {
        std::lock_guard lock(m_mutex);
        m_threadsDone.push_back(id);
        size_t finished = static_cast<size_t>(std::count_if(
            m_order.begin(), m_order.end(), [this](const QString& each) { return m_jobs.at(each)->ended(); }));
        std::erase_if(m_order, [&](const QString& each) {
            const auto job = m_jobs.find(each);
            if (finished <= keptFinishedJobs || !job->second->ended()) {
                return false;
            }
            --finished;
            m_jobs.erase(job);
            return true;
        });
        // Rewritten once the forgotten jobs are as many as the kept ones, so its cost per build stays
        // that of a few events.
        if (!m_journal.empty() && m_journalJobs > m_order.size() + keptFinishedJobs) {
            for (const QString& each : m_order) {
                kept.push_back(m_jobs.at(each));
            }
        }
    }
    if (!kept.empty()) {
        compactJournalLocked(kept);
    }
}

void EngineJobs::appendJournal(EngineJob& job)
{
    if (!m_journal.empty() && job.journalled()) {
        const std::shared_lock journalLock(m_journalMutex);
        appendJournalRecordLocked(job.eventRecord());
    }
    sayJournalProblem(job);
    rewriteJournalIfLost();
}

void EngineJobs::journalWritten(int error)
{
    if (error == 0) {
        if (m_journalFailing.exchange(false)) {
            const std::lock_guard fileLock(m_journalFileMutex);
            m_journalProblem.clear();
            m_journalProblemCode.clear();
        }
        return;
    }
    m_journalLostLines = true;
    if (m_journalFailing.exchange(true)) {
        return; // said when it turned bad
    }
    const QString folder = QString::fromStdString(m_journal.parent_path().string());
    const QString problem = spaceError(error)
        ? QStringLiteral("The disk holding the engine's state folder %1 is full: the engine cannot write down its jobs, "
                         "so a job it is building may be built again, or be missing, if the engine is launched again.")
              .arg(folder)
        : QStringLiteral("The engine cannot write down its jobs in %1 (%2): a job it is building "
                         "may be built again, or be missing, if the engine is launched again.")
              .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
    {
        const std::lock_guard fileLock(m_journalFileMutex);
        m_journalProblem = problem;
        // A full disk is said with the code every full disk has, whatever was being written.
        m_journalProblemCode
            = spaceError(error) ? QString::fromUtf16(engineFailureCode::insufficientDiskSpace) : QString();
    }
    m_journalProblemToSay = true;
    if (m_writeStdoutLine) {
        m_writeStdoutLine("CorvaluneEngine: " + problem.toStdString());
    }
}

void EngineJobs::sayJournalProblem(EngineJob& job)
{
    if (!m_journalProblemToSay.exchange(false)) {
        return;
    }
    QString problem;
    QJsonObject data { { QStringLiteral("stream"), QStringLiteral("stderr") } };
    {
        const std::lock_guard fileLock(m_journalFileMutex);
        problem = m_journalProblem;
        if (!m_journalProblemCode.isEmpty()) {
            data.insert(QStringLiteral("code"), m_journalProblemCode);
        }
    }
    // Never after the job's final event: its stream ends there.
    if (!problem.isEmpty() && !JobState::isFinished(job.state())) {
        publish(job, QStringLiteral("job.log"), problem, std::nullopt, data);
    }
}

void EngineJobs::rewriteJournalIfLost()
{
    if (m_journal.empty() || !m_journalLostLines) {
        return;
    }
    const std::unique_lock journalLock(m_journalMutex);
    if (!m_journalLostLines) {
        return;
    }
    std::vector<std::shared_ptr<EngineJob>> jobs;
    {
        std::lock_guard lock(m_mutex);
        for (const QString& each : m_order) {
            jobs.push_back(m_jobs.at(each));
        }
    }
    compactJournalLocked(jobs);
}

void EngineJobs::appendJournalRecordLocked(const QJsonObject& journal)
{
    if (m_journal.empty()) {
        return;
    }
    // One line per change: the cost of a record does not grow with the jobs and events before it.
    const QByteArray record = QJsonDocument(journal).toJson(QJsonDocument::Compact) + '\n';
    int error = 0;
    {
        const std::lock_guard fileLock(m_journalFileMutex);
        error = m_storage.append(m_journal, record);
    }
    journalWritten(error);
}

void EngineJobs::emitRaw(EngineJob& job, const std::string& name, const std::string& data,
    const std::string& stdoutLine, const QJsonObject& envelope)
{
    // Written down and printed before a reader can take it: a stream that has shown an event finds
    // it in the journal and on standard output. Other jobs' events are written meanwhile.
    {
        const std::shared_lock journalLock(m_journalMutex);
        job.append({ name, data }, envelope, [this, &job, &stdoutLine](const QJsonObject& record) {
            if (job.journalled()) {
                appendJournalRecordLocked(record);
            }
            if (m_writeStdoutLine) {
                m_writeStdoutLine(stdoutLine);
            }
        });
    }
    sayJournalProblem(job);
    rewriteJournalIfLost();
}

void EngineJobs::publish(EngineJob& job, const QString& type, const QString& message,
    std::optional<JobStatus> state, const QJsonObject& data)
{
    // Written through the protocol's own record, the one the app reads it with.
    EngineStreamEventEnvelope event;
    event.sequence = ++m_sequence;
    event.jobID = job.id();
    event.type = type;
    event.message = message;
    if (state) {
        event.state = JobState::wireName(*state);
    }
    // Every event names the job's stage; a step's own stage moves the job to it.
    QJsonObject fields = data;
    if (type == QLatin1String("job.progress") && fields.value(u"stage"_s).isString()) {
        job.enterStage(fields.value(u"stage"_s).toString());
    }
    fields.insert(u"stage"_s, state && JobState::isFinished(*state) ? JobState::wireName(*state) : job.stage());
    // The details are text on the wire, as the app reads them: a figure ("bytes_free") is written
    // as its digits, so no failure's details keep its event from being published.
    if (fields.value(u"details"_s).isObject()) {
        fields.insert(u"details"_s, detailsAsText(fields.value(u"details"_s).toObject()));
    }
    try {
        event.data = cvl::json::decode<EngineEventData>(QJsonValue(fields));
    } catch (...) {
        // Data the record cannot hold is left out rather than the event lost: what a job does never
        // ends the engine.
        event.data = {};
        event.data.stage = fields.value(u"stage"_s).toString();
        if (fields.value(u"code"_s).isString()) {
            event.data.code = fields.value(u"code"_s).toString();
        }
    }
    event.timestamp = QDateTime::currentDateTimeUtc();
    QJsonObject envelope = event.toJson();
    // The record writes whole seconds, but the app times a build from these stamps against the
    // moment it took the job: cut to the second, a build of under two seconds read as none at all.
    envelope.insert(u"timestamp"_s, cvl::json::formatRfc3339UtcMilliseconds(*event.timestamp));
    const std::string text = compact(envelope);
    emitRaw(job, type.toStdString(), text, "__CVL_EVENT__" + text, envelope);
}

bool EngineJobs::shouldStop(EngineJob& job) const
{
    return job.cancelRequested() || m_stopping;
}

// A job stopped between two steps: cancelled when asked to, otherwise ended by the engine's stop.
void EngineJobs::finishInterrupted(EngineJob& job)
{
    if (job.cancelRequested()) {
        publish(job, QStringLiteral("job.cancelled"), QStringLiteral("Generation cancelled"),
            JobStatus::cancelled, { { QStringLiteral("code"), QString::fromUtf16(engineFailureCode::cancelled) } });
    } else {
        publish(job, QStringLiteral("job.failed"), QStringLiteral("The engine stopped before the job finished."),
            JobStatus::failed, { { QStringLiteral("code"), QString::fromUtf16(engineFailureCode::engineStopped) } });
    }
    job.end();
    appendJournal(job);
}

void EngineJobs::run(const std::shared_ptr<EngineJob>& job, bool resumed)
{
    runSteps(job, resumed);
    retire(job->id());
}

void EngineJobs::runSteps(const std::shared_ptr<EngineJob>& job, bool resumed)
{
    const BuildPlan& spec = job->spec();
    const int songCount = static_cast<int>(spec.songs.size());
    job->moveTo(job->cancelRequested() ? JobStatus::cancelling : JobStatus::running);
    job->enterStage(QString::fromUtf16(buildStage::inspecting));
    if (!resumed) {
        QJsonObject startData { { QStringLiteral("pid"), static_cast<qint64>(getpid()) },
            { QStringLiteral("song_count"), songCount }, { QStringLiteral("project_name"), spec.projectName } };
        if (spec.source == QLatin1String("plan")) {
            startData.insert(QStringLiteral("service_type_id"), spec.serviceTypeID);
            startData.insert(QStringLiteral("plan_id"), spec.planID);
        }
        publish(*job, QStringLiteral("job.started"), QStringLiteral("Generation started"), JobStatus::running,
            startData);
    }
    if (!resumed && !spec.songStructureAnswers.isEmpty()) {
        publish(*job, QStringLiteral("job.log"),
            QStringLiteral("Song-structure answers: ") + spec.songStructureAnswers.join(QStringLiteral(", ")),
            std::nullopt, {});
    }

    JobSteps steps { *job, resumed,
        BuildReporter {
            [this, job] { return shouldStop(*job); },
            [this, job](const QString& label, const QJsonObject& data) {
                publish(*job, QStringLiteral("job.progress"), label, JobStatus::running, data);
            },
            [this, job](const QString& message, const QJsonObject& data) {
                publish(*job, QStringLiteral("job.log"), message, std::nullopt, data);
            },
            // Counted before the event that ends the song is written (with the journal), so an engine
            // killed in between looks at the song again rather than skipping or repeating its report.
            [job](bool matched) { job->songDone(matched); },
        },
        [this, job](const std::string& name, const std::string& data, const std::string& stdoutLine) {
            emitRaw(*job, name, data, stdoutLine);
        },
        {} };
    steps.reporter.jobID = job->claimID();
    steps.reporter.resumed = resumed;
    steps.reporter.commit = [this, job] { return !m_stopping && job->passCommitPoint(); };
    BuildOutcome outcome;
    if (const QString problem = resumed ? resumeProblem(spec) : QString(); !problem.isEmpty()) {
        outcome.kind = BuildOutcome::Kind::failed;
        outcome.failure = jobFailure(
            QStringLiteral("invalid_request"), QStringLiteral("The job could not go on: %1.").arg(problem));
    } else if (resumed && job->resumes() > maxResumes) {
        // The engine that went on with the job died too: its work ends the engine (a file it reads, a
        // fault of this code). It is not built again, but it ends true, once, in words the app shows:
        // completed when its set was put in place before the loss, else failed with what it left
        // taken back, never half a project behind a failure.
        outcome = settleLostBuild(spec, steps.reporter);
    } else {
        try {
            outcome = m_work ? m_work(steps) : buildProject(spec, steps.reporter, job->songsDoneAndMatched().first);
        } catch (const std::exception& error) {
            // The job fails and the engine, with every other job, goes on.
            outcome = {};
            outcome.kind = BuildOutcome::Kind::failed;
            outcome.failure = jobFailure(QString::fromUtf16(engineFailureCode::unhandledException),
                QStringLiteral("The build stopped on an unexpected error: %1")
                    .arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            outcome = {};
            outcome.kind = BuildOutcome::Kind::failed;
            outcome.failure = jobFailure(
                QString::fromUtf16(engineFailureCode::unhandledException), QStringLiteral("The build stopped on an unexpected error."));
        }
    }
    switch (outcome.kind) {
    case BuildOutcome::Kind::stopped:
        finishInterrupted(*job);
        return;
    case BuildOutcome::Kind::failed: {
        job->setExitCode(1);
        QJsonObject data { { QStringLiteral("code"), outcome.failure.code },
            { QStringLiteral("details"), outcome.failure.details }, { QStringLiteral("exit_code"), 1 } };
        // A build that stopped to ask the user something says what in its result.
        if (!outcome.result.isEmpty()) {
            data.insert(QStringLiteral("result"), outcome.result);
        }
        publish(*job, QStringLiteral("job.failed"), outcome.failure.message, JobStatus::failed, data);
        break;
    }
    case BuildOutcome::Kind::completed:
        job->setExitCode(0);
        publish(*job, QStringLiteral("job.completed"), QStringLiteral("Generation completed"), JobStatus::completed,
            { { QStringLiteral("output_path"), outcome.setPath }, { QStringLiteral("result"), outcome.result } });
        break;
    }
    if (steps.afterFinalEvent) {
        steps.afterFinalEvent();
    }
    job->end();
    appendJournal(*job);
}

} // namespace cvl::helper
