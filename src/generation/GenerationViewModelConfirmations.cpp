// The user's answers to the engine's questions (partial stems, stem-match review, a custom
// template's song-structure questions) and cancelling a running generation.

#include "generation/GenerationViewModel.h"

#include "services/L10n.h"

#include "engine/client/EngineClientInterfaces.h"
#include "engine/client/TypedEngineClientError.h"
#include "state/CorvaluneAppState.h"
#include "analytics/Analytics.h"

#include "support/async/PostTask.h"
#include "support/log/Logger.h"

#include <QPointer>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Settles the points where a generation waits for the user: an answer either turns the parked work
// into a new submission or drops it and releases the access the generation held. Parked work sits
// in optional members, and the handlers that resubmit empty theirs before posting the submission,
// so a second answer to the same question finds nothing to send. Posted tasks and stored callbacks
// hold a QPointer, because the view model may be gone when they run. Cancelling a running job
// works differently: it awaits the engine's reply, then checks again which job is current before
// ending anything.
const cvl::Logger confirmLog(u"GenerationFlow"_s);

} // namespace

// ---- Partial stems ----

void GenerationViewModel::continuePartialStemsGeneration()
{
    // The plans' Continue: a hand-entered set waiting for the answer is the manual Continue's.
    if (!isPlanWaitingForPartialStems()) {
        return;
    }
    confirmLog.info(u"[partial-stems] continue_requested"_s).field(u"allow_partial_stems"_s, true);
    continueWaitingSubmission();
}

// Sends the waiting submission again with partial stems allowed. It dereferences the optional
// without a test, so callers must first make sure that a submission is waiting.
void GenerationViewModel::continueWaitingSubmission()
{
    const Submission submission = withAllowPartialStems(*m_partialStemsSubmission);
    // Raised before the confirmation is cleared. With the flag still false, a dismissal arriving
    // now would be passed on to cancelPartialStemsGeneration instead of being ignored.
    m_isContinuingPartialStemsGeneration = true;
    m_partialStemsSubmission.reset();
    setPartialStemsConfirmation(std::nullopt);
    QPointer<GenerationViewModel> self(this);
    cvl::postTask(this, [self, submission]() -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        co_await self->m_submitter.submit(submission);
        // The view model can be destroyed while the submission is awaited, so the pointer is
        // tested again before the flag is lowered.
        if (self) {
            self->m_isContinuingPartialStemsGeneration = false;
        }
    });
}

// Second half of a manual continuation. beginManualPartialStemsContinuation raised the flag, and
// it is lowered here only after the submission has returned, so a dismissal that arrives in
// between is still ignored.
QCoro::Task<> GenerationViewModel::continueManualPartialStemsSubmission(
    EngineManualGenerationRequest request, QString projectName)
{
    QPointer<GenerationViewModel> self(this);
    co_await submitManualGeneration(std::move(request), std::move(projectName));
    if (self) {
        m_isContinuingPartialStemsGeneration = false;
    }
}

std::optional<ManualSubmission> GenerationViewModel::beginManualPartialStemsContinuation()
{
    // A plan's submission is left to continuePartialStemsGeneration. The std::get below relies on
    // this test, since it throws when the submission holds another kind.
    if (!m_partialStemsSubmission || isPlanWaitingForPartialStems()) {
        return std::nullopt;
    }
    ManualSubmission pending = std::get<ManualSubmission>(*std::exchange(m_partialStemsSubmission, std::nullopt));
    // The dismissal that follows the dialog's answer must see the continuation under way.
    m_isContinuingPartialStemsGeneration = true;
    setPartialStemsConfirmation(std::nullopt);
    return pending;
}

void GenerationViewModel::cancelPartialStemsGeneration()
{
    // Either sign of a waiting question is enough. With neither, a repeated cancel must not
    // release access again, clear the current job or record another event.
    if (!isPlanWaitingForPartialStems() && !m_partialStemsConfirmation) {
        return;
    }
    m_isContinuingPartialStemsGeneration = false;
    // Read before the confirmation is cleared on the next line. Three skipped songs are reported
    // as 3, and a plan waiting without a confirmation as 0.
    const qint64 missing = m_partialStemsConfirmation ? m_partialStemsConfirmation->skippedSongs.size() : 0;
    setPartialStemsConfirmation(std::nullopt);
    m_partialStemsSubmission.reset();
    releaseGenerationAccess();
    m_appState.clearCurrentJob();
    m_outcome.analytics().capture(AnalyticsEvent::preflightCancelled,
        { { AnalyticsProperty::appVersion, AnalyticsValue(Analytics::appVersionString()) },
            { AnalyticsProperty::osVersion, AnalyticsValue(Analytics::osVersionString()) },
            { AnalyticsProperty::songsMissingCount, AnalyticsValue(missing) } });
}

// Closing the dialog counts as a cancel, unless it closes because the user chose to continue.
void GenerationViewModel::dismissPartialStemsConfirmation()
{
    if (m_isContinuingPartialStemsGeneration) {
        confirmLog.debug(u"[partial-stems] dialog dismissed while continuing; retry preserved"_s);
        return;
    }
    cancelPartialStemsGeneration();
}

// ---- Match review ----

void GenerationViewModel::confirmMatchReview(std::vector<StemMatchEntry> decisions)
{
    if (!m_matchReviewSubmission) {
        return;
    }
    const Submission submission = withConfirmedStemMatches(*m_matchReviewSubmission, std::move(decisions));
    // Set ahead of clearing the confirmation, so that whatever the setter triggers already sees
    // the review as answered.
    m_matchReviewAcknowledged = true;
    m_matchReviewSubmission.reset();
    setMatchReviewConfirmation(std::nullopt);
    QPointer<GenerationViewModel> self(this);
    cvl::postTask(this, [self, submission]() -> QCoro::Task<> {
        if (self) {
            co_await self->m_submitter.submit(submission);
        }
    });
}

// Makes no test for a waiting review: each call drops the last manual request and releases access.
// A caller that cannot tell whether a review is showing should use cancelMatchReviewIfPresented.
void GenerationViewModel::cancelMatchReview()
{
    m_matchReviewAcknowledged = true;
    m_matchReviewSubmission.reset();
    // beginSetupQuestionsKickoff prefers this request to the job's own payload, so one left behind
    // could be sent in place of a later job's.
    m_lastManualRequest.reset();
    setMatchReviewConfirmation(std::nullopt);
    releaseGenerationAccess();
}

void GenerationViewModel::cancelMatchReviewIfPresented()
{
    if (m_matchReviewConfirmation) {
        cancelMatchReview();
    }
}

// ---- Cancellation ----

QCoro::Task<> GenerationViewModel::cancelGeneration()
{
    if (!m_follower.activeJob()) {
        co_return;
    }
    const auto& job = m_appState.currentJob();
    if (!job || job->isFinished()) {
        co_return;
    }
    const std::optional<AcceptedJobContext> requested = m_follower.requestCancel();
    if (!requested) {
        co_return;
    }
    // The copy identifies the job after the await, when the follower may have moved on to another
    // one.
    const AcceptedJobContext context = *requested;
    QPointer<GenerationViewModel> self(this);
    std::exception_ptr failure;
    EngineCancelResponse answer;
    try {
        answer = co_await m_environment.typedClient->cancel(context.jobID);
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch handler, and both
        // failure handlers below are awaited.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // An answer for a job that another job has replaced changes nothing. The job's own cancelled
    // event may have ended the following first (it often races the answer): the answer still
    // takes the user back while that job is the current one.
    const auto& current = m_appState.currentJob();
    // A followed job is compared by epoch: a cancel sent for epoch 4 no longer counts once epoch 5
    // is followed. With nothing followed, the current job's ID decides.
    const auto& followed = m_follower.activeJob();
    const bool stillFollowed = followed ? followed->jobEpoch == context.jobEpoch
                                                 : current && current->jobID == context.jobID;
    if (failure) {
        m_follower.withdrawCancelRequest(context.jobEpoch);
        std::optional<TypedEngineClientError> clientError;
        try {
            std::rethrow_exception(failure);
        } catch (const TypedEngineClientError& error) {
            clientError = error;
        } catch (...) {
        }
        if (clientError) {
            co_await m_submitter.handleCancelClientError(*clientError);
        } else {
            co_await m_submitter.handleGenerationRequestFailure(failure, u"cancel_request_failed"_s, std::nullopt);
        }
        co_return;
    }
    if (!stillFollowed) {
        co_return;
    }
    // Only this status ends the job here. A status that matches neither branch leaves the cancel
    // request standing and the job followed.
    if (answer.status == u"cancelled"_s) {
        m_appState.markJobCancelled();
        m_follower.stopFollowing();
        releaseGenerationAccess();
        m_appState.returnToModePicker();
    } else if (answer.status == u"failed"_s || answer.status == u"completed"_s) {
        // Too late to undo: the job ended, or passed the point where its set was put in place and
        // completes; its end is followed and shown as it comes.
        m_follower.withdrawCancelRequest(context.jobEpoch);
    }
}

// The user sees a general alert, while the precise reason goes only to the log.
void GenerationViewModel::failSetupAnswersPreflightClosed(const QString& reason)
{
    setTransientAlertMessage(L10n::string(u"generate.alert.template_answers_failed"_s));
    confirmLog.error(u"[ct-preflight] gate fail-closed"_s).field(u"reason"_s, reason);
}

// ---- A custom template's song-structure questions ----
// A job failure that holds them back parks the generation on the questions screen; the answers post
// the same request again, a cancel releases what the generation had prepared.

bool GenerationViewModel::beginSetupQuestionsKickoff(const EngineStructuredErrorPayload& failure, const QString& jobID)
{
    const auto& job = m_appState.currentJob();
    if (!job || job->jobID != jobID) {
        return false;
    }
    // The fingerprint goes back together with the answers, so questions without one could not be
    // answered.
    if (!failure.heldSongStructureQuestionSetFingerprint
        || !failure.heldSongStructureQuestionSetFingerprint->hasContent() || !failure.heldSongStructureQuestions) {
        return false;
    }
    std::vector<CTSongStructureQuestion> kept;
    for (const CTSongStructureQuestion& question : *failure.heldSongStructureQuestions) {
        // A question is kept if at least one option has a non-blank choice, is executable and is
        // not terminal. One offering only a blank choice and a terminal option is dropped; a kept
        // question retains its unusable options too.
        const bool actionable = std::any_of(question.options.begin(), question.options.end(),
            [](const auto& option) { return !option.choice.trimmed().isEmpty() && option.executable && !option.terminal; });
        if (actionable) {
            kept.push_back(question);
        }
    }
    if (kept.empty()) {
        return false;
    }
    QString templateID = u"custom_template"_s;
    if (m_lastManualRequest && m_lastManualRequest->first.ctTemplateID) {
        templateID = *m_lastManualRequest->first.ctTemplateID;
    } else if (job->requestPayload.ctTemplateID) {
        templateID = *job->requestPayload.ctTemplateID;
    }
    // Copied because job refers into the app state, which clearCurrentJob empties below.
    const QString planTitle = job->planTitle;
    const EngineGenerationRequest jobRequest = job->requestPayload;
    const auto manualRequest = m_lastManualRequest;
    const CTJSONValue fingerprint = *failure.heldSongStructureQuestionSetFingerprint;

    m_follower.forgetJob();
    m_appState.clearCurrentJob();

    QPointer<GenerationViewModel> self(this);
    PendingSetupQuestionsKickoff kickoff;
    kickoff.templateID = templateID;
    kickoff.planTitle = planTitle;
    kickoff.songStructureQuestions = kept;
    kickoff.returnScreen = Screen::modePicker();
    kickoff.cancelCleanup = [self] {
        if (self) {
            self->releaseGenerationAccess();
        }
    };
    // Captures the requests by value, since the job is cleared long before the user answers, and
    // can be called again if the first answers are refused.
    kickoff.resume = [self, fingerprint, manualRequest, jobRequest, planTitle](const CTSetupGateAnswers& answers) {
        if (self) {
            self->resumeAfterSetupQuestions(answers, fingerprint, manualRequest, jobRequest, planTitle);
        }
    };
    // Parked before the screen changes, so that Submit and Cancel find the kickoff as soon as the
    // screen is up.
    m_pendingSetupQuestionsKickoff = std::move(kickoff);
    m_appState.navigation().setCurrentScreen(Screen::ctSetupQuestions(templateID, planTitle, {}, kept));
    return true;
}

void GenerationViewModel::resumeAfterSetupQuestions(const CTSetupGateAnswers& answers, const CTJSONValue& fingerprint,
    std::optional<std::pair<EngineManualGenerationRequest, QString>> manualRequest,
    EngineGenerationRequest jobRequest, QString planTitle)
{
    // Without an envelope nothing is posted. The refusal flag tells submitSetupQuestions to park
    // the kickoff again.
    const auto envelope = CTSongStructureAnswersEnvelope::make(fingerprint, answers.songStructureAnswers);
    if (!envelope) {
        failSetupAnswersPreflightClosed(u"ct_runtime_song_structure_answers_envelope_unavailable"_s);
        m_resumeRefused = true;
        return;
    }
    QPointer<GenerationViewModel> self(this);
    // A manual request is sent again with its project name; otherwise the failed job's own request
    // goes out under its plan title.
    if (manualRequest) {
        const EngineManualGenerationRequest request = manualRequest->first.withSongStructureAnswers(*envelope);
        const QString projectName = manualRequest->second;
        m_lastManualRequest.reset();
        cvl::postTask(this, [self, request, projectName]() -> QCoro::Task<> {
            if (self) {
                co_await self->submitManualGeneration(request, projectName);
            }
        });
        return;
    }
    const EngineGenerationRequest request = jobRequest.withSongStructureAnswers(*envelope);
    cvl::postTask(this, [self, request, planTitle]() -> QCoro::Task<> {
        if (self) {
            co_await self->submitGeneration(request, planTitle);
        }
    });
}

void GenerationViewModel::cancelSetupQuestions()
{
    if (!m_pendingSetupQuestionsKickoff) {
        return;
    }
    // Taken out of the member before the callback runs, so a nested call finds nothing to cancel
    // twice.
    PendingSetupQuestionsKickoff kickoff = std::move(*m_pendingSetupQuestionsKickoff);
    m_pendingSetupQuestionsKickoff.reset();
    if (kickoff.cancelCleanup) {
        kickoff.cancelCleanup();
    }
    m_appState.navigation().setCurrentScreen(kickoff.returnScreen);
}

void GenerationViewModel::submitSetupQuestions(const CTSetupGateAnswers& answers)
{
    if (!m_pendingSetupQuestionsKickoff) {
        return;
    }
    PendingSetupQuestionsKickoff kickoff = std::move(*m_pendingSetupQuestionsKickoff);
    m_pendingSetupQuestionsKickoff.reset();
    // Cleared so that a refusal from an earlier attempt is not taken for one now. The resume
    // callback sets it before returning, as only the submission itself is posted for later.
    m_resumeRefused = false;
    if (kickoff.resume) {
        kickoff.resume(answers);
    }
    // Answers that could not be prepared leave the generation parked, so Submit and Cancel still work.
    if (m_resumeRefused && !m_pendingSetupQuestionsKickoff) {
        m_pendingSetupQuestionsKickoff = std::move(kickoff);
    }
}
