/*
 * Holds the Set Builder session and carries out what the user does to its songs, sources and
 * arrangement previews. Edits are made on a copy of the session that goes to storeSession, which
 * replaces the member, rebuilds the song rows and signals the cards. Choosing a source runs as a
 * coroutine: a panel returns a path, a token marks the scan as the song's current one, a
 * background detection looks at the path, and its result is applied only if the token still holds.
 * An attached Live set is then sent to the engine for analysis. The coroutines identify songs by
 * id and check after waiting that the workspace still exists, because rows can move and the object
 * can go meanwhile.
 */
#include "ui/setbuilder/SetBuilderWorkspace.h"

#include "discovery/SongSourceDetector.h"
#include "engine/client/EngineConnections.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/client/TypedEngineClient.h"
#include "model/SetBuilderSessionBuilder.h"
#include "model/SetBuilderSessionEdits.h"
#include "model/SetBuilderSetEdits.h"
#include "model/SetBuilderSourceSummaries.h"
#include "platform/linux/BookmarkBackend.h"
#include "services/DialogService.h"
#include "services/FolderAccessTokens.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "services/SongSourceAccessBookmarkManager.h"
#include "sources/SourcePath.h"
#include "sources/access/SourceAccessEvaluation.h"
#include "sources/access/SourceAccessPaths.h"
#include "state/EngineErrorText.h"
#include "state/EngineReadiness.h"
#include "support/async/PostTask.h"
#include "ui/setbuilder/SetBuilderArrangementPreviewSheet.h"
#include "ui/setbuilder/SetBuilderExtraSpaceCard.h"
#include "ui/setbuilder/SetBuilderFileAccessCard.h"
#include "ui/setbuilder/SetBuilderGenerationOptionsCard.h"
#include "ui/setbuilder/SetBuilderHeaderCard.h"
#include "ui/setbuilder/SetBuilderOutputCard.h"
#include "ui/setbuilder/SetBuilderPanels.h"
#include "ui/setbuilder/SetBuilderPlaybackRoutingCard.h"
#include "ui/setbuilder/SetBuilderSongListModel.h"
#include "ui/setbuilder/SetBuilderSongRows.h"
#include "ui/setbuilder/SetBuilderTemplateLayoutCard.h"
#include "ui/setbuilder/SetBuilderTexts.h"
#include "ui/setbuilder/SetBuilderTrackGroupsCard.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;
using cvl::ui::setbuilder::SetBuilderSongListModel;

namespace {

// A chosen folder as the scans use it: trimmed, links resolved; the path as chosen when nothing
// is left after trimming.
QString normalisedFolderPath(const QString& chosen)
{
    const QString trimmed = chosen.trimmed();
    if (trimmed.isEmpty()) {
        return chosen;
    }
    // canonicalFilePath returns an empty string for a path that does not exist, so such a path is
    // only tidied as text by cleanPath below.
    const QString canonical = QFileInfo(trimmed).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(trimmed) : canonical;
}

// Works on the text alone: "/a/b/../c.als" becomes "/a/c.als", but links are not resolved as they
// are for folders. The analysis compares session paths as strings, so each place that attaches a
// chosen file passes it through here first.
QString standardisedFilePath(const QString& path)
{
    return QDir::cleanPath(path);
}

// One test for three uses: whether a folder may be bookmarked, whether a panel may open in it or
// return it, and whether it counts as too broad. Any decision other than allowed means no.
bool isAllowedFolder(const std::optional<QString>& path)
{
    return OutputPathManager::folderSafetyDecision(path) == FolderSafetyDecision::allowed;
}

} // namespace

// The bookmark manager is created in the initialiser list because the File Access card built in
// the body needs it. The objects created here have the workspace as parent, so Qt deletes them
// with it.
SetBuilderWorkspace::SetBuilderWorkspace(Inputs inputs, cvl::UserDefaults& defaults, cvl::BookmarkBackend& bookmarks,
    DialogService& dialogs, QObject* parent)
    : QObject(parent)
    , m_session(std::move(inputs.session))
    , m_canGenerate(inputs.canGenerate)
    , m_enginePort(inputs.enginePort)
    , m_supportMode(inputs.isSupportModeEnabled)
    , m_bookmarks(new SongSourceAccessBookmarkManager(defaults, bookmarks, this))
    , m_backend(bookmarks)
    , m_dialogs(dialogs)
{
    m_songModel = new SetBuilderSongListModel(
        [this] {
            // The context holds references to these members rather than copies, so each rebuild
            // reads their current values. It lives only for this call.
            return cvl::ui::setbuilder::buildSongRows(
                { m_session, m_supportMode, m_expandedAnalysisIDs, m_scanTokens });
        },
        this);
    m_header = new SetBuilderHeaderCard(*this, this);
    m_fileAccess = new SetBuilderFileAccessCard(*m_bookmarks, m_dialogs, this);
    m_panels = new SetBuilderPanelList(*this, this);
    m_songSource = new SetBuilderPanelCard(*this, &cvl::ui::setbuilder::songSourcePanel, this);
    m_templateLayout = new SetBuilderTemplateLayoutCard(*this, this);
    m_generationOptions = new SetBuilderGenerationOptionsCard(*this, this);
    m_trackGroups = new SetBuilderTrackGroupsCard(*this, this);
    m_extraSpace = new SetBuilderExtraSpaceCard(*this, this);
    m_playbackRouting = new SetBuilderPlaybackRoutingCard(*this, this);
    m_output = new SetBuilderOutputCard(*this, inputs.appModel, inputs.outputPathManager, this);
    m_preflight = new SetBuilderPanelCard(*this, &cvl::ui::setbuilder::preflightSummary, this);
    m_arrangementPreview = new SetBuilderArrangementPreviewSheet(this);
    // These cards show session data, so one signal makes them all announce a change. The File
    // Access card is not among them because it is built on the bookmark manager and not on the
    // session.
    const std::array<SetBuilderPanelCard*, 8> panelCards { m_songSource, m_templateLayout, m_generationOptions,
        m_trackGroups, m_extraSpace, m_playbackRouting, m_output, m_preflight };
    for (SetBuilderPanelCard* card : panelCards) {
        connect(this, &SetBuilderWorkspace::sessionChanged, card, &SetBuilderPanelCard::changed);
    }
    connect(this, &SetBuilderWorkspace::sessionChanged, m_header, &SetBuilderHeaderCard::changed);
    connect(this, &SetBuilderWorkspace::sessionChanged, m_panels, &SetBuilderPanelList::changed);
    // The lambda captures nothing and takes the path by value, so the coroutine depends on no
    // object outside its own frame. The detector is a local of that frame and stays alive until
    // the awaited detection ends; its limits bound the work on a large folder tree.
    m_detector = [](QString path) -> QCoro::Task<DetectedSongSource> {
        cvl::SongSourceDetector detector;
        detector.maxSearchDepth = 4;
        detector.maxScannedEntries = 5000;
        co_return co_await detector.detectInBackground(std::move(path));
    };
    // Until the presenter hands the app's connections in: clients that trust no process.
    m_engineClientFactory = [](int port) -> std::shared_ptr<TypedEngineClienting> {
        return EngineConnections::clientOf(nullptr, port);
    };
}

SetBuilderWorkspace::~SetBuilderWorkspace() = default;

// A scan copies the detector before it waits, so replacing it here affects later scans and leaves
// a waiting one with the detector it began with.
void SetBuilderWorkspace::setSourceDetector(SourceDetector detector)
{
    m_detector = std::move(detector);
}

// The factory is called once for each analysis, at the moment the client is needed, so a new
// factory applies from the next such call on.
void SetBuilderWorkspace::setEngineClientFactory(EngineClientFactory factory)
{
    m_engineClientFactory = std::move(factory);
}

QAbstractItemModel* SetBuilderWorkspace::songs() const
{
    return m_songModel;
}

void SetBuilderWorkspace::continueToGenerate()
{
    // The check is repeated at the point of action, so a call from the interface cannot continue
    // when generation was not allowed at construction.
    if (m_canGenerate) {
        Q_EMIT continueRequested();
    }
}

void SetBuilderWorkspace::cancel()
{
    Q_EMIT cancelRequested();
}

void SetBuilderWorkspace::storeSession(SetBuilderSession session)
{
    // The member is replaced before the rows are rebuilt and the signal is sent, because both make
    // their readers look at m_session. References into the old song list are invalid after this
    // line, so callers must copy what they still need.
    m_session = std::move(session);
    refreshRows();
    Q_EMIT sessionChanged();
}

void SetBuilderWorkspace::refreshRows()
{
    m_songModel->refresh();
}

// Turns a row number, which is valid only now, into an id that survives moves. Work that waits for
// a panel, a scan or the engine must carry the id. An index outside the list gives no value.
std::optional<QUuid> SetBuilderWorkspace::songIDAt(int index) const
{
    if (index < 0 || index >= songCount()) {
        return std::nullopt;
    }
    return m_session.songs[static_cast<size_t>(index)].id;
}

// ---- Songs ------------------------------------------------------------------------------------

void SetBuilderWorkspace::addSong()
{
    SetBuilderSession copy = m_session;
    // The count is taken before the song is appended: with three songs the new one gets order
    // index 3 and the number 4 in its title.
    const qint64 count = qint64(copy.songs.size());
    SetBuilderSong song;
    song.id = QUuid::createUuid();
    song.title = L10n::format(u"set_builder.song.new_title"_s, count + 1);
    song.orderIndex = count;
    song.sourceKind = ReviewedSongSourceKind::manual;
    // Each part of a new song starts from a default state and then gets an explicit status, so the
    // badges do not depend on the defaults of those types. The track groups also need their
    // default assignments.
    song.arrangementState = SetBuilderArrangementState {};
    song.arrangementState.status = SetBuilderReadinessStatus::previewOnly;
    song.trackGroupsState = SetBuilderTrackGroupsState {};
    song.trackGroupsState.assignments = SetBuilderTrackGroupsState::defaultAssignments();
    song.trackGroupsState.status = SetBuilderReadinessStatus::comingSoon;
    song.extraSpaceState = SetBuilderExtraSpaceState {};
    song.extraSpaceState.status = SetBuilderReadinessStatus::comingSoon;
    song.playbackRoutingState = SetBuilderPlaybackRoutingState {};
    song.playbackRoutingState.status = SetBuilderReadinessStatus::comingSoon;
    song.exportReadiness = SetBuilderExportReadiness {};
    song.exportReadiness.status = SetBuilderReadinessStatus::supportPreview;
    copy.songs.push_back(std::move(song));
    renumberSongs(copy);
    storeSession(std::move(copy));
}

void SetBuilderWorkspace::moveSong(int from, int to)
{
    const int count = songCount();
    // A bad source row is ignored, while a bad target row is pulled into range below: with four
    // songs, a target of 9 becomes 3 and a target of -2 becomes 0.
    if (from < 0 || from >= count) {
        return;
    }
    const int target = std::clamp(to, 0, count - 1);
    SetBuilderSession copy = m_session;
    ::moveSong(copy, from, to);
    // The model hears of the move before storeSession rebuilds its rows, so it learns that a row
    // moved and does not have to infer it from changed contents.
    m_songModel->songMoved(from, target);
    storeSession(std::move(copy));
}

// The common path for single-field edits. The callback runs before this function returns, which is
// why the setters below may capture their text by reference. The session is stored and signalled
// even if the callback changes nothing.
void SetBuilderWorkspace::editSong(int index, const std::function<void(SetBuilderSong&)>& edit)
{
    if (index < 0 || index >= songCount()) {
        return;
    }
    SetBuilderSession copy = m_session;
    edit(copy.songs[static_cast<size_t>(index)]);
    storeSession(std::move(copy));
}

void SetBuilderWorkspace::setSongTitle(int index, const QString& text)
{
    // The title is kept exactly as typed, including spaces at the ends and an empty text, unlike
    // the fields below.
    editSong(index, [&text](SetBuilderSong& song) { song.title = text; });
}

void SetBuilderWorkspace::setSongKey(int index, const QString& text)
{
    editSong(index, [&text](SetBuilderSong& song) { song.key = cvl::ui::setbuilder::trimmedFieldValue(text); });
}

void SetBuilderWorkspace::setSongBpm(int index, const QString& text)
{
    // Text that is not a number clears the BPM and does not keep the earlier one: typing "fast"
    // over 120 leaves the song without a value.
    editSong(index, [&text](SetBuilderSong& song) { song.bpm = cvl::ui::setbuilder::parseBpm(text); });
}

void SetBuilderWorkspace::setSongTimeSignature(int index, const QString& text)
{
    editSong(index,
        [&text](SetBuilderSong& song) { song.timeSignature = cvl::ui::setbuilder::trimmedFieldValue(text); });
}

// ---- Arrangement preview ----------------------------------------------------------------------

void SetBuilderWorkspace::openArrangementBuilder(int index)
{
    const std::optional<QUuid> songID = songIDAt(index);
    if (!songID) {
        return;
    }
    // The preview is built around an analysis, so a song that has none yet opens nothing and the
    // session is left alone.
    const std::optional<AttachedALSAnalysis> analysis = songSessionAnalysis(m_session, *songID);
    if (analysis) {
        openArrangementBuilder(*songID, *analysis);
    }
}

void SetBuilderWorkspace::openArrangementBuilder(const QUuid& songID, const AttachedALSAnalysis& analysis)
{
    if (!m_supportMode) {
        return;
    }
    const std::optional<SetBuilderSong> song = songWithID(m_session, songID);
    ArrangementBuilderPreview preview;
    // A preview already stored for the song is reused whole, and the analysis passed in is then
    // not used. Only a first opening creates a preview with a new id from that analysis.
    if (song && song->arrangementState.preview) {
        preview = *song->arrangementState.preview;
    } else {
        preview.id = QUuid::createUuid();
        preview.songID = songID;
        preview.songTitle = song ? song->title : L10n::string(u"set_builder.analysis.song_session_title"_s);
        preview.analysis = analysis;
    }
    SetBuilderSession copy = m_session;
    setArrangementPreview(copy, preview);
    // The preview is stored before the sheet is shown, so it is part of the session while the
    // sheet is open and a later opening finds it again.
    storeSession(std::move(copy));
    m_arrangementPreview->show(preview);
}

void SetBuilderWorkspace::toggleAnalysisExpansion(int index)
{
    if (const std::optional<QUuid> songID = songIDAt(index)) {
        toggleAnalysisExpansion(*songID);
    }
}

void SetBuilderWorkspace::toggleAnalysisExpansion(const QUuid& songID)
{
    // remove reports whether the id was present, so one call both closes an open analysis and
    // tells that a closed one must be opened.
    if (!m_expandedAnalysisIDs.remove(songID)) {
        m_expandedAnalysisIDs.insert(songID);
    }
    // Which analyses are open is kept outside the session, so the rows are rebuilt but
    // sessionChanged is not sent.
    refreshRows();
}

// ---- Song sources -----------------------------------------------------------------------------

QUuid SetBuilderWorkspace::beginSourceScan(const QUuid& songID)
{
    // Each scan gets its own token and overwrites the song's earlier one. If scan A is still
    // waiting when scan B starts, the map holds B's token, and A can no longer finish as the
    // current scan.
    const QUuid token = QUuid::createUuid();
    m_scanTokens.insert(songID, token);
    refreshRows();
    return token;
}

bool SetBuilderWorkspace::finishSourceScan(const QUuid& songID, const QUuid& token)
{
    const auto found = m_scanTokens.constFind(songID);
    // A late scan finds another token, or none, and must not touch the entry: removing it would
    // end the newer scan's mark. Callers apply their result only when this function returns true.
    if (found == m_scanTokens.constEnd() || found.value() != token) {
        return false;
    }
    m_scanTokens.remove(songID);
    refreshRows();
    return true;
}

void SetBuilderWorkspace::chooseSongSource(int index, const QString& kind)
{
    // Only the two known kinds start work. The check comes first, so an unknown text cannot fall
    // through to the Live set branch.
    if (kind != u"folder"_s && kind != u"liveSet"_s) {
        return;
    }
    if (const std::optional<QUuid> songID = songIDAt(index)) {
        // The id is taken now, because the row may belong to another song by the time the posted
        // task runs.
        const QUuid id = *songID;
        const bool chooseFolder = kind == u"folder"_s;
        cvl::postTask(this, [this, id, chooseFolder]() -> QCoro::Task<> { co_await runChooseSongSource(id, chooseFolder); });
    }
}

void SetBuilderWorkspace::chooseSongSession(int index)
{
    if (const std::optional<QUuid> songID = songIDAt(index)) {
        const QUuid id = *songID;
        cvl::postTask(this, [this, id]() -> QCoro::Task<> { co_await runChooseSongSession(id); });
    }
}

void SetBuilderWorkspace::grantProjectFolderAccess(int index)
{
    const std::optional<QUuid> songID = songIDAt(index);
    if (!songID) {
        return;
    }
    const std::optional<SetBuilderSourceAccessState>& access = m_session.songs[static_cast<size_t>(index)].sourceAccess;
    if (!access) {
        return;
    }
    const QUuid id = *songID;
    // The access state is copied because the reference above points into the session, which can be
    // replaced before the task runs or while its panel is open. The request therefore works with
    // the state that was shown when the user asked.
    const SetBuilderSourceAccessState drawn = *access;
    cvl::postTask(
        this, [this, id, drawn]() -> QCoro::Task<> { co_await runGrantProjectFolderAccess(id, drawn); });
}

void SetBuilderWorkspace::chooseSourceType(int index, const QString& type)
{
    const std::optional<QUuid> songID = songIDAt(index);
    const std::optional<SetBuilderSongSourceType> parsed = setBuilderSongSourceTypeFromRawValue(type);
    // Both the row and the type text must be valid; if either is not, the song keeps its source
    // type.
    if (songID && parsed) {
        chooseSourceType(*parsed, *songID);
    }
}

void SetBuilderWorkspace::chooseSourceType(SetBuilderSongSourceType type, const QUuid& songID)
{
    SetBuilderSession copy = m_session;
    setSelectedSourceType(copy, type, songID);
    storeSession(std::move(copy));
}

void SetBuilderWorkspace::selectALSCandidate(int index, const QString& path)
{
    if (index < 0 || index >= songCount()) {
        return;
    }
    const SetBuilderSong& song = m_session.songs[static_cast<size_t>(index)];
    // The summary is computed again from the current session, so the path is checked against the
    // candidates the song has now and not against an older drawing of the row.
    const SetBuilderSongSourceSummary summary = makeSongSourceSummary(song,
        matchedStemState(m_session.stemsState, song), m_session.stemsState.includeStems, m_session.stemsState.status);
    for (const SetBuilderALSCandidate& candidate : summary.alsCandidates) {
        // The comparison is exact, so the path must come back just as it was offered. A path that
        // matches no candidate changes nothing.
        if (candidate.path == path) {
            selectALSCandidate(candidate, song.id, summary.sourceDetection, summary.sourceAccess);
            // Leaves at once, since the call above may have replaced the session that the song
            // reference points into.
            return;
        }
    }
}

// The song's id is taken by value: callers pass the id of a song in the session, which storeSession
// below replaces.
void SetBuilderWorkspace::selectALSCandidate(const SetBuilderALSCandidate& candidate, QUuid songID,
    const std::optional<DetectedSongSource>& detection, const std::optional<SetBuilderSourceAccessState>& access)
{
    if (!m_supportMode) {
        return;
    }
    const QString path = standardisedFilePath(candidate.path);
    // The grant is read once and used three times: to keep the earlier root, to tell the
    // evaluation whether access was granted, and to let the analysis use the project folder.
    const bool granted = m_bookmarks->hasProjectFolderBookmark(songID);
    const bool fileAccessStarted = m_bookmarks->accessFileAccessRoot(path);
    // The earlier root path is passed on only with a stored grant. Without one, the evaluation
    // picks a covering File Access root or the file's parent folder.
    const SetBuilderSourceAccessState newAccess = evaluateSourceAccess(detection.value_or(DetectedSongSource {}), path,
        true, granted && access ? std::optional<QString>(access->sourceAccessRootPath) : std::nullopt,
        access ? std::optional<SetBuilderSourceAccessRootKind>(access->sourceAccessRootKind) : std::nullopt, granted);

    SetBuilderSession copy = m_session;
    // The candidate path, its access and the attached session go into one copy, so listeners see a
    // single change and never a new path with the old access.
    setSelectedALSCandidatePath(copy, path, songID);
    setSourceAccess(copy, newAccess, songID);
    attachSongSession(copy, path, songID);
    // Opened before storeSession, whose row rebuild reads this set, so the song appears with its
    // analysis open at once.
    m_expandedAnalysisIDs.insert(songID);
    storeSession(std::move(copy));
    startAnalysis(path, songID, granted ? std::optional<QUuid>(songID) : std::nullopt);
    // Balances the access started above, and only if it really started. The analysis opens the
    // access it needs by itself.
    if (fileAccessStarted) {
        m_bookmarks->stopFileAccess();
    }
}

QCoro::Task<> SetBuilderWorkspace::runChooseSongSource(QUuid songID, bool chooseFolder)
{
    if (!m_supportMode) {
        co_return;
    }
    // The guard is made before the first wait. After each co_await it must be checked before a
    // member is read, because the workspace may have been destroyed in between.
    QPointer self(this);
    // Outlives the workspace, which may go while a panel is up.
    DialogService& dialogs = m_dialogs;
    OpenPanelRequest request;
    // The panel offers either folders or files, not both; the file form is further limited to the
    // "als" extension below.
    request.canChooseFiles = !chooseFolder;
    request.canChooseDirectories = chooseFolder;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = false;
    request.prompt = L10n::string(u"set_builder.source.choose_song_source"_s);
    request.message = L10n::string(u"set_builder.source.choose_song_source.message"_s);
    if (!chooseFolder) {
        request.allowedFileExtensions = { u"als"_s };
    }
    const std::optional<QString> chosen = co_await dialogs.runOpenPanel(std::move(request));
    // Covers two endings: the workspace is gone, or the user cancelled. Both leave before a scan
    // token exists, so no row is left marked as scanning.
    if (!self || !chosen) {
        co_return;
    }
    co_await startSongSourceScan(*chosen, songID);
}

QCoro::Task<> SetBuilderWorkspace::startSongSourceScan(QString chosenPath, QUuid songID)
{
    // The disk decides what was chosen, not the kind of panel. A path that is not an existing
    // directory counts as a file, which also selects the way it is tidied below.
    const bool isFile = !QFileInfo(chosenPath).isDir();
    const QString path = isFile ? standardisedFilePath(chosenPath) : normalisedFolderPath(chosenPath);
    const QUuid token = beginSourceScan(songID);
    co_await scanSongSource(path, songID, token, isFile);
}

QCoro::Task<> SetBuilderWorkspace::scanSongSource(QString path, QUuid songID, QUuid token, bool isFile)
{
    QPointer self(this);
    // A plain reference to the backend, held in the coroutine so that access can be closed even if
    // the workspace is gone when the detection ends.
    cvl::BookmarkBackend& backend = m_backend;
    const bool pathStarted = backend.startAccessing(path);
    const bool rootStarted = m_bookmarks->accessFileAccessRoot(path);
    // The local copy keeps the callable alive during the wait, even if setSourceDetector replaces
    // the member meanwhile.
    const SourceDetector detector = m_detector;
    auto detecting = detector(path);
    const DetectedSongSource detection = co_await std::move(detecting);
    // Only the backend can be reached here. The bookmark manager belongs to the workspace and has
    // gone with it, so its root access is not touched.
    if (!self) {
        if (pathStarted) {
            backend.stopAccessing(path);
        }
        co_return;
    }

    // An outdated scan skips this whole block, but still reaches the closing steps at the end, so
    // the access it started is given back in either case.
    if (finishSourceScan(songID, token)) {
        // No earlier grant is passed on, so the defaults apply: a chosen folder counts as granted,
        // and a file counts as granted only if a File Access root covers it.
        const SetBuilderSourceAccessState access
            = evaluateSourceAccess(detection, path, isFile, std::nullopt, std::nullopt, std::nullopt);
        // The copy is taken after the wait, so edits made while the scan ran are kept. The same
        // order is used after the other waits.
        SetBuilderSession copy = m_session;
        applySourceScan(copy, detection, access, songID, true);
        storeSession(std::move(copy));
        // Comes before the analysis is started, because its result decides whether the analysis
        // may use the project folder grant.
        const bool bookmarked = storeProjectFolderBookmarkIfSafe(path, isFile, songID);

        std::optional<QString> sessionPath;
        // A chosen file is the Live set itself. For a folder, the likely main set wins, and a
        // single found set is good enough without one. Two sets and no likely main one attach
        // nothing, and so does a folder that is too broad.
        if (isFile) {
            sessionPath = path;
        } else if (access.accessStatus != SetBuilderSourceAccessStatus::folderTooBroad) {
            if (detection.likelyMainALS) {
                sessionPath = detection.likelyMainALS;
            } else if (detection.alsFilesFound.size() == 1) {
                sessionPath = detection.alsFilesFound.first();
            }
        }
        if (sessionPath) {
            // Starts from m_session again and not from the earlier copy, which was moved away when
            // the scan result was stored.
            SetBuilderSession attached = m_session;
            attachSongSession(attached, *sessionPath, songID);
            m_expandedAnalysisIDs.insert(songID);
            storeSession(std::move(attached));
            // The song id is passed as the project folder only if the bookmark was stored;
            // otherwise the analysis goes straight to its other ways of getting access.
            startAnalysis(*sessionPath, songID, bookmarked ? std::optional<QUuid>(songID) : std::nullopt);
        }
    }

    // The accesses are closed in the reverse order of opening, each only if its start succeeded,
    // so start and stop calls stay in balance.
    if (rootStarted) {
        m_bookmarks->stopFileAccess();
    }
    if (pathStarted) {
        backend.stopAccessing(path);
    }
}

QCoro::Task<> SetBuilderWorkspace::runChooseSongSession(QUuid songID)
{
    if (!m_supportMode) {
        co_return;
    }
    QPointer self(this);
    // Outlives the workspace, which may go while a panel is up.
    DialogService& dialogs = m_dialogs;
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = false;
    request.message = L10n::string(u"set_builder.source.song_session_panel.message"_s);
    // This route accepts only Live set files, so the scan that follows treats the path as a file
    // without asking the disk.
    request.allowedFileExtensions = { u"als"_s };
    const std::optional<QString> chosen = co_await dialogs.runOpenPanel(std::move(request));
    if (!self || !chosen) {
        co_return;
    }
    // The token is taken only after a file was chosen, so a cancelled panel neither marks the row
    // as scanning nor outdates a scan already running.
    const QUuid token = beginSourceScan(songID);
    co_await scanSongSessionFile(*chosen, songID, token);
}

// Like the general scan, but the user has named the session directly: that file is attached
// whatever the detection suggests, and the detection only fills in the source details.
QCoro::Task<> SetBuilderWorkspace::scanSongSessionFile(QString chosenPath, QUuid songID, QUuid token)
{
    QPointer self(this);
    const QString path = standardisedFilePath(chosenPath);
    cvl::BookmarkBackend& backend = m_backend;
    const bool pathStarted = backend.startAccessing(path);
    const bool rootStarted = m_bookmarks->accessFileAccessRoot(path);
    const SourceDetector detector = m_detector;
    auto detecting = detector(path);
    const DetectedSongSource detection = co_await std::move(detecting);
    if (!self) {
        if (pathStarted) {
            backend.stopAccessing(path);
        }
        co_return;
    }

    if (finishSourceScan(songID, token)) {
        const SetBuilderSourceAccessState access
            = evaluateSourceAccess(detection, path, true, std::nullopt, std::nullopt, std::nullopt);
        // The scan result and the attached session share one copy and one storeSession call, while
        // the general scan stores the detection first and attaches a session only if it finds one.
        SetBuilderSession copy = m_session;
        applySourceScan(copy, detection, access, songID, true);
        attachSongSession(copy, path, songID);
        m_expandedAnalysisIDs.insert(songID);
        storeSession(std::move(copy));
        // No bookmark is stored for a single file, so the analysis is told of no project folder
        // and relies on the File Access root or the file itself.
        startAnalysis(path, songID, std::nullopt);
    }

    if (rootStarted) {
        m_bookmarks->stopFileAccess();
    }
    if (pathStarted) {
        backend.stopAccessing(path);
    }
}

bool SetBuilderWorkspace::storeProjectFolderBookmarkIfSafe(const QString& path, bool isFile, const QUuid& songID)
{
    // A file or a folder that is not allowed gets no bookmark. The caller treats false as a lack
    // of lasting access, not as a failed scan, and goes on.
    if (isFile || !isAllowedFolder(path)) {
        return false;
    }
    try {
        (void)m_bookmarks->storeProjectFolderBookmark(QUrl::fromLocalFile(path), songID);
        // The result only tells whether the bookmark was stored; the path that the manager returns
        // is not needed here. An AccessError becomes false, so it does not end the scan.
        return true;
    } catch (const SongSourceAccessBookmarkManager::AccessError&) {
        return false;
    }
}

QCoro::Task<> SetBuilderWorkspace::runGrantProjectFolderAccess(QUuid songID, SetBuilderSourceAccessState access)
{
    // The status is checked again here, so a state for which a grant would not help ends before a
    // panel opens.
    if (!m_supportMode || !cvl::ui::setbuilder::accessStatusWantsGrant(access.accessStatus)) {
        co_return;
    }
    QPointer self(this);
    const std::optional<QString> folder = co_await chooseProjectFolder(access);
    if (!self || !folder) {
        co_return;
    }

    QString grantedPath;
    // Storing the bookmark can fail even after the user picked an allowed folder. In that case the
    // song's access is evaluated again with permissionBlocked set and the chosen folder as root,
    // so the row shows the outcome.
    try {
        grantedPath = m_bookmarks->storeProjectFolderBookmark(QUrl::fromLocalFile(*folder), songID);
    } catch (const SongSourceAccessBookmarkManager::AccessError&) {
        SetBuilderSourceAccessPreflightInput input;
        input.selectedSourcePath = access.selectedSourcePath;
        input.selectedSourceKind = access.selectedSourceKind;
        input.selectedPathReadable = true;
        input.sourceAccessRootPath = *folder;
        input.sourceAccessRootKind = SetBuilderSourceAccessRootKind::inferredProjectFolder;
        input.fileAccessEnabled = false;
        input.alsPath = access.alsPath;
        input.projectFolderPath = *folder;
        input.nestedStemFoldersAccessible = true;
        input.selectedSourceSupported = true;
        input.permissionBlocked = true;
        SetBuilderSession copy = m_session;
        setSourceAccess(copy, evaluate(input), songID);
        storeSession(std::move(copy));
        // Ends before the grant is applied, so neither a rescan nor an analysis runs on a folder
        // that could not be bookmarked.
        co_return;
    }

    SetBuilderSession copy = m_session;
    applyProjectFolderGrant(copy, grantedPath, songID);
    storeSession(std::move(copy));

    // Read from the session just stored. The attached session's path is preferred to the one in
    // the access state, which was copied before the panel opened and may be older.
    const std::optional<SetBuilderSong> song = songWithID(m_session, songID);
    const std::optional<QString> sessionPath
        = song && song->attachedSession ? std::optional<QString>(song->attachedSession->path) : access.alsPath;

    const QUuid token = beginSourceScan(songID);
    co_await rescanGrantedProjectFolder(songID, token);
    // The rescan can end because the workspace was destroyed, so the guard is checked again before
    // the members below are used.
    if (!self) {
        co_return;
    }
    // The analysis follows the rescan whether or not that found anything, since the new grant
    // alone is reason to try again. With no known session path there is nothing to analyse.
    if (sessionPath) {
        m_expandedAnalysisIDs.insert(songID);
        refreshRows();
        startAnalysis(*sessionPath, songID, songID);
    }
}

QCoro::Task<> SetBuilderWorkspace::rescanGrantedProjectFolder(QUuid songID, QUuid token)
{
    QPointer self(this);
    SongSourceAccessBookmarkManager::GrantedAccess grant;
    try {
        // Access comes from the stored bookmark and gives the path to scan. If it cannot be
        // opened, the scan must still be finished below, or the row would stay marked as scanning.
        grant = m_bookmarks->startProjectFolderAccess(songID);
    } catch (const SongSourceAccessBookmarkManager::AccessError&) {
        (void)finishSourceScan(songID, token);
        co_return;
    }
    const SourceDetector detector = m_detector;
    auto detecting = detector(grant.path);
    const DetectedSongSource detection = co_await std::move(detecting);
    if (!self) {
        co_return;
    }
    if (finishSourceScan(songID, token)) {
        SetBuilderSession copy = m_session;
        // Only the detection is applied. This scan evaluates no access of its own, because the
        // caller has already applied the grant.
        applySourceDetection(copy, detection, songID);
        storeSession(std::move(copy));
    }
    // Runs after the token check and outside it, so an outdated scan also closes the folder it
    // opened.
    stopProjectFolderAccess(songID);
}

void SetBuilderWorkspace::stopProjectFolderAccess(const QUuid& songID)
{
    m_bookmarks->endProjectFolderAccess(songID);
}

QCoro::Task<std::optional<QString>> SetBuilderWorkspace::chooseProjectFolder(SetBuilderSourceAccessState access)
{
    QPointer self(this);
    // Outlives the workspace, which may go while a panel is up.
    DialogService& dialogs = m_dialogs;
    // The panel starts in the most specific folder known: the recommended root, then the project
    // folder, then a non-empty access root.
    std::optional<QString> start = access.recommendedAccessRootPath;
    if (!start) {
        start = access.projectFolderPath;
    }
    if (!start && !access.sourceAccessRootPath.isEmpty()) {
        start = access.sourceAccessRootPath;
    }
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = false;
    request.prompt = L10n::string(u"set_builder.source.grant_project_folder"_s);
    request.message = L10n::string(u"set_builder.source.grant_project_folder.tooltip"_s);
    // A start folder that the safety check would refuse is not offered, and the panel then opens
    // without a set directory.
    if (start && isAllowedFolder(start)) {
        request.directory = start;
    }
    while (true) {
        // The request is copied, not moved, because a refused folder brings the loop back here
        // with the same panel.
        const std::optional<QString> chosen = co_await dialogs.runOpenPanel(request);
        if (!self || !chosen) {
            co_return std::nullopt;
        }
        // Links are resolved before the check, so a link is judged by the folder it leads to, and
        // that same resolved path is returned.
        const QString path = normalisedFolderPath(*chosen);
        if (isAllowedFolder(path)) {
            co_return path;
        }
        AlertRequest alert;
        alert.style = AlertStyle::warning;
        alert.messageText = L10n::string(u"set_builder.grant_alert.message"_s);
        alert.informativeText = L10n::string(u"set_builder.grant_alert.needs_folder"_s)
            + L10n::string(u"set_builder.grant_alert.as_downloaded"_s) + u" "_s
            + L10n::string(u"set_builder.notes.files_stay"_s);
        alert.buttons = { L10n::string(u"set_builder.grant_alert.choose_folder"_s),
            L10n::string(u"set_builder.common.cancel"_s) };
        const std::optional<int> answer = co_await dialogs.runAlert(std::move(alert));
        // Button 0 is the one that chooses another folder. Cancel, or an alert that returns no
        // answer, ends the loop with no value, which the caller treats as a cancelled grant.
        if (!self || answer != 0) {
            co_return std::nullopt;
        }
    }
}

// Collects what the detection, the disk and the bookmark manager know into one input and leaves
// the verdict to evaluate. It changes nothing in the workspace. The last argument has three
// states: granted, not granted, or absent, in which case a default is chosen by the kind of
// source.
SetBuilderSourceAccessState SetBuilderWorkspace::evaluateSourceAccess(const DetectedSongSource& detection,
    const QString& path, bool isFile, const std::optional<QString>& grantedRootPath,
    std::optional<SetBuilderSourceAccessRootKind> grantedRootKind, std::optional<bool> projectFolderAccessGranted) const
{
    const bool exists = QFileInfo::exists(path);
    const std::optional<QString> coveringRoot = m_bookmarks->fileAccessRoot(path);
    const std::optional<QString> parent = ::parentFolderPath(path);
    const SetBuilderFileAccessState& fileAccess = m_bookmarks->fileAccessState();
    // One sign is enough: a found set, a likely main set, or a candidate that is a project folder
    // or a song session. For a file this also serves as the hint that its media may be nearby.
    const bool hasUsefulProjectFiles = !detection.alsFilesFound.isEmpty() || detection.likelyMainALS.has_value()
        || std::any_of(detection.sourceCandidates.begin(), detection.sourceCandidates.end(),
            [](DetectedSongSourceCandidate candidate) {
                return candidate == DetectedSongSourceCandidate::abletonProjectFolder
                    || candidate == DetectedSongSourceCandidate::abletonSongSession;
            });

    SetBuilderSourceAccessPreflightInput input;
    input.selectedSourcePath = path;
    input.selectedSourceKind = isFile ? SetBuilderSelectedSourceKind::alsFile : SetBuilderSelectedSourceKind::folder;
    input.selectedPathReadable = exists;
    input.fileAccessRootPath = fileAccess.selectedRootPath;
    input.fileAccessEnabled = fileAccess.isEnabled;
    input.recommendedFolderCandidates = detection.mediaFolderCandidates;
    input.mediaFolderCandidates = detection.mediaFolderCandidates;
    input.hasUsefulAudioFiles = detection.audioFilesFoundCount > 0;
    input.hasUsefulProjectFiles = hasUsefulProjectFiles;
    input.nestedStemFoldersFound = detection.likelyStemFolderPath.has_value();
    input.nestedStemFoldersAccessible = exists;
    input.selectedSourceSupported = true;

    // A chosen folder is its own access root, so the granted root arguments and the covering File
    // Access root are not used for it. It counts as granted unless the caller says otherwise, and
    // as a project folder only if it holds a likely main set.
    if (!isFile) {
        input.sourceAccessRootPath = path;
        input.sourceAccessRootKind = SetBuilderSourceAccessRootKind::selectedFolder;
        input.alsPath = detection.likelyMainALS;
        input.projectFolderPath = detection.likelyMainALS ? std::optional<QString>(path) : std::nullopt;
        input.selectedFolderTooBroad = !isAllowedFolder(path);
        input.projectFolderAccessGranted = projectFolderAccessGranted.value_or(true);
        input.likelyMediaNearby = false;
        return evaluate(input);
    }

    input.alsPath = path;
    // Choosing a file gives no claim to its folder, so without an explicit answer the grant
    // depends on a covering root.
    input.projectFolderAccessGranted = projectFolderAccessGranted.value_or(coveringRoot.has_value());
    input.likelyMediaNearby = hasUsefulProjectFiles;
    // The roots are tried in order: an earlier grant, then a covering File Access root, then the
    // parent folder. For "/m/Song/a.als" under a File Access root "/m", the access root is "/m"
    // while the project folder is the file's parent.
    if (grantedRootPath) {
        input.sourceAccessRootPath = grantedRootPath;
        input.sourceAccessRootKind = grantedRootKind.value_or(SetBuilderSourceAccessRootKind::inferredProjectFolder);
        input.projectFolderPath = grantedRootPath;
    } else if (coveringRoot) {
        input.sourceAccessRootPath = coveringRoot;
        input.sourceAccessRootKind = SetBuilderSourceAccessRootKind::fileAccessRoot;
        input.projectFolderPath = parent;
    } else {
        input.sourceAccessRootPath = parent;
        input.sourceAccessRootKind = SetBuilderSourceAccessRootKind::parentFolder;
        // Only this last case recommends a folder to grant, because in the other two a root is
        // already known. chooseProjectFolder prefers such a recommendation as its starting place.
        input.recommendedAccessRootPath = parent;
        input.recommendedAccessRootKind = SetBuilderSourceAccessRootKind::inferredProjectFolder;
        input.projectFolderPath = parent;
    }
    return evaluate(input);
}

// ---- The engine's analysis --------------------------------------------------------------------

void SetBuilderWorkspace::startAnalysis(
    const QString& sessionPath, const QUuid& songID, std::optional<QUuid> projectFolderSongID)
{
    // The arguments are captured by value, since the caller's references may end before the posted
    // task runs.
    cvl::postTask(this, [this, sessionPath, songID, projectFolderSongID]() -> QCoro::Task<> {
        co_await analyzeSongSession(sessionPath, songID, projectFolderSongID);
    });
}

// Gets a read token for the widest folder it may use, asks the engine to analyse the session, and
// records either the analysis or the failure text. Access is tried in the order project folder,
// File Access root, session file, and the first that opens is used.
QCoro::Task<> SetBuilderWorkspace::analyzeSongSession(
    QString sessionPath, QUuid songID, std::optional<QUuid> projectFolderSongID)
{
    QPointer self(this);
    FolderAccessTokens folderTokens;
    std::optional<QString> token;
    bool issued = false;
    const auto record = [&](const QString& path) {
        token = FolderAccessTokens::issueToken(path, FolderAccessTokens::Access::read);
        if (token) {
            folderTokens.recordToken(path, *token);
        }
        // Set even if no token came back: it says that a path was opened and tried, and so stops
        // the search for another one. The request can therefore go out without a token.
        issued = true;
    };

    if (projectFolderSongID) {
        try {
            const SongSourceAccessBookmarkManager::GrantedAccess grant
                = m_bookmarks->startProjectFolderAccess(*projectFolderSongID);
            record(grant.path);
            // Access is needed only while the token is issued and is closed right after it, so it
            // does not stay open during the engine's work.
            m_bookmarks->endProjectFolderAccess(*projectFolderSongID);
        } catch (const SongSourceAccessBookmarkManager::AccessError&) {
            // Falls back to the File Access root or the file itself.
        }
    }
    if (!issued) {
        const SetBuilderFileAccessState& fileAccess = m_bookmarks->fileAccessState();
        const QString root = fileAccess.selectedRootPath.value_or(QString()).trimmed();
        // The root helps only if File Access is on, a root is set and the session lies inside it;
        // a token for a folder elsewhere would not cover the file.
        if (fileAccess.isEnabled && !root.isEmpty() && ::isPathInsideRoot(sessionPath, root)) {
            try {
                record(m_bookmarks->startFileAccess());
                m_bookmarks->stopFileAccess();
            } catch (const SongSourceAccessBookmarkManager::AccessError&) {
                // Falls back to the file itself.
            }
        }
    }
    if (!issued) {
        cvl::BookmarkBackend& backend = m_backend;
        // The last resort covers just the session file. It always calls record, even if access did
        // not start, and stops only what it started.
        const bool started = backend.startAccessing(sessionPath);
        record(sessionPath);
        if (started) {
            backend.stopAccessing(sessionPath);
        }
    }
    folderTokens.clearIssuedTokens();

    // The shared pointer is a local, so the client stays alive during the wait even if the
    // workspace is destroyed.
    const std::shared_ptr<TypedEngineClienting> client = m_engineClientFactory(m_enginePort);
    std::optional<AttachedALSAnalysis> analysis;
    QString failure;
    try {
        // The request carries the user's credentials: it goes only to the helper this app started.
        co_await EngineReadiness::ensure();
        if (!self) {
            co_return;
        }
        analysis = co_await client->analyzeAttachedALS(sessionPath, token);
    } catch (...) {
        // Catches failures of the readiness step as well as of the analysis itself, so both reach
        // the song as text for the user and do not escape the task.
        failure = engineErrorUserText(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    // Another Live set was attached to the song while this one was analysed: the result belongs to
    // no session the song still has, so it is dropped rather than shown under the other file.
    if (const std::optional<SetBuilderSong> song = songWithID(m_session, songID);
        song && song->attachedSession && song->attachedSession->path != sessionPath) {
        co_return;
    }
    // Copied only now, after the waits, so the user's edits during the analysis are kept and only
    // this song's analysis is written over them.
    SetBuilderSession copy = m_session;
    if (analysis) {
        applySongSessionAnalysis(copy, *analysis, songID);
    } else {
        // An empty analysis is how a failure shows up here, so the song leaves its pending state
        // with the error text instead of waiting on.
        markSongSessionAnalysisFailed(copy, failure, songID);
    }
    storeSession(std::move(copy));
}
