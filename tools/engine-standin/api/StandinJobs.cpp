#include "engine-standin/api/StandinJobs.h"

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

namespace cvl::standin {

namespace {

// Finished jobs a relaunched stand-in still reports; older ones are forgotten.
constexpr size_t keptFinishedJobs = 20;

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

// A project name as a folder name: no separators, no leading dot.
QString safeFileName(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.'))) {
        name.remove(0, 1);
    }
    return name.isEmpty() ? QStringLiteral("Corvalune Set") : name;
}

// Stems are audio files; a folder without any gives a song nothing to put in the project.
bool holdsAudio(const QString& folder)
{
    static const QStringList audio { QStringLiteral("*.wav"), QStringLiteral("*.aif"), QStringLiteral("*.aiff"),
        QStringLiteral("*.flac"), QStringLiteral("*.mp3"), QStringLiteral("*.m4a"), QStringLiteral("*.ogg") };
    return !folder.isEmpty() && !QDir(folder).entryList(audio, QDir::Files).isEmpty();
}

bool isFinished(const QString& status)
{
    return status == text("completed") || status == text("failed") || status == text("cancelled");
}

} // namespace

QJsonObject StandinJobSpec::toJson() const
{
    QJsonArray songList;
    for (const StandinSong& song : songs) {
        songList.append(QJsonObject { { text("title"), song.title }, { text("key"), song.key },
            { text("bpm"), song.bpm }, { text("sections"), QJsonArray::fromStringList(song.sections) },
            { text("stems_folder"), song.stemsFolder } });
    }
    return { { text("source"), source }, { text("project_name"), projectName }, { text("output_dir"), outputDir },
        { text("service_type_id"), serviceTypeID }, { text("plan_id"), planID },
        { text("idempotency_key"), idempotencyKey }, { text("songs"), songList },
        { text("held_song_structure_questions"), heldSongStructureQuestions } };
}

StandinJobSpec StandinJobSpec::fromJson(const QJsonObject& object)
{
    StandinJobSpec spec { object.value(text("source")).toString(), object.value(text("project_name")).toString(),
        object.value(text("output_dir")).toString(), object.value(text("service_type_id")).toString(),
        object.value(text("plan_id")).toString(), object.value(text("idempotency_key")).toString(), {} };
    spec.heldSongStructureQuestions = object.value(text("held_song_structure_questions")).toArray();
    for (const QJsonValue& value : object.value(text("songs")).toArray()) {
        const QJsonObject song = value.toObject();
        StandinSong parsed { song.value(text("title")).toString(), song.value(text("key")).toString(),
            song.value(text("bpm")).toDouble(120), {}, {} };
        for (const QJsonValue& section : song.value(text("sections")).toArray()) {
            parsed.sections.append(section.toString());
        }
        parsed.stemsFolder = song.value(text("stems_folder")).toString();
        spec.songs.push_back(std::move(parsed));
    }
    return spec;
}

StandinJob::StandinJob(QString id, StandinJobSpec spec, QString createdAt)
    : m_id(std::move(id))
    , m_spec(std::move(spec))
    , m_createdAt(createdAt)
    , m_updatedAt(std::move(createdAt))
{
}

std::vector<StandinJob::Event> StandinJob::eventsFrom(size_t from, std::chrono::milliseconds wait, bool& ended)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [&] { return m_events.size() > from || m_ended; });
    ended = m_ended;
    if (from >= m_events.size()) {
        return {};
    }
    return { m_events.begin() + static_cast<std::ptrdiff_t>(from), m_events.end() };
}

void StandinJob::append(Event event, const QJsonObject& envelope, const std::function<void(const QJsonObject&)>& journal)
{
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        if (!envelope.isEmpty()) {
            m_lastEvent = envelope;
            // The status moves with the event that says so, so GET /status never reports a job
            // finished before its final event is there to read.
            if (const QString state = envelope.value(text("state")).toString(); !state.isEmpty()) {
                m_status = state;
            }
            m_updatedAt = envelope.value(text("timestamp")).toString(m_updatedAt);
        }
        // Under the lock every reader takes, so none sees the event before it is written down.
        if (journal) {
            journal(journalJsonLocked(false));
        }
    }
    m_changed.notify_all();
}

void StandinJob::end()
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

bool StandinJob::ended()
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

QString StandinJob::status()
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

void StandinJob::setStatus(QString status)
{
    std::lock_guard lock(m_mutex);
    m_status = std::move(status);
}

void StandinJob::songDone(bool matched)
{
    std::lock_guard lock(m_mutex);
    ++m_songsDone;
    m_songsMatched += matched ? 1 : 0;
}

std::pair<int, int> StandinJob::songsDoneAndMatched()
{
    std::lock_guard lock(m_mutex);
    return { m_songsDone, m_songsMatched };
}

void StandinJob::setExitCode(int code)
{
    std::lock_guard lock(m_mutex);
    m_exitCode = code;
}

qint64 StandinJob::lastSequence()
{
    std::lock_guard lock(m_mutex);
    return m_lastEvent.value(text("sequence")).toInteger();
}

QJsonObject StandinJob::summaryJson()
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

QJsonObject StandinJob::journalJson(bool withEvents)
{
    std::lock_guard lock(m_mutex);
    return journalJsonLocked(withEvents);
}

QJsonObject StandinJob::journalJsonLocked(bool withEvents) const
{
    QJsonObject journal { { text("job_id"), m_id }, { text("spec"), m_spec.toJson() }, { text("status"), m_status },
        { text("ended"), m_ended }, { text("created_at"), m_createdAt }, { text("updated_at"), m_updatedAt },
        { text("last_event"), m_lastEvent }, { text("songs_done"), m_songsDone },
        { text("songs_matched"), m_songsMatched } };
    if (withEvents) {
        QJsonArray events;
        for (const Event& event : m_events) {
            events.append(QJsonObject { { text("name"), QString::fromStdString(event.name) },
                { text("data"), QString::fromStdString(event.data) } });
        }
        journal.insert(text("events"), events);
    } else if (!m_events.empty()) {
        const Event& last = m_events.back();
        journal.insert(text("event"),
            QJsonObject { { text("name"), QString::fromStdString(last.name) },
                { text("data"), QString::fromStdString(last.data) } });
        journal.insert(text("event_count"), static_cast<qint64>(m_events.size()));
    }
    if (m_exitCode) {
        journal.insert(text("exit_code"), *m_exitCode);
    }
    return journal;
}

std::shared_ptr<StandinJob> StandinJob::fromJournal(const QJsonObject& object)
{
    const QString id = object.value(text("job_id")).toString();
    if (id.isEmpty()) {
        return nullptr;
    }
    auto job = std::make_shared<StandinJob>(id, StandinJobSpec::fromJson(object.value(text("spec")).toObject()),
        object.value(text("created_at")).toString());
    job->m_status = object.value(text("status")).toString(text("queued"));
    job->m_ended = object.value(text("ended")).toBool();
    job->m_updatedAt = object.value(text("updated_at")).toString(job->m_createdAt);
    job->m_lastEvent = object.value(text("last_event")).toObject();
    job->m_songsDone = object.value(text("songs_done")).toInt();
    job->m_songsMatched = object.value(text("songs_matched")).toInt();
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

void StandinJob::applyJournalRecord(const QJsonObject& record)
{
    std::lock_guard lock(m_mutex);
    m_status = record.value(text("status")).toString(m_status);
    m_ended = record.value(text("ended")).toBool(m_ended);
    m_updatedAt = record.value(text("updated_at")).toString(m_updatedAt);
    m_lastEvent = record.value(text("last_event")).toObject();
    m_songsDone = record.value(text("songs_done")).toInt(m_songsDone);
    m_songsMatched = record.value(text("songs_matched")).toInt(m_songsMatched);
    if (record.contains(text("exit_code"))) {
        m_exitCode = record.value(text("exit_code")).toInt();
    }
    // A record names the event that made it and how many the job then had, so a record written
    // twice (a state change after the event) adds nothing.
    const qint64 count = record.value(text("event_count")).toInteger(-1);
    if (record.contains(text("event")) && count == static_cast<qint64>(m_events.size()) + 1) {
        const QJsonObject event = record.value(text("event")).toObject();
        m_events.push_back(
            { event.value(text("name")).toString().toStdString(), event.value(text("data")).toString().toStdString() });
    }
}

StandinJobs::StandinJobs(std::shared_ptr<EngineStandinContext> context, std::shared_ptr<StandinScenario> scenario,
    std::filesystem::path journal)
    : m_context(std::move(context))
    , m_scenario(std::move(scenario))
    , m_journal(std::move(journal))
{
    if (!m_journal.empty()) {
        loadJournal();
    }
}

StandinJobs::~StandinJobs()
{
    stop();
}

void StandinJobs::stop()
{
    m_stopping = true;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

std::shared_ptr<StandinJob> StandinJobs::start(StandinJobSpec spec)
{
    auto job = std::make_shared<StandinJob>(QStringLiteral("job-%1").arg(m_nextID++), std::move(spec), nowText());
    {
        std::lock_guard lock(m_mutex);
        m_jobs[job->id()] = job;
        m_order.push_back(job->id());
        m_threads.emplace_back([this, job] { run(job, false); });
    }
    appendJournal(*job);
    return job;
}

std::shared_ptr<StandinJob> StandinJobs::find(const QString& id)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_jobs.find(id);
    return found == m_jobs.end() ? nullptr : found->second;
}

std::shared_ptr<StandinJob> StandinJobs::findByIdempotencyKey(const QString& key)
{
    if (key.trimmed().isEmpty()) {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    for (const auto& [id, job] : m_jobs) {
        // A job that stopped to ask for answers leaves its key to the request that brings them.
        if (job->spec().idempotencyKey == key && job->spec().heldSongStructureQuestions.isEmpty()) {
            return job;
        }
    }
    return nullptr;
}

QJsonObject StandinJobs::statusFields()
{
    std::vector<std::shared_ptr<StandinJob>> jobs;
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

void StandinJobs::loadJournal()
{
    QFile file(QString::fromStdString(m_journal.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    // One record per line: a job's whole state with all its events (as compacted), or its state
    // after one more event (as appended while it ran).
    std::vector<std::shared_ptr<StandinJob>> loaded;
    std::map<QString, std::shared_ptr<StandinJob>> byID;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        const QString id = record.value(text("job_id")).toString();
        if (id.isEmpty()) {
            continue; // a line cut short by a stand-in killed mid-write
        }
        if (auto known = byID.find(id); known != byID.end()) {
            known->second->applyJournalRecord(record);
        } else if (auto job = StandinJob::fromJournal(record)) {
            job->applyJournalRecord(record);
            byID[id] = job;
            loaded.push_back(std::move(job));
        }
    }
    file.close();
    size_t finished = static_cast<size_t>(std::count_if(loaded.begin(), loaded.end(), [](const auto& job) {
        return isFinished(job->status());
    }));
    std::vector<std::shared_ptr<StandinJob>> kept;
    for (const auto& job : loaded) {
        if (isFinished(job->status()) && finished > keptFinishedJobs) {
            --finished;
            continue;
        }
        kept.push_back(job);
    }
    compactJournal(kept);
    for (const auto& job : kept) {
        bool ok = false;
        const int number = job->id().section(QLatin1Char('-'), -1).toInt(&ok);
        m_nextID = std::max(m_nextID.load(), ok ? number + 1 : 1);
        m_sequence = std::max(m_sequence.load(), job->lastSequence());
        m_jobs[job->id()] = job;
        m_order.push_back(job->id());
        if (isFinished(job->status())) {
            job->end();
        } else {
            m_threads.emplace_back([this, job] { run(job, true); });
        }
    }
}

void StandinJobs::compactJournal(const std::vector<std::shared_ptr<StandinJob>>& jobs)
{
    QByteArray content;
    for (const auto& job : jobs) {
        content += QJsonDocument(job->journalJson(true)).toJson(QJsonDocument::Compact) + '\n';
    }
    // Written aside and renamed, so a stand-in killed mid-write leaves the previous journal whole.
    QSaveFile file(QString::fromStdString(m_journal.string()));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
        file.commit();
    }
}

void StandinJobs::appendJournal(StandinJob& job)
{
    if (!m_journal.empty()) {
        appendJournalRecord(job.journalJson(false));
    }
}

void StandinJobs::appendJournalRecord(const QJsonObject& journal)
{
    if (m_journal.empty()) {
        return;
    }
    // One line per change: the cost of a record does not grow with the jobs and events before it.
    const QByteArray record = QJsonDocument(journal).toJson(QJsonDocument::Compact) + '\n';
    const std::lock_guard journalLock(m_journalMutex);
    QFile file(QString::fromStdString(m_journal.string()));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(record);
    }
}

void StandinJobs::emitRaw(StandinJob& job, const std::string& name, const std::string& data,
    const std::string& stdoutLine, const QJsonObject& envelope)
{
    // Written down and printed before a reader can take it: a stream that has shown an event finds
    // it in the journal and on standard output.
    job.append({ name, data }, envelope, [this, &stdoutLine](const QJsonObject& record) {
        appendJournalRecord(record);
        if (m_context->writeStdoutLine) {
            m_context->writeStdoutLine(stdoutLine);
        }
    });
}

void StandinJobs::publish(
    StandinJob& job, const QString& type, const QString& message, const QString& state, const QJsonObject& data)
{
    QJsonObject envelope { { QStringLiteral("sequence"), static_cast<qint64>(++m_sequence) },
        { QStringLiteral("job_id"), job.id() }, { QStringLiteral("type"), type },
        { QStringLiteral("message"), message }, { QStringLiteral("data"), data },
        { QStringLiteral("timestamp"), nowText() } };
    if (!state.isEmpty()) {
        envelope.insert(QStringLiteral("state"), state);
    }
    const std::string text = compact(envelope);
    emitRaw(job, type.toStdString(), text, "__CVL_EVENT__" + text, envelope);
}

// Waits one step; false when the job should stop (cancelled or the engine shutting down).
bool StandinJobs::pause(StandinJob& job)
{
    const auto delay = std::chrono::milliseconds(
        m_scenario->number(QStringLiteral("step_delay_ms"), static_cast<int>(m_context->stepDelay.count())));
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
        if (job.cancelRequested() || m_stopping) {
            return false;
        }
        std::this_thread::sleep_for(std::min(delay, std::chrono::milliseconds(5)));
    }
    return !job.cancelRequested() && !m_stopping;
}

// A job stopped between two steps: cancelled when asked to, otherwise ended by the engine's stop.
void StandinJobs::finishInterrupted(StandinJob& job)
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

void StandinJobs::run(std::shared_ptr<StandinJob> job, bool resumed)
{
    const StandinJobSpec& spec = job->spec();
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
    if (!resumed && !spec.heldSongStructureQuestions.isEmpty()) {
        holdForSongStructureAnswers(*job, spec);
        return;
    }
    if (!resumed && !spec.songStructureAnswers.isEmpty()) {
        publish(*job, QStringLiteral("job.log"),
            QStringLiteral("Song-structure answers: ") + spec.songStructureAnswers.join(QStringLiteral(", ")),
            QString(), {});
    }

    const bool partialStems = m_scenario->flag(QStringLiteral("partial_stems"));
    const bool malformed = m_scenario->flag(QStringLiteral("malformed_events"));
    const QJsonObject failure = m_scenario->current().value(QStringLiteral("fail_job")).toObject();

    for (int index = job->songsDoneAndMatched().first; index < songCount; ++index) {
        if (!pause(*job)) {
            finishInterrupted(*job);
            return;
        }
        const StandinSong& song = spec.songs[static_cast<size_t>(index)];
        publish(*job, QStringLiteral("job.progress"), QStringLiteral("Building %1").arg(song.title),
            QStringLiteral("running"), {});
        // A song counts as matched only when its stems went into the project.
        const bool matched = holdsAudio(song.stemsFolder) && !(partialStems && index % 2 == 1);
        // Counted before the event that ends the song is written (with the journal), so a stand-in
        // killed in between builds the song again rather than skipping or repeating its report.
        job->songDone(matched);
        if (matched) {
            publish(
                *job, QStringLiteral("job.log"), QStringLiteral("Matched stems for %1").arg(song.title), QString(), {});
        } else {
            publish(*job, QStringLiteral("job.log"), QStringLiteral("No stems found for %1").arg(song.title), QString(),
                { { QStringLiteral("stream"), QStringLiteral("stderr") } });
        }
        if (malformed && index == 0) {
            emitRaw(*job, "job.progress", "{\"job_id\": \"" + job->id().toStdString() + "\", not json",
                "__CVL_EVENT__{not json");
        }
        if (!failure.isEmpty()) {
            job->setExitCode(1);
            publish(*job, QStringLiteral("job.failed"),
                failure.value(QStringLiteral("message")).toString(QStringLiteral("Generation failed")),
                QStringLiteral("failed"),
                { { QStringLiteral("code"),
                      failure.value(QStringLiteral("code")).toString(QStringLiteral("engine_error")) },
                    { QStringLiteral("exit_code"), 1 } });
            job->end();
            appendJournal(*job);
            return;
        }
    }
    if (!pause(*job)) {
        finishInterrupted(*job);
        return;
    }

    // The project folder: "<name> Project/<name>.als" below the output folder, as Live lays it out.
    const QString name = safeFileName(spec.projectName);
    const QString folder = QDir(spec.outputDir).filePath(name + QStringLiteral(" Project"));
    const QString setPath = QDir(folder).filePath(name + QStringLiteral(".als"));
    QStringList tracks { QStringLiteral("Click"), QStringLiteral("Guide"), QStringLiteral("Drums"),
        QStringLiteral("Bass"), QStringLiteral("Keys"), QStringLiteral("Vocals") };
    const QByteArray compressed = gzipCompress(liveSetXml(spec.projectName, spec.songs, tracks));
    QFile file(setPath);
    // A Live set already there is the team's, with whatever they changed in it since it was built:
    // it is never written over (NewOnly opens with O_EXCL, so a set that appears meanwhile is kept too).
    const bool madeFolder = QDir().mkpath(folder);
    const bool opened = madeFolder && !compressed.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (!opened && madeFolder && QFileInfo::exists(setPath)) {
        publish(*job, QStringLiteral("job.failed"),
            QStringLiteral("A project named \u201c%1\u201d is already in the output folder. It was left as it is.")
                .arg(name),
            QStringLiteral("failed"),
            { { QStringLiteral("code"), QStringLiteral("project_exists") },
                { QStringLiteral("details"),
                    QJsonObject { { QStringLiteral("output_path"), spec.outputDir },
                        { QStringLiteral("project_folder"), folder } } } });
        job->end();
        appendJournal(*job);
        return;
    }
    if (!opened || file.write(compressed) != compressed.size()) {
        publish(*job, QStringLiteral("job.failed"), QStringLiteral("The output folder cannot be written."),
            QStringLiteral("failed"),
            { { QStringLiteral("code"), QStringLiteral("output_folder_unwritable") },
                { QStringLiteral("details"), QJsonObject { { QStringLiteral("output_path"), spec.outputDir } } } });
        job->end();
        appendJournal(*job);
        return;
    }
    file.close();

    const int matched = job->songsDoneAndMatched().second;
    // The template's lanes take stems only when some song brought them.
    const int tracksWired = matched > 0 ? static_cast<int>(tracks.size()) : 0;
    QJsonObject stemsSummary { { QStringLiteral("songs_total"), songCount },
        { QStringLiteral("songs_matched"), matched } };
    QJsonObject result { { QStringLiteral("output_als"), setPath }, { QStringLiteral("project_folder"), folder },
        { QStringLiteral("project_name"), spec.projectName }, { QStringLiteral("song_count"), songCount },
        { QStringLiteral("success"), true },
        { QStringLiteral("cues_summary"),
            QJsonObject { { QStringLiteral("songs_total"), songCount },
                { QStringLiteral("tracks_wired"), tracksWired },
                { QStringLiteral("stems_summary"), stemsSummary } } },
        { QStringLiteral("target_ableton_version"), QStringLiteral("12") } };
    job->setExitCode(0);
    publish(*job, QStringLiteral("job.completed"), QStringLiteral("Generation completed"), QStringLiteral("completed"),
        { { QStringLiteral("output_path"), setPath }, { QStringLiteral("result"), result } });
    if (m_scenario->flag(QStringLiteral("malformed_after_completion"))) {
        // Frames a faulty helper may still write after the end: a repeat named "completed" with no
        // type, a frame that is not JSON, one that is not UTF-8, and a failure for the same job.
        const std::string id = job->id().toStdString();
        const std::string sequence = std::to_string(m_sequence + 1);
        emitRaw(*job, "completed",
            "{\"sequence\": " + sequence + ", \"job_id\": \"" + id
                + "\", \"type\": \"\", \"message\": \"again\", \"data\": {\"output_path\": \"" + setPath.toStdString()
                + "\"}}",
            "__CVL_EVENT__{}");
        emitRaw(*job, "job.completed", "{not json", "__CVL_EVENT__{not json");
        emitRaw(*job, "job.completed", "{\"type\": \"job.completed\", \"message\": \"\xff\"}", "__CVL_EVENT__{}");
        emitRaw(*job, "job.failed",
            "{\"sequence\": " + std::to_string(m_sequence + 2) + ", \"job_id\": \"" + id
                + "\", \"type\": \"job.failed\", \"state\": \"failed\", \"message\": \"late\", \"data\": {}}",
            "__CVL_EVENT__{}");
    }
    job->end();
    appendJournal(*job);
}

// The engine stops a custom template's build to ask how songs are structured: the job fails with
// the questions held back in its result, and the same request comes again with the answers.
void StandinJobs::holdForSongStructureAnswers(StandinJob& job, const StandinJobSpec& spec)
{
    const QJsonObject manifest { { QStringLiteral("ct_song_structure_setup_questions"),
                                     spec.heldSongStructureQuestions },
        { QStringLiteral("ct_song_structure_question_set_fingerprint"), spec.heldQuestionSetFingerprint } };
    publish(job, QStringLiteral("job.failed"), QStringLiteral("The custom template needs answers to go on."),
        QStringLiteral("failed"),
        { { QStringLiteral("code"), QStringLiteral("ct_song_structure_answers_required") },
            { QStringLiteral("result"),
                QJsonObject {
                    { QStringLiteral("success"), false }, { QStringLiteral("manifest_fields"), manifest } } } });
    job.end();
    appendJournal(job);
}

} // namespace cvl::standin
