/*
 * Loads the songs of one service plan, looks for a stems folder for each, keeps the user's
 * per-song decisions and turns them into a generation request. A load fetches the songs, restores
 * kept field values and then searches stems for the whole plan; rows and request records are built
 * from the hashes this fills, which share a key made from a song and its zero-based position.
 * Changes are announced through the changed signal, which rebuilds the row model. After a wait the
 * code checks that the object still exists, and loads and plan searches also check that their
 * number or token is still the current one. The songs must be set before kept choices are read,
 * because those are matched against the loaded list.
 */
#include "ui/generate/GeneratePlanSongs.h"

#include "discovery/KeyTransposition.h"
#include "generation/GenerationViewModel.h"
#include "generation/PlanGenerationRequest.h"
#include "services/AdditionalStemsLibrariesManager.h"
#include "services/FolderAccessTokens.h"
#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"
#include "templates/TemplateBookmarkManager.h"

#include <QScopeGuard>

#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClientError.h"
#include "platform/linux/BookmarkBackend.h"
#include "services/DialogService.h"
#include "services/FileAccessAuthorizing.h"
#include "services/FolderFault.h"
#include "services/L10n.h"
#include "services/StemOverrideAccessManager.h"
#include "state/EngineErrorText.h"
#include "state/EngineReadiness.h"
#include "state/EngineStartFailureText.h"
#include "state/FriendlyMessage.h"

#include "support/async/PostTask.h"
#include "support/settings/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace {

// Where the user's decisions for the songs of the last plan they made them for are kept, each song's
// stems and the key, tempo and metre they gave it: { "plan": "<service type>|<plan>", "songs":
// [{ "index", "title", "folder" | "skipped", "key", "bpm", "time_signature" }] }.
const QString keptChoicesKey = u"planSongStemChoices"_s;

// A missing path and one of spaces alone count the same, so callers need a single test before they
// treat a song as having a folder.
bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

// The stems switch comes in as a function and is asked at each use, so this object never holds a
// stale copy of it. The row model and the access manager are Qt children and go when this object
// goes.
GeneratePlanSongs::GeneratePlanSongs(const GenerateViewEnvironment& environment,
    std::shared_ptr<GenerateStemFinding> finder, std::function<bool()> includeStems, QString serviceTypeID,
    QString planID, QString planTitle, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_finder(std::move(finder))
    , m_includeStems(std::move(includeStems))
    , m_serviceTypeID(std::move(serviceTypeID))
    , m_planID(std::move(planID))
    , m_planTitle(std::move(planTitle))
    , m_rows(new GenerateSongRowModel(this))
    , m_pcoStemOverrideAccessManager(new StemOverrideAccessManager(*environment.bookmarks, this))
{
    // The card's rows follow every change.
    connect(this, &GeneratePlanSongs::changed, this, &GeneratePlanSongs::refreshRows);
}

GeneratePlanSongs::~GeneratePlanSongs()
{
    if (m_planSongTask) {
        m_planSongTask->cancel();
    }
}

QString GeneratePlanSongs::authExpiredMessage()
{
    return L10n::string(u"generate.alert.session_expired"_s);
}

// ---- Lifecycle -------------------------------------------------------------------------------

void GeneratePlanSongs::appear()
{
    // A second appearance replaces the first one's task: the old token is cancelled before a new
    // source is put in its place, so a queued run that has not begun yet returns without loading.
    if (m_planSongTask) {
        m_planSongTask->cancel();
    }
    m_planSongTask.emplace();
    cvl::CancellationToken token = m_planSongTask->token();
    cvl::postTask(this, [this, token]() -> QCoro::Task<> { return runPlanSongTask(token); });
}

QCoro::Task<> GeneratePlanSongs::runPlanSongTask(cvl::CancellationToken token)
{
    // The token is looked at only here, before the load begins. Once the load is waiting, it is
    // given up through the generation number that disappear raises.
    if (token.isCancelled()) {
        co_return;
    }
    co_await loadPlanSongs(false);
}

void GeneratePlanSongs::disappear()
{
    if (m_planSongTask) {
        m_planSongTask->cancel();
        m_planSongTask.reset();
        // The load under way writes nothing more; a later presentation may load at once.
        if (m_isLoadingReviewSongs) {
            // A load that started as number 3 finds 4 after its next wait and returns. It then no
            // longer reaches the line that clears the loading flag, which is why the flag is
            // cleared here.
            ++m_planSongLoadGeneration;
            m_isLoadingReviewSongs = false;
            Q_EMIT changed();
        }
    }
}

void GeneratePlanSongs::setShowingPCOStemCandidatesFor(std::optional<PCOSongKey> key)
{
    // The signal goes out only on a real change, because each one rebuilds the whole row list.
    if (m_showingPCOStemCandidatesFor != key) {
        m_showingPCOStemCandidatesFor = std::move(key);
        Q_EMIT changed();
    }
}

// ---- Loading ---------------------------------------------------------------------------------

QCoro::Task<> GeneratePlanSongs::loadPlanSongs(bool force)
{
    // One load runs at a time, even when forced. An unforced load also ends early if songs are
    // there without an error, so showing the screen again does not fetch again, while a failed or
    // empty load is tried anew.
    if (m_isLoadingReviewSongs) {
        co_return;
    }
    if (!force && !m_reviewSongs.empty() && !m_reviewSongsError) {
        co_return;
    }
    QPointer<GeneratePlanSongs> self(this);
    // The number identifies this load across its waits. The guarded pointer covers the object
    // being destroyed, the number covers the load being given up while the object lives on.
    const qint64 generation = ++m_planSongLoadGeneration;
    // The previous songs stay in the list while the fetch runs, but the decisions made for them
    // are dropped right away by resetPlanSongState.
    m_isLoadingReviewSongs = true;
    m_reviewSongsError.reset();
    resetPlanSongState();
    Q_EMIT loadStarted();
    Q_EMIT changed();

    CorvaluneAppState* app = m_environment.appModel;
    std::vector<EnginePlanSong> songs;
    // The failure is carried out of the try block so that the check for an abandoned load comes
    // first. Otherwise a load nobody waits for could still sign the user out or show an error.
    std::exception_ptr failure;
    try {
        if (!m_environment.fetchPlanSongs) {
            // A missing fetch function takes the same path as an unusable engine answer, so the
            // user sees an error and can retry.
            throw TypedEngineClientError::invalidResponse();
        }
        // The function is copied into the coroutine, because the environment member it comes from
        // may be gone once the wait for the engine ends.
        auto fetch = m_environment.fetchPlanSongs;
        QPointer<CorvaluneAppState> state(app);
        co_await EngineReadiness::ensure();
        // Starting the helper takes a while: the screen may have closed, and taken its plan's
        // identifiers with it, or given this load up meanwhile.
        if (!state || !self || generation != m_planSongLoadGeneration) {
            co_return;
        }
        songs = co_await fetch(app->engine().enginePort(), m_serviceTypeID, m_planID);
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen went away, or gave this load up, while the engine answered.
    if (!self || generation != m_planSongLoadGeneration) {
        co_return;
    }
    if (!failure) {
        m_reviewSongs = std::move(songs);
        // The key, tempo and metre the user gave a song of this plan on an earlier screen.
        restoreKeptPlanSongFields();
        Q_EMIT changed();
        if (!m_reviewSongs.empty()) {
            // The loading flag stays set during this search, so the primary button keeps its
            // fetching state until the stems have been looked for as well. A newer stem search
            // ends this one early, and the load then finishes normally.
            co_await searchPlanSongStems();
            if (!self || generation != m_planSongLoadGeneration) {
                co_return;
            }
        } else {
            // A plan without songs is recorded as an error, which makes the primary button offer
            // another fetch.
            m_reviewSongsError = L10n::string(u"generate.song_review.no_songs"_s);
        }
        m_isLoadingReviewSongs = false;
        Q_EMIT changed();
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const TypedEngineClientError& error) {
        if (error.kind() == TypedEngineClientError::Kind::authenticationRequired) {
            // The previous songs stay and no error is shown: the sign-out replaces the screen. Only
            // the sign-in the request was made for is ended; a refusal that arrives after the user
            // signed out or signed in again changes nothing.
            app->account().signOutRefusedSignIn(error.signIn(), std::optional<QString>(authExpiredMessage()));
        } else {
            // Planning Center's refusals and limits in the screen's language; the engine's own
            // sentence is English.
            m_reviewSongs.clear();
            const QString text = engineErrorUserText(failure);
            m_reviewSongsError = text.isEmpty() ? L10n::string(u"generate.song_review.load_failed"_s) : text;
        }
    } catch (...) {
        m_reviewSongs.clear();
        // The text for a failed engine start is preferred, then the general engine text, and the
        // fixed sentence is used when both leave nothing to show.
        const QString description
            = engineStartFailureText(failure).value_or(engineErrorUserText(std::current_exception()));
        m_reviewSongsError = description.isEmpty() ? L10n::string(u"generate.song_review.load_failed"_s) : description;
    }
    // Handling the failure can sign the user out, and that may take the screen and this object
    // with it, so the pointer is tested again before members are written.
    if (!self) {
        co_return;
    }
    m_isLoadingReviewSongs = false;
    Q_EMIT changed();
}

void GeneratePlanSongs::forgetPlanSongBookmarks()
{
    // Open access is closed before the overrides it belongs to are removed. The IDs are copied
    // into a list first, so removing entries does not disturb the loop.
    m_pcoStemOverrideAccessManager->stopAccessingAll();
    const QList<QUuid> songs = m_pcoStemOverrideAccessManager->bookmarks().keys();
    for (const QUuid& song : songs) {
        m_pcoStemOverrideAccessManager->removeOverride(song);
    }
}

// Reads the stored decisions and returns those that still fit the loaded songs. With no songs
// loaded the index test rejects each entry, so this must run after m_reviewSongs is set.
QHash<PCOSongKey, GeneratePlanSongs::KeptChoice> GeneratePlanSongs::keptPlanSongChoices() const
{
    QHash<PCOSongKey, KeptChoice> kept;
    const QJsonObject stored
        = QJsonDocument::fromJson(m_environment.defaults->stringValue(keptChoicesKey).value_or(QString()).toUtf8())
              .object();
    // Missing or unreadable settings give an empty object, whose plan does not match, so the
    // result is simply empty.
    if (stored.value(u"plan"_s).toString() != m_serviceTypeID + u'|' + m_planID) {
        return kept;
    }
    for (const QJsonValue& entry : stored.value(u"songs"_s).toArray()) {
        const QJsonObject song = entry.toObject();
        // A missing index reads as -1 and is passed over. With 5 songs loaded, indexes 0 to 4 are
        // accepted and 5 is dropped.
        const qint64 index = song.value(u"index"_s).toInteger(-1);
        if (index < 0 || static_cast<size_t>(index) >= m_reviewSongs.size()) {
            continue;
        }
        // The plan may have changed since: a choice holds for the song it was made for.
        const PCOSongKey key = PCOSongKey::make(m_reviewSongs[static_cast<size_t>(index)], index);
        if (key.title != song.value(u"title"_s).toString()) {
            continue;
        }
        KeptChoice choice;
        choice.skipped = song.value(u"skipped"_s).toBool();
        if (const QString folder = song.value(u"folder"_s).toString(); !folder.isEmpty()) {
            choice.folder = folder;
        }
        if (const QString songKey = song.value(u"key"_s).toString(); !songKey.isEmpty()) {
            choice.fields.key = songKey;
        }
        // A stored tempo has to pass the same test as one entered on the screen, so an unusable
        // number in the settings never becomes an override.
        if (const double bpm = song.value(u"bpm"_s).toDouble(); isUsableSongTempo(bpm)) {
            choice.fields.bpm = bpm;
        }
        if (const QString meter = song.value(u"time_signature"_s).toString(); !meter.isEmpty()) {
            choice.fields.timeSignature = meter;
        }
        // An entry that yields no decision is left out, so finding a key in the result means there
        // is something to restore.
        if (choice.skipped || choice.folder || choice.fields != PCOSongFieldOverrides {}) {
            kept.insert(key, choice);
        }
    }
    return kept;
}

// Rewrites the stored record for one song. The edit function receives the song's present entry, or
// an empty object, and changes just its own fields, which lets stems decisions and field values be
// saved independently.
void GeneratePlanSongs::keepPlanSongEntry(const PCOSongKey& key, const std::function<void(QJsonObject&)>& edit)
{
    const QString plan = m_serviceTypeID + u'|' + m_planID;
    QJsonObject stored
        = QJsonDocument::fromJson(m_environment.defaults->stringValue(keptChoicesKey).value_or(QString()).toUtf8())
              .object();
    QJsonArray songs;
    QJsonObject song;
    // Only the last plan's choices are kept: those of another plan go.
    if (stored.value(u"plan"_s).toString() == plan) {
        for (const QJsonValue& entry : stored.value(u"songs"_s).toArray()) {
            const QJsonObject other = entry.toObject();
            // Entries of other songs are copied as they are. An entry at the same index with a
            // different title belongs to a song that has since been replaced there, so it is
            // neither copied nor edited and disappears.
            if (other.value(u"index"_s).toInteger(-1) != key.index) {
                songs.append(entry);
            } else if (other.value(u"title"_s).toString() == key.title) {
                song = other;
            }
        }
    }
    edit(song);
    // Index and title are taken off so that emptiness shows whether a decision is left. An entry
    // with only "skipped" becomes empty once the skip is taken back and is not written again;
    // otherwise both are put back. The edited entry moves to the end of the array, which is
    // harmless because reading goes by index.
    song.remove(u"index"_s);
    song.remove(u"title"_s);
    if (!song.isEmpty()) {
        song.insert(u"index"_s, key.index);
        song.insert(u"title"_s, key.title);
        songs.append(song);
    }
    stored = QJsonObject { { u"plan"_s, plan }, { u"songs"_s, songs } };
    m_environment.defaults->setString(
        keptChoicesKey, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
}

// Both old marks are removed before one is written, so an entry never holds a skip and a folder
// together. An empty choice erases the decision, and a skip wins if both are given.
void GeneratePlanSongs::keepPlanSongChoice(const PCOSongKey& key, std::optional<KeptChoice> choice)
{
    // The stems decision only: the song's field values stay as they were kept.
    keepPlanSongEntry(key, [&choice](QJsonObject& song) {
        song.remove(u"skipped"_s);
        song.remove(u"folder"_s);
        if (choice && choice->skipped) {
            song.insert(u"skipped"_s, true);
        } else if (choice && choice->folder) {
            song.insert(u"folder"_s, *choice->folder);
        }
    });
}

void GeneratePlanSongs::keepPlanSongFields(const PCOSongKey& key)
{
    // The values are taken from the override hash, so callers must update that hash before calling
    // this. A value the hash no longer has is removed from the settings too.
    const PCOSongFieldOverrides fields = m_pcoFieldOverrides.value(key);
    keepPlanSongEntry(key, [&fields](QJsonObject& song) {
        song.remove(u"key"_s);
        song.remove(u"bpm"_s);
        song.remove(u"time_signature"_s);
        if (fields.key) {
            song.insert(u"key"_s, *fields.key);
        }
        if (fields.bpm) {
            song.insert(u"bpm"_s, *fields.bpm);
        }
        if (fields.timeSignature) {
            song.insert(u"time_signature"_s, *fields.timeSignature);
        }
    });
}

void GeneratePlanSongs::restoreKeptPlanSongFields()
{
    // Only key, tempo and metre come back here. Kept folders and skips are restored by
    // searchPlanSongStems, which also checks that the folder still exists.
    const QHash<PCOSongKey, KeptChoice> kept = keptPlanSongChoices();
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        if (it->fields != PCOSongFieldOverrides {}) {
            m_pcoFieldOverrides.insert(it.key(), it->fields);
        }
    }
}

// Drops the decisions held in memory and stops a running search. The choices kept in the settings
// are not touched, so a later load can restore them. No signal is sent here; callers send it once
// their own changes are made.
void GeneratePlanSongs::resetPlanSongState()
{
    m_pcoStemStates.clear();
    m_pcoSkippedStemKeys.clear();
    m_emptyChosenFolders.clear();
    m_pcoFieldOverrides.clear();
    cancelPlanSongStemSearch();
    forgetPlanSongBookmarks();
}

void GeneratePlanSongs::retryPlanSongs()
{
    // The load is forced, because without that a list already loaded without an error would end it
    // at once.
    cvl::postTask(this, [this]() -> QCoro::Task<> { return loadPlanSongs(true); });
}

void GeneratePlanSongs::includeStemsChanged(bool include)
{
    // Switching stems on starts a search only when songs are there. While the list is empty
    // nothing is needed, since the load runs the search itself.
    if (include) {
        if (!m_reviewSongs.empty()) {
            cvl::postTask(this, [this]() -> QCoro::Task<> { return searchPlanSongStems(); });
        }
        return;
    }
    // Switching stems off also drops the user's key, tempo and time-signature values.
    resetPlanSongState();
    Q_EMIT changed();
}

void GeneratePlanSongs::stemsFolderChanged()
{
    if (!m_reviewSongs.empty() && m_includeStems()) {
        cvl::postTask(this, [this]() -> QCoro::Task<> { return searchPlanSongStems(); });
    }
}

// ---- Whole-plan search -----------------------------------------------------------------------

QCoro::Task<> GeneratePlanSongs::searchPlanSongStems()
{
    // Searches the stems folders for each song and merges the results with the user's decisions.
    // With no songs, or stems switched off, it leaves no search marked as running and clears old
    // matches so that they cannot reach a build.
    if (m_reviewSongs.empty() || !m_includeStems()) {
        cancelPlanSongStemSearch();
        m_pcoStemStates.clear();
        m_pcoFieldOverrides.clear();
        Q_EMIT changed();
        co_return;
    }
    // Each search has its own token. A newer search overwrites it and a cancel clears it, and in
    // both cases the older loop stops after its current wait.
    const QUuid token = QUuid::createUuid();
    m_pcoStemSearchToken = token;
    m_isSearchingPCOStems = true;
    // A new search answers for the folders found gone.
    m_goneFolders.clear();
    const QStringList roots = GenerateSearchRoots::begin(m_environment);
    // Without a folder to search the song states are cleared rather than marked as searching,
    // because no result would ever come to end that mark.
    if (roots.isEmpty()) {
        cancelPlanSongStemSearch();
        m_pcoStemStates.clear();
        m_pcoFieldOverrides.clear();
        Q_EMIT changed();
        co_return;
    }

    // Keys and titles are copied up front, because the song list may be replaced while the loop
    // below is waiting.
    std::vector<std::pair<PCOSongKey, QString>> work;
    for (size_t i = 0; i < m_reviewSongs.size(); ++i) {
        work.emplace_back(PCOSongKey::make(m_reviewSongs[i], static_cast<qint64>(i)), m_reviewSongs[i].title);
    }
    const QHash<PCOSongKey, PCOStemState> previous = m_pcoStemStates;
    const QHash<PCOSongKey, KeptChoice> kept = keptPlanSongChoices();
    QHash<PCOSongKey, PCOStemState> fresh;
    for (const auto& item : work) {
        const PCOSongKey& key = item.first;
        PCOStemState state;
        // A song that already has a state keeps its ID and folder. The settings are consulted only
        // for songs without one, so a decision made on this screen wins over one kept earlier.
        if (const auto found = previous.constFind(key); found != previous.constEnd()) {
            state.stableID = found->stableID;
            state.selectedPath = found->selectedPath;
            state.sourceFolderURL = found->sourceFolderURL;
            state.isAutoPopulated = found->isAutoPopulated;
        } else if (const auto choice = kept.constFind(key); choice != kept.constEnd()) {
            // The user's decision from an earlier screen of this plan, while its folder is there.
            if (choice->skipped) {
                m_pcoSkippedStemKeys.insert(key);
            } else if (choice->folder && QFileInfo(*choice->folder).isDir()) {
                // The bookmark is stored under the new state's stable ID, the same ID later used
                // to open or remove access for this song. A kept folder that no longer exists is
                // ignored, and the search then treats the song as undecided.
                state.selectedPath = choice->folder;
                state.sourceFolderURL = QUrl::fromLocalFile(*choice->folder);
                m_pcoStemOverrideAccessManager->storeBookmark(*state.sourceFolderURL, state.stableID);
            }
        }
        state.isSearching = true;
        fresh.insert(key, state);
    }
    m_pcoStemStates = fresh;
    // The fresh states carry no candidates, so an open candidate list would have nothing to show.
    m_showingPCOStemCandidatesFor.reset();
    Q_EMIT changed();

    QPointer<GeneratePlanSongs> self(this);
    std::shared_ptr<GenerateStemFinding> finder = m_finder;
    QStringList titles;
    for (const auto& item : work) {
        titles.append(item.second);
    }
    // One search covers the whole plan and its answers are paired with songs by order alone: the
    // third call to next belongs to the third title. The loop must therefore call next exactly
    // once per song, in the order of work.
    const std::unique_ptr<GenerateStemFinding::TitleSearch> search = finder->searchTitles(titles, roots);
    for (const auto& item : work) {
        const PCOSongKey& key = item.first;
        std::vector<cvl::StemCandidate> candidates = co_await search->next();
        // The object is tested first, since reading the token of a destroyed one would be invalid.
        // Results of a replaced or cancelled search are dropped without touching the states.
        if (!self || m_pcoStemSearchToken != token) {
            co_return;
        }
        std::optional<PCOStemState> base;
        // The state is read again after the wait, because the user may have picked or cleared a
        // folder meanwhile. The copy from before the search is used only when the song has no
        // current state.
        if (const auto current = m_pcoStemStates.constFind(key); current != m_pcoStemStates.constEnd()) {
            base = *current;
        } else if (const auto old = previous.constFind(key); old != previous.constEnd()) {
            base = *old;
        }
        PCOStemState next;
        if (base) {
            next.stableID = base->stableID;
            next.selectedPath = base->selectedPath;
            next.sourceFolderURL = base->sourceFolderURL;
            next.isAutoPopulated = base->isAutoPopulated;
        }
        next.candidates = std::move(candidates);
        next.isSearching = false;
        // A skipped song still receives its candidates, so taking the skip back can offer them at
        // once, but no folder is selected for it.
        if (m_pcoSkippedStemKeys.contains(key)) {
            next.selectedPath.reset();
            next.sourceFolderURL.reset();
            next.isAutoPopulated = false;
        } else if (base && base->selectedPath && !base->isAutoPopulated) {
            // The user's own choice stays whatever the search finds.
        } else if (!next.candidates.empty() && next.candidates.front().score >= automaticSelectionThreshold) {
            // Only the first candidate is considered, and only when its score reaches the
            // threshold. It is marked as found automatically, so a later search may replace it,
            // which does not happen to a folder the user picked.
            const QString path = next.candidates.front().path;
            next.selectedPath = path;
            next.sourceFolderURL = QUrl::fromLocalFile(path);
            next.isAutoPopulated = true;
            m_pcoStemOverrideAccessManager->storeBookmark(*next.sourceFolderURL, next.stableID);
        }
        m_pcoStemStates.insert(key, next);
        // The song's candidates are now those of the stems folders, not of a folder of its own.
        m_emptyChosenFolders.remove(key);
        // Announcing after each song lets the rows fill in one by one rather than when the whole
        // plan is done.
        Q_EMIT changed();
    }
    finishPlanSongStemSearch(token);
}

void GeneratePlanSongs::cancelPlanSongStemSearch()
{
    // With the token cleared, a search still waiting finds a mismatch when it resumes and writes
    // nothing.
    m_pcoStemSearchToken.reset();
    m_isSearchingPCOStems = false;
    GenerateSearchRoots::end(m_environment);
}

void GeneratePlanSongs::finishPlanSongStemSearch(const QUuid& token)
{
    // A search that has been replaced must not end its successor, so only the holder of the
    // current token may clear the searching state.
    if (m_pcoStemSearchToken != token) {
        return;
    }
    cancelPlanSongStemSearch();
    Q_EMIT changed();
}

// ---- One folder for one song -----------------------------------------------------------------

void GeneratePlanSongs::choosePlanSongStemFolder(const PCOSongKey& key)
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    // A song's stems usually sit in the library, or go there once made: start there, with New Folder.
    request.canCreateDirectories = true;
    request.directory = generateStemsFolderPath(m_environment);
    request.message = L10n::format(u"generate.song_row.choose_stems_folder.prompt"_s, key.title);
    QPointer<GeneratePlanSongs> self(this);
    DialogService* dialogs = m_environment.dialogs;
    // Key and request are captured by value, because the panel stays open long after this method
    // has returned. The object is held through a guarded pointer, as the screen may close in the
    // meantime.
    cvl::postTask(this, [self, dialogs, key, request]() -> QCoro::Task<> {
        const std::optional<QString> chosen = co_await dialogs->runOpenPanel(request);
        // Cancelling the panel leaves the song's present choice as it was.
        if (!self || !chosen || chosen->isEmpty()) {
            co_return;
        }
        const QUrl url = songFolderURL(*chosen);
        self->m_environment.fileAccessManager->storeSearchLocation(url);
        co_await self->searchPlanSongFolder(key, url);
    });
}

QCoro::Task<> GeneratePlanSongs::searchPlanSongFolder(PCOSongKey key, QUrl url)
{
    setShowingPCOStemCandidatesFor(std::nullopt);
    QPointer<GeneratePlanSongs> self(this);
    std::shared_ptr<GenerateStemFinding> finder = m_finder;
    const QString path = QDir::cleanPath(url.toLocalFile());
    // The backend's address is taken now, because the manager that hands it out is a child of this
    // object and may be gone after the wait. This relies on the backend outliving both.
    cvl::BookmarkBackend* const bookmarks = &m_pcoStemOverrideAccessManager->bookmarkBackend();
    // The result tells whether access was really opened, and only then is it closed again: by
    // applyPlanSongFolderSearch if the object is still there, otherwise in the branch below.
    const bool started = bookmarks->startAccessing(path);
    QStringList roots;
    roots.append(path);
    std::vector<cvl::StemCandidate> candidates = co_await finder->find(key.title, roots);
    if (self) {
        self->applyPlanSongFolderSearch(key, candidates, started, url);
    } else if (started) {
        bookmarks->stopAccessing(path);
    }
}

void GeneratePlanSongs::applyPlanSongFolderSearch(
    const PCOSongKey& key, const std::vector<cvl::StemCandidate>& candidates, bool accessStarted, const QUrl& url)
{
    // Replaces the song's candidates with those of the picked folder. If there are some, the first
    // is selected whatever its score, since the user pointed at this folder; if not, the song ends
    // up without a folder.
    PCOStemState state = m_pcoStemStates.value(key);
    state.candidates = candidates;
    state.isSearching = false;
    // The candidates are put in the hash before a folder is selected, because
    // selectPlanSongStemFolder reads the state from there and would otherwise write back the old
    // list.
    m_pcoStemStates.insert(key, state);
    if (candidates.empty()) {
        // The mark lets the row tell an empty folder of the song's own from a miss in the stems
        // folders.
        m_emptyChosenFolders.insert(key);
    } else {
        m_emptyChosenFolders.remove(key);
    }
    if (!candidates.empty()) {
        selectPlanSongStemFolder(key, candidates.front().path, songFolderURL(candidates.front().path));
    } else {
        state.selectedPath.reset();
        state.sourceFolderURL.reset();
        state.isAutoPopulated = false;
        m_pcoStemStates.insert(key, state);
        // Picking a folder is a wish for stems, so an earlier skip ends even though nothing was
        // found.
        m_pcoSkippedStemKeys.remove(key);
        m_pcoStemOverrideAccessManager->removeOverride(state.stableID);
        Q_EMIT changed();
    }
    // Access is closed last, so the picked folder is still open while the selection stores its
    // bookmark.
    if (accessStarted) {
        m_pcoStemOverrideAccessManager->bookmarkBackend().stopAccessing(QDir::cleanPath(url.toLocalFile()));
    }
}

// ---- Per-song decisions ----------------------------------------------------------------------

void GeneratePlanSongs::selectPlanSongStemFolder(
    const PCOSongKey& key, const QString& path, const std::optional<QUrl>& sourceURL)
{
    // A song without a state starts from a default one here. The choice is marked as the user's
    // own, ends a skip and is written to the settings, so later searches and later screens keep
    // it.
    PCOStemState state = m_pcoStemStates.value(key);
    state.selectedPath = path;
    state.sourceFolderURL = sourceURL;
    state.isAutoPopulated = false;
    state.isSearching = false;
    m_pcoStemStates.insert(key, state);
    m_pcoSkippedStemKeys.remove(key);
    if (sourceURL) {
        m_pcoStemOverrideAccessManager->storeBookmark(*sourceURL, state.stableID);
    }
    keepPlanSongChoice(key, KeptChoice { path, false });
    Q_EMIT changed();
}

void GeneratePlanSongs::selectPlanStemCandidate(const PCOSongKey& key, const cvl::StemCandidate& candidate)
{
    selectPlanSongStemFolder(key, candidate.path, QUrl::fromLocalFile(candidate.path));
}

void GeneratePlanSongs::clearPlanSongStemSelection(const PCOSongKey& key)
{
    // The candidates stay, so the row can still offer them after the folder is cleared. For a song
    // without a state nothing is changed, saved or announced.
    const auto found = m_pcoStemStates.find(key);
    if (found == m_pcoStemStates.end()) {
        return;
    }
    m_pcoStemOverrideAccessManager->removeOverride(found->stableID);
    found->selectedPath.reset();
    found->sourceFolderURL.reset();
    found->isAutoPopulated = false;
    found->isSearching = false;
    keepPlanSongChoice(key, std::nullopt);
    Q_EMIT changed();
}

void GeneratePlanSongs::skipPlanSongStems(const PCOSongKey& key)
{
    // The selection has to go first: the row shows a selected folder before it looks at the skip.
    // Clearing also erases the kept decision, so the skip is written to the settings afterwards.
    clearPlanSongStemSelection(key);
    m_pcoSkippedStemKeys.insert(key);
    keepPlanSongChoice(key, KeptChoice { std::nullopt, true });
    if (m_showingPCOStemCandidatesFor == key) {
        m_showingPCOStemCandidatesFor.reset();
    }
    Q_EMIT changed();
}

void GeneratePlanSongs::reviewPlanSongStems(const PCOSongKey& key)
{
    // Asking for a review takes a skip back, in memory and in the settings. Songs with candidates
    // then open their list, and the others go straight to the folder panel.
    if (m_pcoSkippedStemKeys.remove(key)) {
        keepPlanSongChoice(key, std::nullopt);
    }
    const auto found = m_pcoStemStates.constFind(key);
    if (found != m_pcoStemStates.constEnd() && !found->candidates.empty()) {
        m_showingPCOStemCandidatesFor = key;
        Q_EMIT changed();
        return;
    }
    // The row is refreshed before the panel opens, so it no longer says skipped while the user is
    // choosing.
    Q_EMIT changed();
    choosePlanSongStemFolder(key);
}

// ---- Field values ----------------------------------------------------------------------------

namespace {

// Returns null for a position outside the list. The pointer refers into the song list itself and
// must not be kept beyond the next change to that list.
const EnginePlanSong* songAt(const std::vector<EnginePlanSong>& songs, const PCOSongKey& key)
{
    if (key.index < 0 || static_cast<size_t>(key.index) >= songs.size()) {
        return nullptr;
    }
    return &songs[static_cast<size_t>(key.index)];
}

} // namespace

void GeneratePlanSongs::setPlanSongKeyOverride(const PCOSongKey& key, const QString& value)
{
    PCOSongFieldOverrides overrides = m_pcoFieldOverrides.value(key);
    // Choosing the song's own key removes the override instead of storing an equal one. For a song
    // in G, choosing A stores "A" and going back to G stores nothing.
    overrides.key = value == key.key ? std::nullopt : std::optional<QString>(value);
    m_pcoFieldOverrides.insert(key, overrides);
    keepPlanSongFields(key);
    Q_EMIT changed();
}

void GeneratePlanSongs::setPlanSongBpmOverride(const PCOSongKey& key, double value)
{
    // An unusable tempo is ignored: the earlier value stays and no signal is sent.
    if (!isUsableSongTempo(value)) {
        return;
    }
    const EnginePlanSong* song = songAt(m_reviewSongs, key);
    // A song at 72 that is set to 72 has no override. A song without a tempo has nothing to
    // compare with, so setting 120 is stored even though its row already shows 120.
    const std::optional<double> own = song ? song->bpm : std::nullopt;
    PCOSongFieldOverrides overrides = m_pcoFieldOverrides.value(key);
    overrides.bpm = own && *own == value ? std::nullopt : std::optional<double>(value);
    m_pcoFieldOverrides.insert(key, overrides);
    keepPlanSongFields(key);
    Q_EMIT changed();
}

void GeneratePlanSongs::setPlanSongTimeSignatureOverride(const PCOSongKey& key, const QString& value)
{
    const EnginePlanSong* song = songAt(m_reviewSongs, key);
    // Unlike the tempo, a missing metre counts as 4/4 here, so choosing 4/4 for such a song clears
    // the override.
    const QString own = song && song->timeSignature ? *song->timeSignature : u"4/4"_s;
    PCOSongFieldOverrides overrides = m_pcoFieldOverrides.value(key);
    overrides.timeSignature = value == own ? std::nullopt : std::optional<QString>(value);
    m_pcoFieldOverrides.insert(key, overrides);
    keepPlanSongFields(key);
    Q_EMIT changed();
}

// ---- Rows ------------------------------------------------------------------------------------

StemRowState GeneratePlanSongs::planSongStemRowState(const std::optional<PCOStemState>& state, bool skipped)
{
    // The order decides what the row says: a running search hides an earlier match, and a selected
    // folder comes before a skip. A song without a state that is not skipped is shown as needing
    // review.
    if (state && state->isSearching) {
        return StemRowState::searching();
    }
    if (state && state->selectedPath) {
        return StemRowState::matched(*state->selectedPath, state->isAutoPopulated);
    }
    // A skipped song is built without stems: its row says so and offers to take it back, rather than
    // offering matches the build would leave out.
    if (skipped) {
        return StemRowState::skipped();
    }
    return StemRowState::needsReview(StemReviewReason::automaticMiss);
}

PlanSongRow GeneratePlanSongs::makePlanSongRow(qint64 shownIndex, qint64 position, const EnginePlanSong& song) const
{
    // The key is built from the zero-based position, while the shown index is for display only.
    // Passing the shown index here would make each lookup below miss.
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
    row.bpm = overrides && overrides->bpm ? *overrides->bpm : song.bpm.value_or(120);
    row.timeSignature
        = overrides && overrides->timeSignature ? *overrides->timeSignature : song.timeSignature.value_or(u"4/4"_s);
    row.isKeyOverridden = overrides && overrides->key;
    row.isBpmOverridden = overrides && overrides->bpm;
    row.isTimeSigOverridden = overrides && overrides->timeSignature;
    if (song.sections) {
        row.sectionCount = static_cast<qint64>(song.sections->size());
    }
    row.includeStems = m_includeStems();
    // A miss is explained from three facts: whether a finished search found nothing, whether the
    // song's own picked folder was empty, and whether there is a stems folder at all. A song
    // without a state has not been searched, so the first of these is false for it.
    row.stemState = explainedStemMiss(planSongStemRowState(state, m_pcoSkippedStemKeys.contains(key)),
        state && !state->isSearching && state->candidates.empty(), m_emptyChosenFolders.contains(key),
        generateStemsFolderPath(m_environment).has_value());
    if (state) {
        row.stemCandidates = state->candidates;
    }
    // The note about a vanished folder appears only while the song needs review. Once another
    // folder is matched or the song is skipped, the old note no longer shows.
    if (const auto gone = m_goneFolders.constFind(key);
        gone != m_goneFolders.constEnd() && row.stemState.kind == StemRowState::Kind::needsReview) {
        row.stemState = StemRowState::needsReview(StemReviewReason::folderGone);
        row.stemState.path = *gone;
    }
    row.isShowingCandidates = m_showingPCOStemCandidatesFor == key;
    return row;
}

// ---- Overrides for the request ---------------------------------------------------------------

std::optional<PCOSongOverride> GeneratePlanSongs::makePlanSongOverride(const PCOSongKey& key)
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
    // An entry may exist in the hash with its three values empty, after the user went back to the
    // song's own values, so the values are tested and not just the entry.
    const bool hasFields = fields && (fields->key || fields->bpm || fields->timeSignature);
    if (!hasSelection && !hasFields) {
        return std::nullopt;
    }
    // Building the record also opens access to the song's folder, because the record is about to
    // be used for a build. Code that only needs the data calls planSongShiftRecord instead.
    if (hasSelection) {
        m_pcoStemOverrideAccessManager->startAccessingAll(QSet<QUuid> { state->stableID });
    }
    return planSongShiftRecord(key);
}

// Fills the record from the current state without opening folders, which lets refreshRows use it
// for each row. A song without decisions still gets a record, with its identity filled in and no
// overrides.
PCOSongOverride GeneratePlanSongs::planSongShiftRecord(const PCOSongKey& key) const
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
    PCOSongOverride record;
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
        record.keyOverride = fields->key;
        record.bpmOverride = fields->bpm;
        record.timeSignatureOverride = fields->timeSignature;
    }
    return record;
}

std::optional<std::vector<PCOSongOverride>> GeneratePlanSongs::makePlanSongOverrides()
{
    // Keys are gathered in a set, so a song with both a folder and changed fields gives one
    // record.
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
    // Songs gathered at positions 4, 0 and 2 are sent as 0, 2 and 4.
    std::sort(
        ordered.begin(), ordered.end(), [](const PCOSongKey& a, const PCOSongKey& b) { return a.index < b.index; });
    std::vector<PCOSongOverride> records;
    for (const PCOSongKey& key : ordered) {
        if (auto record = makePlanSongOverride(key)) {
            records.push_back(std::move(*record));
        }
    }
    // No records is reported as no value rather than an empty list, so callers can tell that the
    // plan is used as it stands.
    if (records.empty()) {
        return std::nullopt;
    }
    return records;
}

bool GeneratePlanSongs::releaseGoneSongFolders()
{
    // Checks the selected folders before a build and returns true if one of them was released, in
    // which case the start must stop. Skipped songs and those without a folder are passed over.
    std::optional<FriendlyMessage> first;
    for (auto it = m_pcoStemStates.begin(); it != m_pcoStemStates.end(); ++it) {
        if (isBlank(it->selectedPath) || m_pcoSkippedStemKeys.contains(it.key())) {
            continue;
        }
        // The path is copied, because the selection it comes from is reset further down while the
        // path is still needed. The loop changes states in place and adds or removes none, so its
        // iterator stays valid.
        const QString path = *it->selectedPath;
        const std::optional<FolderFault> fault = songFolderFault(path);
        if (!fault) {
            continue;
        }
        if (!first) {
            // One message is enough for the alert, and the hash order decides which song supplies
            // it. The loop still goes on, so each bad folder is released and noted in its row.
            first = FriendlyMessage::folderFaultMessage(*fault, path);
        }
        // The folder and any found folder at the same place are forgotten: the row no longer
        // offers what is not there, and the next build does not meet it again.
        const PCOSongKey key = it.key();
        m_goneFolders.insert(key, path);
        std::erase_if(it->candidates, [&path](const cvl::StemCandidate& candidate) { return candidate.path == path; });
        m_pcoStemOverrideAccessManager->removeOverride(it->stableID);
        it->selectedPath.reset();
        it->sourceFolderURL.reset();
        it->isAutoPopulated = false;
        keepPlanSongChoice(key, std::nullopt);
    }
    if (!first) {
        return false;
    }
    Q_EMIT changed();
    m_environment.generationViewModel->setTransientAlertMessage(first->title + u"\n\n"_s + first->body);
    return true;
}

bool GeneratePlanSongs::anyPlanSongHasSelectedStemFolder() const
{
    for (const PCOStemState& state : m_pcoStemStates) {
        if (!isBlank(state.selectedPath)) {
            return true;
        }
    }
    return false;
}

// ---- Row actions -----------------------------------------------------------------------------

void GeneratePlanSongs::refreshRows()
{
    // Rebuilds the complete row list from the current state. The library name is the same for the
    // whole plan and is therefore read once, before the loop.
    const QString library = generateStemsLibraryName(m_environment);
    QList<GenerateSongRowModel::Row> plan;
    for (size_t i = 0; i < m_reviewSongs.size(); ++i) {
        const auto position = static_cast<qint64>(i);
        // Rows are numbered from 1 for the user while the position passed along stays zero-based:
        // the first song is shown as 1 and addressed as 0.
        GenerateSongRowModel::Row row
            = GenerateSongRowModel::Row::ofPlanSong(makePlanSongRow(position + 1, position, m_reviewSongs[i]), position);
        row.stemLibrary = library;
        // A song built without stems has nothing to shift.
        if (m_includeStems() && row.stemState.kind != StemRowState::Kind::skipped) {
            row.keyShift = planSongKeyShiftText(planSongShiftRecord(PCOSongKey::make(m_reviewSongs[i], position)));
        }
        plan.append(std::move(row));
    }
    m_rows->setRows(std::move(plan));
}

// Turns a row position from the screen into a song key, with no value for a position outside the
// list. This covers a click that arrives after the list has become shorter.
std::optional<PCOSongKey> GeneratePlanSongs::planSongKeyAt(int position) const
{
    if (position < 0 || static_cast<size_t>(position) >= m_reviewSongs.size()) {
        return std::nullopt;
    }
    return PCOSongKey::make(m_reviewSongs[static_cast<size_t>(position)], position);
}

SongRowActions GeneratePlanSongs::rowActions(const PCOSongKey& key)
{
    // Binds the row's actions to one song. The key is captured by value, so the actions keep
    // meaning that song. Searching again is the exception: it runs for the whole plan.
    return {
        .setKey = [this, key](const QString& value) { setPlanSongKeyOverride(key, value); },
        .setBpm = [this, key](double value) { setPlanSongBpmOverride(key, value); },
        .setTimeSignature = [this, key](const QString& value) { setPlanSongTimeSignatureOverride(key, value); },
        .select =
            [this, key](const cvl::StemCandidate& candidate) {
                selectPlanStemCandidate(key, candidate);
                // Picking a candidate closes the list, but only if it is still this song's list
                // that is open.
                if (m_showingPCOStemCandidatesFor == key) {
                    setShowingPCOStemCandidatesFor(std::nullopt);
                }
            },
        .browse = [this, key] { choosePlanSongStemFolder(key); },
        .clear = [this, key] { clearPlanSongStemSelection(key); },
        .skip = [this, key] { skipPlanSongStems(key); },
        .review = [this, key] { reviewPlanSongStems(key); },
        .searchAgain = [this] { cvl::postTask(this, [this]() -> QCoro::Task<> { return searchPlanSongStems(); }); },
    };
}

void GeneratePlanSongs::setPlanSongValue(int position, const QString& field, const QVariant& value)
{
    if (const auto key = planSongKeyAt(position)) {
        rowActions(*key).setValue(field, value);
    }
}

void GeneratePlanSongs::planStemAction(int position, const QString& action, const QString& candidateID)
{
    const auto key = planSongKeyAt(position);
    if (!key) {
        return;
    }
    const auto state = m_pcoStemStates.constFind(*key);
    rowActions(*key).stemAction(action, candidateID, state == m_pcoStemStates.constEnd() ? nullptr : &state->candidates);
}

void GeneratePlanSongs::setPlanCandidatesShown(int position, bool shown)
{
    setShowingPCOStemCandidatesFor(listedSongAfter(m_showingPCOStemCandidatesFor, planSongKeyAt(position), shown));
}

// ---- Review ----------------------------------------------------------------------------------

std::optional<PCOSongKey> GeneratePlanSongs::firstPlanSongNeedingStemReview() const
{
    // Goes through the songs in plan order, so the user is led to the earliest open one. A song
    // whose search is still running counts as open unless it already has a folder.
    for (size_t i = 0; i < m_reviewSongs.size(); ++i) {
        const PCOSongKey key = PCOSongKey::make(m_reviewSongs[i], static_cast<qint64>(i));
        if (m_pcoSkippedStemKeys.contains(key)) {
            continue;
        }
        const auto state = m_pcoStemStates.constFind(key);
        if (state == m_pcoStemStates.constEnd() || !state->selectedPath || state->selectedPath->trimmed().isEmpty()) {
            return key;
        }
    }
    return std::nullopt;
}

bool GeneratePlanSongs::hasPlanSongNeedingStemReview() const
{
    // The switch is asked first: with stems off, songs without a folder must not hold up the
    // build.
    return m_includeStems() && !m_reviewSongs.empty() && firstPlanSongNeedingStemReview();
}

// ---- The screen's mode -----------------------------------------------------------------------

GeneratePrimaryAction GeneratePlanSongs::primaryAction(bool hasOutputFolder) const
{
    // The tests run in the order in which the user has to settle things, and pressPrimary follows
    // the same order so that label and effect agree. With songs loaded, no output folder and one
    // unmatched song, the button asks for the folder first and for the review afterwards.
    if (m_isLoadingReviewSongs) {
        return GeneratePrimaryAction::fetchingSongs;
    }
    if (m_reviewSongsError || m_reviewSongs.empty()) {
        return GeneratePrimaryAction::retrySongFetch;
    }
    if (!hasOutputFolder) {
        return GeneratePrimaryAction::chooseOutput;
    }
    if (hasPlanSongNeedingStemReview()) {
        return GeneratePrimaryAction::reviewStemMatches;
    }
    return GeneratePrimaryAction::generateProject;
}

std::optional<QString> GeneratePlanSongs::primaryButtonIcon() const
{
    if (m_reviewSongsError || m_reviewSongs.empty()) {
        return u"arrow.clockwise"_s;
    }
    return std::nullopt;
}

GeneratePrimaryPress GeneratePlanSongs::pressPrimary(bool hasOutputFolder)
{
    // Carries out what primaryAction announces. Retrying and opening a candidate list are done
    // here and return an empty result; the other steps are handed back for the caller to carry
    // out. A press during a load does nothing.
    if (m_isLoadingReviewSongs) {
        return {};
    }
    if (m_reviewSongsError || m_reviewSongs.empty()) {
        retryPlanSongs();
        return {};
    }
    if (!hasOutputFolder) {
        return { GeneratePrimaryPress::Step::pickOutputFolder, {} };
    }
    if (hasPlanSongNeedingStemReview()) {
        if (const auto key = firstPlanSongNeedingStemReview()) {
            const auto state = m_pcoStemStates.constFind(*key);
            if (state == m_pcoStemStates.constEnd() || state->candidates.empty()) {
                // An empty list would look like the button did nothing: name the song and its ways on.
                return { GeneratePrimaryPress::Step::alert,
                    L10n::format(u"generate.stems.nothing_to_review"_s, key->title) };
            }
            setShowingPCOStemCandidatesFor(*key);
        }
        return {};
    }
    return { GeneratePrimaryPress::Step::checkStemsFolderThenStart, {} };
}

const EngineGenerationRequest* GeneratePlanSongs::lastBuild() const
{
    const std::optional<GenerationJob>& job = m_environment.appModel->currentJob();
    // Both identifiers must match, so a job for another plan is not taken for this one. The
    // pointer refers into the current job and holds only as long as that job does.
    if (!job || job->requestPayload.planID != m_planID || job->requestPayload.serviceTypeID != m_serviceTypeID) {
        return nullptr;
    }
    return &job->requestPayload;
}

// ---- Start -----------------------------------------------------------------------------------

void GeneratePlanSongs::reportStartFailure(const std::exception_ptr& error)
{
    // A failure the user can settle by picking another output folder goes out as a signal, so the
    // screen can react to it; other failures are shown as an alert.
    if (generateFailureNeedsOutputFolder(error)) {
        Q_EMIT outputFolderFailed(generateFailureText(error));
        return;
    }
    m_environment.generationViewModel->setTransientAlertMessage(generateFailureText(error));
}

QCoro::Task<> GeneratePlanSongs::start(GenerateStartOptions options)
{
    QPointer<GeneratePlanSongs> self(this);
    // The manager is held through a guarded pointer, because the guard below may run after this
    // object and its children are gone.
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

    // A submission under way or an open question about partial stems ends a second press silently.
    // A queued or running job is different, as the user may not expect it, so that case gets an
    // alert.
    if (flow->isSubmittingGeneration() || flow->isPlanWaitingForPartialStems()
        || flow->partialStemsConfirmation()) {
        co_return;
    }
    if (const auto& job = app->currentJob();
        job && (job->status == GenerationJob::Status::queued || job->status == GenerationJob::Status::running)) {
        flow->setTransientAlertMessage(L10n::string(u"generate.alert.one_generation_at_a_time"_s));
        co_return;
    }
    // A song folder moved or deleted since it was matched is found here, before any access is
    // asked for it: its row says so, and the press ends with one alert rather than an access error.
    if (options.includeStems && releaseGoneSongFolders()) {
        co_return;
    }

    // This comes after the check for vanished folders, so a released folder is no longer part of
    // the records. The same records then supply both the transpositions and the folder access.
    std::optional<std::vector<PCOSongOverride>> overrides = makePlanSongOverrides();
    // Stems are requested only if the option is on and at least one song has a folder. With the
    // option on and no folder selected, the build goes ahead without stems and no stems access is
    // asked for.
    const bool hasSelectedPlanStems = options.includeStems && anyPlanSongHasSelectedStemFolder();
    const std::optional<cvl::KeyTransposition::TransposeMap> transpositions
        = cvl::KeyTransposition::planTransposeSemitones(overrides.value_or(std::vector<PCOSongOverride>()));

    GenerationPathAccess access;
    try {
        access = co_await flow->preparePathAccess(hasSelectedPlanStems, hasSelectedPlanStems);
    } catch (const FileAccessRequiredError& error) {
        flow->presentSongAudioAccessPrompt(error.restoreAccess());
        co_return;
    } catch (...) {
        reportStartFailure(std::current_exception());
        co_return;
    }
    // The identifiers and the plan title are members and are read further down, so the object must
    // still be there after each wait.
    if (!self) {
        co_return;
    }

    // The shared token holder is a local of this coroutine, so it lives until the submission at
    // the end has finished.
    auto folderTokens = std::make_shared<FolderAccessTokens>();
    GenerationSandboxTokens tokens;
    try {
        tokens = co_await flow->prepareSandboxTokens(access, folderTokens, overrides);
    } catch (const FileAccessRequiredError& error) {
        // Path access was already obtained in the step before, so it is given back before the
        // prompt is shown. The failure branches that follow do the same.
        flow->releaseGenerationAccess();
        flow->presentSongAudioAccessPrompt(error.restoreAccess());
        co_return;
    } catch (...) {
        flow->releaseGenerationAccess();
        reportStartFailure(std::current_exception());
        co_return;
    }
    if (!self) {
        co_return;
    }

    TemplateRequestContext templateContext;
    try {
        // Building the template context can throw, and access is held by now, so this step has its
        // own handler rather than letting the error leave the coroutine.
        templateContext = flow->makeTemplateRequestContext();
    } catch (...) {
        flow->releaseGenerationAccess();
        reportStartFailure(std::current_exception());
        co_return;
    }

    cvl::generation::PlanGenerationChoices choices;
    choices.serviceTypeID = m_serviceTypeID;
    choices.planID = m_planID;
    choices.projectName = options.projectName;
    choices.includeStems = hasSelectedPlanStems;
    choices.useWhisperLabels = options.useWhisperLabels;
    choices.locatorMode = options.locatorMode;
    choices.guideLanguage = options.guideLanguage;
    choices.transpositions = transpositions;
    choices.liveVersion = rawValue(app->abletonVersion());
    choices.accessToken = flow->accessToken().value_or(QString());
    choices.ctTemplateID = flow->customTemplateIDForSubmission();
    EngineGenerationRequest request
        = cvl::generation::makePlanGenerationRequest(choices, access, tokens, templateContext);

    // Waiting here, rather than just starting the submission, keeps the song folders open until it
    // is over: the guard closes them when the coroutine ends.
    co_await flow->submitGeneration(std::move(request), m_planTitle);
}

// ---- Previews --------------------------------------------------------------------------------

void GeneratePlanSongs::showState(GenerateShownState& state)
{
    // Puts given values in place without fetching or searching. Songs and error text are moved out
    // of the passed state, so the caller cannot use those again.
    m_reviewSongs = std::move(state.planSongs);
    m_isLoadingReviewSongs = state.isLoadingPlanSongs;
    m_reviewSongsError = std::move(state.planSongsError);
    const std::map<qsizetype, PCOStemState>& stems = state.planStems;
    const QSet<qsizetype>& skipped = state.skippedPlanSongs;
    m_pcoStemStates.clear();
    m_pcoSkippedStemKeys.clear();
    m_goneFolders.clear();
    // The passed state names songs by position, while the hashes here need full keys. The songs
    // must therefore be in place before this loop, and a position beyond the list is ignored.
    for (size_t i = 0; i < m_reviewSongs.size(); ++i) {
        const auto position = static_cast<qsizetype>(i);
        const PCOSongKey key = PCOSongKey::make(m_reviewSongs[i], position);
        if (const auto gone = state.goneFolders.find(position); gone != state.goneFolders.end()) {
            m_goneFolders.insert(key, gone->second);
        }
        if (const auto found = stems.find(position); found != stems.end()) {
            m_pcoStemStates.insert(key, found->second);
        }
        if (skipped.contains(position)) {
            m_pcoSkippedStemKeys.insert(key);
        }
    }
    Q_EMIT changed();
}
