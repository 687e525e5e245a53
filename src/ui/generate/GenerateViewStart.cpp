// Starting a generation: the options captured at the start, the plan start with its guards,
// folder access, sandbox tokens, template and request, the hand-off of a hand-entered set, and
// the search roots; and the template and folder actions of the cards.

#include "ui/generate/GenerateView.h"

#include "discovery/KeyTransposition.h"
#include "engine/client/EngineTransportFailure.h"
#include "generation/GenerationViewModel.h"
#include "state/EngineErrorText.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FileAccessAuthorizing.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/SandboxExtensionBridge.h"
#include "services/StemOverrideAccessManager.h"
#include "services/StemsPathManager.h"
#include "templates/TemplateBookmarkManager.h"

#include "support/async/PostTask.h"

#include <QDir>
#include <QScopeGuard>

using namespace Qt::Literals::StringLiterals;

// ---- Search roots ----------------------------------------------------------------------------

QStringList GenerateView::stemSearchRoots()
{
    return GenerateSearchRoots::begin(m_environment);
}

void GenerateView::endSearchRootAccess()
{
    GenerateSearchRoots::end(m_environment);
}

// ---- Start -----------------------------------------------------------------------------------

void GenerateView::startGeneration()
{
    // One start at a time, from the first press on: a second press while folder access is still
    // being prepared would otherwise start a second generation.
    if (m_isStartingGeneration) {
        return;
    }
    m_isStartingGeneration = true;
    Q_EMIT primaryActionChanged();
    cvl::postTask(this, [this]() -> QCoro::Task<> {
        // The marker mode and the guide language are fixed now; everything else is read when the
        // start runs.
        std::optional<QString> locator = locatorMode(m_markerMode);
        QString language = rawValue(m_guideLanguage);
        cvl::postTask(this, [this, locator, language]() -> QCoro::Task<> { return runStart(locator, language); });
        co_return;
    });
}

QCoro::Task<> GenerateView::runStart(std::optional<QString> locator, QString language)
{
    QPointer<GenerateView> self(this);
    GenerateStartOptions options;
    options.includeStems = m_includeStems;
    options.useWhisperLabels = m_useWhisperLabels;
    options.locatorMode = std::move(locator);
    options.guideLanguage = std::move(language);
    options.projectName = GenerationViewModel::composeProjectName(m_planTitle, planDates());
    co_await m_mode->start(std::move(options));
    if (self) {
        m_isStartingGeneration = false;
        ++m_finishedStartCount;
        Q_EMIT primaryActionChanged();
    }
}

// ---- Template and folders --------------------------------------------------------------------

void GenerateView::selectDefaultTemplate()
{
    m_environment.templateBookmarkManager->selectDefaultTemplate();
}

QCoro::Task<> GenerateView::chooseCustomTemplate()
{
    QPointer<GenerateView> self(this);
    TemplateBookmarkManager* templates = m_environment.templateBookmarkManager;
    // The tile takes the user's own template back when one is kept; once it is chosen, the tile
    // (and the card's link) picks another.
    if (!templates->selection().isCustom() && templates->selectStoredTemplate()) {
        templates->recordValidation(
            TemplateValidationState::pending, L10n::string(u"generate.template.validation_pending"_s));
        co_return;
    }
    std::optional<TemplateSelectionState> selection;
    std::exception_ptr failure;
    try {
        selection = co_await templates->chooseTemplateFolder();
    } catch (const TemplateBookmarkManager::SelectionError& error) {
        if (error.errorCase() == TemplateBookmarkManager::SelectionError::Case::multipleAlsFound) {
            if (self) {
                m_templateDisambiguationProjectURL = error.projectURL();
                m_templateDisambiguationCandidates = error.alsCandidates();
                Q_EMIT dialogsChanged();
            }
            co_return;
        }
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        showAlert(generateFailureText(failure));
        co_return;
    }
    if (selection) {
        templates->recordValidation(
            TemplateValidationState::pending, L10n::string(u"generate.template.validation_pending"_s));
    }
}

QCoro::Task<> GenerateView::confirmTemplateDisambiguation(QUrl projectURL, QUrl alsURL)
{
    QPointer<GenerateView> self(this);
    TemplateBookmarkManager* templates = m_environment.templateBookmarkManager;
    std::exception_ptr failure;
    try {
        co_await templates->stageSelection(projectURL, alsURL);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        showAlert(generateFailureText(failure));
        co_return;
    }
    templates->recordValidation(TemplateValidationState::pending, L10n::string(u"generate.template.validation_pending"_s));
}

bool GenerateView::isShowingTemplateDisambiguation() const
{
    return m_templateDisambiguationProjectURL.has_value() && !m_templateDisambiguationCandidates.empty();
}

void GenerateView::setShowingTemplateDisambiguation(bool showing)
{
    if (showing) {
        return;
    }
    m_templateDisambiguationProjectURL.reset();
    m_templateDisambiguationCandidates.clear();
    Q_EMIT dialogsChanged();
}

void GenerateView::chooseTemplateCandidate(const QUrl& alsURL)
{
    if (!m_templateDisambiguationProjectURL) {
        return;
    }
    const QUrl projectURL = *m_templateDisambiguationProjectURL;
    m_templateDisambiguationProjectURL.reset();
    m_templateDisambiguationCandidates.clear();
    Q_EMIT dialogsChanged();
    cvl::postTask(this, [this, projectURL, alsURL]() -> QCoro::Task<> {
        return confirmTemplateDisambiguation(projectURL, alsURL);
    });
}

QCoro::Task<> GenerateView::pickOutputFolder()
{
    (void)co_await m_environment.outputPathManager->pickFolder();
}

QCoro::Task<> GenerateView::pickStemsFolder()
{
    // The stems manager's own picker reports where the chosen folder lies.
    (void)co_await m_environment.stemsPathManager->pickFolder();
}

void GenerateView::clearStemsFolder()
{
    m_environment.stemsPathManager->inner()->clearSelection();
}
