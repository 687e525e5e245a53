// The hand-entered set list: adding, editing, deleting songs, their stems decisions, and the stem
// discovery of each song with its diagnostic log lines.

#include "ui/generate/GenerateView.h"

#include "platform/linux/BookmarkBackend.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/DialogService.h"
#include "services/FileAccessAuthorizing.h"
#include "services/L10n.h"
#include "services/PathLogLabel.h"
#include "services/StemOverrideAccessManager.h"
#include "services/StemsPathManager.h"
#include "analytics/EventRedactor.h"

#include "support/async/PostTask.h"
#include "support/log/Logger.h"

#include <QDir>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps the hand-entered set list in the app model's draft and finds a stems folder for its songs.
// Edits look a song up by ID, change a copy and write the whole draft back. A search takes a token
// from m_manualStemSearches, runs as a posted coroutine over the search roots or over one picked
// folder, and is applied if its token is still current and the song still has the title searched
// for. A search over the roots picks a folder by itself when the score is high enough, and that
// pick is remembered as automatic so that a later change of folders can redo it. Choices made by
// the user are left alone there.
const cvl::Logger& stemDiscoveryLogger()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold it across several log lines.
    static const cvl::Logger log(u"StemDiscovery"_s, u"com.corvalune.app"_s);
    return log;
}

// Fixed notation with two decimals keeps the scores in the log comparable: 0.5 becomes "0.50" and
// 1 becomes "1.00".
QString formatScore(double score)
{
    return QString::number(score, 'f', 2);
}

QUrl folderURL(const QString& path)
{
    QUrl url = QUrl::fromLocalFile(path);
    // The slash marks the URL as a directory: "/music/Song" becomes "/music/Song/", while a path
    // that already ends in one is left as it is. Without it, resolving a relative URL against this
    // one would replace the last folder name.
    if (!url.path().endsWith(u'/')) {
        url.setPath(url.path() + u'/');
    }
    return url;
}

// Tells whether a retitled song still has a folder worth keeping. A blank override does not count,
// nor does a match with a blank folder. A skipped song has no folder either, so it yields false
// and saveEditedSong puts it back to review when its title changes.
bool keepsStemChoice(const ManualSong& song)
{
    if (song.stemOverride && !song.stemOverride->trimmed().isEmpty()) {
        return true;
    }
    const std::optional<QString> folder = song.stemDecision.folderPath();
    return song.stemDecision.kind() == SongStemDecision::Kind::matched && folder && !folder->trimmed().isEmpty();
}

} // namespace

// The reference points into the app model's draft. Callers that write afterwards copy the song, or
// the whole list, first.
const std::vector<ManualSong>& GenerateView::manualSongs() const
{
    return m_environment.appModel->manualSetDraft().songs;
}

// The position holds only as long as the draft keeps its order and length, so code that resumes
// after a wait looks it up again by ID. An ID that is no longer in the draft gives nullopt.
std::optional<qsizetype> GenerateView::manualSongPosition(const QUuid& songID) const
{
    const auto& songs = manualSongs();
    for (size_t i = 0; i < songs.size(); ++i) {
        if (songs[i].id == songID) {
            return static_cast<qsizetype>(i);
        }
    }
    return std::nullopt;
}

void GenerateView::writeManualSong(qsizetype position, const ManualSong& song)
{
    ManualSetlist draft = m_environment.appModel->manualSetDraft();
    // The sign is tested before the cast, because a negative position cast to size_t would become
    // a huge number. A position outside the list leaves the draft unwritten.
    if (position < 0 || static_cast<size_t>(position) >= draft.songs.size()) {
        return;
    }
    draft.songs[static_cast<size_t>(position)] = song;
    m_environment.appModel->setManualSetDraft(std::move(draft));
}

bool GenerateView::allManualSongsHaveStemDecision() const
{
    const auto& songs = manualSongs();
    // An empty list counts as undecided; otherwise the loop below would find nothing to object to
    // and report true.
    if (songs.empty()) {
        return false;
    }
    for (const ManualSong& song : songs) {
        switch (song.stemDecision.kind()) {
        case SongStemDecision::Kind::skipped:
            break;
        case SongStemDecision::Kind::matched:
            // A match without a usable folder is no decision, so a missing or blank path fails the
            // whole list. A skipped song passes, since skipping is a decision of its own.
            if (song.stemDecision.folderPath().value_or(QString()).trimmed().isEmpty()) {
                return false;
            }
            break;
        case SongStemDecision::Kind::needsReview:
            return false;
        }
    }
    return true;
}

// ---- Adding, editing, deleting ---------------------------------------------------------------

void GenerateView::beginAddSong()
{
    // The new song lives only in m_editingSong for now. It enters the draft through addManualSong,
    // so cancelling has nothing to take back there.
    m_editingSong = defaultManualSong();
    m_isAddingSong = true;
    Q_EMIT songSheetsChanged();
}

void GenerateView::cancelAddSong()
{
    // Signals only when the sheet was open, so a repeated cancel causes no needless refresh.
    if (m_isAddingSong) {
        m_isAddingSong = false;
        Q_EMIT songSheetsChanged();
    }
}

void GenerateView::addManualSong(const ManualSong& song)
{
    // The song must be in the draft before its search starts, because the result is applied by
    // looking the ID up there and is dropped when it is not found.
    ManualSetlist draft = m_environment.appModel->manualSetDraft();
    draft.songs.push_back(song);
    m_environment.appModel->setManualSetDraft(std::move(draft));
    m_isAddingSong = false;
    Q_EMIT songSheetsChanged();
    searchStemsForManualSong(song);
}

ManualSongSlot GenerateView::makeManualSongSlot(qint64 shownIndex, const ManualSong& song) const
{
    ManualSongSlot slot;
    slot.index = shownIndex;
    slot.songID = song.id;
    slot.title = song.title;
    slot.key = song.key;
    slot.bpm = song.bpm;
    slot.timeSignature = song.timeSignature;
    slot.includeStems = m_includeStems;
    // A song without an entry keeps the slot's empty candidate list.
    if (const auto found = stemCandidates().find(song.id); found != stemCandidates().end()) {
        slot.stemCandidates = found->second;
    }
    slot.isSearchingStems = isSearchingStems().contains(song.id);
    slot.isShowingCandidates = m_showingStemCandidatesFor == song.id;
    // An entry with an empty list means that a search ended without a find, while no entry means
    // that there is no result yet. Both leave slot.stemCandidates empty, so the difference has to
    // be read from the map itself.
    const bool searched = stemCandidates().find(song.id) != stemCandidates().end();
    // The plain row state is worked out first and then refined with the cause of a miss: whether a
    // finished search came back empty, whether the user's own folder held nothing, and whether a
    // stems folder is set at all.
    slot.stemState = explainedStemMiss(manualSongStemRowState(song, slot.isSearchingStems, slot.stemCandidates),
        searched && !slot.isSearchingStems && slot.stemCandidates.empty(), m_manualStemFolderMisses.contains(song.id),
        stemsFolderPath().has_value());
    return slot;
}

void GenerateView::setManualSongKey(const QUuid& songID, const QString& key)
{
    // An ID that has left the draft, for instance because the song was deleted meanwhile, is
    // ignored.
    if (const auto position = manualSongPosition(songID)) {
        ManualSong song = manualSongs()[static_cast<size_t>(*position)];
        song.key = key;
        writeManualSong(*position, song);
    }
}

bool GenerateView::isUsableTempo(double bpm)
{
    return isUsableSongTempo(bpm);
}

void GenerateView::setManualSongBpm(const QUuid& songID, double bpm)
{
    // An unusable tempo is refused before the draft is touched, so the song keeps its previous
    // value.
    if (!isUsableTempo(bpm)) {
        return;
    }
    if (const auto position = manualSongPosition(songID)) {
        ManualSong song = manualSongs()[static_cast<size_t>(*position)];
        song.bpm = bpm;
        writeManualSong(*position, song);
    }
}

void GenerateView::setManualSongTimeSignature(const QUuid& songID, const QString& timeSignature)
{
    if (const auto position = manualSongPosition(songID)) {
        ManualSong song = manualSongs()[static_cast<size_t>(*position)];
        song.timeSignature = timeSignature;
        writeManualSong(*position, song);
    }
}

void GenerateView::beginEditSong(const QUuid& songID)
{
    // Only the ID is remembered. The values come from the draft through editingSongValue, so the
    // sheet starts from what is stored there.
    m_editingSongID = songID;
    Q_EMIT songSheetsChanged();
}

ManualSong GenerateView::editingSongValue(std::optional<qsizetype> position) const
{
    const auto& songs = manualSongs();
    // With no position, or one past the end after a deletion, the caller still gets a complete
    // default song to show.
    if (position && *position >= 0 && static_cast<size_t>(*position) < songs.size()) {
        return songs[static_cast<size_t>(*position)];
    }
    return defaultManualSong();
}

void GenerateView::writeEditingSong(const QUuid& songID, const ManualSong& song)
{
    // Writes into the draft while the sheet stays open: m_editingSongID is kept and no stem search
    // is started, unlike in saveEditedSong.
    if (const auto position = manualSongPosition(songID)) {
        writeManualSong(*position, song);
    }
}

void GenerateView::endEditSong()
{
    if (m_editingSongID) {
        m_editingSongID.reset();
        Q_EMIT songSheetsChanged();
    }
}

void GenerateView::saveEditedSong(const ManualSong& edited, const QUuid& songID, const QString& originalTitle)
{
    const auto position = manualSongPosition(songID);
    if (!position) {
        return;
    }
    // Compared with the title the caller passes in, not with the draft, because writeEditingSong
    // may already have put the new title there.
    const bool retitled = edited.title != originalTitle;
    const bool searchAgain = retitled && !keepsStemChoice(edited);
    ManualSong saved = edited;
    // The old decision is cleared before the search, since applyManualStemSearchResult picks a
    // folder by itself only for a song that needs review. The stored bookmark goes with it, so
    // none is left for a folder the song no longer uses.
    if (searchAgain) {
        saved.stemOverride.reset();
        saved.stemDecision = SongStemDecision::needsReview();
        m_stemOverrideAccessManager->removeOverride(songID);
    }
    writeManualSong(*position, saved);
    m_editingSongID.reset();
    Q_EMIT songSheetsChanged();
    // Runs after the write, because the result is checked against the title in the draft. With the
    // old title still stored there, the search would be thrown away.
    if (searchAgain) {
        searchStemsForManualSong(saved);
    }
}

void GenerateView::deleteManualSong(const QUuid& songID)
{
    ManualSetlist draft = m_environment.appModel->manualSetDraft();
    // An unknown ID removes nothing. The clean-up below still runs for it.
    std::erase_if(draft.songs, [&](const ManualSong& song) { return song.id == songID; });
    m_environment.appModel->setManualSetDraft(std::move(draft));
    m_stemOverrideAccessManager->removeOverride(songID);
    // Everything kept by song ID outside the draft has to go as well: the bookmark, the search
    // state, the folder miss and the open candidate list.
    m_manualStemSearches.forget(songID);
    m_manualStemFolderMisses.remove(songID);
    if (m_showingStemCandidatesFor == songID) {
        m_showingStemCandidatesFor.reset();
    }
    Q_EMIT songListsChanged();
}

// ---- Stems decisions -------------------------------------------------------------------------

void GenerateView::setManualStemOverride(
    const QUuid& songID, const std::optional<QString>& path, const std::optional<QUrl>& url)
{
    const auto position = manualSongPosition(songID);
    if (!position) {
        return;
    }
    // Any explicit change ends the automatic status, so the new choice counts as the user's. The
    // automatic path in applyManualStemSearchResult records its match again after this call.
    m_manualStemSearches.forgetAutomaticMatch(songID);
    ManualSong song = manualSongs()[static_cast<size_t>(*position)];
    if (path) {
        // A path without a URL changes the song but leaves the stored bookmark as it was.
        if (url) {
            m_stemOverrideAccessManager->storeBookmark(*url, songID);
        }
        song.stemOverride = *path;
        song.stemDecision = SongStemDecision::matched(*path);
        writeManualSong(*position, song);
        return;
    }
    // No path means that the choice is taken back: the song returns to review and its bookmark is
    // removed.
    song.stemOverride.reset();
    song.stemDecision = SongStemDecision::needsReview();
    writeManualSong(*position, song);
    m_stemOverrideAccessManager->removeOverride(songID);
}

void GenerateView::selectManualStemCandidate(const QUuid& songID, const cvl::StemCandidate& candidate)
{
    // Ends a search still running for the song, so that its late result cannot replace the
    // candidate just picked.
    m_manualStemSearches.drop(songID);
    // The roots stay open while the folder's bookmark is made.
    (void)stemSearchRoots();
    setManualStemOverride(songID, candidate.path, folderURL(candidate.path));
    endSearchRootAccess();
}

QCoro::Task<> GenerateView::browseManualSongFolder(QUuid songID)
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    // A song's stems usually sit in the library, or go there once made: start there, with New Folder.
    request.canCreateDirectories = true;
    request.directory = stemsFolderPath();
    request.message = L10n::string(u"generate.stems.select_song_folder"_s);
    // The view can be destroyed while the dialog is open. The pointer then becomes null, and the
    // check after the wait returns before any member is read.
    QPointer<GenerateView> self(this);
    DialogService* dialogs = m_environment.dialogs;
    const std::optional<QString> chosen = co_await dialogs->runOpenPanel(request);
    // A dismissed dialog gives no path or an empty one. The song's earlier choice then stays as it
    // was.
    if (!self || !chosen || chosen->isEmpty()) {
        co_return;
    }
    const QUrl url = folderURL(*chosen);
    m_environment.fileAccessManager->storeSearchLocation(url);
    searchManualSongFolder(songID, url);
}

void GenerateView::clearManualStemChoice(const QUuid& songID)
{
    // The running search is dropped first; otherwise it could finish later and pick a folder again
    // for the song that was just cleared.
    m_manualStemSearches.drop(songID);
    setManualStemOverride(songID, std::nullopt, std::nullopt);
}

void GenerateView::skipManualSongStems(const QUuid& songID)
{
    // A search still under way must not report on a song the user has decided to do without stems.
    m_manualStemSearches.drop(songID);
    if (const auto position = manualSongPosition(songID)) {
        ManualSong song = manualSongs()[static_cast<size_t>(*position)];
        song.stemOverride.reset();
        song.stemDecision = SongStemDecision::skipped();
        writeManualSong(*position, song);
    }
    m_stemOverrideAccessManager->removeOverride(songID);
    if (m_showingStemCandidatesFor == songID) {
        m_showingStemCandidatesFor.reset();
    }
    Q_EMIT songListsChanged();
}

void GenerateView::reviewManualSongStems(const QUuid& songID)
{
    const auto position = manualSongPosition(songID);
    if (!position) {
        return;
    }
    // Back to review first, so that the search started below may pick a folder by itself again. A
    // skipped song would only get its candidate list filled.
    ManualSong song = manualSongs()[static_cast<size_t>(*position)];
    song.stemOverride.reset();
    song.stemDecision = SongStemDecision::needsReview();
    writeManualSong(*position, song);
    searchStemsForManualSong(manualSongs()[static_cast<size_t>(*position)]);
}

// ---- Discovery over the search roots ---------------------------------------------------------

void GenerateView::searchUndecidedManualSongsAgain()
{
    if (!m_isManualMode || !m_includeStems) {
        return;
    }
    // A copy, not a reference: the loop writes to the draft, which would change the list while it
    // is being walked.
    const std::vector<ManualSong> songs = manualSongs();
    for (const ManualSong& song : songs) {
        const SongStemDecision::Kind kind = song.stemDecision.kind();
        // Skipped songs and folders chosen by the user stay. Songs that need review are searched
        // again, as are those whose match was made automatically, since a changed set of folders
        // may give a different best result.
        if (kind == SongStemDecision::Kind::skipped
            || (kind == SongStemDecision::Kind::matched && !m_manualStemSearches.isAutomaticMatch(song))) {
            continue;
        }
        const auto position = manualSongPosition(song.id);
        if (!position) {
            continue;
        }
        ManualSong waiting = song;
        // An automatic match is undone completely before the new search, because only a song that
        // needs review can receive the next automatic match.
        if (kind == SongStemDecision::Kind::matched) {
            waiting.stemOverride.reset();
            waiting.stemDecision = SongStemDecision::needsReview();
            m_manualStemSearches.forgetAutomaticMatch(song.id);
            m_stemOverrideAccessManager->removeOverride(song.id);
            writeManualSong(*position, waiting);
        }
        searchStemsForManualSong(waiting);
    }
}

void GenerateView::searchStemsForManualSong(const ManualSong& song)
{
    // The token stands for this one search. When the search ends, finish tells whether it is still
    // the current one for the song, so an older search that ends late is ignored.
    const quint64 token = m_manualStemSearches.begin(song.id);
    Q_EMIT songListsChanged();
    const QStringList roots = stemSearchRoots();
    if (roots.isEmpty()) {
        // Storing an empty list marks the song as searched without a find, so its row can explain
        // the miss instead of looking untouched.
        m_manualStemSearches.setCandidates(song.id, {});
        m_manualStemFolderMisses.remove(song.id);
        stemDiscoveryLogger()
            .info(u"[stem-discovery] no search roots —"_s)
            .field(u"primary_label"_s, pathLogLabel(stemsFolderPath()))
            .field(u"additional"_s, static_cast<qint64>(m_environment.additionalLibrariesManager->libraryPaths().size()))
            .field(u"volumes"_s, 0);
        // No task is posted in this case, so the search has to be finished and root access closed
        // here.
        m_manualStemSearches.finish(song.id, token);
        endSearchRootAccess();
        Q_EMIT songListsChanged();
        return;
    }
    // ID and title are copied because the song reference may no longer be valid when the posted
    // task runs.
    const QUuid songID = song.id;
    const QString title = song.title;
    cvl::postTask(this, [this, songID, title, roots, token]() -> QCoro::Task<> {
        return runManualSongSearch(songID, title, roots, token);
    });
}

QCoro::Task<> GenerateView::runManualSongSearch(QUuid songID, QString title, QStringList roots, quint64 searchToken)
{
    // The wait below can outlast the view. The null check afterwards drops the result in that
    // case, and the shared pointer keeps the finder alive until its search returns.
    QPointer<GenerateView> self(this);
    std::shared_ptr<GenerateStemFinding> finder = m_stemCandidateFinder;
    const StemSearchBackgroundResult result = co_await finder->backgroundSearch(roots, title);
    if (self) {
        self->applyManualStemSearchResult(result, songID, title, roots, searchToken);
    }
}

void GenerateView::applyManualStemSearchResult(const StemSearchBackgroundResult& result, const QUuid& songID,
    const QString& title, const QStringList& roots, quint64 searchToken)
{
    const cvl::Logger& log = stemDiscoveryLogger();
    const auto position = manualSongPosition(songID);
    // A search overtaken by a newer one or by the user's own decision, or made under a title the
    // song no longer has, has nothing left to say about the song.
    if (!m_manualStemSearches.finish(songID, searchToken) || !position
        || manualSongs()[static_cast<size_t>(*position)].title != title) {
        // The row is refreshed even though the result is dropped, because its searching state may
        // have changed.
        Q_EMIT songListsChanged();
        endSearchRootAccess();
        return;
    }
    m_manualStemSearches.setCandidates(songID, result.candidates);
    // The song's candidates are now those of the stems folders, not of a folder of its own.
    m_manualStemFolderMisses.remove(songID);
    // Without a readable root there is nothing to choose from, so the log lines and the automatic
    // pick are both left out. The candidate list has already been stored above.
    if (!result.readableRoots.isEmpty()) {
        log.info(u"[stem-discovery]"_s)
            .privateField(u"song"_s, title)
            .field(u"rootCount"_s, static_cast<qint64>(roots.size()))
            .field(u"readable"_s, static_cast<qint64>(result.readableRoots.size()));
        for (size_t i = 0; i < result.probeResults.size(); ++i) {
            const auto& probe = result.probeResults[i];
            // Error text can contain paths, so it is scrubbed and then still logged as a private
            // field. The roots themselves appear only as labels.
            const QString error = probe.errorDescription ? EventRedactor::scrub(*probe.errorDescription) : u"none"_s;
            log.info(u"[stem-discovery]   root[%1]"_s.arg(i))
                .field(u"label"_s, pathLogLabel(probe.root))
                .field(u"readable"_s, probe.isReadable)
                .privateField(u"err"_s, error);
        }
        for (const auto& rootResult : result.rootResults) {
            log.info(u"[stem-discovery]   result"_s)
                .field(u"root_label"_s, pathLogLabel(rootResult.root))
                .field(u"candidates"_s, rootResult.candidateCount)
                .field(u"topScore"_s, rootResult.topScore ? formatScore(*rootResult.topScore) : u"n/a"_s);
        }
        if (!result.candidates.empty()) {
            // The first candidate is taken as the best one, so this relies on the finder returning
            // them in descending order of score.
            const cvl::StemCandidate& best = result.candidates.front();
            log.info(u"[stem-discovery] best"_s)
                .privateField(u"for"_s, title)
                .field(u"folder_label"_s, pathLogLabel(best.folderName))
                .field(u"score"_s, formatScore(best.score))
                .field(u"path_label"_s, pathLogLabel(best.path))
                .field(u"total"_s, static_cast<qint64>(result.candidates.size()));
            // Read from the draft now, not when the search began: the user may have decided about
            // the song in the meantime, and that decision wins.
            const bool waitsForReview = manualSongs()[static_cast<size_t>(*position)].stemDecision.kind()
                == SongStemDecision::Kind::needsReview;
            // The threshold itself is enough, as the comparison includes equality. Below it the
            // candidates are only offered in the list.
            if (best.score >= automaticSelectionThreshold && waitsForReview) {
                setManualStemOverride(songID, best.path, folderURL(best.path));
                // Must follow setManualStemOverride, which forgets the automatic mark. In the
                // other order the match would pass for the user's choice and would not be searched
                // again.
                m_manualStemSearches.recordAutomaticMatch(songID, best.path);
            }
        } else {
            log.info(u"[stem-discovery] no candidates"_s)
                .privateField(u"for"_s, title)
                .field(u"roots"_s, static_cast<qint64>(roots.size()));
        }
    }
    Q_EMIT songListsChanged();
    // Closes the access that stemSearchRoots opened before the task was posted. It comes last, so
    // the roots are still open while the bookmark above is made.
    endSearchRootAccess();
}

// ---- One folder picked for one song ----------------------------------------------------------

void GenerateView::searchManualSongFolder(const QUuid& songID, const QUrl& url)
{
    const auto position = manualSongPosition(songID);
    if (!position) {
        return;
    }
    // The title is fixed now and compared again when the search ends, so renaming the song in
    // between makes the result void.
    const QString title = manualSongs()[static_cast<size_t>(*position)].title;
    const quint64 token = m_manualStemSearches.begin(songID);
    // Closes whichever candidate list is open, even that of another song.
    m_showingStemCandidatesFor.reset();
    Q_EMIT songListsChanged();
    cvl::postTask(this, [this, songID, title, url, token]() -> QCoro::Task<> {
        return runManualSongFolderSearch(songID, title, url, token);
    });
}

QCoro::Task<> GenerateView::runManualSongFolderSearch(QUuid songID, QString title, QUrl url, quint64 searchToken)
{
    QPointer<GenerateView> self(this);
    std::shared_ptr<GenerateStemFinding> finder = m_stemCandidateFinder;
    // One cleaned spelling, "/music/Song" for "/music/Song/", serves the search and both the start
    // and the stop of access, so the two calls name the same path.
    const QString path = QDir::cleanPath(url.toLocalFile());
    const bool started = cvl::BookmarkBackend::shared().startAccessing(path);
    QStringList roots;
    roots.append(path);
    const std::vector<cvl::StemCandidate> candidates = co_await finder->find(title, roots);
    if (self) {
        // Called outside the condition below, so the search is reported as finished even when the
        // song was deleted or renamed meanwhile.
        const bool current = m_manualStemSearches.finish(songID, searchToken);
        const auto position = manualSongPosition(songID);
        if (current && position && manualSongs()[static_cast<size_t>(*position)].title == title) {
            m_manualStemSearches.setCandidates(songID, candidates);
            // The miss is remembered per song, so that its row can say the picked folder held
            // nothing, as opposed to the stems folders.
            if (candidates.empty()) {
                m_manualStemFolderMisses.insert(songID);
            } else {
                m_manualStemFolderMisses.remove(songID);
            }
            if (!candidates.empty()) {
                // No score threshold here: the user named this folder, so its first candidate is
                // taken as it is. It is not recorded as automatic either, so
                // searchUndecidedManualSongsAgain leaves it alone.
                setManualStemOverride(songID, candidates.front().path, folderURL(candidates.front().path));
            } else {
                // An empty folder also replaces an earlier choice: the song returns to review, and
                // its bookmark and automatic mark are removed.
                ManualSong song = manualSongs()[static_cast<size_t>(*position)];
                song.stemOverride.reset();
                song.stemDecision = SongStemDecision::needsReview();
                writeManualSong(*position, song);
                m_stemOverrideAccessManager->removeOverride(songID);
                m_manualStemSearches.forgetAutomaticMatch(songID);
            }
        }
        Q_EMIT songListsChanged();
    }
    // Outside the check of self, because access has to be given back even when the view has gone.
    // It is stopped only if it was really started, which keeps the two calls in balance.
    if (started) {
        cvl::BookmarkBackend::shared().stopAccessing(path);
    }
}
