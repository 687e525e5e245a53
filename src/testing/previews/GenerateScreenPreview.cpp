/*
 * Turns the properties a QML document sets into a generate screen in the described state. The
 * constructor builds what needs no property; componentComplete() then fills the registry, the
 * settings and the app state, makes the view from them, and hands it the songs, stems and errors
 * through showState(). A dialog named by the document opens one event loop turn later, in
 * presentOpenDialog(). The flow and output folder classes take the places of the parts that would
 * start a generation or ask for a folder. The view works on plain pointers to objects this preview
 * owns, so the order of building and of tearing down matters.
 */
#include "testing/previews/GenerateScreenPreview.h"

#include "engine/client/TypedEngineClientError.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/FileAccessManager.h"
#include "services/FolderFault.h"
#include "services/FolderPaths.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/StemOverrideAccessManager.h"
#include "services/StemsPathManager.h"
#include "state/FriendlyMessage.h"
#include "templates/TemplateBookmarkManager.h"
#include "testing/previews/PreviewBookmarks.h"

#include <QFileInfo>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

// The generation view model of a preview: it shows what the document says and records nothing
// beyond it; starting a generation changes nothing.
class GenerateScreenPreviewFlow final : public GenerateGenerationFlow {
public:
    bool isSubmittingGeneration() const override { return submitting; }
    // Derived from the confirmation itself, so the waiting flag and the confirmation's content
    // cannot disagree.
    bool isPlanWaitingForPartialStems() const override { return confirmation.has_value(); }
    std::optional<PartialStemsConfirmationState> partialStemsConfirmation() const override { return confirmation; }
    bool isManualSetWaitingForPartialStems() const override { return false; }
    std::optional<QString> transientAlertMessage() const override { return alert; }
    void setTransientAlertMessage(std::optional<QString> message) override
    {
        // The alert has a signal of its own; the file access prompt and the confirmation are
        // announced through stateChanged().
        alert = std::move(message);
        Q_EMIT transientAlertMessageChanged();
    }
    std::optional<FileAccessPromptState> fileAccessPrompt() const override { return prompt; }
    void setFileAccessPrompt(std::optional<FileAccessPromptState> value) override
    {
        prompt = std::move(value);
        Q_EMIT stateChanged();
    }
    std::optional<ManualSubmission> beginManualPartialStemsContinuation() override
    {
        return std::nullopt;
    }
    // Continue, cancel and dismiss all end the same way: the confirmation goes away and nothing is
    // submitted.
    void continuePartialStemsGeneration() override { dropConfirmation(); }
    void cancelPartialStemsGeneration() override { dropConfirmation(); }
    void dismissPartialStemsConfirmation() override { dropConfirmation(); }
    void cancelMatchReviewIfPresented() override { }
    QCoro::Task<GenerationPathAccess> preparePathAccess(bool, bool) override
    {
        // There is no co_await or co_return in this body, so it is a plain function: the error
        // leaves the call itself and no task is ever returned. prepareSandboxTokens() does the
        // same.
        throw GenerationStartError(u"Previews start nothing."_s);
    }
    QCoro::Task<GenerationSandboxTokens> prepareSandboxTokens(
        GenerationPathAccess, std::shared_ptr<FolderAccessTokens>, std::optional<std::vector<PCOSongOverride>>) override
    {
        throw GenerationStartError(u"Previews start nothing."_s);
    }
    TemplateRequestContext makeTemplateRequestContext() override
    {
        return TemplateRequestContext { u"default"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    }
    std::optional<QString> customTemplateIDForSubmission() const override { return std::nullopt; }
    // The path is ignored: whichever template is asked about, the answer is the check
    // componentComplete() stored, or nothing when the document names no custom template.
    std::optional<TemplateSetupGate::Ahead> templateCheckAhead(const QString&) const override { return checkAhead; }
    std::optional<QString> accessToken() const override { return std::nullopt; }
    void presentSongAudioAccessPrompt(bool) override { }
    void releaseGenerationAccess() override { }
    // The co_return makes each of these three a coroutine that finishes without an error and
    // without a signal, so a caller awaiting it simply carries on.
    QCoro::Task<> submitGeneration(EngineGenerationRequest, QString) override { co_return; }
    QCoro::Task<> submitManualGeneration(EngineManualGenerationRequest, QString) override { co_return; }
    QCoro::Task<> startManualGeneration(ManualGenerationStart) override { co_return; }

    // The preview writes these fields directly, which emits nothing. Whoever does so has to emit
    // stateChanged() afterwards, or listeners keep showing the old values.
    bool submitting = false;
    std::optional<TemplateSetupGate::Ahead> checkAhead;
    std::optional<QString> alert;
    std::optional<PartialStemsConfirmationState> confirmation;
    std::optional<FileAccessPromptState> prompt;

private:
    // Emits only if there was a confirmation to drop, so a second call, such as a dismiss after a
    // continue, stays silent.
    void dropConfirmation()
    {
        if (confirmation) {
            confirmation.reset();
            Q_EMIT stateChanged();
        }
    }
};

// The output folder of a preview: shown as the document gives it, whether or not it exists, and
// never chosen anew.
class PreviewOutputFolder final : public FolderChoosing {
public:
    explicit PreviewOutputFolder(DisplayState state)
        : m_state(std::move(state))
    {
    }

    const DisplayState& displayState() const override { return m_state; }
    // An empty result, as if the user had closed the picker, so the displayed folder stays as it
    // is.
    QCoro::Task<std::optional<QString>> pickFolder() override { co_return std::nullopt; }

private:
    DisplayState m_state;
};

namespace {

// Reads a list of { path, score } maps. The name is the path's last component, so "/Stems/Way
// Maker" gives "Way Maker"; a missing score counts as 0, and a missing list gives no candidates.
// The identity depends on the path alone, so the same path listed twice yields the same identity
// twice.
std::vector<cvl::StemCandidate> candidatesOf(const QVariant& value)
{
    std::vector<cvl::StemCandidate> candidates;
    for (const QVariant& item : value.toList()) {
        const QVariantMap map = item.toMap();
        const QString path = map.value(u"path"_s).toString();
        // Fixed identities keep pictures and tests the same from run to run.
        candidates.push_back({ QUuid::createUuidV5(QUuid(), path), path, QFileInfo(path).fileName(),
            map.value(u"score"_s).toDouble() });
    }
    return candidates;
}

} // namespace

GenerateScreenPreview::GenerateScreenPreview(QObject* parent)
    : QObject(parent)
    , m_bookmarks(std::make_unique<PreviewBookmarks>())
{
    // The temporary folder is new for each preview, so this registry file and the history file
    // below start out absent and are not shared between previews.
    m_registry = CorvaluneFolderRegistry::load(
        *m_bookmarks, QUrl::fromLocalFile(m_folder.filePath(u"folder-registry.json"_s)));
    m_appState = std::make_unique<CorvaluneAppState>(8765, false,
        CorvaluneAppState::ArchitectureInfo { u"x86_64"_s, u"x86_64"_s, false }, false,
        CorvaluneAppStateEnvironment { &m_defaults, nullptr, nullptr, [] { return QDateTime::currentDateTimeUtc(); },
            m_folder.filePath(u"history.json"_s) });
    m_files = std::make_unique<FileAccessManager>(m_defaults, *m_bookmarks, m_dialogs);
    m_additional = std::make_unique<AdditionalStemsLibrariesManager>(*m_registry, m_dialogs);
    // Serves a document without a custom template; componentComplete() replaces it when there is
    // one.
    m_templates = std::make_unique<TemplateBookmarkManager>(m_defaults, *m_bookmarks, m_dialogs);
    m_flow = std::make_unique<GenerateScreenPreviewFlow>();
}

GenerateScreenPreview::~GenerateScreenPreview()
{
    // The view was given plain pointers to the managers, the flow and the app state, and a
    // callback that reads m_pcoConfigured. Dropping it here, before any member is destroyed, keeps
    // them all alive for as long as it exists, whatever the order of the members.
    m_screen.reset();
}

// QML calls this once the document's properties are set; code that creates the object in C++ has
// to call it itself. Until then screen() is null.
void GenerateScreenPreview::componentComplete()
{
    // Any other value, "idle" for example, leaves the engine state as the app state was built with
    // it.
    if (m_engineState == u"ready"_s) {
        m_appState->engine().markEngineReady(std::nullopt, std::nullopt);
    } else if (m_engineState == u"starting"_s) {
        m_appState->engine().markEngineStarting(std::nullopt);
    }
    // A default folder fills effectivePath alone; a folder the user chose fills resolvedPath too,
    // which is how the two cases differ for the screen. With no folder given, both keep their
    // initial values.
    FolderChoosing::DisplayState output;
    if (!m_outputFolder.isEmpty()) {
        output.effectivePath = m_outputFolder;
        if (!m_outputIsDefault) {
            output.resolvedPath = m_outputFolder;
        }
    }
    m_output = std::make_unique<PreviewOutputFolder>(output);
    // The stems library the user chose earlier, with its bookmark: every look-up finds it again.
    if (!m_stemsFolder.isEmpty()) {
        m_registry->setFolder(cvl::FolderPaths::fileURL(m_stemsFolder), m_stemsFolder, FolderKey::stemsFolder);
    }
    // Made after setFolder(), so the manager starts on a registry that already holds the folder.
    m_stems = std::make_unique<StemsPathManager>(*m_registry, AnalyticsRecorder(m_analytics, m_defaults), m_dialogs);
    // The user's own template, chosen earlier and checked: its check's tracks are the document's.
    if (!m_customTemplate.isEmpty()) {
        // The bookmarks are simply paths as UTF-8 bytes: for "/Music/Rig/Rig.als" the set's
        // bookmark holds that path and the project's holds "/Music/Rig".
        m_defaults.setString(TemplateBookmarkManager::kModeKey, rawValue(TemplateMode::customCompatible));
        m_defaults.setBytes(TemplateBookmarkManager::kALSBookmarkKey, m_customTemplate.toUtf8());
        m_defaults.setBytes(
            TemplateBookmarkManager::kProjectBookmarkKey, QFileInfo(m_customTemplate).absolutePath().toUtf8());
        // A new manager, because the one from the constructor was made before these settings
        // existed. The swap has to come before the environment takes its pointer below, which
        // would otherwise refer to the destroyed manager.
        m_templates = std::make_unique<TemplateBookmarkManager>(m_defaults, *m_bookmarks, m_dialogs);
        m_templates->recordValidation(
            TemplateValidationState::pass, L10n::string(u"generate.template.validation_ready"_s));
        TemplateSetupGate::Ahead ahead;
        std::vector<CTTemplateTrackRole> tracks;
        for (const QVariant& item : std::as_const(m_templateTracks)) {
            const QVariantMap map = item.toMap();
            // Refs count from 1, since the size is read before the track is added. With two tracks
            // of which the second is asked about, the roles get "track:1" with true and "track:2"
            // with false, and the one question carries "track:2" to tie it to its track.
            const QString ref = u"track:"_s + QString::number(tracks.size() + 1);
            const bool asked = map.value(u"asked"_s).toBool();
            tracks.push_back({ ref, map.value(u"name"_s).toString(), u"stem_lane"_s, !asked,
                map.value(u"stems"_s).toString() });
            if (asked) {
                CTSetupQuestion question;
                question.stableRef = ref;
                question.trackName = tracks.back().trackName;
                question.candidateRoles = { u"stem_lane"_s, u"marker_source"_s };
                ahead.preflight.questions.push_back(question);
            }
        }
        ahead.preflight.trackRoles = std::move(tracks);
        // Zero means the check did not say, so the version stays unset instead of being reported
        // as 0.
        if (m_templateLiveVersion > 0) {
            ahead.preflight.templateLiveVersion = m_templateLiveVersion;
        }
        m_flow->checkAhead = std::move(ahead);
    }
    // A text that names no known version leaves the app state's own version in place.
    if (const std::optional<AbletonVersion> live = abletonVersionFromRawValue(m_liveVersion)) {
        m_appState->setAbletonVersion(*live);
    }

    GenerateViewEnvironment environment;
    environment.appModel = m_appState.get();
    environment.outputPathManager = m_output.get();
    environment.templateBookmarkManager = m_templates.get();
    environment.stemsPathManager = m_stems.get();
    environment.fileAccessManager = m_files.get();
    environment.additionalLibrariesManager = m_additional.get();
    environment.generationViewModel = m_flow.get();
    // The plan's songs arrive through showState() below, so a fetch has nothing to add and fails
    // at the call. The return type is spelled out because a body that only throws would be deduced
    // as void.
    environment.fetchPlanSongs = [](int, QString, QString) -> QCoro::Task<std::vector<EnginePlanSong>> {
        throw TypedEngineClientError::invalidResponse();
    };
    environment.defaults = &m_defaults;
    environment.bookmarks = m_bookmarks.get();
    environment.dialogs = &m_dialogs;
    environment.capture = [](AnalyticsEvent, const AnalyticsProperties&) { };
    // Reads the member at each call, so a later change of the property shows in the next answer.
    environment.isPCOConfigured = [this] { return m_pcoConfigured; };

    // The hand-entered set lives in the app state.
    ManualSetlist draft { m_manualName, {} };
    // Candidates and the searching flag are not part of a ManualSong. They wait here beside the
    // song's id until the shown state is filled further down.
    std::vector<std::pair<QUuid, QVariantMap>> manualExtras;
    for (const QVariant& item : std::as_const(m_manualSongs)) {
        const QVariantMap map = item.toMap();
        ManualSong song = GenerateManualSet::defaultManualSong();
        // Numbered by position ("song 0" first), so ids repeat from run to run and two songs with
        // the same title still differ.
        song.id = QUuid::createUuidV5(QUuid(), u"song "_s + QString::number(draft.songs.size()));
        song.title = map.value(u"title"_s).toString();
        song.key = map.value(u"key"_s, u"C"_s).toString();
        song.bpm = map.value(u"bpm"_s, 120).toDouble();
        song.timeSignature = map.value(u"timeSignature"_s, u"4/4"_s).toString();
        const QString decision = map.value(u"decision"_s).toString();
        // A match stores the folder both in the decision and as the override. "open", or any other
        // text, keeps the decision defaultManualSong() came with.
        if (decision == u"matched"_s) {
            const QString folder = map.value(u"folder"_s).toString();
            song.stemDecision = SongStemDecision::matched(folder);
            song.stemOverride = folder;
        } else if (decision == u"skipped"_s) {
            song.stemDecision = SongStemDecision::skipped();
        }
        manualExtras.emplace_back(song.id, map);
        draft.songs.push_back(song);
    }
    // Set before the view is made, so the view starts out with the songs in place. The local draft
    // is kept for the ids needed near the end.
    m_appState->setManualSetDraft(draft);

    m_screen = m_manualMode ? GenerateView::initForManualSet(environment)
                            : GenerateView::initForServicePlan(environment, u"st-1"_s, u"plan-1"_s, m_planTitle,
                                  m_planDates);
    GenerateView& view = *m_screen;
    // Before the songs: switching stems off drops the plan songs' stems.
    view.options()->setIncludeStems(m_includeStems);
    view.options()->setUseWhisperLabels(m_useWhisperLabels);
    view.options()->setMarkerModeText(m_markerMode);
    // An empty text would overwrite the option's default, so it is not passed on.
    if (!m_guideLanguage.isEmpty()) {
        view.options()->setGuideLanguageText(m_guideLanguage);
    }

    // Kept as a member because presentOpenDialog() adds to it later and shows the whole state
    // again.
    m_shown = GenerateView::ShownState {};
    for (const auto& [id, map] : manualExtras) {
        m_shown.manualCandidates[id] = candidatesOf(map.value(u"candidates"_s));
        if (map.value(u"searching"_s).toBool()) {
            m_shown.searchingManualSongs.insert(id);
        }
    }

    // The plan's songs and their stems.
    std::optional<int> planCandidatesOpenAt;
    // Songs and stems are joined by position. A stems list shorter than the songs gives the
    // remaining songs an empty map; entries beyond the last song are not read.
    for (qsizetype i = 0; i < m_planSongs.size(); ++i) {
        const QVariantMap map = m_planSongs.at(i).toMap();
        EnginePlanSong song;
        song.title = map.value(u"title"_s).toString();
        song.key = map.value(u"key"_s, u"C"_s).toString();
        // A missing tempo, time signature or section list stays unset for a plan song, whereas a
        // hand-entered song falls back to 120 and 4/4.
        if (map.contains(u"bpm"_s)) {
            song.bpm = map.value(u"bpm"_s).toDouble();
        }
        if (map.contains(u"timeSignature"_s)) {
            song.timeSignature = map.value(u"timeSignature"_s).toString();
        }
        // The document gives a count, not names: 3 becomes three sections called "Verse", and 0 an
        // empty list, which is not the same as leaving the list out.
        if (map.contains(u"sections"_s)) {
            song.sections = std::vector<QString>(static_cast<size_t>(map.value(u"sections"_s).toInt()), u"Verse"_s);
        }
        song.pcoItemID = u"item-"_s + QString::number(i);
        m_shown.planSongs.push_back(song);
        const QVariantMap stems = i < m_planStems.size() ? m_planStems.at(i).toMap() : QVariantMap();
        const QString state = stems.value(u"state"_s).toString();
        // Without a state the song gets no stems entry at all, and its candidate list is not
        // opened even if candidatesOpenAt points to it.
        if (state.isEmpty()) {
            continue;
        }
        PCOStemState stemState;
        stemState.stableID = QUuid::createUuidV5(QUuid(), u"plan "_s + QString::number(i));
        // Candidates are kept in every state. "open" needs nothing more; "skipped" and "gone" are
        // recorded in collections of their own next to this entry.
        stemState.candidates = candidatesOf(stems.value(u"candidates"_s));
        stemState.isSearching = state == u"searching"_s;
        if (state == u"matched"_s) {
            stemState.selectedPath = stems.value(u"path"_s).toString();
            stemState.isAutoPopulated = stems.value(u"auto"_s).toBool();
        }
        // Stores a copy, so everything the entry should hold has to be set above this line.
        m_shown.planStems.emplace(i, stemState);
        if (state == u"skipped"_s) {
            m_shown.skippedPlanSongs.insert(i);
        }
        // The lost folder's path goes here and not into selectedPath, which only "matched" fills.
        if (state == u"gone"_s) {
            m_shown.goneFolders.emplace(i, stems.value(u"path"_s).toString());
        }
        // Only remembered for now: the list is opened after showState() has given the view its
        // songs.
        if (m_candidatesOpenAt == i) {
            planCandidatesOpenAt = static_cast<int>(i);
        }
    }
    m_shown.isLoadingPlanSongs = m_loadingSongs;
    if (!m_songsError.isEmpty()) {
        m_shown.planSongsError = m_songsError;
    }
    view.showState(m_shown);
    // The songs' stems folders hold what the document says, wherever they are.
    view.placement()->setStemLister([files = m_songStems](QStringList folders) -> QCoro::Task<std::vector<QStringList>> {
        // One list per folder, in the order asked, with an empty list for a folder the document
        // does not mention. The lister works on a copy of songStems taken when it was set, so
        // later changes to the property do not reach it.
        std::vector<QStringList> listed;
        for (const QString& folder : folders) {
            listed.push_back(files.value(folder).toStringList());
        }
        co_return listed;
    });
    // Comes after the lister is in place, so that the refresh can use the document's files.
    view.placement()->refresh();

    // candidatesOpenAt serves both kinds of screen, so the mode is checked as well as the range:
    // -1, or 2 in a set of two songs, opens nothing.
    if (view.manual() != nullptr && m_candidatesOpenAt >= 0 && static_cast<size_t>(m_candidatesOpenAt) < draft.songs.size()) {
        view.manual()->setManualCandidatesShown(
            draft.songs[static_cast<size_t>(m_candidatesOpenAt)].id.toString(QUuid::WithoutBraces), true);
    }
    if (planCandidatesOpenAt && view.plan() != nullptr) {
        view.plan()->setPlanCandidatesShown(*planCandidatesOpenAt, true);
    }

    // Written straight into the flow, hence the signal by hand; it also covers the check stored
    // earlier.
    m_flow->submitting = m_submitting;
    Q_EMIT m_flow->stateChanged();
    // Lets bindings pick up the new screen before the timer below opens a dialog on it. The timer
    // is tied to this object, so it does not fire if the preview is destroyed first.
    Q_EMIT screenChanged();
    // Dialogs and sheets open once the screen is in its window.
    QTimer::singleShot(0, this, [this] { presentOpenDialog(); });
}

// Opens at most one dialog, by one of three routes: a field of the shown state, a field of the
// flow, or a call on the manual set's editor. An empty or unknown name opens none.
void GenerateScreenPreview::presentOpenDialog()
{
    if (!m_screen) {
        return;
    }
    GenerateView& view = *m_screen;
    const std::vector<ManualSong>& songs = m_appState->manualSetDraft().songs;
    if (m_openDialog == u"alert"_s) {
        // The view model's one-off message, which the screen takes over into its alert.
        m_flow->setTransientAlertMessage(m_alertMessage);
    } else if (m_openDialog == u"outputFolderAlert"_s) {
        const FriendlyMessage message
            = FriendlyMessage::folderFaultMessage(FolderFault::outputReadOnly, m_outputFolder);
        m_shown.outputFolderAlert = message.title + u"\n\n"_s + message.body;
        // Passes the complete state, so the songs and stems set in componentComplete() stay on
        // screen behind the alert. The other branches that call showState() rely on the same.
        view.showState(m_shown);
    } else if (m_openDialog == u"stemsWarning"_s) {
        m_shown.stemsFolderWarning = L10n::string(u"generate.stems.warning.not_library"_s);
        view.showState(m_shown);
    } else if (m_openDialog == u"partialStems"_s) {
        // Fixed sample text that does not depend on the document's songs; its count of 2 has to
        // match the two titles listed.
        m_flow->confirmation = PartialStemsConfirmationState { u"Some songs have no stems"_s,
            u"Stems were not found for 2 songs: Goodness of God, Firm Foundation. Continue without their stems?"_s,
            { u"Goodness of God"_s, u"Firm Foundation"_s } };
    } else if (m_openDialog == u"fileAccess"_s) {
        m_flow->prompt = FileAccessPromptState { L10n::string(u"common.choose_folder"_s),
            L10n::string(u"generate.file_access.message"_s), L10n::string(u"generate.file_access.choose"_s),
            L10n::string(u"generate.file_access.continue_without_stems"_s) };
    } else if (m_openDialog == u"templatePick"_s) {
        m_shown.templateFolder = QUrl::fromLocalFile(u"/home/ana/Music/Live Templates/Sunday Rig"_s);
        m_shown.templateCandidates = {
            QUrl::fromLocalFile(u"/home/ana/Music/Live Templates/Sunday Rig/Sunday Rig.als"_s),
            QUrl::fromLocalFile(u"/home/ana/Music/Live Templates/Sunday Rig/Sunday Rig (click only).als"_s),
            QUrl::fromLocalFile(u"/home/ana/Music/Live Templates/Sunday Rig/Backup.als"_s),
        };
        view.showState(m_shown);
    } else if (m_openDialog == u"addSong"_s && view.manual() != nullptr) {
        // Needs a manual set, so it does nothing for a service plan; editing also needs at least
        // one song and takes the first.
        view.manual()->beginAddSong();
    } else if (m_openDialog == u"editSong"_s && view.manual() != nullptr && !songs.empty()) {
        view.manual()->beginEditSong(songs.front().id);
    }
    // Announces the confirmation and the prompt, which were assigned without a signal. It is
    // emitted for the other names too, where the flow's own state is unchanged or, for the alert,
    // already announced.
    Q_EMIT m_flow->stateChanged();
}
