/*
 * Turns the screen's current job into the panel's texts and bar fraction. The getters ask the
 * screen for the job again and have an answer ready for when there is none. While a build runs,
 * the status line first tries the song-by-song guide text and falls back to the text of the stage,
 * whereas the fraction is worked out separately from the job's progress.
 */
#include "ui/generate/ProgressStatusCard.h"

#include "ui/generate/ProgressView.h"

#include "services/L10n.h"
#include "state/CorvaluneAppState.h"
#include "state/FriendlyMessage.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

ProgressStatusCard::ProgressStatusCard(ProgressView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

bool ProgressStatusCard::isCompleted() const
{
    return m_screen.isCompleted();
}

QString ProgressStatusCard::stageText(GenerationJob::Progress::Stage stage)
{
    using Stage = GenerationJob::Progress::Stage;
    switch (stage) {
    case Stage::startingUp:
        return L10n::string(u"progress.status.getting_started"_s);
    case Stage::planningCenter:
        return L10n::string(u"progress.stage.planning_center"_s);
    case Stage::songs:
        return L10n::string(u"progress.stage.songs"_s);
    case Stage::stems:
        return L10n::string(u"progress.stage.stems"_s);
    case Stage::guide:
        return L10n::string(u"progress.stage.guide"_s);
    case Stage::building:
        return L10n::string(u"progress.stage.building"_s);
    case Stage::writing:
        return L10n::string(u"progress.stage.writing"_s);
    case Stage::finalizing:
        return L10n::string(u"progress.stage.finalizing"_s);
    // Shares the return below the switch, so a value outside the listed stages also gets the
    // general working text.
    case Stage::working:
        break;
    }
    return L10n::string(u"progress.stage.working"_s);
}

std::optional<QString> ProgressStatusCard::listeningText(const GenerationJob::Progress& progress)
{
    // The engine's step while it listens to each song's guide ("Listening to the guide: song 2 of 3"):
    // which song, and how many are still to come.
    static const QRegularExpression step(uR"(^Listening to the guide: song (\d+) of (\d+)$)"_s);
    // The pattern is anchored at both ends and matches the engine's English label; any other
    // wording falls back to the stage text.
    const QRegularExpressionMatch found = step.match(progress.label);
    if (progress.shownStage() != GenerationJob::Progress::Stage::guide || !found.hasMatch()) {
        return std::nullopt;
    }
    const qint64 song = found.captured(1).toLongLong();
    const qint64 songs = found.captured(2).toLongLong();
    // Rejects counts such as "0 of 3" or "4 of 3". A number too large to convert becomes 0 and is
    // refused here too.
    if (song < 1 || song > songs) {
        return std::nullopt;
    }
    // With no songs left to come, the last one has its own text instead of a plural of zero.
    if (song == songs) {
        return L10n::format(u"progress.stage.listening_last"_s, song, songs);
    }
    // The plural form follows the songs still to come, not the total: song 1 of 3 passes 2, then 1
    // and 3 as the values to show.
    return L10n::plural(u"progress.stage.listening_song"_s, songs - song, song, songs);
}

QString ProgressStatusCard::statusText() const
{
    const GenerationJob* job = m_screen.currentJob();
    if (job == nullptr) {
        const bool hasError = m_screen.appModel() && !m_screen.appModel()->engine().latestErrorDescription().value_or(QString()).isEmpty();
        return L10n::string(hasError ? u"progress.status.needs_attention"_s : u"progress.status.preparing"_s);
    }
    switch (job->status) {
    case GenerationJob::Status::queued:
        return L10n::string(u"progress.status.getting_started"_s);
    case GenerationJob::Status::running:
        if (const std::optional<QString> listening = listeningText(job->progress)) {
            return *listening;
        }
        return stageText(job->progress.shownStage());
    case GenerationJob::Status::completed:
        return L10n::string(u"progress.status.project_ready"_s);
    case GenerationJob::Status::failed:
        return L10n::string(u"progress.status.build_stopped"_s);
    case GenerationJob::Status::cancelled:
        return L10n::string(u"progress.status.build_canceled"_s);
    }
    return {};
}

std::optional<double> ProgressStatusCard::progressFraction() const
{
    const GenerationJob* job = m_screen.currentJob();
    if (job == nullptr) {
        return std::nullopt;
    }
    const double hwm = job->progress.highWaterMarkFraction;
    switch (job->status) {
    case GenerationJob::Status::queued:
        return 0.05;
    case GenerationJob::Status::running:
        // The bar does not fall below the furthest point recorded: with a mark of 0.4 and an
        // estimate of 0.3 it stays at 0.4.
        return std::max(
            hwm, GenerationJob::Progress::estimatedFraction(job->progress.label, job->progress.lastEventType));
    case GenerationJob::Status::completed:
        return 1.0;
    case GenerationJob::Status::failed:
    case GenerationJob::Status::cancelled:
        // A stopped build keeps the point it reached, but shows at least the sliver a queued one
        // has: 0.6 stays 0.6, and 0 becomes 0.05.
        return std::max(hwm, 0.05);
    }
    return std::nullopt;
}

QString ProgressStatusCard::panelOutputPath() const
{
    const GenerationJob* job = m_screen.currentJob();
    // A completed state implies a job, so testing it first is what allows `job` to be
    // dereferenced.
    return m_screen.isCompleted() && job->outputPath ? *job->outputPath : QString();
}

QString ProgressStatusCard::panelFailureText() const
{
    const EngineStructuredErrorPayload* error = m_screen.jobError();
    if (!m_screen.isFailed() || error == nullptr) {
        return {};
    }
    QString body = FriendlyMessage::fromEngineError(*error).body;
    // With an empty code the text removed would be just ": ", which would strip ordinary colons
    // from the message.
    if (!error->code.isEmpty()) {
        body.remove(error->code + u": "_s);
    }
    return body;
}
