// What the screen's look reads and the buttons it offers: the song rows of both lists, the
// template, folder and dialog texts and the setup-required block.

#include "ui/generate/GenerateView.h"

#include "generation/GenerationViewModel.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"
#include "analytics/Analytics.h"
#include "templates/TemplateBookmarkManager.h"

#include "support/async/PostTask.h"

using namespace Qt::Literals::StringLiterals;

// ---- Rows ------------------------------------------------------------------------------------

void GenerateView::refreshRows()
{
    // The lists' rows show the screen's stems switch and library.
    for (GenerateMode* part : parts()) {
        part->refreshRows();
    }
}

// ---- Texts of the cards and dialogs ----------------------------------------------------------

bool GenerateView::isSubmittingGeneration() const
{
    // The view model counts as submitting only once folder access is prepared; the screen's own
    // start covers the whole way from the press to the submission's outcome.
    return m_isStartingGeneration || m_environment.generationViewModel->isSubmittingGeneration();
}

QString GenerateView::projectName() const
{
    return m_environment.appModel->manualSetDraft().name;
}

QString GenerateView::projectFileNote() const
{
    // The name the start sends, formed as the start forms it (a name already in the output folder
    // still gets its number then).
    const std::optional<QString> name = isManualMode()
        ? GenerationViewModel::composeProjectName(projectName(), QString())
        : GenerationViewModel::composeProjectName(m_planTitle, planDates());
    if (!name || name->isEmpty()) {
        return QString();
    }
    return L10n::format(u"generate.output.saved_as"_s, *name + u".als"_s);
}

void GenerateView::setProjectName(const QString& name)
{
    ManualSetlist draft = m_environment.appModel->manualSetDraft();
    if (draft.name == name) {
        return;
    }
    draft.name = name;
    m_environment.appModel->setManualSetDraft(std::move(draft));
}

QString GenerateView::outputEffectivePath() const
{
    return m_environment.outputPathManager->displayState().effectivePath.value_or(QString());
}

QString GenerateView::stemsEffectivePath() const
{
    return stemsFolderPath().value_or(QString());
}

QString GenerateView::templateMode() const
{
    return m_environment.templateBookmarkManager->selection().templateMode == TemplateMode::customCompatible
        ? u"customCompatible"_s
        : u"default"_s;
}

QString GenerateView::templateDisplayName() const
{
    const TemplateSelectionState& selection = m_environment.templateBookmarkManager->selection();
    // The built-in template's stored name is a fixed English word (it is also its identifier); the
    // screen names it in the user's language.
    if (selection.templateMode == TemplateMode::defaultTemplate) {
        return L10n::string(u"template.default.display_name"_s);
    }
    return selection.templateDisplayName;
}

QString GenerateView::templateProjectDir() const
{
    return m_environment.templateBookmarkManager->selection().templateProjectDir.value_or(QString());
}

QString GenerateView::storedTemplateName() const
{
    return m_environment.templateBookmarkManager->storedTemplateName();
}

QString GenerateView::templateValidationState() const
{
    const auto state = m_environment.templateBookmarkManager->selection().validationState;
    if (!state) {
        return QString();
    }
    switch (*state) {
    case TemplateValidationState::pending:
        return u"pending"_s;
    case TemplateValidationState::pass:
        return u"pass"_s;
    case TemplateValidationState::warn:
        return u"warn"_s;
    }
    return QString();
}

QString GenerateView::templateValidationSummary() const
{
    const auto& selection = m_environment.templateBookmarkManager->selection();
    // A passed check is the app's own words, kept with the selection in the language of the day it
    // passed: worded now, it follows the language the user reads.
    if (selection.validationState == TemplateValidationState::pass) {
        // "Ready to build" is only true of a template that asks nothing more: one the build will
        // question first (where its stems go, a track's role) says what it will ask.
        const QStringList ahead = m_environment.generationViewModel->templateQuestionsAhead(
            selection.templateALSPath.value_or(QString()));
        if (ahead.size() == 1) {
            return L10n::format(u"generate.template.validation_question"_s, ahead.front());
        }
        if (ahead.size() > 1) {
            return L10n::format(u"generate.template.validation_questions"_s, static_cast<qint64>(ahead.size()),
                ahead.front());
        }
        return L10n::string(u"generate.template.validation_ready"_s);
    }
    return selection.validationSummary.value_or(QString());
}

bool GenerateView::isPreparingCustomTemplate() const
{
    return m_environment.templateBookmarkManager->isPreparingSelection();
}

QStringList GenerateView::templateCandidateNames() const
{
    QStringList names;
    for (const QUrl& url : m_templateDisambiguationCandidates) {
        names.append(url.fileName());
    }
    return names;
}

// ---- Buttons that start work -----------------------------------------------------------------

void GenerateView::requestCustomTemplate()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { return chooseCustomTemplate(); });
}

void GenerateView::requestOutputFolder()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { return pickOutputFolder(); });
}

void GenerateView::requestStemsFolder()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { return pickStemsFolder(); });
}

void GenerateView::chooseTemplateCandidateAt(int index)
{
    if (index >= 0 && static_cast<size_t>(index) < m_templateDisambiguationCandidates.size()) {
        const QUrl chosen = m_templateDisambiguationCandidates[static_cast<size_t>(index)];
        chooseTemplateCandidate(chosen);
    }
}

void GenerateView::fileAccessPromptChooseFolderFromDialog()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { return fileAccessPromptChooseFolder(); });
}

void GenerateView::chooseDifferentService()
{
    m_environment.appModel->setCurrentScreen(Screen::service());
}

void GenerateView::showHistory()
{
    m_environment.appModel->setShowingHistory(true);
}

void GenerateView::showSettings()
{
    m_environment.appModel->setShowingSettings(true);
}

// ---- The setup-required block ----------------------------------------------------------------

bool GenerateView::isPCOMissing() const
{
    if (!m_mode->needsPlanningCenter()) {
        return false;
    }
    return m_environment.isPCOConfigured ? !m_environment.isPCOConfigured()
                                         : !m_environment.appModel->property("isPCOConfigured").toBool();
}

bool GenerateView::showsSetupBlock() const
{
    return isPCOMissing() || isStemsFolderMissing();
}

QString GenerateView::setupBlockMessage() const
{
    if (isPCOMissing()) {
        return isStemsFolderMissing() ? L10n::string(u"generate.setup_block.message.pco_and_stems"_s)
                                      : L10n::string(u"generate.setup_block.message.pco"_s);
    }
    return L10n::string(u"generate.setup_block.message.stems"_s);
}

QString GenerateView::setupBlockSymbol() const
{
    return isPCOMissing() ? u"link.badge.plus"_s : u"folder.badge.plus"_s;
}

QString GenerateView::setupBlockButtonText() const
{
    return isPCOMissing() ? L10n::string(u"onboarding.ready.connect"_s)
                          : L10n::string(u"generate.setup_block.choose_stems"_s);
}

QString GenerateView::setupBlockBackText() const
{
    // Worded for where it leads.
    return m_mode->backScreen() == Screen::modePicker() ? L10n::string(u"generate.setup_block.back_to_build"_s)
                                                        : L10n::string(u"generate.setup_block.back_to_services"_s);
}

void GenerateView::performSetupBlockPrimaryAction()
{
    if (isPCOMissing()) {
        setShowingPCOSetupSheet(true);
        return;
    }
    StemsPathManager* stems = m_environment.stemsPathManager;
    cvl::postTask(this, [stems]() -> QCoro::Task<> { (void)co_await stems->pickFolder(); });
}

void GenerateView::performSetupBlockBackAction()
{
    m_environment.appModel->setCurrentScreen(m_mode->backScreen());
}

void GenerateView::trackSetupBlockShown()
{
    if (m_hasCapturedSetupBlockShown) {
        return;
    }
    m_hasCapturedSetupBlockShown = true;
    const AnalyticsProperties properties {
        { AnalyticsProperty::missingPco, isPCOMissing() },
        { AnalyticsProperty::missingStemsFolder, isStemsFolderMissing() },
    };
    if (m_environment.capture) {
        m_environment.capture(AnalyticsEvent::setupBlockedGeneration, properties);
    } else {
        Analytics::capture(AnalyticsEvent::setupBlockedGeneration, properties);
    }
}
