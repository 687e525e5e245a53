#include "ui/generate/ProgressView.h"

#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/PathLogLabel.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"
#include "state/FriendlyMessage.h"
#include "analytics/EventRedactor.h"

#include "support/async/PostTask.h"
#include "support/async/RunDetached.h"
#include "support/log/Logger.h"
#include "support/settings/UserDefaults.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QVariantMap>

using namespace Qt::Literals::StringLiterals;

namespace {

const cvl::Logger& progressOpenLogger()
{
    static const cvl::Logger logger(u"ProgressOpen"_s, u"com.corvalune.app"_s);
    return logger;
}

constexpr qsizetype activityLogWindow = 40;

QString trimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

QString redacted(const QString& text)
{
    return EventRedactor::scrub(text);
}

// "Way Maker (-2)" for each song the engine says it shifted to the set's key: the cues summary's
// "transposed_songs" records ("song_index", "song_title", "semitones"). A record without a title or
// a shift names no song.
QStringList shiftedSongs(const EngineBuildResult& result)
{
    QStringList names;
    const EngineLooseJSONValue::Object* cues = result.cuesSummary ? result.cuesSummary->objectValue() : nullptr;
    if (cues == nullptr) {
        return names;
    }
    const auto found = cues->find(u"transposed_songs"_s);
    const EngineLooseJSONValue::Array* songs = found != cues->end() ? found->second.arrayValue() : nullptr;
    if (songs == nullptr) {
        return names;
    }
    for (const EngineLooseJSONValue& song : *songs) {
        const EngineLooseJSONValue::Object* record = song.objectValue();
        if (record == nullptr) {
            continue;
        }
        const auto title = record->find(u"song_title"_s);
        const auto semitones = record->find(u"semitones"_s);
        if (title == record->end() || semitones == record->end()) {
            continue;
        }
        const QString name = title->second.stringValue().value_or(QString()).trimmed();
        const std::optional<qint64> shift = semitones->second.intValue();
        if (name.isEmpty() || !shift || *shift == 0) {
            continue;
        }
        names.append(u"%1 (%2%3)"_s.arg(name, *shift > 0 ? u"+"_s : QString(), QString::number(*shift)));
    }
    return names;
}

} // namespace

ProgressView::ProgressView(QObject* parent)
    : QObject(parent)
{
    connect(this, &ProgressView::inputsChanged, this, &ProgressView::announceJob);
}

ProgressView::~ProgressView() = default;

// ---- Inputs ------------------------------------------------------------------------------------

void ProgressView::setPlanTitle(const QString& title)
{
    if (m_planTitle == title) {
        return;
    }
    m_planTitle = title;
    Q_EMIT inputsChanged();
}

void ProgressView::setAppModel(CorvaluneAppState* appModel)
{
    if (m_appModel == appModel) {
        return;
    }
    if (m_appModel) {
        m_appModel->disconnect(this);
    }
    m_appModel = appModel;
    if (appModel != nullptr) {
        for (auto signal : { &CorvaluneAppState::currentJobChanged, &CorvaluneAppState::latestLogsChanged,
                 &CorvaluneAppState::latestErrorChanged, &CorvaluneAppState::abletonVersionChanged }) {
            connect(appModel, signal, this, &ProgressView::announceJob);
        }
    }
    Q_EMIT inputsChanged();
}

void ProgressView::setGeneration(ProgressGenerationControl* generation)
{
    if (m_generation == generation) {
        return;
    }
    if (m_generation) {
        m_generation->disconnect(this);
    }
    m_generation = generation;
    if (generation != nullptr) {
        connect(generation, &ProgressGenerationControl::matchReviewConfirmationChanged, this,
            &ProgressView::syncMatchReview);
    }
    syncMatchReview();
    Q_EMIT inputsChanged();
}

void ProgressView::setOutputPathManager(OutputPathManager* manager)
{
    if (m_outputPathManager == manager) {
        return;
    }
    m_outputPathManager = manager;
    Q_EMIT inputsChanged();
}

void ProgressView::setStemsPathManager(StemsPathManager* manager)
{
    if (m_stemsPathManager == manager) {
        return;
    }
    if (m_stemsPathManager) {
        m_stemsPathManager->inner()->disconnect(this);
    }
    m_stemsPathManager = manager;
    if (manager != nullptr) {
        // Only the stems card shows the folder.
        connect(manager->inner(), &OutputPathManager::displayStateChanged, this, &ProgressView::resultCardChanged);
    }
    Q_EMIT inputsChanged();
}

void ProgressView::announceJob()
{
    Q_EMIT headerChanged();
    Q_EMIT resultCardChanged();
    Q_EMIT progressPanelChanged();
    Q_EMIT detailsPanelChanged();
    Q_EMIT footerChanged();
}

OpenProjectDesktop& ProgressView::desktop() const
{
    return m_desktop != nullptr ? *m_desktop : OpenProjectDesktop::system();
}

QDateTime ProgressView::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

// ---- Job-status tests --------------------------------------------------------------------------

const GenerationJob* ProgressView::currentJob() const
{
    if (!m_appModel || !m_appModel->currentJob()) {
        return nullptr;
    }
    return &*m_appModel->currentJob();
}

const EngineStructuredErrorPayload* ProgressView::jobError() const
{
    const GenerationJob* job = currentJob();
    return job != nullptr && job->structuredError ? &*job->structuredError : nullptr;
}

bool ProgressView::isCompleted() const
{
    const GenerationJob* job = currentJob();
    return job != nullptr && job->status == GenerationJob::Status::completed;
}

bool ProgressView::isFailed() const
{
    const GenerationJob* job = currentJob();
    return job != nullptr && job->status == GenerationJob::Status::failed;
}

bool ProgressView::isCancelled() const
{
    const GenerationJob* job = currentJob();
    return job != nullptr && job->status == GenerationJob::Status::cancelled;
}

bool ProgressView::isActive() const
{
    const GenerationJob* job = currentJob();
    return job != nullptr
        && (job->status == GenerationJob::Status::queued || job->status == GenerationJob::Status::running);
}

bool ProgressView::isManualSet() const
{
    const GenerationJob* job = currentJob();
    return job != nullptr && job->requestPayload.serviceTypeID == u"manual"_s;
}

bool ProgressView::producedNoStemTracks() const
{
    const GenerationJob* job = currentJob();
    return job != nullptr && isCompleted() && job->requestPayload.options.includeStems && job->buildResult
        && job->buildResult->producedNoTracks();
}

bool ProgressView::isCompletedWithWarnings() const
{
    const GenerationJob* job = currentJob();
    return isCompleted() && ((job->buildResult && job->buildResult->hasWarnings()) || producedNoStemTracks());
}

bool ProgressView::isStemsSetupFailure() const
{
    const EngineStructuredErrorPayload* error = jobError();
    if (!isFailed() || error == nullptr) {
        return false;
    }
    if (isManualSet()) {
        progressOpenLogger()
            .info(u"[manual] suppressing stems-setup wall"_s)
            .field(u"code"_s, error->code)
            .field(u"message"_s, error->message);
        return false;
    }
    return error->isStemsProblem();
}

bool ProgressView::failureMatches(const std::function<bool(const EngineStructuredErrorPayload&)>& test) const
{
    const EngineStructuredErrorPayload* error = jobError();
    return isFailed() && error != nullptr && test(*error);
}

bool ProgressView::needsTemplateInput() const
{
    static const QStringList codes { u"ct_partial_guide_coverage"_s, u"empty_rig_no_structure"_s,
        u"session_native_clip_bank_detected"_s, u"ct_session_native_arrangement_markers_unavailable"_s,
        u"template_workflow_no_stem_lanes_hold"_s, u"ct_native_clip_writer_missing"_s,
        // The template's question of where its stems go: answered on the next try, from the
        // template check's questions.
        u"template_workflow_no_stem_lanes"_s };
    const EngineStructuredErrorPayload* error = jobError();
    return isFailed() && error != nullptr && codes.contains(error->code.toLower());
}

bool ProgressView::isTemplateHeldBack() const
{
    static const QStringList codes { u"template_workflow_no_stem_lanes_hold"_s, u"ct_native_clip_writer_missing"_s };
    const EngineStructuredErrorPayload* error = jobError();
    return needsTemplateInput() && codes.contains(error->code.toLower());
}

bool ProgressView::isLocalHelperDisconnect() const
{
    const EngineStructuredErrorPayload* error = jobError();
    if (!isFailed() || error == nullptr) {
        return false;
    }
    const QString code = error->code.toLower();
    return code == u"local_helper_disconnect_during_generation"_s
        || code == u"local_helper_disconnect_recovery_failed"_s || code == u"local_helper_port_taken"_s;
}

bool ProgressView::isLocalHelperRecoveryFailed() const
{
    const EngineStructuredErrorPayload* error = jobError();
    return error != nullptr && error->code.toLower() == u"local_helper_disconnect_recovery_failed"_s;
}

// ---- Phase and wording -------------------------------------------------------------------------

ProgressView::Phase ProgressView::phase() const
{
    if (isCompletedWithWarnings()) {
        return Phase::readyWithWarnings;
    }
    if (isCompleted()) {
        return Phase::ready;
    }
    if (isCancelled()) {
        return Phase::canceled;
    }
    if (isStemsSetupFailure()) {
        return Phase::stemsSetupProblem;
    }
    if (needsTemplateInput()) {
        return Phase::needsInput;
    }
    if (failureMatches([](const auto& error) { return error.isPlanningCenterCredentialsProblem(); })) {
        return Phase::reconnectPlanningCenter;
    }
    if (failureMatches([](const auto& error) { return error.isOutputFolderProblem(); })) {
        return Phase::outputFolderError;
    }
    if (isFailed()) {
        return Phase::failed;
    }
    return Phase::building;
}

QString ProgressView::heading() const
{
    switch (phase()) {
    case Phase::readyWithWarnings:
    case Phase::ready:
        return L10n::string(u"progress.heading.done"_s);
    case Phase::canceled:
        return L10n::string(u"progress.heading.canceled"_s);
    case Phase::stemsSetupProblem:
        return L10n::string(u"progress.heading.stems_not_found"_s);
    case Phase::needsInput:
        return L10n::string(u"progress.heading.needs_input"_s);
    case Phase::reconnectPlanningCenter:
        return L10n::string(u"progress.heading.reconnect"_s);
    case Phase::outputFolderError:
    case Phase::failed:
        return L10n::string(u"progress.heading.failed"_s);
    case Phase::building:
        break;
    }
    return L10n::string(u"progress.heading.building"_s);
}

QString ProgressView::headerSubtitle() const
{
    return m_planTitle.isEmpty() ? L10n::string(u"progress.header.building_project"_s) : m_planTitle;
}

QString ProgressView::badgeText() const
{
    switch (phase()) {
    case Phase::readyWithWarnings:
        return L10n::string(u"progress.badge.generated_with_warnings"_s);
    case Phase::ready:
        return L10n::string(u"progress.badge.project_ready"_s);
    case Phase::canceled:
        return L10n::string(u"progress.badge.build_canceled"_s);
    case Phase::stemsSetupProblem:
        return L10n::string(u"progress.badge.check_stems"_s);
    case Phase::needsInput:
        return L10n::string(u"progress.badge.needs_input"_s);
    case Phase::reconnectPlanningCenter:
        return L10n::string(u"progress.badge.reconnect_pco"_s);
    case Phase::outputFolderError:
        return L10n::string(u"progress.badge.output_error"_s);
    case Phase::failed:
        return L10n::string(u"progress.badge.build_error"_s);
    case Phase::building:
        break;
    }
    return L10n::string(u"progress.badge.building"_s);
}

QString ProgressView::badgeTone() const
{
    switch (phase()) {
    case Phase::ready:
    case Phase::building:
        return u"green"_s;
    case Phase::failed:
        return u"red"_s;
    default:
        return u"amber"_s;
    }
}

QString ProgressView::stageText(GenerationJob::Progress::Stage stage)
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
    case Stage::working:
        break;
    }
    return L10n::string(u"progress.stage.working"_s);
}

QString ProgressView::statusText() const
{
    const GenerationJob* job = currentJob();
    if (job == nullptr) {
        const bool hasError = m_appModel && !m_appModel->latestErrorDescription().value_or(QString()).isEmpty();
        return L10n::string(hasError ? u"progress.status.needs_attention"_s : u"progress.status.preparing"_s);
    }
    switch (job->status) {
    case GenerationJob::Status::queued:
        return L10n::string(u"progress.status.getting_started"_s);
    case GenerationJob::Status::running:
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

std::optional<double> ProgressView::progressFraction() const
{
    const GenerationJob* job = currentJob();
    if (job == nullptr) {
        return std::nullopt;
    }
    const double hwm = job->progress.highWaterMarkFraction;
    switch (job->status) {
    case GenerationJob::Status::queued:
        return 0.05;
    case GenerationJob::Status::running:
        return std::max(
            hwm, GenerationJob::Progress::estimatedFraction(job->progress.label, job->progress.lastEventType));
    case GenerationJob::Status::completed:
        return 1.0;
    case GenerationJob::Status::failed:
    case GenerationJob::Status::cancelled:
        return std::max(hwm, 0.05);
    }
    return std::nullopt;
}

int ProgressView::elapsedSeconds() const
{
    const GenerationJob* job = currentJob();
    if (job == nullptr) {
        return 0;
    }
    const QDateTime end = job->progress.updatedAt.value_or(now());
    const qint64 milliseconds = job->startTime.msecsTo(end);
    return milliseconds <= 0 ? 0 : static_cast<int>(milliseconds / 1000);
}

QString ProgressView::buildTimeText(int seconds)
{
    if (seconds <= 59) {
        return QString::number(seconds) + u's';
    }
    return QString::number(seconds / 60) + u"m "_s + QString::number(seconds % 60) + u's';
}

QString ProgressView::projectDisplayName() const
{
    if (const GenerationJob* job = currentJob()) {
        if (const std::optional<QString> name = job->displayProjectName()) {
            return *name;
        }
    }
    const QString title = m_planTitle.trimmed();
    return title.isEmpty() ? L10n::string(u"progress.project.fallback_name"_s) : title;
}

QString ProgressView::songCountText() const
{
    const GenerationJob* job = currentJob();
    if (job != nullptr && job->buildResult) {
        if (const std::optional<qint64> total = job->buildResult->songsTotal()) {
            return QString::number(*total);
        }
    }
    if (job != nullptr && job->progress.totalSteps) {
        return QString::number(*job->progress.totalSteps);
    }
    return u"—"_s;
}

QString ProgressView::stemsSummaryText() const
{
    const GenerationJob* job = currentJob();
    if (job == nullptr || !job->requestPayload.options.includeStems) {
        return L10n::string(u"progress.stems.off"_s);
    }
    const std::optional<EngineBuildResult>& result = job->buildResult;
    const std::optional<qint64> wired = result ? result->tracksWired() : std::nullopt;
    const std::optional<qint64> dynamic = result ? result->dynamicTracksCreated() : std::nullopt;
    const qint64 added = wired.value_or(0) + dynamic.value_or(0);
    if (added > 0) {
        const EngineLooseJSONValue::Object summary = result->stemsSummary();
        const auto intOf = [&summary](const QString& key) -> std::optional<qint64> {
            const auto found = summary.find(key);
            return found == summary.end() ? std::nullopt : found->second.intValue();
        };
        const std::optional<qint64> matched = intOf(u"songs_matched"_s);
        const std::optional<qint64> total = intOf(u"songs_total"_s);
        if (matched && total) {
            return L10n::plural(u"progress.stems.added_matched"_s, added, *matched, *total);
        }
        return L10n::plural(u"progress.stems.added"_s, added);
    }
    if (result && (wired || dynamic)) {
        return L10n::string(u"progress.stems.none_found"_s);
    }
    if (result && result->noSongsMatched()) {
        return L10n::string(u"progress.stems.none_found"_s);
    }
    return L10n::string(u"progress.stems.unavailable"_s);
}

std::optional<QString> ProgressView::stemsFootnote() const
{
    const GenerationJob* job = currentJob();
    if (job == nullptr || !job->requestPayload.options.includeStems) {
        return L10n::string(u"progress.stems.footnote.off"_s);
    }
    if (producedNoStemTracks()) {
        return L10n::string(
            isManualSet() ? u"progress.stems.footnote.manual_none"_s : u"progress.stems.footnote.none"_s);
    }
    if (job->buildResult) {
        const std::optional<qint64> dropped = job->buildResult->droppedStems();
        if (dropped && *dropped == 1) {
            return L10n::string(u"progress.stems.footnote.dropped_one"_s);
        }
        if (dropped && *dropped > 1) {
            return L10n::format(u"progress.stems.footnote.dropped_other"_s, *dropped);
        }
    }
    return std::nullopt;
}

QString ProgressView::readySummaryText() const
{
    QStringList paragraphs;
    if (const std::optional<AbletonVersion> version = targetAbletonVersion()) {
        // A set built inside an older Live's template stays in that Live's format: saying it was
        // built for the newer Live would tell the user something their file is not.
        const GenerationJob* built = currentJob();
        const std::optional<QString> templateText
            = built && built->buildResult ? built->buildResult->templateAbletonVersion : std::nullopt;
        const std::optional<AbletonVersion> templateVersion
            = templateText ? abletonVersionFromVersionText(*templateText) : std::nullopt;
        if (templateVersion && *templateVersion != *version) {
            paragraphs.append(L10n::format(u"progress.summary.template_ableton"_s,
                u"Live "_s + rawValue(*templateVersion), u"Live "_s + rawValue(*version)));
        } else {
            paragraphs.append(L10n::format(u"progress.summary.target_ableton"_s, u"Live "_s + rawValue(*version)));
        }
    }
    if (producedNoStemTracks()) {
        paragraphs.append(L10n::string(u"progress.summary.no_stems"_s));
    }
    const GenerationJob* job = currentJob();
    if (job != nullptr && job->buildResult) {
        const EngineLooseJSONValue::Object warnings = job->buildResult->generationWarnings();
        if (const auto found = warnings.find(u"message"_s); found != warnings.end()) {
            if (const std::optional<QString> note = found->second.stringValue()) {
                paragraphs.append(note->trimmed());
            }
        }
        if (const QStringList shifted = shiftedSongs(*job->buildResult); !shifted.isEmpty()) {
            paragraphs.append(L10n::format(u"progress.summary.shifted_songs"_s, shifted.join(u", "_s)));
        }
        if (job->buildResult->isLive10TemplateOnLive11()) {
            paragraphs.append(L10n::string(u"progress.summary.live11_beta"_s));
        } else if (job->buildResult->isLive10Build()) {
            paragraphs.append(L10n::string(u"progress.summary.live10_beta"_s));
        }
    }
    paragraphs.removeIf([](const QString& paragraph) { return paragraph.isEmpty(); });
    return paragraphs.isEmpty() ? L10n::string(u"progress.summary.ready"_s) : paragraphs.join(u"\n\n"_s);
}

std::optional<AbletonVersion> ProgressView::targetAbletonVersion() const
{
    const GenerationJob* job = currentJob();
    if (job == nullptr) {
        return std::nullopt;
    }
    if (job->buildResult) {
        const std::optional<QString> text = job->buildResult->targetAbletonVersion
            ? job->buildResult->targetAbletonVersion
            : job->buildResult->templateAbletonVersion;
        if (text) {
            if (const std::optional<AbletonVersion> version = abletonVersionFromVersionText(*text)) {
                return version;
            }
        }
    }
    if (job->requestPayload.targetAbletonVersion) {
        return abletonVersionFromVersionText(*job->requestPayload.targetAbletonVersion);
    }
    return std::nullopt;
}

std::optional<QString> ProgressView::projectOutputPath() const
{
    const GenerationJob* job = currentJob();
    if (job == nullptr) {
        return std::nullopt;
    }
    const std::optional<EngineBuildResult>& result = job->buildResult;
    for (const std::optional<QString>& candidate : { result ? result->outputALS : std::nullopt, job->outputPath,
             result ? result->projectFolder : std::nullopt, std::optional<QString>(job->requestPayload.outputPath) }) {
        if (const QString path = trimmed(candidate); !path.isEmpty()) {
            return path;
        }
    }
    return std::nullopt;
}

QList<EngineLogEntry> ProgressView::activityLogEntries() const
{
    if (const GenerationJob* job = currentJob()) {
        return job->logs;
    }
    return m_appModel ? m_appModel->latestLogs() : QList<EngineLogEntry>();
}

bool ProgressView::hasDetails() const
{
    if (!activityLogEntries().isEmpty()) {
        return true;
    }
    const GenerationJob* job = currentJob();
    return job != nullptr && (job->outputPath || job->structuredError);
}

// ---- Cards -------------------------------------------------------------------------------------

ProgressView::ResultCard ProgressView::resultCard() const
{
    if (isCompleted()) {
        return ResultCard::ready;
    }
    if (isCancelled()) {
        return ResultCard::cancelled;
    }
    if (!isFailed()) {
        return ResultCard::none;
    }
    // The card keeps its own order, which differs from the header's phase on purpose.
    if (needsTemplateInput()) {
        return ResultCard::needsInput;
    }
    if (isStemsSetupFailure()) {
        return ResultCard::stemsProblem;
    }
    if (failureMatches([](const auto& error) { return error.isOutputFolderProblem(); })) {
        return ResultCard::outputFolderError;
    }
    if (failureMatches([](const auto& error) { return error.isPlanningCenterCredentialsProblem(); })) {
        return ResultCard::reconnect;
    }
    return ResultCard::buildStopped;
}

QString ProgressView::resultCardName() const
{
    switch (resultCard()) {
    case ResultCard::none:
        return u"none"_s;
    case ResultCard::ready:
        return u"ready"_s;
    case ResultCard::cancelled:
        return u"cancelled"_s;
    case ResultCard::needsInput:
        return u"needsInput"_s;
    case ResultCard::stemsProblem:
        return u"stemsProblem"_s;
    case ResultCard::outputFolderError:
        return u"outputFolderError"_s;
    case ResultCard::reconnect:
        return u"reconnect"_s;
    case ResultCard::buildStopped:
        return u"buildStopped"_s;
    }
    return u"none"_s;
}

QString ProgressView::cardBadge() const
{
    switch (resultCard()) {
    case ResultCard::none:
        return {};
    case ResultCard::ready:
        return L10n::string(isCompletedWithWarnings() ? u"progress.badge.generated_with_warnings"_s
                                                      : u"progress.badge.project_ready"_s);
    case ResultCard::cancelled:
        return L10n::string(u"progress.badge.build_canceled"_s);
    case ResultCard::needsInput:
        return L10n::string(u"progress.badge.needs_input"_s);
    case ResultCard::stemsProblem:
        return L10n::string(u"progress.badge.check_stems"_s);
    case ResultCard::outputFolderError:
        return L10n::string(u"progress.badge.output_error"_s);
    case ResultCard::reconnect:
        return L10n::string(u"progress.badge.reconnect_pco"_s);
    case ResultCard::buildStopped:
        return L10n::string(u"progress.failure.build_stopped"_s);
    }
    return {};
}

QString ProgressView::cardBadgeTone() const
{
    switch (resultCard()) {
    case ResultCard::ready:
        return isCompletedWithWarnings() ? u"amber"_s : u"green"_s;
    case ResultCard::buildStopped:
        return u"red"_s;
    default:
        return u"amber"_s;
    }
}

QString ProgressView::cardTitle() const
{
    const EngineStructuredErrorPayload* error = jobError();
    const std::optional<FriendlyMessage> message
        = error != nullptr ? std::optional(FriendlyMessage::fromEngineError(*error)) : std::nullopt;
    switch (resultCard()) {
    case ResultCard::none:
        return {};
    case ResultCard::ready:
        return projectDisplayName();
    case ResultCard::cancelled:
        return L10n::string(u"progress.cancelled.title"_s);
    case ResultCard::needsInput:
        return message ? message->title : L10n::string(u"engine.message.partial_guide.title"_s);
    case ResultCard::stemsProblem:
        return failureMatches([](const auto& e) { return e.isStemsFolderProblem(); })
            ? L10n::string(u"progress.stems.error.inaccessible"_s)
            : L10n::string(u"progress.stems.error.not_found"_s);
    case ResultCard::outputFolderError:
        return L10n::string(u"progress.output_error.title"_s);
    case ResultCard::reconnect:
        return L10n::string(u"progress.pco_error.title"_s);
    case ResultCard::buildStopped:
        return message ? message->title : L10n::string(u"progress.failure.generic"_s);
    }
    return {};
}

QString ProgressView::cardBody() const
{
    const EngineStructuredErrorPayload* error = jobError();
    const std::optional<FriendlyMessage> message
        = error != nullptr ? std::optional(FriendlyMessage::fromEngineError(*error)) : std::nullopt;
    switch (resultCard()) {
    case ResultCard::none:
        return {};
    case ResultCard::ready:
        return readySummaryText();
    case ResultCard::cancelled:
        return L10n::string(u"progress.cancelled.subtitle"_s);
    case ResultCard::needsInput:
        return message ? message->body : QString();
    case ResultCard::stemsProblem:
        return failureMatches([](const auto& e) { return e.isStemsFolderProblem(); })
            ? L10n::string(u"progress.stems.error.inaccessible_detail"_s)
            : L10n::string(u"progress.stems.error.not_found_detail"_s);
    case ResultCard::outputFolderError:
        return L10n::string(u"progress.output_error.subtitle"_s);
    case ResultCard::reconnect:
        return L10n::string(u"progress.pco_error.subtitle"_s);
    case ResultCard::buildStopped:
        return message ? message->body : L10n::string(u"progress.failure.subtitle"_s);
    }
    return {};
}

std::vector<ProgressView::ActionButton> ProgressView::cardButtons() const
{
    using S = ActionButtonStyle;
    switch (resultCard()) {
    case ResultCard::none:
        return {};
    case ResultCard::ready: {
        const bool canOpen = isCompleted() && projectOutputPath().has_value();
        return {
            { u"openAbleton"_s, L10n::string(u"progress.action.open_ableton"_s), u"play.circle.fill"_s, S::primary,
                canOpen && !m_isResolvingAbletonOpen, m_isResolvingAbletonOpen },
            { u"openFileManager"_s, L10n::string(u"progress.action.open_finder"_s), u"folder.fill"_s, S::secondary,
                canOpen && !m_isResolvingFileManagerOpen, m_isResolvingFileManagerOpen },
            { u"generateAgain"_s, L10n::string(u"progress.action.generate_again"_s), u"arrow.clockwise"_s,
                S::secondary },
            { u"newProject"_s, L10n::string(u"progress.action.new_project"_s), u"chevron.left"_s, S::subtle },
        };
    }
    case ResultCard::cancelled:
        return {
            { u"tryAgain"_s, L10n::string(u"progress.action.try_again"_s), u"arrow.clockwise"_s, S::primary },
            { u"newProject"_s, L10n::string(u"progress.action.new_project"_s), u"chevron.left"_s, S::secondary },
        };
    case ResultCard::needsInput: {
        // A template the engine holds back as it is (no track to place stems on, a clip writer this
        // build lacks) fails the same way on every try: its way on is another template.
        if (isTemplateHeldBack()) {
            return { { u"chooseAnotherTemplate"_s, L10n::string(u"engine.message.button.another_template"_s),
                u"square.grid.2x2"_s, S::primary } };
        }
        return {
            { u"tryAgain"_s, L10n::string(u"progress.action.try_again"_s), u"arrow.clockwise"_s, S::primary },
            { u"chooseAnotherTemplate"_s, L10n::string(u"engine.message.button.another_template"_s), u"square.grid.2x2"_s,
                S::secondary },
        };
    }
    case ResultCard::stemsProblem:
        return {
            { u"chooseStemsLibrary"_s, L10n::string(u"progress.action.choose_stems_library"_s),
                u"folder.badge.gearshape"_s, S::primary },
            { u"tryAgain"_s, L10n::string(u"progress.action.try_again"_s), u"arrow.clockwise"_s, S::secondary },
            { u"backToService"_s, L10n::string(u"progress.action.back_to_service"_s), u"chevron.left"_s, S::subtle },
        };
    case ResultCard::outputFolderError:
        return { { u"chooseOutputFolder"_s, L10n::string(u"progress.action.choose_output_folder"_s),
            u"folder.badge.gearshape"_s, S::primary } };
    case ResultCard::reconnect:
        return { { u"reconnectPCO"_s, L10n::string(u"progress.action.reconnect_pco"_s),
            u"arrow.triangle.2.circlepath"_s, S::primary } };
    case ResultCard::buildStopped: {
        if (!isLocalHelperDisconnect()) {
            return {};
        }
        std::vector<ActionButton> buttons {
            { u"viewDiagnostics"_s, L10n::string(u"engine.message.button.view_diagnostics"_s), u"waveform.path.ecg"_s,
                S::secondary },
        };
        if (isLocalHelperRecoveryFailed()) {
            buttons.push_back(
                { u"restart"_s, L10n::string(u"engine.message.button.restart"_s), u"power"_s, S::primary });
        } else {
            buttons.push_back(
                { u"retry"_s, L10n::string(u"engine.message.button.retry"_s), u"arrow.clockwise"_s, S::primary });
        }
        return buttons;
    }
    }
    return {};
}

QVariantList ProgressView::cardButtonList() const
{
    QVariantList list;
    for (const ActionButton& button : cardButtons()) {
        const QString style = button.style == ActionButtonStyle::primary ? u"primary"_s
            : button.style == ActionButtonStyle::secondary               ? u"secondary"_s
                                                                         : u"subtle"_s;
        list.append(QVariantMap { { u"id"_s, button.id }, { u"title"_s, button.title }, { u"symbol"_s, button.symbol },
            { u"style"_s, style }, { u"enabled"_s, button.enabled }, { u"loading"_s, button.loading } });
    }
    return list;
}

QString ProgressView::currentStemsFolder() const
{
    if (!m_stemsPathManager) {
        return {};
    }
    return m_stemsPathManager->inner()->displayState().effectivePath.value_or(QString());
}

// ---- Panels and footer -------------------------------------------------------------------------

QString ProgressView::panelOutputPath() const
{
    const GenerationJob* job = currentJob();
    return isCompleted() && job->outputPath ? *job->outputPath : QString();
}

QString ProgressView::panelFailureText() const
{
    const EngineStructuredErrorPayload* error = jobError();
    if (!isFailed() || error == nullptr) {
        return {};
    }
    QString body = FriendlyMessage::fromEngineError(*error).body;
    if (!error->code.isEmpty()) {
        body.remove(error->code + u": "_s);
    }
    return body;
}

QString ProgressView::detailsOutputPath() const
{
    const GenerationJob* job = currentJob();
    return job != nullptr && job->outputPath ? *job->outputPath : QString();
}

QString ProgressView::detailsFailureText() const
{
    const EngineStructuredErrorPayload* error = jobError();
    return isFailed() && error != nullptr ? error->errorDescription() : QString();
}

QVariantList ProgressView::activityLog() const
{
    const QList<EngineLogEntry> entries = activityLogEntries();
    QVariantList rows;
    for (qsizetype i = std::max<qsizetype>(0, entries.size() - activityLogWindow); i < entries.size(); ++i) {
        const EngineLogEntry& entry = entries[i];
        rows.append(QVariantMap { { u"id"_s, entry.id.toString(QUuid::WithoutBraces) }, { u"message"_s, entry.message },
            { u"level"_s, rawValue(entry.level) } });
    }
    return rows;
}

int ProgressView::activityLogCount() const
{
    return static_cast<int>(std::min(activityLogEntries().size(), activityLogWindow));
}

QString ProgressView::footerLeft() const
{
    if (isCompleted()) {
        return u"newProject"_s;
    }
    if (isCancelled() || isFailed()) {
        return u"back"_s;
    }
    return {};
}

QString ProgressView::footerRight() const
{
    if (isCompleted()) {
        return {};
    }
    if (isCancelled()) {
        return u"tryAgain"_s;
    }
    if (isFailed()) {
        return isStemsSetupFailure() || isTemplateHeldBack() ? QString() : u"tryAgain"_s;
    }
    return u"cancel"_s;
}

// ---- The screen's own state --------------------------------------------------------------------

void ProgressView::setOpenActionError(std::optional<QString> text)
{
    const QString titleKey = u"progress.open_error.title"_s;
    if (m_openActionError == text && m_openActionErrorTitleKey == titleKey) {
        return;
    }
    m_openActionError = std::move(text);
    m_openActionErrorTitleKey = titleKey;
    Q_EMIT viewStateChanged();
}

void ProgressView::setRevealError(const QString& text)
{
    setOpenActionError(text);
    m_openActionErrorTitleKey = u"progress.show_error.title"_s;
    Q_EMIT viewStateChanged();
}

void ProgressView::setOpenActionErrorText(const QString& text)
{
    // Writing from the look only ever clears the alert.
    if (text.isEmpty()) {
        setOpenActionError(std::nullopt);
    }
}

void ProgressView::dismissOpenError()
{
    setOpenActionError(std::nullopt);
}

void ProgressView::setShowingDetails(bool showing)
{
    if (m_isShowingDetails == showing) {
        return;
    }
    m_isShowingDetails = showing;
    Q_EMIT viewStateChanged();
}

void ProgressView::setShowingPCOSetupSheet(bool showing)
{
    if (m_isShowingPCOSetupSheet == showing) {
        return;
    }
    m_isShowingPCOSetupSheet = showing;
    Q_EMIT viewStateChanged();
}

void ProgressView::refreshClock()
{
    // The build time is the only value read against the clock.
    Q_EMIT resultCardChanged();
}

// ---- Actions -----------------------------------------------------------------------------------

void ProgressView::trigger(const QString& actionId)
{
    if (actionId == u"openAbleton"_s) {
        openInAbleton();
    } else if (actionId == u"openFileManager"_s) {
        openInFileManager();
    } else if (actionId == u"generateAgain"_s || actionId == u"tryAgain"_s || actionId == u"retry"_s) {
        leaveProgress(LeaveTo::generateScreen);
    } else if (actionId == u"newProject"_s || actionId == u"back"_s || actionId == u"backToService"_s
        || actionId == u"chooseAnotherTemplate"_s) {
        leaveProgress(LeaveTo::modePicker);
    } else if (actionId == u"chooseStemsLibrary"_s) {
        chooseStemsFolder();
    } else if (actionId == u"chooseOutputFolder"_s) {
        chooseOutputFolder();
    } else if (actionId == u"reconnectPCO"_s) {
        setShowingPCOSetupSheet(true);
    } else if (actionId == u"viewDiagnostics"_s) {
        showDiagnostics();
    } else if (actionId == u"restart"_s) {
        relaunchApplication();
    } else if (actionId == u"cancel"_s) {
        requestCancel();
    }
}

void ProgressView::leaveProgress(LeaveTo destination)
{
    if (m_generation) {
        m_generation->clearAcceptedJob();
        m_generation->releaseGenerationAccess();
    }
    if (!m_appModel) {
        return;
    }
    if (destination == LeaveTo::generateScreen) {
        m_appModel->returnToGenerateScreen();
    } else {
        m_appModel->returnToModePicker();
    }
}

void ProgressView::showDiagnostics()
{
    setShowingDetails(true);
}

void ProgressView::relaunchApplication()
{
    if (const std::optional<QString> failure = desktop().relaunchApplication()) {
        setOpenActionError(*failure);
    }
}

void ProgressView::chooseOutputFolder()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await runChooseFolder(false); });
}

void ProgressView::chooseStemsFolder()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await runChooseFolder(true); });
}

QCoro::Task<> ProgressView::runChooseFolder(bool stems)
{
    QPointer<ProgressView> self(this);
    std::optional<QString> picked;
    if (stems && m_stemsPathManager) {
        picked = co_await m_stemsPathManager->pickFolder();
    } else if (!stems && m_outputPathManager) {
        picked = co_await m_outputPathManager->pickFolder();
    }
    if (!self || !picked) {
        co_return;
    }
    leaveProgress(LeaveTo::generateScreen);
}

void ProgressView::requestCancel()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await runCancel(); });
}

QCoro::Task<> ProgressView::runCancel()
{
    QPointer<ProgressGenerationControl> generation = m_generation;
    if (generation) {
        co_await generation->cancelGeneration();
    }
}

void ProgressView::pcoSetupSheetClosed()
{
    setShowingPCOSetupSheet(false);
    cvl::UserDefaults& defaults = m_defaults != nullptr ? *m_defaults : cvl::UserDefaults::standard();
    if (defaults.boolValue(CorvaluneAppState::kPCOSetupSkippedKey).value_or(false)) {
        return;
    }
    leaveProgress(LeaveTo::generateScreen);
}

void ProgressView::syncMatchReview()
{
    std::optional<ProgressGenerationControl::MatchReviewConfirmation> confirmation
        = m_generation ? m_generation->matchReviewConfirmation() : std::nullopt;
    if (confirmation == m_matchReviewConfirmation) {
        return;
    }
    m_matchReviewConfirmation = std::move(confirmation);
    Q_EMIT matchReviewChanged();
}

QVariant ProgressView::matchReviewProposal() const
{
    return m_matchReviewConfirmation ? QVariant::fromValue(m_matchReviewConfirmation->matchResult) : QVariant();
}

QString ProgressView::matchReviewID() const
{
    return m_matchReviewConfirmation ? m_matchReviewConfirmation->id : QString();
}

void ProgressView::confirmMatchReview(const QVariant& entries)
{
    if (m_generation) {
        m_generation->confirmMatchReview(entries.value<std::vector<StemMatchEntry>>());
    }
}

void ProgressView::cancelMatchReview()
{
    if (m_generation) {
        m_generation->cancelMatchReview();
    }
}

void ProgressView::matchReviewDismissed()
{
    if (m_generation) {
        m_generation->cancelMatchReviewIfPresented();
    }
}

// ---- Opening the built project -----------------------------------------------------------------

ProjectOpenResolutionSnapshot ProgressView::makeOpenResolutionSnapshot() const
{
    ProjectOpenResolutionSnapshot snapshot;
    snapshot.outputPath = projectOutputPath();
    if (const GenerationJob* job = currentJob()) {
        // A build result's name, even a blank one, is the answer; the request is asked only
        // without it.
        const std::optional<QString> name = job->buildResult && job->buildResult->projectName
            ? job->buildResult->projectName
            : job->requestPayload.projectName;
        if (const QString cleaned = trimmed(name); !cleaned.isEmpty()) {
            snapshot.expectedProjectName = cleaned;
        }
    }
    if (m_outputPathManager) {
        snapshot.outputFolderSnapshot = m_outputPathManager->folderRegistry().snapshot();
        snapshot.fallbackOutputPath = m_outputPathManager->displayState().effectivePath;
    }
    return snapshot;
}

void ProgressView::openInFileManager()
{
    if (m_isResolvingFileManagerOpen) {
        return;
    }
    m_isResolvingFileManagerOpen = true;
    m_openActionError.reset();
    Q_EMIT viewStateChanged();
    Q_EMIT resultCardChanged();
    ProjectOpenResolutionSnapshot snapshot = makeOpenResolutionSnapshot();
    cvl::postTask(this, [this, snapshot = std::move(snapshot)]() mutable -> QCoro::Task<> {
        co_await resolveAndRevealInFileManager(std::move(snapshot));
    });
}

void ProgressView::openInAbleton()
{
    if (m_isResolvingAbletonOpen) {
        return;
    }
    m_isResolvingAbletonOpen = true;
    m_openActionError.reset();
    Q_EMIT viewStateChanged();
    Q_EMIT resultCardChanged();
    ProjectOpenResolutionSnapshot snapshot = makeOpenResolutionSnapshot();
    cvl::postTask(this, [this, snapshot = std::move(snapshot)]() mutable -> QCoro::Task<> {
        co_await resolveAndOpenInAbleton(std::move(snapshot));
    });
}

QCoro::Task<std::optional<ProjectOpenResolutionResult>> ProgressView::resolveOpenTarget(
    ProjectOpenResolutionSnapshot snapshot, bool ProgressView::*resolving)
{
    QPointer<ProgressView> self(this);
    auto work = [snapshot = std::move(snapshot)] { return ProgressViewOpenHelper::resolveProjectOpenTarget(snapshot); };
    const ProjectOpenResolutionResult result
        = co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(work));
    if (!self) {
        if (const auto* target = std::get_if<ProjectOpenTarget>(&result)) {
            target->outputFolderAccess.stop();
        }
        co_return std::nullopt;
    }
    this->*resolving = false;
    Q_EMIT viewStateChanged();
    Q_EMIT resultCardChanged();
    co_return result;
}

QCoro::Task<> ProgressView::resolveAndRevealInFileManager(ProjectOpenResolutionSnapshot snapshot)
{
    QPointer<ProgressView> self(this);
    const std::optional<ProjectOpenResolutionResult> resolved
        = co_await resolveOpenTarget(std::move(snapshot), &ProgressView::m_isResolvingFileManagerOpen);
    if (!resolved) {
        co_return;
    }
    const ProjectOpenResolutionResult& result = *resolved;
    if (const auto* target = std::get_if<ProjectOpenTarget>(&result)) {
        const ProjectOpenTarget held = *target;
        co_await revealInFileManager(held.projectURL);
        held.outputFolderAccess.stop();
        co_return;
    }
    const ProjectOpenFailure failure = std::get<ProjectOpenFailure>(result);
    if (failure.fallbackURL) {
        const QString path = failure.fallbackURL->toLocalFile();
        const bool shown = co_await desktop().selectFile(path, QFileInfo(path).absolutePath());
        if (!self || shown) {
            co_return;
        }
    }
    setRevealError(failure.reason.userMessage());
}

QCoro::Task<bool> ProgressView::revealInFileManager(QUrl projectURL)
{
    QPointer<ProgressView> self(this);
    const ProgressViewOpenHelper::FileManagerRevealPlan plan = ProgressViewOpenHelper::revealPlan(projectURL);
    OpenProjectDesktop& shell = desktop();
    if (co_await shell.selectFile(plan.selectedPath, plan.rootPath)) {
        co_return true;
    }
    progressOpenLogger()
        .error(u"Reveal in file manager failed; opening project folder"_s)
        .field(u"project_label"_s, pathLogLabel(plan.selectedPath))
        .field(u"folder_label"_s, pathLogLabel(plan.rootPath));
    if (shell.openWithDefaultApplication(plan.fallbackFolderURL.toLocalFile())) {
        co_return true;
    }
    progressOpenLogger().error(u"Open project folder failed"_s).field(u"folder_label"_s, pathLogLabel(plan.rootPath));
    if (self) {
        setRevealError(L10n::string(u"progress.open_error.no_app"_s));
    }
    co_return false;
}

QCoro::Task<> ProgressView::resolveAndOpenInAbleton(ProjectOpenResolutionSnapshot snapshot)
{
    const std::optional<ProjectOpenResolutionResult> resolved
        = co_await resolveOpenTarget(std::move(snapshot), &ProgressView::m_isResolvingAbletonOpen);
    if (!resolved) {
        co_return;
    }
    const ProjectOpenResolutionResult& result = *resolved;
    if (const auto* target = std::get_if<ProjectOpenTarget>(&result)) {
        openProjectInAbleton(*target);
        co_return;
    }
    const QString text = std::get<ProjectOpenFailure>(result).reason.userMessage();
    progressOpenLogger().error(u"Open in Ableton preflight failed"_s).privateField(u"message"_s, redacted(text));
    setOpenActionError(text);
}

void ProgressView::openProjectInAbleton(const ProjectOpenTarget& target)
{
    const QString projectPath = target.projectURL.toLocalFile();
    const std::optional<OpenProjectApplication> application = abletonApplication(target.projectURL);
    if (!application) {
        if (!desktop().openWithDefaultApplication(projectPath)) {
            progressOpenLogger()
                .error(u"Open in default app failed"_s)
                .field(u"project_label"_s, pathLogLabel(projectPath));
            setOpenActionError(L10n::string(u"progress.open_error.no_app"_s));
        }
        target.outputFolderAccess.stop();
        return;
    }
    progressOpenLogger()
        .info(u"Opening Ableton project"_s)
        .field(u"project_label"_s, pathLogLabel(projectPath))
        .field(u"app_label"_s, application->name);
    QPointer<ProgressView> self(this);
    const ProgressViewOutputFolderAccess access = target.outputFolderAccess;
    const QString appName = application->name;
    desktop().openWithApplication(
        projectPath, *application, [self, access, projectPath, appName](std::optional<QString> failure) {
            if (failure) {
                progressOpenLogger()
                    .error(u"Open in Ableton failed"_s)
                    .field(u"project_label"_s, pathLogLabel(projectPath))
                    .field(u"app_label"_s, appName)
                    .privateField(u"message"_s, redacted(*failure));
                if (self) {
                    self->setOpenActionError(L10n::format(u"progress.open_error.ableton_failed"_s, *failure));
                }
            }
            access.stop();
        });
}

std::optional<OpenProjectApplication> ProgressView::abletonApplication(const QUrl& projectURL) const
{
    std::optional<AbletonVersion> version = targetAbletonVersion();
    if (!version && m_appModel) {
        version = m_appModel->abletonVersion();
    }
    // A project for Live 11 opens best in Live 12, which upgrades it; Live 10 sets stay in Live 10.
    const AbletonVersion preferred = version == AbletonVersion::v10 ? AbletonVersion::v10 : AbletonVersion::v12;

    // The version rules read application names; a desktop entry's name stands in for a bundle name.
    const auto pick
        = [preferred](const QList<OpenProjectApplication>& applications) -> std::optional<OpenProjectApplication> {
        QList<QUrl> names;
        for (const OpenProjectApplication& application : applications) {
            QString name = application.name;
            names.append(QUrl::fromLocalFile(u"/"_s + name.replace(u'/', u' ') + u".app"_s));
        }
        const std::optional<AbletonApplicationCandidate> picked = pickApplication(names, preferred);
        if (!picked) {
            return std::nullopt;
        }
        return applications[names.indexOf(picked->url)];
    };

    OpenProjectDesktop& shell = desktop();
    if (auto registered = pick(shell.applicationsForFile(projectURL.toLocalFile()))) {
        return registered;
    }
    if (auto installed = pick(shell.installedApplications())) {
        progressOpenLogger()
            .info(u"Falling back to explicit Ableton app selection"_s)
            .field(u"project_label"_s, pathLogLabel(projectURL.toLocalFile()))
            .field(u"app_label"_s, installed->name);
        return installed;
    }
    return std::nullopt;
}
