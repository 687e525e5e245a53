/*
 * Builds the texts and copies the generation flow passes around: the id of a match review, the
 * diagnostic fields of a submission, the wording of three error types and the changed copies of a
 * submission. The functions keep no state of their own. Each error makes its what() text once or
 * returns a literal, so what() itself allocates nothing.
 */
#include "generation/GenerationRecords.h"

#include "generation/GenerationPathAccess.h"
#include "services/L10n.h"

#include <cmath>

using namespace Qt::StringLiterals;

QString MatchReviewConfirmationState::id() const
{
    return matchResult.strategy + u'_' + QString::number(matchResult.matches.size()) + u'_' + planTitle;
}

std::map<QString, QString> SubmissionTransportContext::diagnosticsFields(const QDateTime& now) const
{
    // Kept as a fraction until the rounding below: 1,499 ms gives "1" and 1,500 ms gives "2". The
    // timeout is cut off instead, so 2700.9 would read "2700".
    const double elapsed = static_cast<double>(startedAt.msecsTo(now)) / 1000.0;
    return {
        { u"mode"_s, mode },
        { u"request_timeout_seconds"_s, QString::number(static_cast<qint64>(std::trunc(requestTimeoutSeconds))) },
        { u"song_count"_s, QString::number(songCount) },
        { u"stem_path_count"_s, QString::number(stemPathCount) },
        { u"elapsed_seconds"_s, QString::number(static_cast<qint64>(std::round(elapsed))) },
        { u"engine_pid"_s, enginePID ? QString::number(*enginePID) : u"unknown"_s },
        { u"generation_phase"_s, generationPhase },
    };
}

// m_what is converted from the member, because the parameter has been moved from by then. This
// needs m_message declared before m_what.
GenerationStartError::GenerationStartError(QString message, Fault fault)
    : m_message(std::move(message))
    , m_fault(fault)
    , m_what(m_message.toStdString())
{
}

FileAccessRequiredError::FileAccessRequiredError(bool restoreAccess)
    : m_restoreAccess(restoreAccess)
{
}

QString FileAccessRequiredError::errorDescription()
{
    return L10n::string(u"generate.file_access.message"_s);
}

const char* FileAccessRequiredError::what() const noexcept
{
    return "song audio needs a folder or drive";
}

// failureReason() reads m_context and m_pathLabel while the object is still being built, so both
// must stay declared ahead of m_what.
StemOverrideAccessError::StemOverrideAccessError(QString context, QString pathLabel)
    : m_context(std::move(context))
    , m_pathLabel(std::move(pathLabel))
    , m_what(failureReason().toStdString())
{
}

QString StemOverrideAccessError::errorDescription()
{
    return L10n::string(u"generate.alert.song_folder_read_access"_s);
}

QString StemOverrideAccessError::failureReason() const
{
    return u"STEM_TOKEN_FATAL_2026_06_22 "_s + m_context + u" path_label="_s + m_pathLabel;
}

QString StemOverrideAccessError::debugDescription() const
{
    return u"StemOverrideAccessError(context: \"%1\", pathLabel: \"%2\")"_s.arg(m_context, m_pathLabel);
}

Submission withAllowPartialStems(const Submission& submission)
{
    // The input stays as it is; the copy keeps the title or project name beside the changed
    // request.
    if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
        return PlanSubmission { plan->request.withAllowPartialStems(true), plan->planTitle };
    }
    const auto& manual = std::get<ManualSubmission>(submission);
    return ManualSubmission { manual.request.withAllowPartialStems(true), manual.projectName };
}

Submission withConfirmedStemMatches(const Submission& submission, std::vector<StemMatchEntry> matches)
{
    if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
        // This branch returns, so the matches are moved from once at most.
        return PlanSubmission { plan->request.withConfirmedStemMatches(std::move(matches)), plan->planTitle };
    }
    const auto& manual = std::get<ManualSubmission>(submission);
    return ManualSubmission { manual.request.withConfirmedStemMatches(std::move(matches)), manual.projectName };
}
