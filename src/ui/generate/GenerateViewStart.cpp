// Starting a generation: the options captured at the start, the plan start with its guards,
// folder access, sandbox tokens, template and request, the hand-off of a hand-entered set, and
// the search roots; and the template and folder actions of the cards.

#include "ui/generate/GenerateView.h"

#include "discovery/KeyTransposition.h"
#include "engine/client/EngineTransportFailure.h"
#include "generation/GenerationViewModel.h"
#include "generation/UnusedProjectName.h"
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

namespace {

QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const GenerationStartError& e) {
        return e.message();
    } catch (const TemplateBookmarkManager::SelectionError& e) {
        return e.localizedDescription();
    } catch (const TemplateBookmarkManager::ListingError& e) {
        return e.localizedDescription();
    } catch (...) {
        return engineErrorUserText(std::current_exception());
    }
}

QString liveVersionText(AbletonVersion version)
{
    return rawValue(version);
}

} // namespace

// ---- Search roots ----------------------------------------------------------------------------

QStringList GenerateView::stemSearchRoots()
{
    QStringList roots;
    if (const auto stems = m_environment.stemsPathManager->inner()->beginAccess()) {
        roots.append(*stems);
    }
    if (const auto location = m_environment.fileAccessManager->startStoredAccess()) {
        roots.append(*location);
    }
    roots.append(m_environment.additionalLibrariesManager->startAccessingAll());
    return cvl::discovery::GenerateView::uniqueStandardizedRoots(roots);
}

void GenerateView::endSearchRootAccess()
{
    m_environment.stemsPathManager->inner()->endAccess(true);
    m_environment.fileAccessManager->stopAccess();
    m_environment.additionalLibrariesManager->stopAccessingAll();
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
    if (m_isManualMode) {
        co_await runManualStart(std::move(locator), std::move(language));
    } else {
        co_await runPlanStart(std::move(locator), std::move(language));
    }
    if (self) {
        m_isStartingGeneration = false;
        ++m_finishedStartCount;
        Q_EMIT primaryActionChanged();
        Q_EMIT startFinished();
    }
}

QCoro::Task<> GenerateView::runPlanStart(std::optional<QString> locator, QString language)
{
    QPointer<GenerateView> self(this);
    QPointer<StemOverrideAccessManager> songAccess(m_pcoStemOverrideAccessManager);
    GenerateGenerationFlow* flow = m_environment.generationViewModel;
    CorvaluneAppState* app = m_environment.appModel;

    songAccess->startAccessingAll();
    // However the start ends, no plan song's folder stays open.
    auto stopSongAccess = qScopeGuard([songAccess] {
        if (songAccess) {
            songAccess->stopAccessingAll();
        }
    });

    std::optional<std::vector<PCOSongOverride>> overrides = makePlanSongOverrides();
    const bool hasSelectedPlanStems = m_includeStems && anyPlanSongHasSelectedStemFolder();
    const std::optional<cvl::KeyTransposition::TransposeMap> transpositions
        = cvl::KeyTransposition::planTransposeSemitones(overrides.value_or(std::vector<PCOSongOverride>()));
    const QString labelSource = m_useWhisperLabels ? u"whisper"_s : u"pco"_s;

    if (flow->isSubmittingGeneration() || flow->hasPendingPartialStemsGeneration()
        || flow->partialStemsConfirmation()) {
        co_return;
    }
    if (const auto& job = app->currentJob();
        job && (job->status == GenerationJob::Status::queued || job->status == GenerationJob::Status::running)) {
        flow->setTransientAlertMessage(L10n::string(u"generate.alert.one_generation_at_a_time"_s));
        co_return;
    }

    GenerationPathAccess access;
    try {
        access = co_await flow->preparePathAccess(hasSelectedPlanStems, hasSelectedPlanStems);
    } catch (const FileAccessRequiredError& error) {
        flow->presentSongAudioAccessPrompt(error.restoreAccess());
        co_return;
    } catch (...) {
        flow->setTransientAlertMessage(describe(std::current_exception()));
        co_return;
    }
    if (!self) {
        co_return;
    }

    auto bridge = std::make_shared<SandboxExtensionBridge>();
    GenerationSandboxTokens tokens;
    try {
        tokens = co_await flow->prepareSandboxTokens(access, bridge, overrides);
    } catch (const FileAccessRequiredError& error) {
        flow->releaseGenerationAccess();
        flow->presentSongAudioAccessPrompt(error.restoreAccess());
        co_return;
    } catch (...) {
        flow->releaseGenerationAccess();
        flow->setTransientAlertMessage(describe(std::current_exception()));
        co_return;
    }
    if (!self) {
        co_return;
    }

    TemplateRequestContext templateContext;
    try {
        templateContext = flow->makeTemplateRequestContext();
    } catch (...) {
        flow->releaseGenerationAccess();
        flow->setTransientAlertMessage(describe(std::current_exception()));
        co_return;
    }

    EngineGenerationRequest request;
    request.token = flow->accessToken().value_or(QString());
    request.serviceTypeID = m_serviceTypeID;
    request.planID = m_planID;
    request.outputPath = access.outputPath;
    request.outputPathSandboxToken = tokens.outputPathSandboxToken;
    request.stemsPath = access.stemsPath;
    request.stemsRoots = access.stemsRoots;
    request.projectName = GenerationViewModel::composeProjectName(m_planTitle, planDates());
    if (request.projectName) {
        request.projectName = cvl::generation::unusedProjectName(access.outputPath, *request.projectName);
    }
    request.abletonVersion = liveVersionText(app->abletonVersion());
    request.targetAbletonVersion = u"live_"_s + liveVersionText(app->abletonVersion());
    request.options.includeStems = hasSelectedPlanStems;
    request.includeDynamicSections = false;
    if (transpositions && !transpositions->empty()) {
        request.transposeSemitones = std::map<QString, qint64>(transpositions->begin(), transpositions->end());
    }
    request.projectLabelSource = labelSource;
    request.locatorMode = locator;
    request.guideLanguage = language;
    request.stemsSandboxToken = tokens.stemsSandboxToken;
    request.stemsRootsSandboxTokens = tokens.stemsRootsSandboxTokens;
    request.templateStrategy = templateContext.templateStrategy;
    request.selectedALSPath = templateContext.selectedALSPath;
    request.customTemplateProjectDir = templateContext.customTemplateProjectDir;
    request.selectedALSSandboxToken = templateContext.selectedALSSandboxToken;
    request.templateProjectDirSandboxToken = templateContext.templateProjectDirSandboxToken;
    request.songs = tokens.songs;
    request.ctTemplateID = flow->customTemplateIDForSubmission();

    co_await flow->submitGeneration(std::move(request), m_planTitle);
}

QCoro::Task<> GenerateView::runManualStart(std::optional<QString> locator, QString language)
{
    QPointer<GenerateView> self(this);
    QPointer<StemOverrideAccessManager> songAccess(m_stemOverrideAccessManager);
    GenerateGenerationFlow* flow = m_environment.generationViewModel;
    const ManualSetlist draft = m_environment.appModel->manualSetDraft();

    ManualGenerationStart start;
    start.projectName = draft.name;
    start.locatorMode = std::move(locator);
    start.guideLanguage = std::move(language);
    if (!m_includeStems) {
        for (ManualSong song : draft.songs) {
            song.stemOverride.reset();
            song.stemDecision = SongStemDecision::skipped();
            start.songs.push_back(std::move(song));
        }
    } else {
        const QStringList roots = stemSearchRoots();
        songAccess->startAccessingAll();
        QStringList readable;
        for (const QString& root : roots) {
            // Listing reads the folder; a root that cannot be listed is left out.
            if (cvl::discovery::GenerateView::probeRoot(root).isReadable) {
                readable.append(root);
            }
        }
        const std::optional<QString> stemsFolder = stemsFolderPath();
        if (allManualSongsHaveStemDecision()) {
            // Every song is decided: the engine needs no library to search.
        } else if (stemsFolder && !readable.isEmpty()) {
            start.stemsPath = stemsFolder;
            start.searchRoots = readable;
        } else if (stemsFolder) {
            FileAccessAuthorizing* files = m_environment.fileAccessManager;
            flow->presentSongAudioAccessPrompt(files->hasStoredAccess() || files->accessNeedsRestore());
            songAccess->stopAccessingAll();
            endSearchRootAccess();
            co_return;
        }
        start.songs = draft.songs;
    }
    start.transpositions = cvl::KeyTransposition::manualTransposeSemitones(start.songs);

    co_await flow->startManualGeneration(std::move(start));
    if (songAccess) {
        songAccess->stopAccessingAll();
    }
    if (self) {
        endSearchRootAccess();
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
        showAlert(describe(failure));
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
        showAlert(describe(failure));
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
