#include "ui/generate/GenerateView.h"

#include "state/EngineStatusBadge.h"

#include "ui/common/PlanDateWording.h"

#include "services/AdditionalStemsLibrariesManager.h"
#include "services/DialogService.h"
#include "services/FileAccessAuthorizing.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/StemOverrideAccessManager.h"
#include "services/StemsPathManager.h"
#include "templates/TemplateBookmarkManager.h"

#include "support/async/CancellationError.h"
#include "support/async/PostTask.h"
#include "support/settings/UserDefaults.h"

#include <utility>

using namespace Qt::Literals::StringLiterals;

const QString GenerateView::kGuideLanguageKey = u"guideLanguagePreference"_s;
const QString GenerateView::kMarkerModeKey = u"markerModePreference"_s;
const QString GenerateView::kLabelSourceKey = u"projectLabelSourcePreference"_s;

GenerateView::GenerateView(GenerateViewEnvironment environment, QString serviceTypeID, QString planID,
    QString planTitle, QString planDates, Mode mode, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_serviceTypeID(std::move(serviceTypeID))
    , m_planID(std::move(planID))
    , m_planTitle(std::move(planTitle))
    , m_planDates(std::move(planDates))
{
    Q_ASSERT(m_environment.appModel && m_environment.outputPathManager && m_environment.templateBookmarkManager
        && m_environment.stemsPathManager && m_environment.fileAccessManager
        && m_environment.additionalLibrariesManager && m_environment.generationViewModel);
    m_stemCandidateFinder
        = m_environment.makeStemFinder ? m_environment.makeStemFinder() : GenerateStemFinding::makeDefault();
    if (m_environment.defaults == nullptr) {
        m_environment.defaults = &cvl::UserDefaults::standard();
    }
    if (m_environment.dialogs == nullptr) {
        m_environment.dialogs = &DialogService::shared();
    }
    const std::optional<QString> storedLanguage = m_environment.defaults->stringValue(kGuideLanguageKey);
    m_guideLanguage = storedLanguage ? guideLanguageFromRawValue(*storedLanguage).value_or(GuideLanguage::english)
                                     : GuideLanguage::english;

    // The plan part carries the screen's plan-song task, which runs in both modes (with the
    // identifiers "manual" on a hand-entered set's screen); the hand-entered set's part is built
    // for its own screen only. The screen's mode is one of them.
    m_plan = new GeneratePlanSongs(
        m_environment, m_stemCandidateFinder, [this] { return m_includeStems; }, m_serviceTypeID, m_planID,
        m_planTitle, this);
    connect(m_plan, &GeneratePlanSongs::changed, this, &GenerateView::notifySongs);
    // A load puts the options back to the plan's defaults: those of the plan's last build when
    // there was one ("Generate Again" keeps the user's choices), else the app's.
    connect(m_plan, &GeneratePlanSongs::loadStarted, this, [this] {
        takePlanOptions();
        Q_EMIT optionsChanged();
    });
    m_mode = m_plan;
    if (mode == Mode::handEntered) {
        m_manual = new GenerateManualSet(m_environment, m_stemCandidateFinder, [this] { return m_includeStems; }, this);
        connect(m_manual, &GenerateManualSet::changed, this, &GenerateView::notifySongs);
        m_mode = m_manual;
    }

    CorvaluneAppState* app = m_environment.appModel;
    connect(app, &CorvaluneAppState::engineLifecycleChanged, this, &GenerateView::engineStatusChanged);
    // The hand-entered set tells of its songs; the set's name is the screen's.
    connect(app, &CorvaluneAppState::manualSetDraftChanged, this, &GenerateView::projectNameChanged);
    connect(m_environment.outputPathManager, &OutputPathManager::displayStateChanged, this, [this] {
        Q_EMIT foldersChanged();
        Q_EMIT primaryActionChanged();
    });
    // The stems folder in use changing starts a new plan-song search.
    OutputPathManager* stemsInner = m_environment.stemsPathManager->inner();
    auto lastStemsPath = std::make_shared<std::optional<QString>>(stemsInner->displayState().effectivePath);
    connect(stemsInner, &OutputPathManager::displayStateChanged, this, [this, stemsInner, lastStemsPath] {
        const std::optional<QString> now = stemsInner->displayState().effectivePath;
        const bool moved = now != *lastStemsPath;
        *lastStemsPath = now;
        Q_EMIT foldersChanged();
        Q_EMIT setupBlockChanged();
        if (moved) {
            for (GenerateMode* part : parts()) {
                part->stemsFolderChanged();
            }
        }
    });
    GenerateGenerationFlow* flow = m_environment.generationViewModel;
    connect(flow, &GenerateGenerationFlow::stateChanged, this, [this] {
        Q_EMIT primaryActionChanged();
        Q_EMIT dialogsChanged();
    });
    connect(flow, &GenerateGenerationFlow::transientAlertMessageChanged, this, &GenerateView::transientAlertChanged);
    connect(&LocalizationManager::shared(), &LocalizationManager::revisionChanged, this, &GenerateView::notifyAll);
    TemplateBookmarkManager* templates = m_environment.templateBookmarkManager;
    connect(templates, &TemplateBookmarkManager::selectionChanged, this, &GenerateView::templateChanged);
    connect(templates, &TemplateBookmarkManager::isPreparingSelectionChanged, this, &GenerateView::templateChanged);
    connect(app, &CorvaluneAppState::pcoStateChanged, this, &GenerateView::setupBlockChanged);

    // The tour waits while the setup block is up.
    connect(this, &GenerateView::setupBlockChanged, this, &GenerateView::tellSetupBlock);
    // The song lists' rows show the stems switch and the library too.
    connect(this, &GenerateView::songListsChanged, this, &GenerateView::refreshRows);
    refreshRows();
}

GenerateView::~GenerateView()
{
    // A screen that goes with its block up no longer holds the tour back.
    if (m_toldSetupBlock) {
        m_toldSetupBlock->setSetupBlockShown(false);
    }
    // The song parts work over this screen's environment and stems switch: they go first, and
    // tell this screen nothing on their way out.
    m_mode = nullptr;
    for (QObject* part : { static_cast<QObject*>(m_plan), static_cast<QObject*>(m_manual) }) {
        if (part != nullptr) {
            disconnect(part, nullptr, this, nullptr);
        }
    }
    delete std::exchange(m_plan, nullptr);
    delete std::exchange(m_manual, nullptr);
}

std::unique_ptr<GenerateView> GenerateView::initForServicePlan(GenerateViewEnvironment environment,
    QString serviceTypeID, QString planID, QString planTitle, QString planDates, QDateTime planDate, QObject* parent)
{
    std::unique_ptr<GenerateView> view(new GenerateView(std::move(environment), std::move(serviceTypeID),
        std::move(planID), std::move(planTitle), std::move(planDates), Mode::plan, parent));
    view->m_planDate = std::move(planDate);
    view->takePlanOptions();
    return view;
}

QString GenerateView::planDates() const
{
    if (!m_planDate.isValid()) {
        return m_planDates;
    }
    return cvl::ui::formatPlanDate(m_planDate, m_environment.now ? m_environment.now() : QDateTime::currentDateTimeUtc(),
        LocalizationManager::shared().currentLocale().name());
}

std::unique_ptr<GenerateView> GenerateView::initForManualSet(GenerateViewEnvironment environment, QObject* parent)
{
    std::unique_ptr<GenerateView> view(
        new GenerateView(std::move(environment), u"manual"_s, u"manual"_s, QString(), QString(), Mode::handEntered, parent));
    view->takePlanOptions();
    return view;
}

QString GenerateView::authExpiredMessage()
{
    return GeneratePlanSongs::authExpiredMessage();
}

std::vector<GenerateMode*> GenerateView::parts() const
{
    std::vector<GenerateMode*> built { m_plan };
    if (m_manual != nullptr) {
        built.push_back(m_manual);
    }
    return built;
}

void GenerateView::notifySongs()
{
    Q_EMIT songListsChanged();
    Q_EMIT primaryActionChanged();
}

void GenerateView::notifyAll()
{
    Q_EMIT planHeaderChanged();
    Q_EMIT engineStatusChanged();
    Q_EMIT foldersChanged();
    Q_EMIT templateChanged();
    Q_EMIT optionsChanged();
    notifySongs();
    Q_EMIT projectNameChanged();
    Q_EMIT dialogsChanged();
    Q_EMIT setupBlockChanged();
}

// ---- Screen state ----------------------------------------------------------------------------

void GenerateView::setIncludeStems(bool include)
{
    if (m_includeStems == include) {
        return;
    }
    m_includeStems = include;
    Q_EMIT optionsChanged();
    Q_EMIT primaryActionChanged();
    for (GenerateMode* part : parts()) {
        part->includeStemsChanged(include);
    }
}

void GenerateView::setShowingAlert(bool showing)
{
    if (m_isShowingAlert != showing) {
        m_isShowingAlert = showing;
        Q_EMIT dialogsChanged();
    }
}

void GenerateView::setUseWhisperLabels(bool use)
{
    m_environment.defaults->setString(kLabelSourceKey, use ? u"whisper"_s : u"pco"_s);
    if (m_useWhisperLabels != use) {
        m_useWhisperLabels = use;
        Q_EMIT optionsChanged();
    }
}

void GenerateView::setMarkerMode(GenerationMarkerMode mode)
{
    m_environment.defaults->setString(kMarkerModeKey, rawValue(mode));
    if (m_markerMode != mode) {
        m_markerMode = mode;
        Q_EMIT optionsChanged();
    }
}

void GenerateView::setMarkerModeText(const QString& raw)
{
    if (const auto mode = generationMarkerModeFromRawValue(raw)) {
        setMarkerMode(*mode);
    }
}

void GenerateView::setGuideLanguage(GuideLanguage language)
{
    m_environment.defaults->setString(kGuideLanguageKey, rawValue(language));
    if (m_guideLanguage != language) {
        m_guideLanguage = language;
        Q_EMIT optionsChanged();
    }
}

void GenerateView::setGuideLanguageText(const QString& raw)
{
    if (const auto language = guideLanguageFromRawValue(raw)) {
        setGuideLanguage(*language);
    }
}

void GenerateView::setShowingPCOSetupSheet(bool showing)
{
    if (m_isShowingPCOSetupSheet != showing) {
        m_isShowingPCOSetupSheet = showing;
        Q_EMIT dialogsChanged();
    }
}

void GenerateView::showAlert(const QString& message)
{
    m_alertMessage = message;
    m_isShowingAlert = true;
    Q_EMIT dialogsChanged();
}

// ---- Derived values --------------------------------------------------------------------------

bool GenerateView::isUsingDefaultOutputFolder() const
{
    const auto& display = m_environment.outputPathManager->displayState();
    return !display.resolvedPath && display.effectivePath;
}

bool GenerateView::needsFolderSelection() const
{
    return !m_environment.outputPathManager->displayState().effectivePath;
}

QString GenerateView::displayedOutputPath() const
{
    const auto& effective = m_environment.outputPathManager->displayState().effectivePath;
    return effective ? *effective : L10n::string(u"common.no_folder_selected"_s);
}

QString GenerateView::folderButtonTitle() const
{
    return m_environment.outputPathManager->displayState().effectivePath ? L10n::string(u"common.change_folder"_s)
                                                                         : L10n::string(u"common.choose_folder"_s);
}

QString GenerateView::outputFolderNote() const
{
    const auto& display = m_environment.outputPathManager->displayState();
    if (display.resolvedPath) {
        return L10n::string(u"generate.output.selected_folder_note"_s);
    }
    if (display.effectivePath) {
        return L10n::string(u"generate.output.default_folder_note"_s);
    }
    return L10n::string(u"generate.output.choose_folder_note"_s);
}

QColor GenerateView::engineStatusColor() const
{
    return EngineStatusBadge::of(*m_environment.appModel).color;
}

QString GenerateView::engineStatusLabel() const
{
    return EngineStatusBadge::of(*m_environment.appModel).label;
}

std::optional<QString> GenerateView::stemsFolderPath() const
{
    return m_environment.stemsPathManager->inner()->displayState().effectivePath;
}

bool GenerateView::isStemsFolderMissing() const
{
    return !stemsFolderPath();
}

// ---- Lifecycle -------------------------------------------------------------------------------

void GenerateView::appear()
{
    m_isOnDisplay = true;
    tellSetupBlock();
    for (GenerateMode* part : parts()) {
        part->appear();
    }
}

void GenerateView::disappear()
{
    m_isOnDisplay = false;
    tellSetupBlock();
    for (GenerateMode* part : parts()) {
        part->disappear();
    }
    m_environment.generationViewModel->dismissPartialStemsConfirmation();
}

GenerationMarkerMode GenerateView::keptMarkerMode() const
{
    const std::optional<QString> stored = m_environment.defaults->stringValue(kMarkerModeKey);
    return stored ? generationMarkerModeFromRawValue(*stored).value_or(GenerationMarkerMode::regular)
                  : GenerationMarkerMode::regular;
}

void GenerateView::takePlanOptions()
{
    // The user's last choices, kept like the guide language: "Generate Again" comes back to a
    // screen built afresh (the finished job is gone by then), and a restart starts one too.
    m_useWhisperLabels = m_environment.defaults->stringValue(kLabelSourceKey) != std::optional<QString>(u"pco"_s);
    m_markerMode = keptMarkerMode();
    const EngineGenerationRequest* lastBuild = m_mode->lastBuild();
    if (lastBuild == nullptr) {
        return;
    }
    const EngineGenerationRequest& last = *lastBuild;
    m_useWhisperLabels = last.projectLabelSource != std::optional<QString>(u"pco"_s);
    if (last.locatorMode) {
        m_markerMode = generationMarkerModeFromRawValue(*last.locatorMode).value_or(GenerationMarkerMode::regular);
    }
}

void GenerateView::tellSetupBlock()
{
    const bool shown = m_isOnDisplay && showsSetupBlock();
    if (shown == !m_toldSetupBlock.isNull()) {
        return;
    }
    m_toldSetupBlock = shown ? m_environment.appModel : nullptr;
    m_environment.appModel->setSetupBlockShown(shown);
}

// ---- Partial-stems question ------------------------------------------------------------------

bool GenerateView::isShowingPartialStemsDialog() const
{
    return m_environment.generationViewModel->partialStemsConfirmation().has_value();
}

QString GenerateView::partialStemsTitle() const
{
    // The engine words its question in English: the screen asks it in its own language.
    return L10n::string(u"generate.stems.partial_title"_s);
}

QString GenerateView::partialStemsMessage() const
{
    const auto confirmation = m_environment.generationViewModel->partialStemsConfirmation();
    if (!confirmation) {
        return QString();
    }
    // The user decides for songs by name: the engine's count alone does not say which ones.
    if (!confirmation->skippedSongs.isEmpty()) {
        QStringList names;
        for (const QString& title : confirmation->skippedSongs) {
            names.append(L10n::format(u"generate.stems.partial_song"_s, title));
        }
        return L10n::format(u"generate.stems.partial_named"_s, names.join(u"\n"_s));
    }
    return confirmation->message;
}

void GenerateView::setShowingPartialStemsDialog(bool showing)
{
    if (!showing) {
        m_environment.generationViewModel->dismissPartialStemsConfirmation();
    }
}

void GenerateView::continueAfterPartialStems()
{
    GenerateGenerationFlow* flow = m_environment.generationViewModel;
    if (!flow->isManualSetWaitingForPartialStems()) {
        flow->continuePartialStemsGeneration();
        return;
    }
    // Taken over in one step, before the dialog's dismissal runs, so the dismissal sees the
    // continuation and keeps it.
    std::optional<ManualSubmission> pending = flow->beginManualPartialStemsContinuation();
    if (!pending) {
        return;
    }
    EngineManualGenerationRequest request = pending->request.withAllowPartialStems(true);
    QString projectName = pending->projectName;
    QPointer<GenerateGenerationFlow> guardedFlow(flow);
    cvl::postTask(this, [guardedFlow, request = std::move(request), projectName]() -> QCoro::Task<> {
        if (guardedFlow) {
            co_await guardedFlow->submitManualGeneration(request, projectName);
        }
    });
}

void GenerateView::cancelPartialStems()
{
    m_environment.generationViewModel->cancelPartialStemsGeneration();
}

void GenerateView::transientAlertChanged()
{
    GenerateGenerationFlow* flow = m_environment.generationViewModel;
    const std::optional<QString> message = flow->transientAlertMessage();
    if (!message) {
        return;
    }
    showAlert(*message);
    flow->setTransientAlertMessage(std::nullopt);
}

// ---- Previews --------------------------------------------------------------------------------

void GenerateView::showState(ShownState state)
{
    for (GenerateMode* part : parts()) {
        part->showState(state);
    }
    m_isShowingStemsFolderWarning = state.stemsFolderWarning.has_value();
    m_stemsFolderWarningMessage = state.stemsFolderWarning.value_or(QString());
    m_templateDisambiguationProjectURL = std::move(state.templateFolder);
    m_templateDisambiguationCandidates = std::move(state.templateCandidates);
    notifyAll();
}
