/*
 * Mirrors the generation flow's pending match review for the look and passes the user's answers
 * back to that flow. syncMatchReview() copies the pending review and the getters read the copy,
 * while the answers go straight to the generation and leave the copy as it is until the next sync.
 */
#include "ui/generate/ProgressMatchReview.h"

#include "ui/generate/ProgressView.h"

ProgressMatchReview::ProgressMatchReview(ProgressView& screen)
    : QObject(&screen)
    , m_screen(screen)
{
}

void ProgressMatchReview::syncMatchReview()
{
    std::optional<ProgressGenerationControl::MatchReviewConfirmation> confirmation
        = m_screen.generation() ? m_screen.generation()->matchReviewConfirmation() : std::nullopt;
    // Two empty optionals compare equal, so repeated syncs without a review emit nothing.
    if (confirmation == m_matchReviewConfirmation) {
        return;
    }
    m_matchReviewConfirmation = std::move(confirmation);
    Q_EMIT changed();
}

QVariant ProgressMatchReview::matchReviewProposal() const
{
    return m_matchReviewConfirmation ? QVariant::fromValue(m_matchReviewConfirmation->matchResult) : QVariant();
}

QString ProgressMatchReview::matchReviewID() const
{
    return m_matchReviewConfirmation ? m_matchReviewConfirmation->id : QString();
}

void ProgressMatchReview::confirmMatchReview(const QVariant& entries)
{
    if (ProgressGenerationControl* generation = m_screen.generation()) {
        // A QVariant holding some other type yields an empty vector here, not an error.
        generation->confirmMatchReview(entries.value<std::vector<StemMatchEntry>>());
    }
}

void ProgressMatchReview::cancelMatchReview()
{
    if (ProgressGenerationControl* generation = m_screen.generation()) {
        generation->cancelMatchReview();
    }
}

void ProgressMatchReview::matchReviewDismissed()
{
    if (ProgressGenerationControl* generation = m_screen.generation()) {
        generation->cancelMatchReviewIfPresented();
    }
}
