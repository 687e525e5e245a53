// A custom template's song-structure questions: a job failure that holds them back parks the
// generation on the questions screen; the answers post the same request again, a cancel releases
// what the generation had prepared.

#include "generation/GenerationViewModel.h"

#include "state/CorvaluneAppState.h"

#include "support/async/PostTask.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

// Parks a failed job on the questions screen and later either posts its request again or drops it.
// beginSetupQuestionsKickoff copies what a repeat needs, clears the job and stores a kickoff
// holding two callbacks. submitSetupQuestions runs the resume callback, which wraps the answers in
// an envelope and posts a new submission, while cancelSetupQuestions runs the cleanup and returns
// to the stored screen. Both take the kickoff out of pendingSetupQuestionsKickoff before calling
// it. The returns of false come before state is changed, so the caller can still treat the failure
// as an ordinary one.
bool GenerationViewModel::beginSetupQuestionsKickoff(const EngineStructuredErrorPayload& failure, const QString& jobID)
{
    const auto& job = m_appState.currentJob();
    // A failure that arrives late, for a job that is no longer current, must not replace the
    // screen of the present one.
    if (!job || job->jobID != jobID) {
        return false;
    }
    if (!failure.heldSongStructureQuestionSetFingerprint
        || !failure.heldSongStructureQuestionSetFingerprint->hasContent() || !failure.heldSongStructureQuestions) {
        return false;
    }
    std::vector<CTSongStructureQuestion> kept;
    for (const CTSongStructureQuestion& question : *failure.heldSongStructureQuestions) {
        // A question is worth asking if at least one option has a non-blank choice, is executable
        // and is not terminal. With options A (terminal) and B (executable, not terminal) it is
        // kept, with both options; with A alone it is dropped.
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
    // The manual request is asked first, because the job payload that makeJobRequestFromManual
    // builds does not carry ctTemplateID.
    if (lastManualRequest && lastManualRequest->first.ctTemplateID) {
        templateID = *lastManualRequest->first.ctTemplateID;
    } else if (job->requestPayload.ctTemplateID) {
        templateID = *job->requestPayload.ctTemplateID;
    }
    // Copied now, since clearCurrentJob below removes the job these values are read from.
    const QString planTitle = job->planTitle;
    const EngineGenerationRequest jobRequest = job->requestPayload;
    const auto manualRequest = lastManualRequest;
    const CTJSONValue fingerprint = *failure.heldSongStructureQuestionSetFingerprint;

    activeAcceptedJob.reset();
    cancelRequestedJobEpoch.reset();
    m_appState.clearCurrentJob();

    QPointer<GenerationViewModel> self(this);
    PendingSetupQuestionsKickoff kickoff;
    kickoff.templateID = templateID;
    kickoff.planTitle = planTitle;
    kickoff.songStructureQuestions = kept;
    kickoff.returnScreen = Screen::modePicker();
    // The callbacks are stored and may run much later, so they hold a guarded pointer instead of a
    // bare this.
    kickoff.cancelCleanup = [self] {
        if (self) {
            self->cleanUpAfterSetupQuestionsCancel();
        }
    };
    // Captures copies of the requests, because by the time the user answers, the job they came
    // from has been cleared.
    kickoff.resume = [self, fingerprint, manualRequest, jobRequest, planTitle](const CTSetupGateAnswers& answers) {
        if (self) {
            self->resumeAfterSetupQuestions(answers, fingerprint, manualRequest, jobRequest, planTitle);
        }
    };
    pendingSetupQuestionsKickoff = std::move(kickoff);
    m_appState.setCurrentScreen(Screen::ctSetupQuestions(templateID, planTitle, {}, kept));
    return true;
}

void GenerationViewModel::resumeAfterSetupQuestions(const CTSetupGateAnswers& answers, const CTJSONValue& fingerprint,
    std::optional<std::pair<EngineManualGenerationRequest, QString>> manualRequest,
    EngineGenerationRequest jobRequest, QString planTitle)
{
    // The fingerprint ties the answers to the question set they were given for. If no envelope can
    // be made, nothing is posted and m_resumeRefused tells submitSetupQuestions to park the
    // kickoff again.
    const auto envelope = CTSongStructureAnswersEnvelope::make(fingerprint, answers.songStructureAnswers);
    if (!envelope) {
        failSetupAnswersPreflightClosed(u"ct_runtime_song_structure_answers_envelope_unavailable"_s);
        m_resumeRefused = true;
        return;
    }
    QPointer<GenerationViewModel> self(this);
    if (manualRequest) {
        const EngineManualGenerationRequest request = manualRequest->first.withSongStructureAnswers(*envelope);
        const QString projectName = manualRequest->second;
        // The captured copy is what gets posted. acceptManualGeneration sets this field again once
        // the engine accepts it.
        lastManualRequest.reset();
        // Posted as a task so that this call returns to submitSetupQuestions without waiting for
        // the engine.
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

void GenerationViewModel::cleanUpAfterSetupQuestionsCancel()
{
    releaseGenerationAccess();
}

void GenerationViewModel::cancelSetupQuestions()
{
    if (!pendingSetupQuestionsKickoff) {
        return;
    }
    // Taken out before the callback runs, so a repeated cancel finds nothing pending and returns
    // early.
    PendingSetupQuestionsKickoff kickoff = std::move(*pendingSetupQuestionsKickoff);
    pendingSetupQuestionsKickoff.reset();
    if (kickoff.cancelCleanup) {
        kickoff.cancelCleanup();
    }
    m_appState.setCurrentScreen(kickoff.returnScreen);
}

void GenerationViewModel::submitSetupQuestions(const CTSetupGateAnswers& answers)
{
    if (!pendingSetupQuestionsKickoff) {
        return;
    }
    PendingSetupQuestionsKickoff kickoff = std::move(*pendingSetupQuestionsKickoff);
    pendingSetupQuestionsKickoff.reset();
    // Cleared before each attempt, otherwise a refusal from an earlier one would park answers that
    // were accepted this time. It can be read right after resume, which sets it before returning.
    m_resumeRefused = false;
    if (kickoff.resume) {
        kickoff.resume(answers);
    }
    // Answers that could not be prepared leave the generation parked, so Submit and Cancel still work.
    if (m_resumeRefused && !pendingSetupQuestionsKickoff) {
        pendingSetupQuestionsKickoff = std::move(kickoff);
    }
}
