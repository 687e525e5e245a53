/*
 * Derives the diagnostics values from the screen's current job and from the engine's latest logs
 * when there is no job. activityLogEntries supplies the lines for the rest; activityLog and
 * activityLogCount both collapse counting steps before they apply the window, so the count matches
 * the rows. Only setShowingDetails emits changed here, so a change of job has to be announced from
 * outside this class.
 */
#include "ui/generate/ProgressDetailsCard.h"

#include "ui/generate/ProgressView.h"

#include "services/L10n.h"
#include "state/CorvaluneAppState.h"
#include "state/EngineLogText.h"
#include "state/FriendlyMessage.h"

#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qsizetype activityLogWindow = 40;

} // namespace

ProgressDetailsCard::ProgressDetailsCard(ProgressView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

QList<EngineLogEntry> ProgressDetailsCard::activityLogEntries() const
{
    // A job's own log wins even when it is empty; the engine's lines serve only when there is no
    // job.
    if (const GenerationJob* job = m_screen.currentJob()) {
        return job->logs;
    }
    return m_screen.appModel() ? m_screen.appModel()->engine().latestLogs() : QList<EngineLogEntry>();
}

bool ProgressDetailsCard::hasDetails() const
{
    if (!activityLogEntries().isEmpty()) {
        return true;
    }
    const GenerationJob* job = m_screen.currentJob();
    return job != nullptr && (job->outputPath || job->structuredError);
}

QString ProgressDetailsCard::detailsOutputPath() const
{
    const GenerationJob* job = m_screen.currentJob();
    return job != nullptr && job->outputPath ? *job->outputPath : QString();
}

QString ProgressDetailsCard::detailsFailureText() const
{
    const EngineStructuredErrorPayload* error = m_screen.jobError();
    // Both tests are needed: an error held by a job that has not failed is not shown, and a
    // failure may come without an error to describe.
    if (!m_screen.isFailed() || error == nullptr) {
        return QString();
    }
    // The failure in the user's words, and the engine's code for whoever helps them.
    const FriendlyMessage message = FriendlyMessage::fromEngineError(*error);
    return L10n::format(u"progress.details.failure_text"_s, message.title, message.body, error->code);
}

QVariantList ProgressDetailsCard::activityLog() const
{
    const QList<EngineLogEntry> entries = cvl::state::withCountingStepsCollapsed(activityLogEntries());
    QVariantList rows;
    // The start is held at 0 so that a short log does not begin at a negative index: 45 entries
    // give rows 5 to 44, and 12 give rows 0 to 11.
    for (qsizetype i = std::max<qsizetype>(0, entries.size() - activityLogWindow); i < entries.size(); ++i) {
        const EngineLogEntry& entry = entries[i];
        rows.append(QVariantMap { { u"id"_s, entry.id.toString(QUuid::WithoutBraces) }, { u"message"_s, cvl::state::engineLogLineForUser(entry.message) },
            { u"level"_s, rawValue(entry.level) } });
    }
    return rows;
}

int ProgressDetailsCard::activityLogCount() const
{
    // The minimum is at most 40, so the cast to int loses nothing.
    return static_cast<int>(
        std::min(cvl::state::withCountingStepsCollapsed(activityLogEntries()).size(), activityLogWindow));
}

void ProgressDetailsCard::setShowingDetails(bool showing)
{
    // Stopping on an unchanged value spares a needless changed, which would make bindings read
    // every property again, the log included.
    if (m_isShowingDetails == showing) {
        return;
    }
    m_isShowingDetails = showing;
    Q_EMIT changed();
}

void ProgressDetailsCard::showDiagnostics()
{
    setShowingDetails(true);
}
