// The user's answers to the engine's questions (partial stems, stem-match review), cancelling a
// running generation, and the published values the screens bind to.

#include "generation/GenerationViewModel.h"

#include "services/L10n.h"

#include "engine/client/EngineClientInterfaces.h"
#include "engine/client/TypedEngineClientError.h"
#include "state/CorvaluneAppState.h"
#include "analytics/Analytics.h"

#include "support/async/PostTask.h"
#include "support/json/JsonDecoder.h"
#include "support/log/Logger.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

const cvl::Logger confirmLog(u"GenerationFlow"_s);

} // namespace

// ---- Published values ----

void GenerationViewModel::setSubmittingGeneration(bool submitting)
{
    if (m_isSubmittingGeneration != submitting) {
        m_isSubmittingGeneration = submitting;
        Q_EMIT isSubmittingGenerationChanged();
    }
}

void GenerationViewModel::setTransientAlertMessage(std::optional<QString> message)
{
    if (m_transientAlertMessage != message) {
        m_transientAlertMessage = std::move(message);
        Q_EMIT transientAlertMessageChanged();
    }
}

void GenerationViewModel::setTransientAlertMessageText(const QString& message)
{
    setTransientAlertMessage(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
}

void GenerationViewModel::setPartialStemsConfirmation(std::optional<PartialStemsConfirmationState> confirmation)
{
    if (m_partialStemsConfirmation != confirmation) {
        m_partialStemsConfirmation = std::move(confirmation);
        Q_EMIT partialStemsConfirmationChanged();
    }
}

void GenerationViewModel::setMatchReviewConfirmation(std::optional<MatchReviewConfirmationState> confirmation)
{
    if (m_matchReviewConfirmation != confirmation) {
        m_matchReviewConfirmation = std::move(confirmation);
        Q_EMIT matchReviewConfirmationChanged();
    }
}

void GenerationViewModel::setFileAccessPrompt(std::optional<FileAccessPromptState> prompt)
{
    if (m_fileAccessPrompt != prompt) {
        m_fileAccessPrompt = std::move(prompt);
        Q_EMIT fileAccessPromptChanged();
    }
}

QVariant GenerationViewModel::partialStemsConfirmationValue() const
{
    if (!m_partialStemsConfirmation) {
        return {};
    }
    return QVariantMap { { u"title"_s, m_partialStemsConfirmation->title },
        { u"message"_s, m_partialStemsConfirmation->message },
        { u"skippedSongs"_s, m_partialStemsConfirmation->skippedSongs } };
}

void GenerationViewModel::setPartialStemsConfirmationValue(const QVariant& value)
{
    // The screens only ever clear it.
    if (!value.isValid() || value.isNull()) {
        setPartialStemsConfirmation(std::nullopt);
    }
}

QVariant GenerationViewModel::matchReviewConfirmationValue() const
{
    if (!m_matchReviewConfirmation) {
        return {};
    }
    return QVariantMap { { u"id"_s, m_matchReviewConfirmation->id() },
        { u"planTitle"_s, m_matchReviewConfirmation->planTitle },
        { u"matchResult"_s, m_matchReviewConfirmation->matchResult.toJson().toVariantMap() } };
}

void GenerationViewModel::setMatchReviewConfirmationValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        setMatchReviewConfirmation(std::nullopt);
    }
}

QVariant GenerationViewModel::fileAccessPromptValue() const
{
    if (!m_fileAccessPrompt) {
        return {};
    }
    return QVariantMap { { u"title"_s, m_fileAccessPrompt->title }, { u"message"_s, m_fileAccessPrompt->message },
        { u"primaryButtonTitle"_s, m_fileAccessPrompt->primaryButtonTitle },
        { u"secondaryButtonTitle"_s, m_fileAccessPrompt->secondaryButtonTitle } };
}

void GenerationViewModel::setFileAccessPromptValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        setFileAccessPrompt(std::nullopt);
    }
}

// ---- Partial stems ----

void GenerationViewModel::continuePartialStemsGeneration()
{
    if (!pendingPartialStemsGeneration) {
        return;
    }
    const EngineGenerationRequest request = pendingPartialStemsGeneration->request.withAllowPartialStems(true);
    const QString planTitle = pendingPartialStemsGeneration->planTitle;
    isContinuingPartialStemsGeneration = true;
    pendingPartialStemsGeneration.reset();
    setPartialStemsConfirmation(std::nullopt);
    confirmLog.info(u"[partial-stems] continue_requested"_s).field(u"allow_partial_stems"_s, true);
    QPointer<GenerationViewModel> self(this);
    cvl::postTask(this, [self, request, planTitle]() -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        co_await self->submitGeneration(request, planTitle);
        if (self) {
            self->isContinuingPartialStemsGeneration = false;
        }
    });
}

void GenerationViewModel::continueManualPartialStemsGeneration()
{
    if (!pendingManualPartialStemsGeneration) {
        continuePartialStemsGeneration();
        return;
    }
    const EngineManualGenerationRequest request
        = pendingManualPartialStemsGeneration->request.withAllowPartialStems(true);
    const QString projectName = pendingManualPartialStemsGeneration->projectName;
    isContinuingPartialStemsGeneration = true;
    pendingManualPartialStemsGeneration.reset();
    setPartialStemsConfirmation(std::nullopt);
    QPointer<GenerationViewModel> self(this);
    cvl::postTask(this, [self, request, projectName]() -> QCoro::Task<> {
        if (self) {
            co_await self->continueManualPartialStemsSubmission(request, projectName);
        }
    });
}

QCoro::Task<> GenerationViewModel::continueManualPartialStemsSubmission(
    EngineManualGenerationRequest request, QString projectName)
{
    QPointer<GenerationViewModel> self(this);
    co_await submitManualGeneration(std::move(request), std::move(projectName));
    if (self) {
        isContinuingPartialStemsGeneration = false;
    }
}

void GenerationViewModel::cancelPartialStemsGeneration()
{
    if (!pendingPartialStemsGeneration && !m_partialStemsConfirmation) {
        return;
    }
    isContinuingPartialStemsGeneration = false;
    const qint64 missing = m_partialStemsConfirmation ? m_partialStemsConfirmation->skippedSongs.size() : 0;
    setPartialStemsConfirmation(std::nullopt);
    pendingPartialStemsGeneration.reset();
    pendingManualPartialStemsGeneration.reset();
    releaseGenerationAccess();
    m_appState.clearCurrentJob();
    Analytics::capture(AnalyticsEvent::preflightCancelled,
        { { AnalyticsProperty::appVersion, AnalyticsValue(Analytics::appVersionString()) },
            { AnalyticsProperty::osVersion, AnalyticsValue(Analytics::osVersionString()) },
            { AnalyticsProperty::songsMissingCount, AnalyticsValue(missing) } });
}

void GenerationViewModel::dismissPartialStemsConfirmation()
{
    if (isContinuingPartialStemsGeneration) {
        confirmLog.debug(u"[partial-stems] dialog dismissed while continuing; retry preserved"_s);
        return;
    }
    cancelPartialStemsGeneration();
}

// ---- Match review ----

void GenerationViewModel::confirmMatchReview(std::vector<StemMatchEntry> decisions)
{
    QPointer<GenerationViewModel> self(this);
    if (pendingManualMatchedGeneration) {
        const EngineManualGenerationRequest request
            = pendingManualMatchedGeneration->request.withConfirmedStemMatches(std::move(decisions));
        const QString projectName = pendingManualMatchedGeneration->projectName;
        matchReviewAcknowledged = true;
        pendingManualMatchedGeneration.reset();
        pendingMatchedGeneration.reset();
        setMatchReviewConfirmation(std::nullopt);
        cvl::postTask(this, [self, request, projectName]() -> QCoro::Task<> {
            if (self) {
                co_await self->submitManualGeneration(request, projectName);
            }
        });
        return;
    }
    if (pendingMatchedGeneration) {
        const EngineGenerationRequest request
            = pendingMatchedGeneration->request.withConfirmedStemMatches(std::move(decisions));
        const QString planTitle = pendingMatchedGeneration->planTitle;
        matchReviewAcknowledged = true;
        pendingMatchedGeneration.reset();
        pendingManualMatchedGeneration.reset();
        setMatchReviewConfirmation(std::nullopt);
        cvl::postTask(this, [self, request, planTitle]() -> QCoro::Task<> {
            if (self) {
                co_await self->submitGeneration(request, planTitle);
            }
        });
    }
}

void GenerationViewModel::confirmMatchReviewJson(const QVariantList& decisions)
{
    std::vector<StemMatchEntry> entries;
    try {
        for (const QVariant& decision : decisions) {
            entries.push_back(cvl::json::decode<StemMatchEntry>(QJsonValue::fromVariant(decision)));
        }
    } catch (const std::exception& error) {
        confirmLog.error(u"[match-review] unreadable decisions"_s).field(u"error"_s, QString::fromUtf8(error.what()));
        return;
    }
    confirmMatchReview(std::move(entries));
}

void GenerationViewModel::cancelMatchReview()
{
    matchReviewAcknowledged = true;
    pendingMatchedGeneration.reset();
    pendingManualMatchedGeneration.reset();
    lastManualRequest.reset();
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
    if (!activeAcceptedJob) {
        co_return;
    }
    const auto& job = m_appState.currentJob();
    if (!job || job->isFinished()) {
        co_return;
    }
    const AcceptedJobContext context = *activeAcceptedJob;
    if (cancelRequestedJobEpoch == context.jobEpoch) {
        co_return;
    }
    cancelRequestedJobEpoch = context.jobEpoch;
    QPointer<GenerationViewModel> self(this);
    std::exception_ptr failure;
    EngineCancelResponse answer;
    try {
        answer = co_await m_environment.typedClient->cancel(context.jobID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // An answer for a job that another job has replaced changes nothing. The job's own cancelled
    // event may have ended the following first (it often races the answer): the answer still
    // takes the user back while that job is the current one.
    const auto& current = m_appState.currentJob();
    const bool stillFollowed = activeAcceptedJob ? activeAcceptedJob->jobEpoch == context.jobEpoch
                                                 : current && current->jobID == context.jobID;
    if (failure) {
        if (cancelRequestedJobEpoch == context.jobEpoch) {
            cancelRequestedJobEpoch.reset();
        }
        std::optional<TypedEngineClientError> clientError;
        try {
            std::rethrow_exception(failure);
        } catch (const TypedEngineClientError& error) {
            clientError = error;
        } catch (...) {
        }
        if (clientError) {
            co_await handleCancelClientError(*clientError);
        } else {
            co_await handleGenerationRequestFailure(failure, u"cancel_request_failed"_s, std::nullopt);
        }
        co_return;
    }
    if (!stillFollowed) {
        co_return;
    }
    if (answer.status == u"cancelled"_s) {
        m_appState.markJobCancelled();
        activeAcceptedJob.reset();
        cancelRequestedJobEpoch.reset();
        cancelJobEventsTask();
        releaseGenerationAccess();
        m_appState.returnToModePicker();
    } else if (answer.status == u"failed"_s) {
        cancelRequestedJobEpoch.reset();
    }
}

void GenerationViewModel::requestCancelGeneration()
{
    QPointer<GenerationViewModel> self(this);
    cvl::postTask(this, [self]() -> QCoro::Task<> {
        if (self) {
            co_await self->cancelGeneration();
        }
    });
}

void GenerationViewModel::failSetupAnswersPreflightClosed(const QString& reason)
{
    setTransientAlertMessage(L10n::string(u"generate.alert.template_answers_failed"_s));
    confirmLog.error(u"[ct-preflight] gate fail-closed"_s).field(u"reason"_s, reason);
}

// ---- Song-audio prompt and the attempt's end ----

void GenerationViewModel::presentSongAudioAccessPrompt(bool restoreAccess)
{
    Q_UNUSED(restoreAccess) // the texts are the same either way; the screen restores the grant
    setFileAccessPrompt(FileAccessPromptState { L10n::string(u"common.choose_folder"_s),
        FileAccessRequiredError::errorDescription(), L10n::string(u"generate.file_access.choose"_s),
        L10n::string(u"generate.file_access.continue_without_stems"_s) });
    setTransientAlertMessage(std::nullopt);
}

void GenerationViewModel::releaseGenerationAccess()
{
    m_access.release();
    lastManualRequest.reset();
    matchReviewAcknowledged = false;
    if (m_environment.releaseGenerationAccess) {
        m_environment.releaseGenerationAccess();
    }
}
