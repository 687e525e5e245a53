/*
 * Adapts a GenerationViewModel to the GenerateGenerationFlow interface, so code that holds the
 * interface can reach the view model without including its header. Plain queries and commands sit
 * beside coroutines for path access, sandbox tokens and submission. The object keeps only a
 * pointer to the view model and a callable for the token, and no copy of the generation's state.
 */
#pragma once

// The generate screen's seam over the application's generation view model: what the screen asks
// of the view model, passed straight through, and the view model's change signals as the seam's.

#include "ui/generate/GenerateGenerationFlow.h"

#include <QPointer>

#include <functional>

// A forward declaration is enough here, since the header only stores and passes a pointer; code
// that calls into the view model needs the full type.
class GenerationViewModel;

class GenerationViewModelFlow final : public GenerateGenerationFlow {
    Q_OBJECT

public:
    // `viewModel` must outlive the flow. `accessToken` answers the signed-in user's engine token.
    GenerationViewModelFlow(GenerationViewModel* viewModel, std::function<std::optional<QString>()> accessToken,
        QObject* parent = nullptr);

    [[nodiscard]] bool isSubmittingGeneration() const override;
    [[nodiscard]] bool isPlanWaitingForPartialStems() const override;
    [[nodiscard]] std::optional<PartialStemsConfirmationState> partialStemsConfirmation() const override;
    [[nodiscard]] bool isManualSetWaitingForPartialStems() const override;
    [[nodiscard]] std::optional<QString> transientAlertMessage() const override;
    [[nodiscard]] bool transientAlertOffersOutputFolder() const override;
    void setTransientAlertMessage(std::optional<QString> message) override;
    [[nodiscard]] std::optional<FileAccessPromptState> fileAccessPrompt() const override;
    void setFileAccessPrompt(std::optional<FileAccessPromptState> prompt) override;

    std::optional<ManualSubmission> beginManualPartialStemsContinuation() override;
    void continuePartialStemsGeneration() override;
    void cancelPartialStemsGeneration() override;
    void dismissPartialStemsConfirmation() override;
    void cancelMatchReviewIfPresented() override;

    QCoro::Task<GenerationPathAccess> preparePathAccess(bool includeStems, bool skipStemsPath) override;
    QCoro::Task<GenerationSandboxTokens> prepareSandboxTokens(GenerationPathAccess access,
        std::shared_ptr<FolderAccessTokens> folderTokens,
        std::optional<std::vector<PCOSongOverride>> songOverrides) override;
    TemplateRequestContext makeTemplateRequestContext() override;
    [[nodiscard]] std::optional<QString> customTemplateIDForSubmission() const override;
    [[nodiscard]] QStringList templateQuestionsAhead(const QString& alsPath) const override;
    [[nodiscard]] std::optional<TemplateSetupGate::Ahead> templateCheckAhead(const QString& alsPath) const override;
    [[nodiscard]] std::optional<QString> accessToken() const override;
    void presentSongAudioAccessPrompt(bool restoreAccess) override;
    void releaseGenerationAccess() override;

    // The request is taken by value because a coroutine keeps by-value parameters in its own
    // frame: they survive a suspension even when the caller's object is gone. A reference would
    // not.
    QCoro::Task<> submitGeneration(EngineGenerationRequest request, QString planTitle) override;
    QCoro::Task<> submitManualGeneration(EngineManualGenerationRequest request, QString projectName) override;
    QCoro::Task<> startManualGeneration(ManualGenerationStart start) override;

private:
    // A plain pointer does not become null when the view model is destroyed, so the lifetime rule
    // on the constructor is what keeps it valid.
    GenerationViewModel* m_viewModel;
    // Holding a callable rather than a string lets each read fetch the token that is current at
    // that moment.
    std::function<std::optional<QString>()> m_accessToken;
};
