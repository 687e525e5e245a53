// The footer's primary button: its title, symbol and enabled state by the screen's state, what
// pressing it does, the stems-folder check before a plan start, back and clearing the set.

#include "ui/generate/GenerateView.h"

#include "media/AudioFiles.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/StemOverrideAccessManager.h"
#include "services/StemsPathManager.h"

#include "support/async/PostTask.h"
#include "support/async/RunDetached.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

using namespace Qt::Literals::StringLiterals;

bool GenerateView::isSubmittingGeneration() const
{
    // The view model counts as submitting only once folder access is prepared; the screen's own
    // start covers the whole way from the press to the submission's outcome.
    return m_isStartingGeneration || m_environment.generationViewModel->isSubmittingGeneration();
}

GenerateView::PrimaryAction GenerateView::primaryAction() const
{
    if (isSubmittingGeneration()) {
        return PrimaryAction::building;
    }
    const PrimaryAction action
        = m_mode->primaryAction(m_environment.outputPathManager->displayState().effectivePath.has_value());
    // A build its Live cannot open would only fail: the press offers the build that works.
    if (action == PrimaryAction::generateProject && m_templateCard->templateNeedsLive()) {
        return PrimaryAction::buildForTemplateLive;
    }
    return action;
}

QString GenerateView::primaryButtonLabel() const
{
    switch (primaryAction()) {
    case PrimaryAction::building:
        return L10n::string(u"generate.primary.building"_s);
    case PrimaryAction::fetchingSongs:
        return L10n::string(u"generate.primary.fetching_songs"_s);
    case PrimaryAction::retrySongFetch:
        return L10n::string(u"generate.primary.retry_song_fetch"_s);
    case PrimaryAction::nameProject:
        return L10n::string(u"generate.primary.name_project"_s);
    case PrimaryAction::addSongs:
        return L10n::string(u"generate.primary.add_songs"_s);
    case PrimaryAction::oneStemDecision:
        return L10n::string(u"generate.primary.one_stem_decision"_s);
    case PrimaryAction::stemDecisions:
        return L10n::plural(u"generate.primary.stem_decisions"_s, m_mode->songsNeedingStemDecision());
    case PrimaryAction::chooseOutput:
        return L10n::string(u"generate.primary.choose_output"_s);
    case PrimaryAction::reviewStemMatches:
        return L10n::string(u"generate.primary.review_stem_matches"_s);
    case PrimaryAction::buildForTemplateLive:
        return L10n::format(u"engine.message.button.build_for_live"_s,
            static_cast<qint64>(m_templateCard->templateNeedsLive().value_or(0)));
    case PrimaryAction::generateProject:
        break;
    }
    return L10n::string(u"generate.primary.generate_project"_s);
}

QString GenerateView::primaryButtonIcon() const
{
    if (std::optional<QString> own = m_mode->primaryButtonIcon()) {
        return *own;
    }
    const bool hasOutputFolder = m_environment.outputPathManager->displayState().effectivePath.has_value();
    return hasOutputFolder ? u"waveform"_s : u"folder.badge.plus"_s;
}

bool GenerateView::isPrimaryActionDisabled() const
{
    switch (primaryAction()) {
    case PrimaryAction::building:
    case PrimaryAction::fetchingSongs:
    case PrimaryAction::nameProject:
    case PrimaryAction::addSongs:
    case PrimaryAction::oneStemDecision:
    case PrimaryAction::stemDecisions:
        return true;
    default:
        return false;
    }
}

void GenerateView::performPrimaryAction()
{
    if (isSubmittingGeneration()) {
        return;
    }
    if (primaryAction() == PrimaryAction::buildForTemplateLive) {
        // The target the user would otherwise change in Settings or the options card; the build
        // then goes as any other.
        const std::optional<int> release = m_templateCard->templateNeedsLive();
        if (const std::optional<AbletonVersion> version
            = release ? abletonVersionFromRawValue(QString::number(*release)) : std::nullopt) {
            m_environment.appModel->setAbletonVersion(*version);
        }
    }
    const bool hasOutputFolder = m_environment.outputPathManager->displayState().effectivePath.has_value();
    const GeneratePrimaryPress press = m_mode->pressPrimary(hasOutputFolder);
    switch (press.step) {
    case GeneratePrimaryPress::Step::none:
        return;
    case GeneratePrimaryPress::Step::alert:
        showAlert(press.alertMessage);
        return;
    case GeneratePrimaryPress::Step::pickOutputFolder:
        cvl::postTask(this, [this]() -> QCoro::Task<> { return m_folders->pickOutputFolder(); });
        return;
    case GeneratePrimaryPress::Step::start:
        startGeneration();
        return;
    case GeneratePrimaryPress::Step::checkStemsFolderThenStart:
        break;
    }
    const std::optional<QString> stems = stemsFolderPath();
    if (OutputPathManager::folderSafetyDecision(stems) == FolderSafetyDecision::block) {
        showAlert(L10n::string(u"generate.stems.blocked_folder"_s));
        return;
    }
    // The start holds the button from the press on, through the folder check (see startGeneration).
    m_isStartingGeneration = true;
    Q_EMIT primaryActionChanged();
    cvl::postTask(this, [self = QPointer<GenerateView>(this), stems]() -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        auto checking = self->stemsFolderWarning(stems);
        const std::optional<QString> warning = co_await std::move(checking);
        if (!self) {
            co_return;
        }
        self->m_isStartingGeneration = false;
        Q_EMIT self->primaryActionChanged();
        if (warning) {
            self->m_stemsFolderWarningMessage = *warning;
            self->m_isShowingStemsFolderWarning = true;
            Q_EMIT self->dialogsChanged();
            co_return;
        }
        self->startGeneration();
    });
}

void GenerateView::continueToBuild()
{
    if (!isPrimaryActionDisabled() && primaryAction() != PrimaryAction::buildForTemplateLive) {
        performPrimaryAction();
    }
}

namespace {

enum class StemsFolderLook { library, wholeDrive, notLibrary, unreadable };

// What the folder's own entries say. Reads the disk, so it runs off the interface thread; it
// touches nothing but the folder.
StemsFolderLook lookOfFolder(const QString& path)
{
    QDir folder(path);
    if (!folder.exists() || !QFileInfo(path).isReadable()) {
        return StemsFolderLook::unreadable;
    }
    const QFileInfoList entries
        = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    QSet<QString> names;
    bool hasFolderOrAudio = false;
    for (const QFileInfo& entry : entries) {
        names.insert(entry.fileName());
        if (entry.isHidden()) {
            continue;
        }
        if (entry.isDir() || cvl::media::isAudioExtension(entry.suffix())) {
            hasFolderOrAudio = true;
        }
    }
    const auto containsAll = [&](std::initializer_list<QString> wanted) {
        return std::all_of(wanted.begin(), wanted.end(), [&](const QString& name) { return names.contains(name); });
    };
    // The root of a Linux system (another disk's, or one mounted for a backup), or somebody's
    // home folder (the desktop's own folders, or the settings folders every home holds): the
    // safety rules already turn away this computer's own root, /home and the user's home.
    if (containsAll({ u"bin"_s, u"etc"_s, u"usr"_s }) || containsAll({ u"Desktop"_s, u"Documents"_s, u"Downloads"_s })
        || containsAll({ u".config"_s, u".local"_s })) {
        return StemsFolderLook::wholeDrive;
    }
    return hasFolderOrAudio ? StemsFolderLook::library : StemsFolderLook::notLibrary;
}

} // namespace

QCoro::Task<std::optional<QString>> GenerateView::stemsFolderWarning(std::optional<QString> path) const
{
    if (!m_options->includeStems() || !path || path->trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    const QString trimmed = path->trimmed();
    auto resolve = [trimmed] {
        const QString resolved = QFileInfo(trimmed).canonicalFilePath();
        return resolved.isEmpty() ? QDir::cleanPath(trimmed) : resolved;
    };
    const QString checked = co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(resolve));
    switch (OutputPathManager::folderSafetyDecision(checked)) {
    case FolderSafetyDecision::warn:
        co_return L10n::string(u"generate.stems.warning.top_level"_s);
    case FolderSafetyDecision::block:
        co_return std::nullopt;
    case FolderSafetyDecision::allowed:
        break;
    }
    auto look = [checked] { return lookOfFolder(checked); };
    switch (co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(look))) {
    case StemsFolderLook::wholeDrive:
        co_return L10n::string(u"generate.stems.warning.whole_drive"_s);
    case StemsFolderLook::notLibrary:
        co_return L10n::string(u"generate.stems.warning.not_library"_s);
    case StemsFolderLook::library:
    case StemsFolderLook::unreadable:
        break;
    }
    co_return std::nullopt;
}

void GenerateView::goBack()
{
    m_environment.appModel->navigation().setCurrentScreen(m_mode->backScreen());
}

void GenerateView::clearManualSet()
{
    // Its songs' folders, searches, sheets and drag go with the songs.
    if (m_manual != nullptr) {
        m_manual->clear();
    }
    GenerateGenerationFlow* flow = m_environment.generationViewModel;
    flow->dismissPartialStemsConfirmation();
    flow->cancelMatchReviewIfPresented();
    flow->setTransientAlertMessage(std::nullopt);
    m_environment.appModel->setManualSetDraft(ManualSetlist {});
    m_options->restoreKeptMarkerMode();
    m_isShowingAlert = false;
    m_alertMessage.clear();
    m_alertOffersOutputFolder = false;
    m_isShowingStemsFolderWarning = false;
    m_stemsFolderWarningMessage.clear();
    m_setupBlock->forgetTracking();
    notifyAll();
}

// ---- Stems-folder warning --------------------------------------------------------------------

void GenerateView::setShowingStemsFolderWarning(bool showing)
{
    if (!showing && m_isShowingStemsFolderWarning) {
        m_isShowingStemsFolderWarning = false;
        Q_EMIT dialogsChanged();
    }
}
