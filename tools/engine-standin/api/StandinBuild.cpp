#include "engine-standin/api/StandinBuild.h"

#include "helper/generation/ProjectBuilder.h"
#include "helper/generation/ProjectName.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <iterator>
#include <thread>

namespace cvl::standin {

namespace {

using helper::BuildOutcome;
using helper::BuildPlan;
using helper::JobSteps;

BuildOutcome failure(const QString& code, const QString& message, const QJsonObject& details = {})
{
    BuildOutcome outcome;
    outcome.kind = BuildOutcome::Kind::failed;
    outcome.failure = helper::jobFailure(code, message, details);
    return outcome;
}

class StandinBuild {
public:
    StandinBuild(JobSteps& steps, StandinScenario& scenario, std::chrono::milliseconds stepDelay)
        : m_steps(steps)
        , m_scenario(scenario)
        , m_stepDelay(
              std::chrono::milliseconds(m_scenario.number(QStringLiteral("step_delay_ms"), int(stepDelay.count()))))
    {
    }

    BuildOutcome run()
    {
        const BuildPlan& spec = m_steps.job.spec();
        const QJsonObject scenario = m_scenario.current();
        const QJsonArray questions = scenario.value(QStringLiteral("song_structure_questions")).toArray();
        if (!m_steps.resumed && !questions.isEmpty() && spec.songStructureAnswers.isEmpty()) {
            return holdForSongStructureAnswers(questions,
                scenario.value(QStringLiteral("song_structure_question_set_fingerprint"))
                    .toString(QStringLiteral("ssq-standin")));
        }
        const bool partialStems = m_scenario.flag(QStringLiteral("partial_stems"));
        const bool malformed = m_scenario.flag(QStringLiteral("malformed_events"));
        const QJsonObject failJob = scenario.value(QStringLiteral("fail_job")).toObject();
        const int songCount = static_cast<int>(spec.songs.size());
        for (int index = m_steps.job.songsDoneAndMatched().first; index < songCount; ++index) {
            if (!pause()) {
                return { BuildOutcome::Kind::stopped };
            }
            const helper::SongSpec& song = spec.songs[static_cast<size_t>(index)];
            m_steps.reporter.progress(QStringLiteral("Building %1").arg(song.title), {});
            // A song counts as matched only when the engine's reading of the request found it stems.
            const bool matched = !song.stemFiles.isEmpty() && !(partialStems && index % 2 == 1);
            m_steps.reporter.songDone(matched);
            if (matched) {
                m_steps.reporter.log(QStringLiteral("Matched stems for %1").arg(song.title), {});
            } else {
                m_steps.reporter.log(QStringLiteral("No stems found for %1").arg(song.title),
                    { { QStringLiteral("stream"), QStringLiteral("stderr") } });
            }
            if (malformed && index == 0) {
                m_steps.emitRaw("job.progress", "{\"job_id\": \"" + m_steps.job.id().toStdString() + "\", not json",
                    "__CVL_EVENT__{not json");
            }
            if (!failJob.isEmpty()) {
                return failure(failJob.value(QStringLiteral("code")).toString(QStringLiteral("engine_error")),
                    failJob.value(QStringLiteral("message")).toString(QStringLiteral("Generation failed")));
            }
        }
        if (!pause()) {
            return { BuildOutcome::Kind::stopped };
        }
        return writeProject(spec);
    }

private:
    // Waits one step; false when the job should stop (cancelled or the peer shutting down).
    bool pause()
    {
        const auto until = std::chrono::steady_clock::now() + m_stepDelay;
        while (std::chrono::steady_clock::now() < until) {
            if (m_steps.reporter.shouldStop()) {
                return false;
            }
            std::this_thread::sleep_for(std::min(m_stepDelay, std::chrono::milliseconds(5)));
        }
        return !m_steps.reporter.shouldStop();
    }

    // The project folder: "<name> Project/<name>.als" below the output folder, as the engine lays it
    // out: the engine's timeline of the songs (tempo, meter, locators) on six empty lanes of a
    // template, written by the engine's writer. No stem is inspected or carried.
    BuildOutcome writeProject(const BuildPlan& spec)
    {
        const QString name = helper::projectFileName(spec.projectName);
        const QString folder = QDir(spec.outputDir).filePath(name + QStringLiteral(" Project"));
        const QString setPath = QDir(folder).filePath(name + QStringLiteral(".als"));
        helper::LiveSetDocument document
            = helper::layOutSet(spec, std::vector<helper::InspectedSong>(spec.songs.size()), folder);
        using enum helper::StemRole;
        const helper::StemRole lanes[] = { click, guide, drums, bass, keys, leadVocal };
        for (const helper::StemRole role : lanes) {
            helper::LiveSetAudioTrack track;
            track.name = helper::stemRoleTrackName(role);
            track.colorIndex = helper::stemRoleColorIndex(role);
            document.tracks.push_back(std::move(track));
        }
        if (!QDir().mkpath(folder)) {
            return failure(QStringLiteral("output_folder_unwritable"),
                QStringLiteral("The output folder cannot be written."),
                { { QStringLiteral("output_path"), spec.outputDir } });
        }
        try {
            helper::LiveSetWriter::writeFile(document, setPath);
        } catch (const helper::LiveSetError& error) {
            // A Live set already there is the team's, with whatever they changed in it since it was
            // built: the writer never writes over it.
            if (error.kind == helper::LiveSetError::Kind::exists) {
                return failure(QStringLiteral("project_exists"),
                    QStringLiteral(
                        "A project named \u201c%1\u201d is already in the output folder. It was left as it is.")
                        .arg(name),
                    { { QStringLiteral("output_path"), spec.outputDir },
                        { QStringLiteral("project_folder"), folder } });
            }
            return failure(QStringLiteral("output_folder_unwritable"),
                QStringLiteral("The output folder cannot be written."),
                { { QStringLiteral("output_path"), spec.outputDir } });
        }

        const int songCount = static_cast<int>(spec.songs.size());
        const int matched = m_steps.job.songsDoneAndMatched().second;
        // The template's lanes take stems only when some song brought them.
        const int tracksWired = matched > 0 ? static_cast<int>(std::size(lanes)) : 0;
        const QJsonObject stemsSummary { { QStringLiteral("songs_total"), songCount },
            { QStringLiteral("songs_matched"), matched } };
        BuildOutcome outcome;
        outcome.kind = BuildOutcome::Kind::completed;
        outcome.setPath = setPath;
        outcome.projectFolder = folder;
        outcome.result = { { QStringLiteral("output_als"), setPath }, { QStringLiteral("project_folder"), folder },
            { QStringLiteral("project_name"), spec.projectName }, { QStringLiteral("song_count"), songCount },
            { QStringLiteral("success"), true },
            { QStringLiteral("cues_summary"),
                QJsonObject { { QStringLiteral("songs_total"), songCount },
                    { QStringLiteral("tracks_wired"), tracksWired },
                    { QStringLiteral("stems_summary"), stemsSummary } } },
            { QStringLiteral("target_ableton_version"), QStringLiteral("12") } };
        if (m_scenario.flag(QStringLiteral("malformed_after_completion"))) {
            m_steps.afterFinalEvent = [&steps = m_steps, setPath] { writeFramesAfterCompletion(steps, setPath); };
        }
        return outcome;
    }

    // Frames a faulty helper may still write after the end: a repeat named "completed" with no
    // type, a frame that is not JSON, one that is not UTF-8, and a failure for the same job.
    static void writeFramesAfterCompletion(JobSteps& steps, const QString& setPath)
    {
        const std::string id = steps.job.id().toStdString();
        const qint64 last = steps.job.lastSequence();
        steps.emitRaw("completed",
            "{\"sequence\": " + std::to_string(last + 1) + ", \"job_id\": \"" + id
                + "\", \"type\": \"\", \"message\": \"again\", \"data\": {\"output_path\": \"" + setPath.toStdString()
                + "\"}}",
            "__CVL_EVENT__{}");
        steps.emitRaw("job.completed", "{not json", "__CVL_EVENT__{not json");
        steps.emitRaw("job.completed", "{\"type\": \"job.completed\", \"message\": \"\xff\"}", "__CVL_EVENT__{}");
        steps.emitRaw("job.failed",
            "{\"sequence\": " + std::to_string(last + 2) + ", \"job_id\": \"" + id
                + "\", \"type\": \"job.failed\", \"state\": \"failed\", \"message\": \"late\", \"data\": {}}",
            "__CVL_EVENT__{}");
    }

    // The engine stops a custom template's build to ask how songs are structured: the job fails with
    // the questions held back in its result, and the same request comes again with the answers, for
    // which the job leaves its idempotency key.
    BuildOutcome holdForSongStructureAnswers(const QJsonArray& questions, const QString& fingerprint)
    {
        m_steps.job.releaseIdempotencyKey();
        BuildOutcome outcome = failure(QStringLiteral("ct_song_structure_answers_required"),
            QStringLiteral("The custom template needs answers to go on."));
        const QJsonObject manifest { { QStringLiteral("ct_song_structure_setup_questions"), questions },
            { QStringLiteral("ct_song_structure_question_set_fingerprint"), fingerprint } };
        outcome.result = { { QStringLiteral("success"), false }, { QStringLiteral("manifest_fields"), manifest } };
        return outcome;
    }

    JobSteps& m_steps;
    StandinScenario& m_scenario;
    std::chrono::milliseconds m_stepDelay;
};

} // namespace

helper::JobWork standinJobWork(std::shared_ptr<StandinScenario> scenario, std::chrono::milliseconds stepDelay)
{
    return [scenario, stepDelay](JobSteps& steps) { return StandinBuild(steps, *scenario, stepDelay).run(); };
}

} // namespace cvl::standin
