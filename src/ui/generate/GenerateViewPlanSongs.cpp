// The plan's songs: loading them, the whole-plan stem search with its token, the per-song folder
// search, the per-song stems decisions and field values, and the rows of the plan song card.

#include "ui/generate/GenerateView.h"

#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClientError.h"
#include "state/EngineErrorText.h"
#include "platform/linux/BookmarkBackend.h"
#include "services/DialogService.h"
#include "services/FileAccessAuthorizing.h"
#include "services/L10n.h"
#include "services/StemOverrideAccessManager.h"
#include "state/EngineReadiness.h"
#include "state/EngineStartFailureText.h"

#include "support/async/PostTask.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// Loads the songs of a service plan and keeps what the user or the search decides about each one.
// The plan songs stay as the engine sent them; stems choices, skips and changed values live in
// separate maps under a PCOSongKey and are laid over the songs when rows or request records are
// built. Loading resets those maps, fetches the songs and then waits for the stem search over the
// whole plan. A generation number guards the load and a token guards the search, so work that was
// overtaken stops after its next wait. The search fills in automatic picks but leaves skipped
// songs and the user's own folders as they are.
bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

QUrl folderURL(const QString& path)
{
    QUrl url = QUrl::fromLocalFile(path);
    // Adds the slash only where it is missing: "/stems/Song" becomes "/stems/Song/", and
    // "/stems/Song/" stays the same.
    if (!url.path().endsWith(u'/')) {
        url.setPath(url.path() + u'/');
    }
    return url;
}

} // namespace

// ---- Loading ---------------------------------------------------------------------------------

QCoro::Task<> GenerateView::loadPlanSongs(bool force)
{
    // One load at a time. Even a forced call returns while another is under way.
    if (m_isLoadingReviewSongs) {
        co_return;
    }
    // Without force, songs that loaded well are kept. An empty list or an earlier error lets the
    // load run again.
    if (!force && !m_reviewSongs.empty() && !m_reviewSongsError) {
        co_return;
    }
    QPointer<GenerateView> self(this);
    // Each load takes the next number. If this one holds 4 and the member has moved on to 5 after
    // a wait, the load has been given up and must not write its result.
    const qint64 generation = ++m_planSongLoadGeneration;
    m_isLoadingReviewSongs = true;
    m_reviewSongsError.reset();
    m_useWhisperLabels = true;
    m_markerMode = GenerationMarkerMode::regular;
    // Choices belong to the songs loaded before, so they are dropped before the request goes out,
    // along with their bookmarks and any running search.
    resetPlanSongState();
    Q_EMIT optionsChanged();
    notifySongs();

    CorvaluneAppState* app = m_environment.appModel;
    std::vector<EnginePlanSong> songs;
    // The failure is kept instead of being handled in the catch block, so that the check for a
    // destroyed view or an outdated load comes first for success and failure alike.
    std::exception_ptr failure;
    try {
        // A missing fetch function takes the same way as a failed request and so ends in an error
        // text, not in a call on an empty function.
        if (!m_environment.fetchPlanSongs) {
            throw TypedEngineClientError::invalidResponse();
        }
        // A copy in the coroutine's own frame, so the function stays callable even if the view and
        // its environment go away during the wait.
        auto fetch = m_environment.fetchPlanSongs;
        // The app state can also disappear while the engine gets ready, so it is watched
        // separately and tested before its port is read.
        QPointer<CorvaluneAppState> state(app);
        co_await EngineReadiness::ensure();
        if (!state) {
            co_return;
        }
        songs = co_await fetch(app->enginePort(), m_serviceTypeID, m_planID);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen went away, or gave this load up, while the engine answered.
    if (!self || generation != m_planSongLoadGeneration) {
        // The view is tested before the generation, because reading the member needs a live view.
        co_return;
    }
    if (!failure) {
        m_reviewSongs = std::move(songs);
        // Shows the song rows at once. The stem search that follows can take much longer and
        // updates them one by one.
        notifySongs();
        if (!m_reviewSongs.empty()) {
            // Waited for, so the loading flag stays set until the stems have been searched too.
            // The view or the load may have gone meanwhile, which is why both are tested again.
            co_await searchPlanSongStems();
            if (!self || generation != m_planSongLoadGeneration) {
                co_return;
            }
        } else {
            // An answer without songs is shown as an error text. Because that text is set, a later
            // unforced load tries again.
            m_reviewSongsError = L10n::string(u"generate.song_review.no_songs"_s);
        }
        m_isLoadingReviewSongs = false;
        notifySongs();
        co_return;
    }
    // Thrown again only to sort the failure by type, since an exception_ptr cannot be inspected
    // directly.
    try {
        std::rethrow_exception(failure);
    } catch (const TypedEngineClientError& error) {
        if (error.kind() == TypedEngineClientError::Kind::authenticationRequired) {
            // The previous songs stay and no error is shown: the sign-out replaces the screen. Only
            // the sign-in the request was made for is ended; a refusal that arrives after the user
            // signed out or signed in again changes nothing.
            app->signOutRefusedSignIn(error.signIn(), std::optional<QString>(authExpiredMessage()));
        } else {
            m_reviewSongs.clear();
            m_reviewSongsError = error.errorDescription();
        }
    } catch (...) {
        m_reviewSongs.clear();
        // The text for an engine that failed to start comes first, then the general error text. If
        // the result is empty, a fixed message is used, so the screen does not show a blank error.
        const QString description
            = engineStartFailureText(failure).value_or(engineErrorUserText(std::current_exception()));
        m_reviewSongsError = description.isEmpty() ? L10n::string(u"generate.song_review.load_failed"_s) : description;
    }
    // Handling the failure calls into the app state, and a sign-out there can take this view down,
    // so it is tested once more before the flag is written.
    if (!self) {
        co_return;
    }
    m_isLoadingReviewSongs = false;
    notifySongs();
}

void GenerateView::forgetPlanSongBookmarks()
{
    m_pcoStemOverrideAccessManager->stopAccessingAll();
    // The keys are copied into a list of their own, because each removal changes the collection
    // they come from. Open access is stopped before that, while the bookmarks still exist.
    const QList<QUuid> songs = m_pcoStemOverrideAccessManager->bookmarks().keys();
    for (const QUuid& song : songs) {
        m_pcoStemOverrideAccessManager->removeOverride(song);
    }
}

void GenerateView::resetPlanSongState()
{
    m_pcoStemStates.clear();
    m_pcoSkippedStemKeys.clear();
    m_pcoStemFolderMisses.clear();
    m_pcoStemAccessMissing.clear();
    m_pcoFieldOverrides.clear();
    // Clears the search token, so a search waiting on the finder stops when it resumes and does
    // not refill the maps emptied above.
    cancelPlanSongStemSearch();
    forgetPlanSongBookmarks();
}

void GenerateView::retryPlanSongs()
{
    // Forced, so that it also reloads when songs are already shown.
    cvl::postTask(this, [this]() -> QCoro::Task<> { return loadPlanSongs(true); });
}

void GenerateView::includeStemsChanged(bool include)
{
    if (include) {
        // With no songs yet there is nothing to search. The load itself starts the search once
        // they arrive.
        if (!m_reviewSongs.empty()) {
            cvl::postTask(this, [this]() -> QCoro::Task<> { return searchPlanSongStems(); });
        }
        return;
    }
    // Switching stems off also drops the user's key, tempo and time-signature values.
    resetPlanSongState();
    notifySongs();
}

void GenerateView::stemsFolderChanged()
{
    if (!m_reviewSongs.empty() && m_includeStems) {
        cvl::postTask(this, [this]() -> QCoro::Task<> { return searchPlanSongStems(); });
    }
    // Called whatever the plan holds; it checks for itself whether manual mode and stems are on.
    searchUndecidedManualSongsAgain();
}

void GenerateView::chooseDifferentService()
{
    m_environment.appModel->setCurrentScreen(Screen::service());
}

// ---- Whole-plan search -----------------------------------------------------------------------

QCoro::Task<> GenerateView::searchPlanSongStems()
{
    // Nothing to search: a running search is stopped and the stems states are emptied, so no row
    // is left in its searching state.
    if (m_reviewSongs.empty() || !m_includeStems) {
        cancelPlanSongStemSearch();
        m_pcoStemStates.clear();
        m_pcoFieldOverrides.clear();
        notifySongs();
        co_return;
    }
    // A fresh token replaces that of an earlier search, which then finds a different value after
    // its next wait and returns.
    const QUuid token = QUuid::createUuid();
    m_pcoStemSearchToken = token;
    m_isSearchingPCOStems = true;
    const QStringList roots = stemSearchRoots();
    // The token and the flag are already set here, so they are taken back through the same cancel
    // that also closes root access.
    if (roots.isEmpty()) {
        cancelPlanSongStemSearch();
        m_pcoStemStates.clear();
        m_pcoFieldOverrides.clear();
        notifySongs();
        co_return;
    }

    // Keys and titles are copied up front, because m_reviewSongs can be replaced during the waits
    // below. The position goes into the key, so a song that occurs twice in the plan can be told
    // apart.
    std::vector<std::pair<PCOSongKey, QString>> work;
    for (size_t i = 0; i < m_reviewSongs.size(); ++i) {
        work.emplace_back(PCOSongKey::make(m_reviewSongs[i], static_cast<qint64>(i)), m_reviewSongs[i].title);
    }
    const QHash<PCOSongKey, PCOStemState> previous = m_pcoStemStates;
    QHash<PCOSongKey, PCOStemState> fresh;
    for (const auto& item : work) {
        const PCOSongKey& key = item.first;
        PCOStemState state;
        // Carries over the stable ID, under which the bookmark is stored, and the earlier
        // selection. Candidates are not copied, as this search brings new ones.
        if (const auto found = previous.constFind(key); found != previous.constEnd()) {
            state.stableID = found->stableID;
            state.selectedPath = found->selectedPath;
            state.sourceFolderURL = found->sourceFolderURL;
            state.isAutoPopulated = found->isAutoPopulated;
        }
        state.isSearching = true;
        fresh.insert(key, state);
    }
    // The new map holds only keys of the present plan, so states of songs no longer in it drop out
    // here.
    m_pcoStemStates = fresh;
    m_showingPCOStemCandidatesFor.reset();
    notifySongs();

    QPointer<GenerateView> self(this);
    std::shared_ptr<GenerateStemFinding> finder = m_stemCandidateFinder;
    // Songs are searched one after another, and each result is shown as it arrives. After each
    // wait the token is compared, so a cancelled search writes nothing more.
    for (const auto& item : work) {
        const PCOSongKey& key = item.first;
        std::vector<cvl::StemCandidate> candidates = co_await finder->find(item.second, roots);
        if (!self || m_pcoStemSearchToken != token) {
            co_return;
        }
        std::optional<PCOStemState> base;
        // The present state comes before the one from the start of the search, since the user may
        // have picked or cleared a folder during the wait.
        if (const auto current = m_pcoStemStates.constFind(key); current != m_pcoStemStates.constEnd()) {
            base = *current;
        } else if (const auto old = previous.constFind(key); old != previous.constEnd()) {
            base = *old;
        }
        PCOStemState next;
        // Starts from the earlier selection, which stays in place unless one of the branches below
        // changes it.
        if (base) {
            next.stableID = base->stableID;
            next.selectedPath = base->selectedPath;
            next.sourceFolderURL = base->sourceFolderURL;
            next.isAutoPopulated = base->isAutoPopulated;
        }
        next.candidates = std::move(candidates);
        next.isSearching = false;
        // Skipping wins over whatever was found: the candidates are stored for a later review, but
        // no folder stays selected.
        if (m_pcoSkippedStemKeys.contains(key)) {
            next.selectedPath.reset();
            next.sourceFolderURL.reset();
            next.isAutoPopulated = false;
        } else if (base && base->selectedPath && !base->isAutoPopulated) {
            // The user's own choice stays whatever the search finds.
        } else if (!next.candidates.empty() && next.candidates.front().score >= automaticSelectionThreshold) {
            // Reached only when the song is not skipped and has no folder of the user's own. The
            // first candidate must score at least the threshold; a lower one is merely offered in
            // the list.
            const QString path = next.candidates.front().path;
            next.selectedPath = path;
            next.sourceFolderURL = QUrl::fromLocalFile(path);
            // Marks the pick as the search's own, so a later search may replace it.
            // selectPlanSongStemFolder sets the opposite.
            next.isAutoPopulated = true;
            m_pcoStemOverrideAccessManager->storeBookmark(*next.sourceFolderURL, next.stableID);
        }
        m_pcoStemStates.insert(key, next);
        // The song's candidates are now those of the stems folders, not of a folder of its own.
        m_pcoStemFolderMisses.remove(key);
        notifySongs();
    }
    // Passes the token along, so that only a search that is still current clears the flag and
    // closes root access.
    finishPlanSongStemSearch(token);
}

void GenerateView::cancelPlanSongStemSearch()
{
    // Without a token no running search matches any more, so each one returns at its next check.
    // This also gives back the access that stemSearchRoots opened.
    m_pcoStemSearchToken.reset();
    m_isSearchingPCOStems = false;
    endSearchRootAccess();
}

void GenerateView::finishPlanSongStemSearch(const QUuid& token)
{
    // A search that was overtaken must not close the roots or clear the flag while its successor
    // is still using them.
    if (m_pcoStemSearchToken != token) {
        return;
    }
    cancelPlanSongStemSearch();
    notifySongs();
}

// ---- One folder for one song -----------------------------------------------------------------

void GenerateView::choosePlanSongStemFolder(const PCOSongKey& key)
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    // A song's stems usually sit in the library, or go there once made: start there, with New Folder.
    request.canCreateDirectories = true;
    request.directory = stemsFolderPath();
    request.message = L10n::format(u"generate.song_row.choose_stems_folder.prompt"_s, key.title);
    // The dialog can outlive the view, so the task captures this guarded pointer instead of this,
    // and takes its own copies of the key and the request.
    QPointer<GenerateView> self(this);
    DialogService* dialogs = m_environment.dialogs;
    cvl::postTask(this, [self, dialogs, key, request]() -> QCoro::Task<> {
        const std::optional<QString> chosen = co_await dialogs->runOpenPanel(request);
        // Closing the dialog without a folder leaves the song's state unchanged.
        if (!self || !chosen || chosen->isEmpty()) {
            co_return;
        }
        const QUrl url = folderURL(*chosen);
        self->m_environment.fileAccessManager->storeSearchLocation(url);
        co_await self->searchPlanSongFolder(key, url);
    });
}

QCoro::Task<> GenerateView::searchPlanSongFolder(PCOSongKey key, QUrl url)
{
    setShowingPCOStemCandidatesFor(std::nullopt);
    QPointer<GenerateView> self(this);
    std::shared_ptr<GenerateStemFinding> finder = m_stemCandidateFinder;
    // The cleaned path drops a trailing slash. applyPlanSongFolderSearch cleans the same URL in
    // the same way, so access is stopped under the path it was started with.
    const QString path = QDir::cleanPath(url.toLocalFile());
    const bool started = cvl::BookmarkBackend::shared().startAccessing(path);
    QStringList roots;
    roots.append(path);
    std::vector<cvl::StemCandidate> candidates = co_await finder->find(key.title, roots);
    // Access is given back exactly once: by applyPlanSongFolderSearch when the view is alive,
    // otherwise here. It is not touched if it was never started.
    if (self) {
        self->applyPlanSongFolderSearch(key, candidates, started, url);
    } else if (started) {
        cvl::BookmarkBackend::shared().stopAccessing(path);
    }
}

void GenerateView::applyPlanSongFolderSearch(
    const PCOSongKey& key, const std::vector<cvl::StemCandidate>& candidates, bool accessStarted, const QUrl& url)
{
    // A key without a state yields a default one, so a folder can be picked for a song that has
    // not been searched yet.
    PCOStemState state = m_pcoStemStates.value(key);
    state.candidates = candidates;
    state.isSearching = false;
    // Stored before the folder is selected, because selectPlanSongStemFolder reads the state from
    // the map again. Candidates held only in the local copy would be lost.
    m_pcoStemStates.insert(key, state);
    if (candidates.empty()) {
        // Remembers that the user's own folder held nothing, so the row can name that cause
        // instead of a general miss.
        m_pcoStemFolderMisses.insert(key);
    } else {
        m_pcoStemFolderMisses.remove(key);
    }
    if (!candidates.empty()) {
        // The first candidate is taken whatever its score, since the user chose the folder. It can
        // lie inside that folder, so the candidate's path is used and not the chosen one.
        selectPlanSongStemFolder(key, candidates.front().path, folderURL(candidates.front().path));
    } else {
        // An empty folder also clears an earlier selection and a skip, which puts the song back to
        // review. The local copy changed after the first insert, so it has to be stored again.
        state.selectedPath.reset();
        state.sourceFolderURL.reset();
        state.isAutoPopulated = false;
        m_pcoStemStates.insert(key, state);
        m_pcoSkippedStemKeys.remove(key);
        m_pcoStemOverrideAccessManager->removeOverride(state.stableID);
        notifySongs();
    }
    // Comes last, so the chosen folder is still open while the bookmark for the candidate is
    // stored.
    if (accessStarted) {
        cvl::BookmarkBackend::shared().stopAccessing(QDir::cleanPath(url.toLocalFile()));
    }
}

// ---- Per-song decisions ----------------------------------------------------------------------

void GenerateView::selectPlanSongStemFolder(
    const PCOSongKey& key, const QString& path, const std::optional<QUrl>& sourceURL)
{
    PCOStemState state = m_pcoStemStates.value(key);
    state.selectedPath = path;
    state.sourceFolderURL = sourceURL;
    // Marks the folder as the user's choice, which searchPlanSongStems then leaves alone.
    state.isAutoPopulated = false;
    state.isSearching = false;
    m_pcoStemStates.insert(key, state);
    // Choosing a folder ends a skip. If the key stayed in the set, the next search over the plan
    // would clear the selection again.
    m_pcoSkippedStemKeys.remove(key);
    // Without a URL the folder is selected, but a bookmark stored earlier under the same ID is not
    // changed.
    if (sourceURL) {
        m_pcoStemOverrideAccessManager->storeBookmark(*sourceURL, state.stableID);
    }
    notifySongs();
}

void GenerateView::selectPlanStemCandidate(const PCOSongKey& key, const cvl::StemCandidate& candidate)
{
    selectPlanSongStemFolder(key, candidate.path, QUrl::fromLocalFile(candidate.path));
}

void GenerateView::clearPlanSongStemSelection(const PCOSongKey& key)
{
    // The iterator edits the state in place, so candidates and stable ID survive and the song can
    // be reviewed later without a new search. A key without a state has nothing to clear.
    const auto found = m_pcoStemStates.find(key);
    if (found == m_pcoStemStates.end()) {
        return;
    }
    m_pcoStemOverrideAccessManager->removeOverride(found->stableID);
    found->selectedPath.reset();
    found->sourceFolderURL.reset();
    found->isAutoPopulated = false;
    found->isSearching = false;
    notifySongs();
}

void GenerateView::skipPlanSongStems(const PCOSongKey& key)
{
    clearPlanSongStemSelection(key);
    // Recorded even for a song without a state, so a search that reaches it later still respects
    // the skip.
    m_pcoSkippedStemKeys.insert(key);
    if (m_showingPCOStemCandidatesFor == key) {
        m_showingPCOStemCandidatesFor.reset();
    }
    notifySongs();
}

void GenerateView::reviewPlanSongStems(const PCOSongKey& key)
{
    m_pcoSkippedStemKeys.remove(key);
    const auto found = m_pcoStemStates.constFind(key);
    // Candidates already known are offered at once. Otherwise the folder dialog opens, as there
    // would be nothing in the list to choose from.
    if (found != m_pcoStemStates.constEnd() && !found->candidates.empty()) {
        m_showingPCOStemCandidatesFor = key;
        notifySongs();
        return;
    }
    notifySongs();
    choosePlanSongStemFolder(key);
}

// ---- Field values ----------------------------------------------------------------------------

namespace {

// Finds the plan song by the position in the key alone and returns null when that lies outside the
// list. The pointer refers into the vector, so it must not be kept after the songs are replaced.
const EnginePlanSong* songAt(const std::vector<EnginePlanSong>& songs, const PCOSongKey& key)
{
    if (key.index < 0 || static_cast<size_t>(key.index) >= songs.size()) {
        return nullptr;
    }
    return &songs[static_cast<size_t>(key.index)];
}

} // namespace

void GenerateView::setPlanSongKeyOverride(const PCOSongKey& key, const QString& value)
{
    PCOSongFieldOverrides overrides = m_pcoFieldOverrides.value(key);
    // Going back to the plan's own key removes the override instead of storing an equal value, so
    // the row no longer shows as changed. The key comes from the PCOSongKey, so no song lookup is
    // needed.
    overrides.key = value == key.key ? std::nullopt : std::optional<QString>(value);
    m_pcoFieldOverrides.insert(key, overrides);
    Q_EMIT songListsChanged();
}

void GenerateView::setPlanSongBpmOverride(const PCOSongKey& key, double value)
{
    if (!isUsableTempo(value)) {
        return;
    }
    const EnginePlanSong* song = songAt(m_reviewSongs, key);
    const std::optional<double> own = song ? song->bpm : std::nullopt;
    PCOSongFieldOverrides overrides = m_pcoFieldOverrides.value(key);
    // With 72 in the plan, 74 is stored and 72 clears the override again. A song without a tempo
    // has nothing to compare with, so even 120, the value its row shows, is stored.
    overrides.bpm = own && *own == value ? std::nullopt : std::optional<double>(value);
    m_pcoFieldOverrides.insert(key, overrides);
    Q_EMIT songListsChanged();
}

void GenerateView::setPlanSongTimeSignatureOverride(const PCOSongKey& key, const QString& value)
{
    const EnginePlanSong* song = songAt(m_reviewSongs, key);
    // A song without a time signature counts as 4/4, the same default its row shows, so choosing
    // 4/4 for it leaves no override.
    const QString own = song && song->timeSignature ? *song->timeSignature : u"4/4"_s;
    PCOSongFieldOverrides overrides = m_pcoFieldOverrides.value(key);
    overrides.timeSignature = value == own ? std::nullopt : std::optional<QString>(value);
    m_pcoFieldOverrides.insert(key, overrides);
    Q_EMIT songListsChanged();
}

// ---- Rows ------------------------------------------------------------------------------------

StemRowState GenerateView::planSongStemRowState(const std::optional<PCOStemState>& state)
{
    // Searching comes before a selection, so a song that already has a folder still shows as being
    // searched until its result is in.
    if (state && state->isSearching) {
        return StemRowState::searching();
    }
    if (state && state->selectedPath) {
        return StemRowState::matched(*state->selectedPath, state->isAutoPopulated);
    }
    // A missing state ends here too, so a song that was never searched shows as needing review.
    return StemRowState::needsReview(StemReviewReason::automaticMiss);
}

PlanSongRow GenerateView::makePlanSongRow(qint64 shownIndex, qint64 position, const EnginePlanSong& song) const
{
    // The key is built from the position in the plan, not from shownIndex. It has to match the
    // keys made during the search, or the row would find neither its state nor its overrides.
    const PCOSongKey key = PCOSongKey::make(song, position);
    std::optional<PCOStemState> state;
    if (const auto found = m_pcoStemStates.constFind(key); found != m_pcoStemStates.constEnd()) {
        state = *found;
    }
    std::optional<PCOSongFieldOverrides> overrides;
    if (const auto found = m_pcoFieldOverrides.constFind(key); found != m_pcoFieldOverrides.constEnd()) {
        overrides = *found;
    }
    PlanSongRow row;
    row.index = shownIndex;
    row.key = key;
    row.title = song.title;
    row.songKey = overrides && overrides->key ? *overrides->key : song.key;
    // The user's value comes first, then the plan's, then 120. With a plan tempo of 72 and an
    // override of 74 the row shows 74; with neither it shows 120.
    row.bpm = overrides && overrides->bpm ? *overrides->bpm : song.bpm.value_or(120);
    row.timeSignature
        = overrides && overrides->timeSignature ? *overrides->timeSignature : song.timeSignature.value_or(u"4/4"_s);
    // Tells whether a single field was changed. An entry in the map is not enough, because it can
    // remain after its fields were set back.
    row.isKeyOverridden = overrides && overrides->key;
    row.isBpmOverridden = overrides && overrides->bpm;
    row.isTimeSigOverridden = overrides && overrides->timeSignature;
    // Without section data the count keeps the row's initial value, which keeps "not sent" apart
    // from a list that was sent empty.
    if (song.sections) {
        row.sectionCount = static_cast<qint64>(song.sections->size());
    }
    row.includeStems = m_includeStems;
    // A miss is explained only once a state exists, its search has ended and no candidates came
    // back.
    row.stemState = explainedMiss(planSongStemRowState(state),
        state && !state->isSearching && state->candidates.empty(), m_pcoStemFolderMisses.contains(key));
    if (state) {
        row.stemCandidates = state->candidates;
    }
    row.isShowingCandidates = m_showingPCOStemCandidatesFor == key;
    return row;
}

// ---- Overrides for the request ---------------------------------------------------------------

std::optional<PCOSongOverride> GenerateView::makePlanSongOverride(const PCOSongKey& key)
{
    std::optional<PCOStemState> state;
    if (const auto found = m_pcoStemStates.constFind(key); found != m_pcoStemStates.constEnd()) {
        state = *found;
    }
    std::optional<PCOSongFieldOverrides> fields;
    if (const auto found = m_pcoFieldOverrides.constFind(key); found != m_pcoFieldOverrides.constEnd()) {
        fields = *found;
    }
    const bool hasSelection = state && state->selectedPath;
    // An entry whose fields were all set back counts as no change, so a song without a folder then
    // gets no record.
    const bool hasFields = fields && (fields->key || fields->bpm || fields->timeSignature);
    if (!hasSelection && !hasFields) {
        return std::nullopt;
    }
    if (hasSelection) {
        // Opens access to the selected folder through its bookmark when the record is built. It is
        // not closed here; forgetPlanSongBookmarks stops it when the plan's state is reset.
        m_pcoStemOverrideAccessManager->startAccessingAll(QSet<QUuid> { state->stableID });
    }
    PCOSongOverride record;
    // The key's parts are copied so that the record can be matched to its plan song. originalKey
    // is the plan's own musical key, while a changed one goes into keyOverride.
    record.title = key.title;
    record.originalKey = key.key;
    record.index = key.index;
    record.pcoItemID = key.pcoItemID;
    record.serviceItemID = key.serviceItemID;
    record.pcoSongID = key.pcoSongID;
    record.pcoArrangementID = key.pcoArrangementID;
    if (hasSelection) {
        record.stemOverride = state->selectedPath;
        record.sourcePath = state->selectedPath;
    }
    if (fields) {
        // Fields that were not changed stay empty, so the record carries only real differences
        // from the plan.
        record.keyOverride = fields->key;
        record.bpmOverride = fields->bpm;
        record.timeSignatureOverride = fields->timeSignature;
    }
    return record;
}

std::optional<std::vector<PCOSongOverride>> GenerateView::makePlanSongOverrides()
{
    // Collecting keys in a set gives a song with both a folder and changed values a single record.
    QSet<PCOSongKey> keys;
    for (auto it = m_pcoStemStates.constBegin(); it != m_pcoStemStates.constEnd(); ++it) {
        if (it->selectedPath) {
            keys.insert(it.key());
        }
    }
    for (auto it = m_pcoFieldOverrides.constBegin(); it != m_pcoFieldOverrides.constEnd(); ++it) {
        keys.insert(it.key());
    }
    // The set's order is arbitrary; the position keeps the engine's reading stable.
    QList<PCOSongKey> ordered(keys.begin(), keys.end());
    // Positions 4, 0 and 2 come out as 0, 2 and 4.
    std::sort(ordered.begin(), ordered.end(), [](const PCOSongKey& a, const PCOSongKey& b) { return a.index < b.index; });
    std::vector<PCOSongOverride> records;
    for (const PCOSongKey& key : ordered) {
        // A key can still yield nothing here, when its field entry is empty and no folder is
        // selected.
        if (auto record = makePlanSongOverride(key)) {
            records.push_back(std::move(*record));
        }
    }
    // Having no changes is reported as no value, not as an empty list, so the caller has one case
    // to test.
    if (records.empty()) {
        return std::nullopt;
    }
    return records;
}

bool GenerateView::anyPlanSongHasSelectedStemFolder() const
{
    for (const PCOStemState& state : m_pcoStemStates) {
        // A path of blanks counts as no folder. Skipped songs do not count either, because
        // skipping clears their selected path.
        if (!isBlank(state.selectedPath)) {
            return true;
        }
    }
    return false;
}
