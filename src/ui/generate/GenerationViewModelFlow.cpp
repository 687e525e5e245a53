#include "ui/generate/GenerationViewModelFlow.h"

#include "generation/GenerationViewModel.h"

GenerationViewModelFlow::GenerationViewModelFlow(
    GenerationViewModel* viewModel, std::function<std::optional<QString>()> accessToken, QObject* parent)
    : GenerateGenerationFlow(parent)
    , m_viewModel(viewModel)
    , m_accessToken(std::move(accessToken))
{
    Q_ASSERT(m_viewModel);
    for (auto signal : { &GenerationViewModel::isSubmittingGenerationChanged,
             &GenerationViewModel::partialStemsConfirmationChanged, &GenerationViewModel::matchReviewConfirmationChanged,
             &GenerationViewModel::fileAccessPromptChanged }) {
        connect(m_viewModel, signal, this, &GenerateGenerationFlow::stateChanged);
    }
    connect(m_viewModel, &GenerationViewModel::transientAlertMessageChanged, this,
        &GenerateGenerationFlow::transientAlertMessageChanged);
}

bool GenerationViewModelFlow::isSubmittingGeneration() const
{
    return m_viewModel->isSubmittingGeneration();
}

bool GenerationViewModelFlow::isPlanWaitingForPartialStems() const
{
    return m_viewModel->isPlanWaitingForPartialStems();
}

std::optional<PartialStemsConfirmationState> GenerationViewModelFlow::partialStemsConfirmation() const
{
    return m_viewModel->partialStemsConfirmation();
}

bool GenerationViewModelFlow::isManualSetWaitingForPartialStems() const
{
    return m_viewModel->partialStemsSubmission() && !m_viewModel->isPlanWaitingForPartialStems();
}

std::optional<QString> GenerationViewModelFlow::transientAlertMessage() const
{
    return m_viewModel->transientAlertMessage();
}

bool GenerationViewModelFlow::transientAlertOffersOutputFolder() const
{
    return m_viewModel->transientAlertOffersOutputFolder();
}

void GenerationViewModelFlow::setTransientAlertMessage(std::optional<QString> message)
{
    m_viewModel->setTransientAlertMessage(std::move(message));
}

std::optional<FileAccessPromptState> GenerationViewModelFlow::fileAccessPrompt() const
{
    return m_viewModel->fileAccessPrompt();
}

void GenerationViewModelFlow::setFileAccessPrompt(std::optional<FileAccessPromptState> prompt)
{
    m_viewModel->setFileAccessPrompt(std::move(prompt));
}

std::optional<ManualSubmission> GenerationViewModelFlow::beginManualPartialStemsContinuation()
{
    return m_viewModel->beginManualPartialStemsContinuation();
}

void GenerationViewModelFlow::continuePartialStemsGeneration()
{
    m_viewModel->continuePartialStemsGeneration();
}

void GenerationViewModelFlow::cancelPartialStemsGeneration()
{
    m_viewModel->cancelPartialStemsGeneration();
}

void GenerationViewModelFlow::dismissPartialStemsConfirmation()
{
    m_viewModel->dismissPartialStemsConfirmation();
}

void GenerationViewModelFlow::cancelMatchReviewIfPresented()
{
    m_viewModel->cancelMatchReviewIfPresented();
}

QCoro::Task<GenerationPathAccess> GenerationViewModelFlow::preparePathAccess(bool includeStems, bool skipStemsPath)
{
    return m_viewModel->folderAccess().preparePathAccess(includeStems, skipStemsPath);
}

QCoro::Task<GenerationSandboxTokens> GenerationViewModelFlow::prepareSandboxTokens(GenerationPathAccess access,
    std::shared_ptr<FolderAccessTokens> folderTokens, std::optional<std::vector<PCOSongOverride>> songOverrides)
{
    // The start's token record becomes the generation's: its tokens are the ones released at the end.
    return m_viewModel->folderAccess().prepareSandboxTokens(
        std::move(folderTokens), std::move(access), std::move(songOverrides));
}

TemplateRequestContext GenerationViewModelFlow::makeTemplateRequestContext()
{
    return m_viewModel->folderAccess().makeTemplateRequestContext();
}

QStringList GenerationViewModelFlow::templateQuestionsAhead(const QString& alsPath) const
{
    return m_viewModel->templateQuestionsAhead(alsPath);
}

std::optional<TemplateSetupGate::Ahead> GenerationViewModelFlow::templateCheckAhead(const QString& alsPath) const
{
    return m_viewModel->templateCheckAhead(alsPath);
}

std::optional<QString> GenerationViewModelFlow::customTemplateIDForSubmission() const
{
    return m_viewModel->folderAccess().customTemplateIDForSubmission();
}

std::optional<QString> GenerationViewModelFlow::accessToken() const
{
    return m_accessToken ? m_accessToken() : std::nullopt;
}

void GenerationViewModelFlow::presentSongAudioAccessPrompt(bool restoreAccess)
{
    m_viewModel->presentSongAudioAccessPrompt(restoreAccess);
}

void GenerationViewModelFlow::releaseGenerationAccess()
{
    m_viewModel->releaseGenerationAccess();
}

QCoro::Task<> GenerationViewModelFlow::submitGeneration(EngineGenerationRequest request, QString planTitle)
{
    return m_viewModel->submitGeneration(std::move(request), std::move(planTitle));
}

QCoro::Task<> GenerationViewModelFlow::submitManualGeneration(EngineManualGenerationRequest request, QString projectName)
{
    // The screen resubmits only to continue after the partial-stems question; that submission
    // ends the continuation when it is over, so a later question can be dismissed again.
    if (m_viewModel->isContinuingPartialStemsGeneration()) {
        return m_viewModel->continueManualPartialStemsSubmission(std::move(request), std::move(projectName));
    }
    return m_viewModel->submitManualGeneration(std::move(request), std::move(projectName));
}

QCoro::Task<> GenerationViewModelFlow::startManualGeneration(ManualGenerationStart start)
{
    std::vector<QString> roots;
    if (start.searchRoots) {
        roots.assign(start.searchRoots->begin(), start.searchRoots->end());
    }
    return m_viewModel->startManualGeneration(std::move(start.projectName), std::move(start.songs),
        std::move(start.stemsPath), std::move(roots), std::move(start.locatorMode), std::move(start.guideLanguage),
        std::move(start.transpositions), std::nullopt, std::nullopt);
}
