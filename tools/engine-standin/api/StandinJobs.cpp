#include "engine-standin/api/StandinJobs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <unistd.h>

namespace cvl::standin {

namespace {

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

} // namespace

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

void StandinJob::append(Event event)
{
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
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

StandinJobs::StandinJobs(std::shared_ptr<EngineStandinContext> context, std::shared_ptr<StandinScenario> scenario)
    : m_context(std::move(context))
    , m_scenario(std::move(scenario))
{
}

StandinJobs::~StandinJobs()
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
    auto job = std::make_shared<StandinJob>(QStringLiteral("job-%1").arg(m_nextID++));
    std::lock_guard lock(m_mutex);
    m_jobs[job->id()] = job;
    m_threads.emplace_back([this, job, spec = std::move(spec)] { run(job, spec); });
    return job;
}

std::shared_ptr<StandinJob> StandinJobs::find(const QString& id)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_jobs.find(id);
    return found == m_jobs.end() ? nullptr : found->second;
}

void StandinJobs::emitRaw(
    StandinJob& job, const std::string& name, const std::string& data, const std::string& stdoutLine)
{
    job.append({ name, data });
    if (m_context->writeStdoutLine) {
        m_context->writeStdoutLine(stdoutLine);
    }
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
    emitRaw(job, type.toStdString(), text, "__CVL_EVENT__" + text);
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

void StandinJobs::run(std::shared_ptr<StandinJob> job, StandinJobSpec spec)
{
    const int songCount = static_cast<int>(spec.songs.size());
    job->setStatus(QStringLiteral("running"));
    QJsonObject startData { { QStringLiteral("pid"), static_cast<qint64>(getpid()) },
        { QStringLiteral("song_count"), songCount }, { QStringLiteral("project_name"), spec.projectName } };
    if (spec.source == QLatin1String("plan")) {
        startData.insert(QStringLiteral("service_type_id"), spec.serviceTypeID);
        startData.insert(QStringLiteral("plan_id"), spec.planID);
    }
    publish(*job, QStringLiteral("job.started"), QStringLiteral("Generation started"), QStringLiteral("running"),
        startData);

    const bool partialStems = m_scenario->flag(QStringLiteral("partial_stems"));
    const bool malformed = m_scenario->flag(QStringLiteral("malformed_events"));
    const QJsonObject failure = m_scenario->current().value(QStringLiteral("fail_job")).toObject();
    const auto cancelled = [&] {
        job->setStatus(QStringLiteral("cancelled"));
        publish(*job, QStringLiteral("job.cancelled"), QStringLiteral("Generation cancelled"),
            QStringLiteral("cancelled"), { { QStringLiteral("code"), QStringLiteral("cancelled") } });
        job->end();
    };

    int matched = 0;
    for (int index = 0; index < songCount; ++index) {
        if (!pause(*job)) {
            cancelled();
            return;
        }
        const StandinSong& song = spec.songs[static_cast<size_t>(index)];
        publish(*job, QStringLiteral("job.progress"), QStringLiteral("Building %1").arg(song.title),
            QStringLiteral("running"), {});
        if (partialStems && index % 2 == 1) {
            publish(*job, QStringLiteral("job.log"), QStringLiteral("No stems found for %1").arg(song.title), QString(),
                { { QStringLiteral("stream"), QStringLiteral("stderr") } });
        } else {
            ++matched;
            publish(
                *job, QStringLiteral("job.log"), QStringLiteral("Matched stems for %1").arg(song.title), QString(), {});
        }
        if (malformed && index == 0) {
            emitRaw(*job, "job.progress", "{\"job_id\": \"" + job->id().toStdString() + "\", not json",
                "__CVL_EVENT__{not json");
        }
        if (!failure.isEmpty()) {
            job->setStatus(QStringLiteral("failed"));
            publish(*job, QStringLiteral("job.failed"),
                failure.value(QStringLiteral("message")).toString(QStringLiteral("Generation failed")),
                QStringLiteral("failed"),
                { { QStringLiteral("code"),
                      failure.value(QStringLiteral("code")).toString(QStringLiteral("engine_error")) },
                    { QStringLiteral("exit_code"), 1 } });
            job->end();
            return;
        }
    }
    if (!pause(*job)) {
        cancelled();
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
    if (!QDir().mkpath(folder) || compressed.isEmpty() || !file.open(QIODevice::WriteOnly)
        || file.write(compressed) != compressed.size()) {
        job->setStatus(QStringLiteral("failed"));
        publish(*job, QStringLiteral("job.failed"), QStringLiteral("The output folder cannot be written."),
            QStringLiteral("failed"),
            { { QStringLiteral("code"), QStringLiteral("output_folder_unwritable") },
                { QStringLiteral("details"), QJsonObject { { QStringLiteral("output_path"), spec.outputDir } } } });
        job->end();
        return;
    }
    file.close();

    QJsonObject stemsSummary { { QStringLiteral("songs_total"), songCount },
        { QStringLiteral("songs_matched"), matched } };
    QJsonObject result { { QStringLiteral("output_als"), setPath }, { QStringLiteral("project_folder"), folder },
        { QStringLiteral("project_name"), spec.projectName }, { QStringLiteral("song_count"), songCount },
        { QStringLiteral("success"), true },
        { QStringLiteral("cues_summary"),
            QJsonObject { { QStringLiteral("songs_total"), songCount },
                { QStringLiteral("tracks_wired"), static_cast<int>(tracks.size()) },
                { QStringLiteral("stems_summary"), stemsSummary } } },
        { QStringLiteral("target_ableton_version"), QStringLiteral("12") } };
    job->setStatus(QStringLiteral("completed"));
    publish(*job, QStringLiteral("job.completed"), QStringLiteral("Generation completed"), QStringLiteral("completed"),
        { { QStringLiteral("output_path"), setPath }, { QStringLiteral("result"), result } });
    job->end();
}

} // namespace cvl::standin
