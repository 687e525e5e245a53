#pragma once

// The progress screen's generation control over the app's generation view model: the root view
// puts one on each progress screen it builds, so cancelling, the stem-match review and leaving
// the screen reach the generation that is being followed. Without a view model every action does
// nothing.

#include "ui/generate/ProgressGenerationControl.h"

#include "generation/GenerationViewModel.h"

#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

class ProgressGenerationAdapter : public ProgressGenerationControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(GenerationViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)

public:
    explicit ProgressGenerationAdapter(QObject* parent = nullptr);

    [[nodiscard]] GenerationViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(GenerationViewModel* viewModel);

    [[nodiscard]] std::optional<MatchReviewConfirmation> matchReviewConfirmation() const override;
    void clearAcceptedJob() override;
    void releaseGenerationAccess() override;
    QCoro::Task<> cancelGeneration() override;
    void confirmMatchReview(std::vector<StemMatchEntry> entries) override;
    void cancelMatchReview() override;
    void cancelMatchReviewIfPresented() override;

Q_SIGNALS:
    void viewModelChanged();

private:
    QPointer<GenerationViewModel> m_viewModel;
};
