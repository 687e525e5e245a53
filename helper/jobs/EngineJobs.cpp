#include "helper/jobs/EngineJobs.h"

#include "helper/generation/ProjectBuilder.h"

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

#include <unistd.h>

namespace cvl::helper {

namespace {

QString text(const char* literal)
{
    return QString::fromUtf8(literal);
}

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
    if (!id.startsWith(text("job-")) || id.size() > 14) {
        return -1;
    }
    bool ok = false;
    const int number = id.mid(4).toInt(&ok);
    return ok && number > 0 && number < largest && id == QStringLiteral("job-%1").arg(number) ? number : -1;
}

bool isFinished(const QString& status)
{
    return status == text("completed") || status == text("failed") || status == text("cancelled");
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
            if (const QString state = envelope.value(text("state")).toString(); !state.isEmpty()) {
                m_status = state;
            }
            m_updatedAt = envelope.value(text("timestamp")).toString(m_updatedAt);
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
    return m_status;
}

void EngineJob::setStatus(QString status)
{
    std::lock_guard lock(m_mutex);
    m_status = std::move(status);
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
    return m_lastEvent.value(text("sequence")).toInteger();
}

QJsonObject EngineJob::summaryJson()
{
    std::lock_guard lock(m_mutex);
    QJsonObject summary { { text("job_id"), m_id }, { text("status"), m_status }, { text("created_at"), m_createdAt },
        { text("updated_at"), m_updatedAt }, { text("project_name"), m_spec.projectName },
        { text("source"), m_spec.source } };
    if (!m_lastEvent.isEmpty()) {
        summary.insert(text("last_event"), m_lastEvent);
    }
    if (m_exitCode) {
        summary.insert(text("exit_code"), *m_exitCode);
    }
    return summary;
}

QJsonObject EngineJob::journalJson()
{
    std::lock_guard lock(m_mutex);
    QJsonObject journal = stateJsonLocked();
    journal.insert(text("spec"), m_spec.toJson());
    journal.insert(text("created_at"), m_createdAt);
    if (!m_requestDigest.isEmpty()) {
        journal.insert(text("request_digest"), m_requestDigest);
    }
    journal.insert(text("last_event"), m_lastEvent);
    QJsonArray events;
    for (const Event& event : m_events) {
        events.append(QJsonObject { { text("name"), QString::fromStdString(event.name) },
            { text("data"), QString::fromStdString(event.data) } });
    }
    journal.insert(text("events"), events);
    return journal;
}

QJsonObject EngineJob::eventRecord()
{
    std::lock_guard lock(m_mutex);
    return eventRecordLocked();
}

QJsonObject EngineJob::stateJsonLocked() const
{
    QJsonObject state { { text("job_id"), m_id }, { text("status"), m_status }, { text("ended"), m_ended },
        { text("updated_at"), m_updatedAt }, { text("songs_done"), m_songsDone },
        { text("songs_matched"), m_songsMatched } };
    if (m_exitCode) {
        state.insert(text("exit_code"), *m_exitCode);
    }
    if (m_resumes > 0) {
        state.insert(text("resumes"), m_resumes);
    }
    return state;
}

QJsonObject EngineJob::eventRecordLocked() const
{
    QJsonObject record = stateJsonLocked();
    if (!m_events.empty()) {
        const Event& last = m_events.back();
        record.insert(text("event"),
            QJsonObject { { text("name"), QString::fromStdString(last.name) },
                { text("data"), QString::fromStdString(last.data) } });
        record.insert(text("event_count"), static_cast<qint64>(m_events.size()));
    }
    // The last event usually is the event's data: the record then says so instead of holding it twice.
    if (m_lastEventIsLastData) {
        record.insert(text("last_event_is_event"), true);
    } else {
        record.insert(text("last_event"), m_lastEvent);
    }
    return record;
}

std::shared_ptr<EngineJob> EngineJob::fromJournal(const QJsonObject& object)
{
    const QString id = object.value(text("job_id")).toString();
    // Without its build plan a job cannot be resumed nor listed: a line whose first record was lost.
    // Nor without an identifier of the engine's own form ("job-<n>"), which the next ones count on.
    if (journalJobNumber(id) < 0 || !object.value(text("spec")).isObject()) {
        return nullptr;
    }
    auto job = std::make_shared<EngineJob>(id, BuildPlan::fromJson(object.value(text("spec")).toObject()),
        object.value(text("created_at")).toString());
    job->m_status = object.value(text("status")).toString(text("queued"));
    job->m_ended = object.value(text("ended")).toBool();
    job->m_updatedAt = object.value(text("updated_at")).toString(job->m_createdAt);
    job->m_lastEvent = object.value(text("last_event")).toObject();
    job->m_songsDone = object.value(text("songs_done")).toInt();
    job->m_songsMatched = object.value(text("songs_matched")).toInt();
    job->m_requestDigest = object.value(text("request_digest")).toString();
    if (object.contains(text("exit_code"))) {
        job->m_exitCode = object.value(text("exit_code")).toInt();
    }
    for (const QJsonValue& value : object.value(text("events")).toArray()) {
        const QJsonObject event = value.toObject();
        job->m_events.push_back(
            { event.value(text("name")).toString().toStdString(), event.value(text("data")).toString().toStdString() });
    }
    return job;
}

void EngineJob::applyJournalRecord(const QJsonObject& record)
{
    std::lock_guard lock(m_mutex);
    m_status = record.value(text("status")).toString(m_status);
    m_ended = record.value(text("ended")).toBool(m_ended);
    m_updatedAt = record.value(text("updated_at")).toString(m_updatedAt);
    if (record.contains(text("last_event"))) {
        m_lastEvent = record.value(text("last_event")).toObject();
    }
    m_songsDone = record.value(text("songs_done")).toInt(m_songsDone);
    m_songsMatched = record.value(text("songs_matched")).toInt(m_songsMatched);
    m_resumes = std::max(m_resumes, record.value(text("resumes")).toInt());
    if (record.contains(text("exit_code"))) {
        m_exitCode = record.value(text("exit_code")).toInt();
    }
    // A record names the event that made it and how many the job then had, so a record written
    // twice (a state change after the event) adds nothing.
    const qint64 count = record.value(text("event_count")).toInteger(-1);
    const QJsonObject event = record.value(text("event")).toObject();
    if (record.contains(text("event")) && count == static_cast<qint64>(m_events.size()) + 1) {
        m_events.push_back(
            { event.value(text("name")).toString().toStdString(), event.value(text("data")).toString().toStdString() });
    }
    if (record.value(text("last_event_is_event")).toBool()) {
        m_lastEvent = QJsonDocument::fromJson(event.value(text("data")).toString().toUtf8()).object();
    }
}

EngineJobs::EngineJobs(LineWriter writeStdoutLine, std::filesystem::path journal, JobWork work)
    : m_writeStdoutLine(std::move(writeStdoutLine))
    , m_journal(std::move(journal))
    , m_work(std::move(work))
{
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

std::shared_ptr<EngineJob> EngineJobs::start(BuildPlan spec, QString requestDigest)
{
    joinFinishedThreads();
    auto job = std::make_shared<EngineJob>(QStringLiteral("job-%1").arg(m_nextID++), std::move(spec), nowText());
    job->setRequestDigest(std::move(requestDigest));
    // The job's first line, the one with its build plan, is written before any of its events can be, and
    // before a compaction (which writes the jobs it knows) could miss it.
    const std::lock_guard journalLock(m_journalMutex);
    if (!m_journal.empty()) {
        appendJournalRecordLocked(job->journalJson());
        ++m_journalJobs;
    }
    std::lock_guard lock(m_mutex);
    m_jobs[job->id()] = job;
    m_order.push_back(job->id());
    launch(job, false);
    return job;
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
        if (active.isNull() && !isFinished(summary.value(text("status")).toString())) {
            active = job->id();
        }
        list.append(summary);
    }
    return { { text("active_job_id"), active }, { text("jobs"), list } };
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
        const QString id = record.value(text("job_id")).toString();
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
        std::count_if(loaded.begin(), loaded.end(), [](const auto& job) { return isFinished(job->status()); }));
    std::vector<std::shared_ptr<EngineJob>> kept;
    for (const auto& job : loaded) {
        if (isFinished(job->status()) && finished > keptFinishedJobs) {
            --finished;
            continue;
        }
        // Counted before the journal is written again and the job goes on: a job whose work ends the
        // engine meets the count at the next launch (runSteps) instead of ending it again.
        if (!isFinished(job->status())) {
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
        if (isFinished(job->status())) {
            job->end();
        } else {
            launch(job, true);
        }
    }
}

void EngineJobs::compactJournalLocked(const std::vector<std::shared_ptr<EngineJob>>& jobs)
{
    QByteArray content;
    for (const auto& job : jobs) {
        content += QJsonDocument(job->journalJson()).toJson(QJsonDocument::Compact) + '\n';
    }
    // Written aside and renamed, so a engine killed mid-write leaves the previous journal whole.
    QSaveFile file(QString::fromStdString(m_journal.string()));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
        if (file.commit()) {
            m_journalJobs = jobs.size();
        }
    }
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
    if (!m_journal.empty()) {
        const std::lock_guard journalLock(m_journalMutex);
        appendJournalRecordLocked(job.eventRecord());
    }
}

void EngineJobs::appendJournalRecordLocked(const QJsonObject& journal)
{
    if (m_journal.empty()) {
        return;
    }
    // One line per change: the cost of a record does not grow with the jobs and events before it.
    const QByteArray record = QJsonDocument(journal).toJson(QJsonDocument::Compact) + '\n';
    QFile file(QString::fromStdString(m_journal.string()));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(record);
    }
}

void EngineJobs::emitRaw(EngineJob& job, const std::string& name, const std::string& data,
    const std::string& stdoutLine, const QJsonObject& envelope)
{
    // Written down and printed before a reader can take it: a stream that has shown an event finds
    // it in the journal and on standard output.
    const std::lock_guard journalLock(m_journalMutex);
    job.append({ name, data }, envelope, [this, &stdoutLine](const QJsonObject& record) {
        appendJournalRecordLocked(record);
        if (m_writeStdoutLine) {
            m_writeStdoutLine(stdoutLine);
        }
    });
}

void EngineJobs::publish(
    EngineJob& job, const QString& type, const QString& message, const QString& state, const QJsonObject& data)
{
    // Written through the protocol's own record, the one the app reads it with.
    EngineStreamEventEnvelope event;
    event.sequence = ++m_sequence;
    event.jobID = job.id();
    event.type = type;
    event.message = message;
    if (!state.isEmpty()) {
        event.state = state;
    }
    event.data = cvl::json::decode<EngineEventData>(QJsonValue(data));
    event.timestamp = QDateTime::currentDateTimeUtc();
    QJsonObject envelope = event.toJson();
    // The record writes whole seconds, but the app times a build from these stamps against the
    // moment it took the job: cut to the second, a build of under two seconds read as none at all.
    envelope.insert(text("timestamp"), cvl::json::formatRfc3339UtcMilliseconds(*event.timestamp));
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
            QStringLiteral("cancelled"), { { QStringLiteral("code"), QStringLiteral("cancelled") } });
    } else {
        publish(job, QStringLiteral("job.failed"), QStringLiteral("The engine stopped before the job finished."),
            QStringLiteral("failed"), { { QStringLiteral("code"), QStringLiteral("engine_stopped") } });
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
    job->setStatus(QStringLiteral("running"));
    if (!resumed) {
        QJsonObject startData { { QStringLiteral("pid"), static_cast<qint64>(getpid()) },
            { QStringLiteral("song_count"), songCount }, { QStringLiteral("project_name"), spec.projectName } };
        if (spec.source == QLatin1String("plan")) {
            startData.insert(QStringLiteral("service_type_id"), spec.serviceTypeID);
            startData.insert(QStringLiteral("plan_id"), spec.planID);
        }
        publish(*job, QStringLiteral("job.started"), QStringLiteral("Generation started"), QStringLiteral("running"),
            startData);
    }
    if (!resumed && !spec.songStructureAnswers.isEmpty()) {
        publish(*job, QStringLiteral("job.log"),
            QStringLiteral("Song-structure answers: ") + spec.songStructureAnswers.join(QStringLiteral(", ")),
            QString(), {});
    }

    JobSteps steps { *job, resumed,
        BuildReporter {
            [this, job] { return shouldStop(*job); },
            [this, job](const QString& label, const QJsonObject& data) {
                publish(*job, QStringLiteral("job.progress"), label, QStringLiteral("running"), data);
            },
            [this, job](const QString& message, const QJsonObject& data) {
                publish(*job, QStringLiteral("job.log"), message, QString(), data);
            },
            // Counted before the event that ends the song is written (with the journal), so an engine
            // killed in between looks at the song again rather than skipping or repeating its report.
            [job](bool matched) { job->songDone(matched); },
        },
        [this, job](const std::string& name, const std::string& data, const std::string& stdoutLine) {
            emitRaw(*job, name, data, stdoutLine);
        },
        {} };
    BuildOutcome outcome;
    if (const QString problem = resumed ? resumeProblem(spec) : QString(); !problem.isEmpty()) {
        outcome.kind = BuildOutcome::Kind::failed;
        outcome.failure = jobFailure(
            QStringLiteral("invalid_request"), QStringLiteral("The job could not go on: %1.").arg(problem));
    } else if (resumed && job->resumes() > maxResumes) {
        // The engine that went on with the job died too: its work ends the engine (a file it reads, a
        // fault of this code). It ends here, once, in words the app shows, and stays ended.
        outcome.kind = BuildOutcome::Kind::failed;
        outcome.failure = jobFailure(QStringLiteral("generation_failed"),
            QStringLiteral(
                "The engine stopped while building this project, and again when it went on with it; the build was not "
                "tried a third time."),
            { { QStringLiteral("failure_reason"), QStringLiteral("engine_lost_during_job") } });
    } else {
        try {
            outcome = m_work ? m_work(steps) : buildProject(spec, steps.reporter, job->songsDoneAndMatched().first);
        } catch (const std::exception& error) {
            // The job fails and the engine, with every other job, goes on.
            outcome = {};
            outcome.kind = BuildOutcome::Kind::failed;
            outcome.failure = jobFailure(QStringLiteral("unhandled_exception"),
                QStringLiteral("The build stopped on an unexpected error: %1")
                    .arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            outcome = {};
            outcome.kind = BuildOutcome::Kind::failed;
            outcome.failure = jobFailure(
                QStringLiteral("unhandled_exception"), QStringLiteral("The build stopped on an unexpected error."));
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
        publish(*job, QStringLiteral("job.failed"), outcome.failure.message, QStringLiteral("failed"), data);
        break;
    }
    case BuildOutcome::Kind::completed:
        job->setExitCode(0);
        publish(*job, QStringLiteral("job.completed"), QStringLiteral("Generation completed"),
            QStringLiteral("completed"),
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
