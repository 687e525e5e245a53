#include "app/ProgressGenerationAdapter.h"

ProgressGenerationAdapter::ProgressGenerationAdapter(QObject* parent)
    : ProgressGenerationControl(parent)
{
}

void ProgressGenerationAdapter::setViewModel(GenerationViewModel* viewModel)
{
    if (m_viewModel == viewModel) {
        return;
    }
    if (m_viewModel) {
        m_viewModel->disconnect(this);
    }
    m_viewModel = viewModel;
    if (viewModel) {
        connect(viewModel, &GenerationViewModel::matchReviewConfirmationChanged, this,
            &ProgressGenerationControl::matchReviewConfirmationChanged);
    }
    Q_EMIT viewModelChanged();
    Q_EMIT matchReviewConfirmationChanged();
}

std::optional<ProgressGenerationControl::MatchReviewConfirmation>
ProgressGenerationAdapter::matchReviewConfirmation() const
{
    if (!m_viewModel || !m_viewModel->matchReviewConfirmation()) {
        return std::nullopt;
    }
    const MatchReviewConfirmationState& state = *m_viewModel->matchReviewConfirmation();
    return MatchReviewConfirmation { state.id(), state.matchResult, state.planTitle };
}

void ProgressGenerationAdapter::clearAcceptedJob()
{
    if (m_viewModel) {
        m_viewModel->jobFollower().forgetJob();
    }
}

void ProgressGenerationAdapter::releaseGenerationAccess()
{
    if (m_viewModel) {
        m_viewModel->releaseGenerationAccess();
    }
}

QCoro::Task<> ProgressGenerationAdapter::cancelGeneration()
{
    // The view model may go while the request is out; its own task guards what follows.
    if (QPointer<GenerationViewModel> model = m_viewModel) {
        co_await model->cancelGeneration();
    }
}

void ProgressGenerationAdapter::confirmMatchReview(std::vector<StemMatchEntry> entries)
{
    if (m_viewModel) {
        m_viewModel->confirmMatchReview(std::move(entries));
    }
}

void ProgressGenerationAdapter::cancelMatchReview()
{
    if (m_viewModel) {
        m_viewModel->cancelMatchReview();
    }
}

void ProgressGenerationAdapter::cancelMatchReviewIfPresented()
{
    if (m_viewModel) {
        m_viewModel->cancelMatchReviewIfPresented();
    }
}
