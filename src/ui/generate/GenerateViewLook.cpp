// What the screen's look reads and the buttons it offers: the song rows of both lists, the
// template, folder and dialog texts, the two song sheets, reordering by drag and drop and the
// setup-required block.

#include "ui/generate/GenerateView.h"

#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"
#include "analytics/Analytics.h"
#include "templates/TemplateBookmarkManager.h"

#include "support/async/PostTask.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<QUuid> uuidOf(const QString& text)
{
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

} // namespace

// ---- Rows ------------------------------------------------------------------------------------

StemRowState GenerateView::manualSongStemRowState(
    const ManualSong& song, bool isSearching, const std::vector<cvl::StemCandidate>& candidates)
{
    if (isSearching) {
        return StemRowState::searching();
    }
    switch (song.stemDecision.kind()) {
    case SongStemDecision::Kind::needsReview:
        return StemRowState::needsReview(StemReviewReason::automaticMiss);
    case SongStemDecision::Kind::skipped:
        return StemRowState::skipped();
    case SongStemDecision::Kind::matched:
        break;
    }
    const QString path = song.stemDecision.folderPath().value_or(QString());
    // Canonically equivalent spellings of one folder name are one folder.
    const bool isAuto = !candidates.empty()
        && candidates.front().path.normalized(QString::NormalizationForm_C)
            == path.normalized(QString::NormalizationForm_C);
    return StemRowState::matched(path, isAuto);
}

QString GenerateView::stemsLibraryName() const
{
    return generateStemsLibraryName(m_environment);
}

void GenerateView::refreshRows()
{
    if (m_manualSongRows == nullptr) {
        return;
    }
    const QString library = stemsLibraryName();
    QList<GenerateSongRowModel::Row> manual;
    if (m_isManualMode) {
        const auto& songs = manualSongs();
        for (size_t i = 0; i < songs.size(); ++i) {
            const ManualSong& song = songs[i];
            const ManualSongSlot slot = makeManualSongSlot(static_cast<qint64>(i) + 1, song);
            GenerateSongRowModel::Row row
                = GenerateSongRowModel::Row::ofManualSong(slot, slot.stemState, m_draggingSongID == song.id);
            row.stemLibrary = library;
            manual.append(std::move(row));
        }
    }
    m_manualSongRows->setRows(std::move(manual));
    // The plan's rows show the screen's stems switch and library too.
    if (m_plan != nullptr) {
        m_plan->refreshRows();
    }
}

void GenerateView::setManualSongValue(const QString& songID, const QString& field, const QVariant& value)
{
    const auto id = uuidOf(songID);
    if (!id) {
        return;
    }
    if (field == u"key"_s) {
        setManualSongKey(*id, value.toString());
    } else if (field == u"bpm"_s) {
        setManualSongBpm(*id, value.toDouble());
    } else if (field == u"timeSignature"_s) {
        setManualSongTimeSignature(*id, value.toString());
    }
}

void GenerateView::editManualSong(const QString& songID)
{
    if (const auto id = uuidOf(songID)) {
        beginEditSong(*id);
    }
}

void GenerateView::deleteManualSongWithID(const QString& songID)
{
    if (const auto id = uuidOf(songID)) {
        deleteManualSong(*id);
    }
}

void GenerateView::manualStemAction(const QString& songID, const QString& action, const QString& candidateID)
{
    const auto id = uuidOf(songID);
    if (!id) {
        return;
    }
    if (action == u"select"_s) {
        const auto found = stemCandidates().find(*id);
        if (found == stemCandidates().end()) {
            return;
        }
        for (const cvl::StemCandidate& candidate : found->second) {
            if (candidate.id.toString(QUuid::WithoutBraces) == candidateID) {
                const cvl::StemCandidate chosen = candidate;
                selectManualStemCandidate(*id, chosen);
                setShowingStemCandidatesFor(std::nullopt);
                return;
            }
        }
    } else if (action == u"browse"_s) {
        cvl::postTask(this, [this, songID = *id]() -> QCoro::Task<> { return browseManualSongFolder(songID); });
    } else if (action == u"clear"_s) {
        clearManualStemChoice(*id);
    } else if (action == u"skip"_s) {
        skipManualSongStems(*id);
    } else if (action == u"review"_s) {
        reviewManualSongStems(*id);
    }
}

void GenerateView::setManualCandidatesShown(const QString& songID, bool shown)
{
    const auto id = uuidOf(songID);
    if (shown && id) {
        setShowingStemCandidatesFor(id);
    } else if (!shown && m_showingStemCandidatesFor == id) {
        setShowingStemCandidatesFor(std::nullopt);
    }
}

// ---- Reordering ------------------------------------------------------------------------------

void GenerateView::beginSongDrag(const QString& songID)
{
    if (const auto id = uuidOf(songID)) {
        setDraggingSongID(id);
    }
}

void GenerateView::songDropEntered(const QString& targetSongID)
{
    const auto target = uuidOf(targetSongID);
    if (!m_draggingSongID || !target || *m_draggingSongID == *target) {
        return;
    }
    const auto source = manualSongPosition(*m_draggingSongID);
    const auto destination = manualSongPosition(*target);
    if (!source || !destination) {
        return;
    }
    ManualSetlist draft = m_environment.appModel->manualSetDraft();
    // The dragged song ends at the target's place: after it moving down, before it moving up.
    ManualSong moved = draft.songs[static_cast<size_t>(*source)];
    draft.songs.erase(draft.songs.begin() + *source);
    draft.songs.insert(draft.songs.begin() + *destination, std::move(moved));
    m_environment.appModel->setManualSetDraft(std::move(draft));
}

bool GenerateView::performSongDrop()
{
    setDraggingSongID(std::nullopt);
    return true;
}

void GenerateView::endSongDrag()
{
    setDraggingSongID(std::nullopt);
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
    return m_environment.templateBookmarkManager->selection().validationSummary.value_or(QString());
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

// ---- The song sheets -------------------------------------------------------------------------

void GenerateView::setAddingSong(bool adding)
{
    if (adding) {
        if (!m_isAddingSong) {
            beginAddSong();
        }
    } else {
        cancelAddSong();
    }
}

void GenerateView::setEditingSongTitle(const QString& title)
{
    if (m_editingSong.title != title) {
        m_editingSong.title = title;
        Q_EMIT songSheetsChanged();
    }
}

void GenerateView::setEditingSongKey(const QString& key)
{
    if (m_editingSong.key != key) {
        m_editingSong.key = key;
        Q_EMIT songSheetsChanged();
    }
}

void GenerateView::setEditingSongBpm(double bpm)
{
    if (m_editingSong.bpm != bpm) {
        m_editingSong.bpm = bpm;
        Q_EMIT songSheetsChanged();
    }
}

void GenerateView::setEditingSongTimeSignature(const QString& timeSignature)
{
    if (m_editingSong.timeSignature != timeSignature) {
        m_editingSong.timeSignature = timeSignature;
        Q_EMIT songSheetsChanged();
    }
}

bool GenerateView::isSongTitleFilled(const QString& title)
{
    // Spaces and tabs only: a line break counts as text.
    qsizetype start = 0;
    qsizetype end = title.size();
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (start < end && blank(title.at(start))) {
        ++start;
    }
    while (end > start && blank(title.at(end - 1))) {
        --end;
    }
    return end > start;
}

bool GenerateView::addEditingSong()
{
    const ManualSong song = m_editingSong;
    if (!isSongTitleFilled(song.title)) {
        return false;
    }
    if (std::isnan(song.bpm) || song.bpm < 40 || song.bpm > 240) {
        return false;
    }
    addManualSong(song);
    return true;
}

void GenerateView::setEditingSongShown(bool shown)
{
    if (!shown) {
        endEditSong();
    }
}

QVariantMap GenerateView::editedSong() const
{
    ManualSong song = defaultManualSong();
    if (m_editingSongID) {
        song = editingSongValue(manualSongPosition(*m_editingSongID));
    }
    return { { u"title"_s, song.title }, { u"key"_s, song.key }, { u"bpm"_s, song.bpm },
        { u"timeSignature"_s, song.timeSignature } };
}

void GenerateView::saveEditedSongValues(
    const QString& title, const QString& key, double bpm, const QString& timeSignature)
{
    if (!m_editingSongID) {
        return;
    }
    const QUuid id = *m_editingSongID;
    const auto position = manualSongPosition(id);
    if (!position) {
        return;
    }
    ManualSong edited = editingSongValue(position);
    const QString originalTitle = edited.title;
    edited.title = title;
    edited.key = key;
    edited.bpm = bpm;
    edited.timeSignature = timeSignature;
    saveEditedSong(edited, id, originalTitle);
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
    if (m_isManualMode) {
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
    return m_isManualMode ? L10n::string(u"generate.setup_block.back_to_build"_s)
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
    m_environment.appModel->setCurrentScreen(m_isManualMode ? Screen::modePicker() : Screen::service());
}

void GenerateView::trackSetupBlockShown()
{
    if (m_hasTrackedSetupBlock) {
        return;
    }
    m_hasTrackedSetupBlock = true;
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
