/*
 * Builds the generate screen from its parts and keeps them in step. The order of construction
 * matters, since some parts read others and Qt calls slots in the order they were connected. Song
 * changes pass through notifySongs(), which has the rows refreshed and then announces the primary
 * button; a language change goes through notifyAll(). A build requested through navigation is held
 * in m_requestedBuild until the button's action shows that the songs are ready. The two init
 * functions finish the setup by taking the starting options.
 */
#include "ui/generate/GenerateView.h"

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

GenerateView::GenerateView(GenerateViewEnvironment environment, QString serviceTypeID, QString planID,
    QString planTitle, QString planDates, Mode mode, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_serviceTypeID(std::move(serviceTypeID))
    , m_planID(std::move(planID))
    , m_planTitle(std::move(planTitle))
    , m_planDates(std::move(planDates))
{
    // makeStemFinder and now are left out of the check, as each has a fallback where it is used.
    // The assertion is compiled out when QT_NO_DEBUG is defined.
    Q_ASSERT(m_environment.appModel && m_environment.outputPathManager && m_environment.templateBookmarkManager
        && m_environment.stemsPathManager && m_environment.fileAccessManager && m_environment.additionalLibrariesManager
        && m_environment.generationViewModel && m_environment.defaults && m_environment.bookmarks
        && m_environment.dialogs);
    m_stemCandidateFinder
        = m_environment.makeStemFinder ? m_environment.makeStemFinder() : GenerateStemFinding::makeDefault();
    m_options = new GenerateOptions(*m_environment.defaults, m_environment.appModel, this);
    m_header = new GenerateHeader(*m_environment.appModel, this);
    // Before the screen's own connections to the folders: the cards hear of a move first.
    m_folders = new GenerateFolders(*m_environment.outputPathManager, *m_environment.stemsPathManager, this);
    m_templateCard = new GenerateTemplateCard(
        *m_environment.templateBookmarkManager, *m_environment.generationViewModel, *m_environment.appModel, this);
    connect(
        m_templateCard, &GenerateTemplateCard::failed, this, [this](const QString& message) { showAlert(message); });
    // A template the build's Live cannot open turns the button into the build for the template's Live.
    connect(m_templateCard, &GenerateTemplateCard::changed, this, &GenerateView::primaryActionChanged);

    // The plan part carries the screen's plan-song task, which runs in both modes (with the
    // identifiers "manual" on a hand-entered set's screen); the hand-entered set's part is built
    // for its own screen only. The screen's mode is one of them.
    m_plan = new GeneratePlanSongs(
        m_environment, m_stemCandidateFinder, [this] { return m_options->includeStems(); }, m_serviceTypeID, m_planID,
        m_planTitle, this);
    connect(m_plan, &GeneratePlanSongs::changed, this, &GenerateView::notifySongs);
    connect(m_plan, &GeneratePlanSongs::outputFolderFailed, this,
        [this](const QString& message) { showAlert(message, true); });
    // A load puts the options back to the plan's defaults: those of the plan's last build when
    // there was one ("Generate Again" keeps the user's choices), else the app's.
    connect(m_plan, &GeneratePlanSongs::loadStarted, this, [this] {
        // Taken before they are announced, so that readers of changed() see the new options. The
        // request moves on when the load starts, not when it ends: startRequestedBuild() itself
        // holds back while the action is fetchingSongs.
        takePlanOptions();
        Q_EMIT m_options->changed();
        if (m_requestedBuild == RequestedBuild::afterLoad) {
            m_requestedBuild = RequestedBuild::whenReady;
        }
    });
    m_mode = m_plan;
    if (mode == Mode::handEntered) {
        m_manual = new GenerateManualSet(
            m_environment, m_stemCandidateFinder, [this] { return m_options->includeStems(); }, this);
        connect(m_manual, &GenerateManualSet::changed, this, &GenerateView::notifySongs);
        m_mode = m_manual;
    }
    // After the song parts: a change of the set tells them first, as it tells the screen.
    GenerateProjectName::PlanName planName;
    if (mode == Mode::plan) {
        // this-> picks the method over the constructor parameter of the same name, whose text has
        // been moved away. The dates are worded at each call, because m_planDate is set only after
        // construction.
        planName = [this] { return std::pair { m_planTitle, this->planDates() }; };
    }
    FolderChoosing* output = m_environment.outputPathManager;
    m_project = new GenerateProjectName(
        *m_environment.appModel, std::move(planName), [output] { return output->displayState().effectivePath; }, this);
    connect(output, &FolderChoosing::displayStateChanged, m_project, &GenerateProjectName::changed);
    m_setupBlock = new GenerateSetupBlock(m_environment, *m_mode, this);

    // The stems switch reaches the primary button and each song part.
    connect(m_options, &GenerateOptions::includeStemsToggled, this, [this](bool include) {
        Q_EMIT primaryActionChanged();
        for (GenerateMode* part : parts()) {
            part->includeStemsChanged(include);
        }
    });

    connect(m_environment.outputPathManager, &OutputPathManager::displayStateChanged, this,
        &GenerateView::primaryActionChanged);
    // The stems folder in use changing starts a new plan-song search.
    OutputPathManager* stemsInner = m_environment.stemsPathManager->inner();
    // displayStateChanged does not say what moved, so the path is compared with the last one, and
    // only a difference, such as from none to a folder, reaches the parts. The shared pointer
    // keeps that value between calls of the lambda.
    auto lastStemsPath = std::make_shared<std::optional<QString>>(stemsInner->displayState().effectivePath);
    connect(stemsInner, &OutputPathManager::displayStateChanged, this, [this, stemsInner, lastStemsPath] {
        const std::optional<QString> now = stemsInner->displayState().effectivePath;
        const bool moved = now != *lastStemsPath;
        *lastStemsPath = now;
        if (moved) {
            for (GenerateMode* part : parts()) {
                part->stemsFolderChanged();
            }
        }
    });
    GenerateGenerationFlow* flow = m_environment.generationViewModel;
    connect(flow, &GenerateGenerationFlow::stateChanged, this, &GenerateView::primaryActionChanged);
    // After the screen's own connection: the button moves before the questions do.
    m_questions = new GenerateBuildQuestions(*flow, *m_environment.stemsPathManager, *m_options, this);
    connect(m_questions, &GenerateBuildQuestions::startRequested, this, &GenerateView::startGeneration);
    connect(flow, &GenerateGenerationFlow::transientAlertMessageChanged, this, &GenerateView::transientAlertChanged);
    connect(&LocalizationManager::shared(), &LocalizationManager::revisionChanged, this, &GenerateView::notifyAll);
    // The song lists' rows show the stems switch and the library too.
    connect(this, &GenerateView::songListsChanged, this, &GenerateView::refreshRows);
    refreshRows();

    // After the rows: the songs' stems folders are read from them.
    m_placement = new GenerateTemplatePlacement(
        *m_environment.templateBookmarkManager, *flow,
        [this] {
            // Lists one folder per matched row, in row order, from the hand-entered rows when that
            // part exists. With stems switched off the list is empty, which hides the placement
            // preview.
            QStringList folders;
            const GenerateSongRowModel* rows = m_manual != nullptr ? m_manual->rows() : m_plan->rows();
            if (m_options->includeStems() && rows != nullptr) {
                for (const GenerateSongRowModel::Row& row : rows->rows()) {
                    if (row.stemState.kind == StemRowState::Kind::matched && !row.stemState.path.isEmpty()) {
                        folders.append(row.stemState.path);
                    }
                }
            }
            return folders;
        },
        this);
    connect(this, &GenerateView::songListsChanged, m_placement, &GenerateTemplatePlacement::refresh);
    connect(m_options, &GenerateOptions::includeStemsToggled, m_placement, &GenerateTemplatePlacement::refresh);
    m_placement->setLanguage([this] { return rawValue(m_options->guideLanguage()); });
    connect(m_options, &GenerateOptions::changed, m_placement, &GenerateTemplatePlacement::refresh);
    connect(flow, &GenerateGenerationFlow::stateChanged, m_placement, &GenerateTemplatePlacement::refresh);
    m_placement->refresh();
}

GenerateView::~GenerateView()
{
    // A screen that goes with its block up no longer holds the tour back.
    m_setupBlock->setOnDisplay(false);
    // The song parts work over this screen's environment and stems switch: they go first, and
    // tell this screen nothing on their way out.
    m_mode = nullptr;
    // Without this, a changed signal from a part being destroyed would reach notifySongs() and,
    // through parts(), both song parts.
    for (QObject* part : { static_cast<QObject*>(m_plan), static_cast<QObject*>(m_manual) }) {
        if (part != nullptr) {
            disconnect(part, nullptr, this, nullptr);
        }
    }
    // Deleted here because the QObject parent would delete them only after this class's own
    // members are destroyed. std::exchange nulls the member before the part's destructor runs.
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

// Worded on each call, so the result follows the current language and the present time. Without a
// valid date it falls back to the text given at construction.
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

// The plan part comes first. On a hand-entered set's screen both parts are returned, so whatever
// is sent to the parts reaches the plan part there too.
std::vector<GenerateMode*> GenerateView::parts() const
{
    std::vector<GenerateMode*> built { m_plan };
    if (m_manual != nullptr) {
        built.push_back(m_manual);
    }
    return built;
}

// Reached from songListsChanged, which a part's own changed signal raises through notifySongs(). A
// part that emitted changed on every refresh would therefore call itself without end.
void GenerateView::refreshRows()
{
    // The lists' rows show the screen's stems switch and library.
    for (GenerateMode* part : parts()) {
        part->refreshRows();
    }
}

void GenerateView::chooseDifferentService()
{
    m_environment.appModel->navigation().setCurrentScreen(Screen::service());
}

// songListsChanged goes first because refreshRows() is connected to it: the rows are up to date
// before readers of primaryActionChanged look at the button.
void GenerateView::notifySongs()
{
    Q_EMIT songListsChanged();
    Q_EMIT primaryActionChanged();
}

// Announces without computing: texts such as planDates() and the placement summary are worded when
// read, so the signals alone make readers ask again. A part whose texts follow the language needs
// its signal here. The options' signal also starts a placement refresh.
void GenerateView::notifyAll()
{
    Q_EMIT planHeaderChanged();
    Q_EMIT m_header->changed();
    Q_EMIT m_folders->changed();
    Q_EMIT m_templateCard->changed();
    Q_EMIT m_placement->changed();
    Q_EMIT m_options->changed();
    notifySongs();
    Q_EMIT m_project->changed();
    Q_EMIT dialogsChanged();
    Q_EMIT m_templateCard->pickChanged();
    Q_EMIT m_questions->changed();
    Q_EMIT m_setupBlock->changed();
}

// ---- Screen state ----------------------------------------------------------------------------

void GenerateView::setShowingAlert(bool showing)
{
    if (m_isShowingAlert != showing) {
        m_isShowingAlert = showing;
        Q_EMIT dialogsChanged();
    }
}

// Announced even when an alert is already up, since the message or the output folder offer may
// differ. A second message replaces the first; nothing is queued.
void GenerateView::showAlert(const QString& message, bool offersOutputFolder)
{
    m_alertMessage = message;
    m_alertOffersOutputFolder = offersOutputFolder;
    m_isShowingAlert = true;
    Q_EMIT dialogsChanged();
}

// ---- Derived values --------------------------------------------------------------------------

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
    m_setupBlock->setOnDisplay(true);
    for (GenerateMode* part : parts()) {
        part->appear();
    }
    if (m_environment.appModel->navigation().takeBuildRequest()) {
        // A plan's songs load (and are searched) first; a hand-entered set is all there.
        m_requestedBuild = m_manual != nullptr ? RequestedBuild::whenReady : RequestedBuild::afterLoad;
        // The screen can appear more than once; a plain connect would add a connection for each
        // request taken, and one change would then call the slot several times.
        connect(this, &GenerateView::primaryActionChanged, this, &GenerateView::startRequestedBuild,
            Qt::UniqueConnection);
        // Called once directly, because a hand-entered set may be ready already, with no further
        // change of the button to wait for.
        startRequestedBuild();
    }
}

// Runs at each change of the primary action and acts at most once per request. A plan's request
// goes from afterLoad to whenReady at loadStarted, waits through fetchingSongs, and is used up by
// the first action that is neither that nor building.
void GenerateView::startRequestedBuild()
{
    if (m_requestedBuild != RequestedBuild::whenReady) {
        return;
    }
    const PrimaryAction action = primaryAction();
    if (action == PrimaryAction::building || action == PrimaryAction::fetchingSongs) {
        return;
    }
    // Cleared before the action is performed, since a build that starts changes the button and can
    // bring control back here. The request is also used up when the action is not a build or the
    // setup block is shown, so it starts nothing later.
    m_requestedBuild = RequestedBuild::none;
    if ((action == PrimaryAction::generateProject || action == PrimaryAction::buildForTemplateLive)
        && !m_setupBlock->isShown()) {
        performPrimaryAction();
    }
}

void GenerateView::disappear()
{
    // The connection made in appear() stays, so the request itself has to go; otherwise a change
    // of the button after leaving could start a build.
    m_requestedBuild = RequestedBuild::none;
    m_setupBlock->setOnDisplay(false);
    for (GenerateMode* part : parts()) {
        part->disappear();
    }
    m_environment.generationViewModel->dismissPartialStemsConfirmation();
}

void GenerateView::takePlanOptions()
{
    // The last build is asked of the part in m_mode, so the song parts must exist by now. The init
    // functions call this once, and each load calls it again.
    m_options->takeStartingOptions(m_mode->lastBuild());
}

// ---- The view model's alert -----------------------------------------------------------------

void GenerateView::transientAlertChanged()
{
    GenerateGenerationFlow* flow = m_environment.generationViewModel;
    const std::optional<QString> message = flow->transientAlertMessage();
    if (!message) {
        return;
    }
    // The message and the offer are both read before the flow's message is cleared. If clearing
    // raises the signal again, that call finds no message and returns early.
    showAlert(*message, flow->transientAlertOffersOutputFolder());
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
    // Set directly and not through showAlert(), as notifyAll() below announces the alert with the
    // rest. A state without an alert leaves one that is already up as it is.
    if (state.outputFolderAlert) {
        m_alertMessage = *state.outputFolderAlert;
        m_alertOffersOutputFolder = true;
        m_isShowingAlert = true;
    }
    // Moved out of state only after the parts have been given it. showPick() announces nothing
    // itself; notifyAll() emits pickChanged for it.
    m_templateCard->showPick(std::move(state.templateFolder), std::move(state.templateCandidates));
    notifyAll();
}
