/*
 * Holds the progress screen's inputs, answers the cards' questions about the current job, and
 * carries out the actions their buttons name. A changed input emits inputsChanged, which leads to
 * announceJob, as do the signals of the app model and its engine; the cards then read their values
 * again. The job tests build on currentJob and jobError, either of which may be null. Actions come
 * in through trigger by id, and those that leave the screen go through leaveProgress, which lets
 * go of the generation before navigating.
 */
#include "ui/generate/ProgressView.h"

#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"
#include "state/FriendlyMessage.h"

#include "support/async/PostTask.h"
#include "support/log/Logger.h"
#include "support/settings/UserDefaults.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const cvl::Logger& progressOpenLogger()
{
    return ProgressProjectOpener::logger();
}

// Missing text becomes empty, so callers need only one test for both missing and blank.
QString trimmed(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

// The parts receive the screen while it is still being constructed, so their constructors may keep
// the reference but should not call into it.
ProgressView::ProgressView(QObject* parent)
    : QObject(parent)
    , m_header(new ProgressHeaderCard(*this))
    , m_outcome(new ProgressOutcomeCard(*this))
    , m_status(new ProgressStatusCard(*this))
    , m_details(new ProgressDetailsCard(*this))
    , m_footer(new ProgressFooterCard(*this))
    , m_opener(new ProgressProjectOpener(*this))
    , m_matchReview(new ProgressMatchReview(*this))
    , m_reconnect(new ProgressReconnectSheet(*this))
{
    // Lets the input setters emit a single signal and still refresh the cards.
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
    // Both the model and its engine were connected to this screen, so both must be disconnected,
    // or the old model would go on refreshing the cards.
    if (m_appModel) {
        m_appModel->disconnect(this);
        m_appModel->engine().disconnect(this);
    }
    m_appModel = appModel;
    if (appModel != nullptr) {
        // The loop works because the listed signals share one member-pointer type; a signal with
        // other parameters needs its own connect.
        for (auto signal : { &CorvaluneAppState::currentJobChanged, &CorvaluneAppState::abletonVersionChanged }) {
            connect(appModel, signal, this, &ProgressView::announceJob);
        }
        for (auto signal : { &EngineStatus::latestLogsChanged, &EngineStatus::latestErrorChanged }) {
            connect(&appModel->engine(), signal, this, &ProgressView::announceJob);
        }
    }
    Q_EMIT inputsChanged();
}

void ProgressView::setGeneration(ProgressGenerationControl* generation)
{
    if (m_generation == generation) {
        return;
    }
    // Drops only the connections to the match review, the one receiver connected below.
    if (m_generation) {
        m_generation->disconnect(m_matchReview);
    }
    m_generation = generation;
    if (generation != nullptr) {
        connect(generation, &ProgressGenerationControl::matchReviewConfirmationChanged, m_matchReview,
            &ProgressMatchReview::syncMatchReview);
    }
    // The connection reports later changes only, so the state the new control already has, or the
    // lack of a control, is taken over by hand.
    m_matchReview->syncMatchReview();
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
    // The signal comes from the inner manager, so that is the object to disconnect, not the
    // wrapper.
    if (m_stemsPathManager) {
        m_stemsPathManager->inner()->disconnect(m_outcome);
    }
    m_stemsPathManager = manager;
    if (manager != nullptr) {
        // Only the stems card shows the folder.
        connect(manager->inner(), &OutputPathManager::displayStateChanged, m_outcome, &ProgressOutcomeCard::changed);
    }
    Q_EMIT inputsChanged();
}

// Refreshes the five cards that show the job. The opener and the reconnect sheet are left out, as
// they announce their own values.
void ProgressView::announceJob()
{
    Q_EMIT m_header->changed();
    Q_EMIT m_outcome->changed();
    Q_EMIT m_status->changed();
    Q_EMIT m_details->changed();
    Q_EMIT m_footer->changed();
}

OpenProjectDesktop& ProgressView::desktop() const
{
    // A desktop set on the screen takes the place of the system one.
    return m_desktop != nullptr ? *m_desktop : OpenProjectDesktop::system();
}

QDateTime ProgressView::now() const
{
    // A clock set on the screen replaces the system time; the fallback is in UTC.
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

cvl::UserDefaults* ProgressView::defaults() const
{
    // Null until there is an app model, so callers must check it.
    return m_appModel ? &m_appModel->defaults() : nullptr;
}

// ---- Job-status tests --------------------------------------------------------------------------

const GenerationJob* ProgressView::currentJob() const
{
    // The pointer leads into the app model's own job, so it holds only until that job is replaced.
    // Fetch it again after anything that may change the job, such as a co_await.
    if (!m_appModel || !m_appModel->currentJob()) {
        return nullptr;
    }
    return &*m_appModel->currentJob();
}

const EngineStructuredErrorPayload* ProgressView::jobError() const
{
    const GenerationJob* job = currentJob();
    // Looks at the error alone, whatever the job's status; callers that mean a failed build also
    // test isFailed.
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
    // Having no tracks counts only if stems were asked for and the build left a result to judge
    // by.
    return job != nullptr && isCompleted() && job->requestPayload.options.includeStems && job->buildResult
        && job->buildResult->producedNoTracks();
}

bool ProgressView::isCompletedWithWarnings() const
{
    const GenerationJob* job = currentJob();
    // A build that asked for stems and got no tracks counts as having warnings even if its result
    // lists none. isCompleted comes first because it guarantees a job.
    return isCompleted() && ((job->buildResult && job->buildResult->hasWarnings()) || producedNoStemTracks());
}

bool ProgressView::isStemsSetupFailure() const
{
    const EngineStructuredErrorPayload* error = jobError();
    if (!isFailed() || error == nullptr) {
        return false;
    }
    // A manual set never gets the stems-setup treatment, whatever its error. The log line is
    // written on each call that reaches this point, so repeated reads repeat it.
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
    // `test` runs only for a failed job that has an error, so it need not check either.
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
    // The code is lowercased before the lookup, so entries in the list must be lowercase to match.
    const EngineStructuredErrorPayload* error = jobError();
    return isFailed() && error != nullptr && codes.contains(error->code.toLower());
}

bool ProgressView::isTemplateHeldBack() const
{
    static const QStringList codes { u"template_workflow_no_stem_lanes_hold"_s, u"ct_native_clip_writer_missing"_s };
    const EngineStructuredErrorPayload* error = jobError();
    // needsTemplateInput guarantees that `error` is not null. It also means that a code must be in
    // its list as well as in this one to count as held back.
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
    // Goes by the error code alone, without asking for a failed status.
    return error != nullptr && error->code.toLower() == u"local_helper_disconnect_recovery_failed"_s;
}

std::optional<AbletonVersion> ProgressView::targetAbletonVersion() const
{
    const GenerationJob* job = currentJob();
    if (job == nullptr) {
        return std::nullopt;
    }
    if (job->buildResult) {
        // The template's version stands in only when the result names no target. If the chosen
        // text cannot be read as a version, the request's target is tried next, not the
        // template's.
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
    // The order is the preference: the built set, the job's output path, the project folder, then
    // the path requested. Blank entries are passed over, so an outputALS of spaces with an
    // outputPath of "/a/b" gives "/a/b".
    for (const std::optional<QString>& candidate : { result ? result->outputALS : std::nullopt, job->outputPath,
             result ? result->projectFolder : std::nullopt, std::optional<QString>(job->requestPayload.outputPath) }) {
        if (const QString path = trimmed(candidate); !path.isEmpty()) {
            return path;
        }
    }
    return std::nullopt;
}

// ---- Actions -----------------------------------------------------------------------------------

void ProgressView::trigger(const QString& actionId)
{
    // An id that matches no branch does nothing.
    if (actionId == u"openAbleton"_s) {
        m_opener->openInAbleton();
    } else if (actionId == u"openFileManager"_s) {
        m_opener->openInFileManager();
    } else if (actionId == u"generateAgain"_s || actionId == u"tryAgain"_s || actionId == u"retry"_s
        || actionId == u"back"_s || actionId == u"backToService"_s || actionId == u"chooseAnotherTemplate"_s) {
        // Back from a build that did not finish is back to its plan or set as the user left it, where
        // the template card is too.
        leaveProgress(LeaveTo::generateScreen);
    } else if (actionId == u"buildForTemplateLive"_s) {
        buildForTemplateLive();
    } else if (actionId == u"newProject"_s) {
        leaveProgress(LeaveTo::modePicker);
    } else if (actionId == u"chooseStemsLibrary"_s) {
        chooseStemsFolder();
    } else if (actionId == u"chooseOutputFolder"_s) {
        chooseOutputFolder();
    } else if (actionId == u"reconnectPCO"_s) {
        // Only raises the sheet; whether the screen is then left is decided when the sheet closes.
        m_reconnect->setShowingPCOSetupSheet(true);
    } else if (actionId == u"viewDiagnostics"_s) {
        m_details->showDiagnostics();
    } else if (actionId == u"restart"_s) {
        m_opener->relaunchApplication();
    } else if (actionId == u"cancel"_s) {
        requestCancel();
    }
}

std::optional<int> ProgressView::templateLiveRelease() const
{
    const EngineStructuredErrorPayload* error = jobError();
    return isFailed() && error != nullptr ? FriendlyMessage::templateLiveRelease(*error) : std::nullopt;
}

void ProgressView::buildForTemplateLive()
{
    // The release goes from number to text to version, so 12 is looked up as "12". A release with
    // no matching version ends the action with nothing changed.
    const std::optional<int> release = templateLiveRelease();
    const std::optional<AbletonVersion> version
        = release ? abletonVersionFromRawValue(QString::number(*release)) : std::nullopt;
    if (!version || !m_appModel) {
        return;
    }
    // The target the user would otherwise change in Settings. The plan's screen builds for it at
    // once, through its own start: the folders are opened afresh there, with every choice it keeps.
    m_appModel->setAbletonVersion(*version);
    // Must follow the change of version, since the screen it returns to starts building straight
    // away.
    leaveProgress(LeaveTo::generateScreenAndBuild);
}

void ProgressView::leaveProgress(LeaveTo destination)
{
    // The accepted job and the folder access are let go before navigating, and even when there is
    // no app model to navigate with.
    if (m_generation) {
        m_generation->clearAcceptedJob();
        m_generation->releaseGenerationAccess();
    }
    if (!m_appModel) {
        return;
    }
    if (destination == LeaveTo::generateScreen || destination == LeaveTo::generateScreenAndBuild) {
        // The argument tells the generate screen whether to start a build on return.
        m_appModel->returnToGenerateScreen(destination == LeaveTo::generateScreenAndBuild);
    } else {
        m_appModel->returnToModePicker();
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
    // The screen may be destroyed while the picker is open, so `self` has to be checked after the
    // wait before any member is used.
    QPointer<ProgressView> self(this);
    std::optional<QString> picked;
    if (stems && m_stemsPathManager) {
        picked = co_await m_stemsPathManager->pickFolder();
    } else if (!stems && m_outputPathManager) {
        picked = co_await m_outputPathManager->pickFolder();
    }
    // Without a pick, or without a manager to ask, the user stays on the progress screen.
    if (!self || !picked) {
        co_return;
    }
    // The picked path is not used here; having one is just the sign to go back to the plan or set.
    leaveProgress(LeaveTo::generateScreen);
}

void ProgressView::requestCancel()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { co_await runCancel(); });
}

QCoro::Task<> ProgressView::runCancel()
{
    // A guarded local copy keeps the coroutine from reading the screen's members once it has
    // started waiting. Without a control there is nothing to cancel, and the screen is not left in
    // either case.
    QPointer<ProgressGenerationControl> generation = m_generation;
    if (generation) {
        co_await generation->cancelGeneration();
    }
}
