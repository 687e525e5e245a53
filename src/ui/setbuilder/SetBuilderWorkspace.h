#pragma once

// The Set Builder workspace: one Set Builder session looked over before a generation. It holds the
// session as preview state (never stored, never sent with a generation), the song rows with their
// open analyses, per-song scan tokens and song-source grants, and one object per card or panel of
// the page (the header, File Access, the panel headers, each panel, the Preflight Summary, the
// arrangement preview sheet), each reading the session and writing it back through the workspace.
// It hands control back only through `continueRequested` and `cancelRequested`.
//
// The presenting screen makes the workspace with the session and its inputs, connects the two
// signals and shows `ReviewSetView.qml` with it (`workspace` property). Everything here runs on
// the main thread; only the song-source detection runs off it. Scans and analyses are started and
// not kept: one that ends after the workspace has gone writes nothing.
//
// Seams for tests: the detector (default: the bounded song-source detector off the main thread),
// the engine client factory (default: the typed engine client for the port), the user defaults of
// the File Access grant, and, from the services, the dialog service and the bookmark backend.

#include "engine/client/EngineClientInterfaces.h"
#include "model/AbletonVersion.h"
#include "model/ArrangementBuilderPreview.h"
#include "model/SetBuilderALSCandidate.h"
#include "model/SetBuilderSession.h"
#include "ui/setbuilder/SetBuilderArrangementPreviewSheet.h"
#include "ui/setbuilder/SetBuilderExtraSpaceCard.h"
#include "ui/setbuilder/SetBuilderFileAccessCard.h"
#include "ui/setbuilder/SetBuilderGenerationOptionsCard.h"
#include "ui/setbuilder/SetBuilderHeaderCard.h"
#include "ui/setbuilder/SetBuilderOutputCard.h"
#include "ui/setbuilder/SetBuilderPanelCard.h"
#include "ui/setbuilder/SetBuilderPanelList.h"
#include "ui/setbuilder/SetBuilderPlaybackRoutingCard.h"
#include "ui/setbuilder/SetBuilderSessionAccess.h"
#include "ui/setbuilder/SetBuilderTemplateLayoutCard.h"
#include "ui/setbuilder/SetBuilderTrackGroupsCard.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class CorvaluneAppState;
class DialogService;
class OutputPathManager;
class QAbstractItemModel;
class SongSourceAccessBookmarkManager;

namespace cvl {
class BookmarkBackend;
class UserDefaults;
}

namespace cvl::ui::setbuilder {
class SetBuilderSongListModel;
}

class SetBuilderWorkspace final : public QObject, private SetBuilderSessionAccess {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The presenting screen makes the workspace with its session.")

    // The cards and panels of the page, each holding what it shows and what it does; their QML
    // binds to them (`workspace.header.setName`).
    Q_PROPERTY(SetBuilderHeaderCard* header READ header CONSTANT)
    Q_PROPERTY(SetBuilderFileAccessCard* fileAccess READ fileAccess CONSTANT)
    Q_PROPERTY(QAbstractItemModel* songs READ songs CONSTANT)
    Q_PROPERTY(SetBuilderPanelList* panels READ panels CONSTANT)
    Q_PROPERTY(SetBuilderPanelCard* songSource READ songSource CONSTANT)
    Q_PROPERTY(SetBuilderTemplateLayoutCard* templateLayout READ templateLayout CONSTANT)
    Q_PROPERTY(SetBuilderGenerationOptionsCard* generationOptions READ generationOptions CONSTANT)
    Q_PROPERTY(SetBuilderTrackGroupsCard* trackGroups READ trackGroups CONSTANT)
    Q_PROPERTY(SetBuilderExtraSpaceCard* extraSpace READ extraSpace CONSTANT)
    Q_PROPERTY(SetBuilderPlaybackRoutingCard* playbackRouting READ playbackRouting CONSTANT)
    Q_PROPERTY(SetBuilderOutputCard* output READ output CONSTANT)
    // The Preflight Summary below the panels.
    Q_PROPERTY(SetBuilderPanelCard* preflight READ preflight CONSTANT)
    Q_PROPERTY(SetBuilderArrangementPreviewSheet* arrangementPreview READ arrangementPreview CONSTANT)

    Q_PROPERTY(bool canGenerate READ canGenerate CONSTANT)
    Q_PROPERTY(bool supportMode READ supportMode CONSTANT)
    Q_PROPERTY(int enginePort READ enginePort CONSTANT)

public:
    using Panel = SetBuilderPanelList::Panel;

    // Runs the song-source detection of a path and hands the result back on the main thread.
    using SourceDetector = std::function<QCoro::Task<DetectedSongSource>(QString path)>;
    using EngineClientFactory = std::function<std::shared_ptr<TypedEngineClienting>(int port)>;

    struct Inputs {
        SetBuilderSession session;
        bool canGenerate = false;
        int enginePort = 0;
        bool isSupportModeEnabled = false;
        // The presenter's shared objects, read and written only by the Output panel. Without the app
        // state the Live version is the app's default (12); without the output manager no folder
        // can be chosen and none is mirrored.
        CorvaluneAppState* appModel = nullptr;
        OutputPathManager* outputPathManager = nullptr;
    };

    // `defaults` holds the File Access grant; the song sources the user picks are opened through
    // `bookmarks`; the panels and alerts are shown through `dialogs`. All must outlive the
    // workspace.
    SetBuilderWorkspace(Inputs inputs, cvl::UserDefaults& defaults, cvl::BookmarkBackend& bookmarks,
        DialogService& dialogs, QObject* parent = nullptr);
    ~SetBuilderWorkspace() override;

    void setSourceDetector(SourceDetector detector);
    void setEngineClientFactory(EngineClientFactory factory);

    [[nodiscard]] const SetBuilderSession& session() const override { return m_session; }
    [[nodiscard]] SongSourceAccessBookmarkManager& bookmarkManager() { return *m_bookmarks; }
    [[nodiscard]] cvl::ui::setbuilder::SetBuilderSongListModel& songModel() { return *m_songModel; }

    [[nodiscard]] SetBuilderHeaderCard* header() const { return m_header; }
    [[nodiscard]] SetBuilderFileAccessCard* fileAccess() const { return m_fileAccess; }
    [[nodiscard]] QAbstractItemModel* songs() const;
    [[nodiscard]] SetBuilderPanelList* panels() const { return m_panels; }
    [[nodiscard]] SetBuilderPanelCard* songSource() const { return m_songSource; }
    [[nodiscard]] SetBuilderTemplateLayoutCard* templateLayout() const { return m_templateLayout; }
    [[nodiscard]] SetBuilderGenerationOptionsCard* generationOptions() const { return m_generationOptions; }
    [[nodiscard]] SetBuilderTrackGroupsCard* trackGroups() const { return m_trackGroups; }
    [[nodiscard]] SetBuilderExtraSpaceCard* extraSpace() const { return m_extraSpace; }
    [[nodiscard]] SetBuilderPlaybackRoutingCard* playbackRouting() const { return m_playbackRouting; }
    [[nodiscard]] SetBuilderOutputCard* output() const { return m_output; }
    [[nodiscard]] SetBuilderPanelCard* preflight() const { return m_preflight; }
    [[nodiscard]] SetBuilderArrangementPreviewSheet* arrangementPreview() const { return m_arrangementPreview; }
    [[nodiscard]] bool canGenerate() const { return m_canGenerate; }
    [[nodiscard]] bool supportMode() const { return m_supportMode; }
    [[nodiscard]] int enginePort() const { return m_enginePort; }

    [[nodiscard]] const QSet<QUuid>& expandedAnalysisIDs() const { return m_expandedAnalysisIDs; }
    [[nodiscard]] bool isScanningSource(const QUuid& songID) const { return m_scanTokens.contains(songID); }

    // ---- Operations of the look (rows by their index in the set) ----------------------------

    Q_INVOKABLE void continueToGenerate();
    Q_INVOKABLE void cancel();

    // Appends "Song <n + 1>" as a manual preview song; the export readiness stays.
    Q_INVOKABLE void addSong();
    Q_INVOKABLE void moveSong(int from, int to);
    Q_INVOKABLE void setSongTitle(int index, const QString& text);
    Q_INVOKABLE void setSongKey(int index, const QString& text);
    Q_INVOKABLE void setSongBpm(int index, const QString& text);
    Q_INVOKABLE void setSongTimeSignature(int index, const QString& text);

    // "folder" or "liveSet": the desktop has no picker that takes a folder or a file in one, so
    // the song's source is chosen with the one or the other.
    Q_INVOKABLE void chooseSongSource(int index, const QString& kind);
    Q_INVOKABLE void chooseSongSession(int index);
    Q_INVOKABLE void grantProjectFolderAccess(int index);
    // `type` is a source type's raw value ("stems", "song_session", "both", "structure_only").
    Q_INVOKABLE void chooseSourceType(int index, const QString& type);
    Q_INVOKABLE void selectALSCandidate(int index, const QString& path);
    Q_INVOKABLE void toggleAnalysisExpansion(int index);
    Q_INVOKABLE void openArrangementBuilder(int index);

    // ---- The same flows by song id, awaitable (the look's operations start these) ------------

    // Panel, then the scan of what was chosen; an attached session's analysis is started, not
    // awaited.
    QCoro::Task<> runChooseSongSource(QUuid songID, bool chooseFolder);
    QCoro::Task<> runChooseSongSession(QUuid songID);
    // `access` is the song's access check as the row was drawn with it.
    QCoro::Task<> runGrantProjectFolderAccess(QUuid songID, SetBuilderSourceAccessState access);
    // The scan of a chosen path (the panel's answer, not yet normalised).
    QCoro::Task<> startSongSourceScan(QString chosenPath, QUuid songID);
    void chooseSourceType(SetBuilderSongSourceType type, const QUuid& songID);
    void selectALSCandidate(const SetBuilderALSCandidate& candidate, QUuid songID,
        const std::optional<DetectedSongSource>& detection, const std::optional<SetBuilderSourceAccessState>& access);
    // The engine's read-only analysis of a song session; the result lands on the song.
    QCoro::Task<> analyzeSongSession(QString sessionPath, QUuid songID, std::optional<QUuid> projectFolderSongID);
    void openArrangementBuilder(const QUuid& songID, const AttachedALSAnalysis& analysis);
    void toggleAnalysisExpansion(const QUuid& songID);

    // The access judgement of a chosen folder or file.
    [[nodiscard]] SetBuilderSourceAccessState evaluateSourceAccess(const DetectedSongSource& detection,
        const QString& path, bool isFile, const std::optional<QString>& grantedRootPath,
        std::optional<SetBuilderSourceAccessRootKind> grantedRootKind,
        std::optional<bool> projectFolderAccessGranted) const;

    // Scan tokens: only the latest scan of a song stores its result.
    QUuid beginSourceScan(const QUuid& songID);
    bool finishSourceScan(const QUuid& songID, const QUuid& token);

Q_SIGNALS:
    void continueRequested();
    void cancelRequested();
    // After every change of the session; the cards and panels follow it.
    void sessionChanged();

private:
    // Every change writes the whole session back through here.
    void storeSession(SetBuilderSession session) override;
    [[nodiscard]] int songCount() const { return static_cast<int>(m_session.songs.size()); }
    // Changes a copy of the song at `index` and stores the session; an index outside the list
    // changes nothing.
    void editSong(int index, const std::function<void(SetBuilderSong&)>& edit);
    void refreshRows();
    [[nodiscard]] std::optional<QUuid> songIDAt(int index) const;
    void startAnalysis(const QString& sessionPath, const QUuid& songID, std::optional<QUuid> projectFolderSongID);
    QCoro::Task<> scanSongSource(QString path, QUuid songID, QUuid token, bool isFile);
    QCoro::Task<> scanSongSessionFile(QString path, QUuid songID, QUuid token);
    QCoro::Task<> rescanGrantedProjectFolder(QUuid songID, QUuid token);
    QCoro::Task<std::optional<QString>> chooseProjectFolder(SetBuilderSourceAccessState access);
    bool storeProjectFolderBookmarkIfSafe(const QString& path, bool isFile, const QUuid& songID);
    void stopProjectFolderAccess(const QUuid& songID);

    SetBuilderSession m_session;
    bool m_canGenerate = false;
    int m_enginePort = 0;
    bool m_supportMode = false;
    QSet<QUuid> m_expandedAnalysisIDs;
    QHash<QUuid, QUuid> m_scanTokens;
    SongSourceAccessBookmarkManager* m_bookmarks = nullptr;
    cvl::BookmarkBackend& m_backend;
    DialogService& m_dialogs;
    cvl::ui::setbuilder::SetBuilderSongListModel* m_songModel = nullptr;
    SetBuilderHeaderCard* m_header = nullptr;
    SetBuilderFileAccessCard* m_fileAccess = nullptr;
    SetBuilderPanelList* m_panels = nullptr;
    SetBuilderPanelCard* m_songSource = nullptr;
    SetBuilderTemplateLayoutCard* m_templateLayout = nullptr;
    SetBuilderGenerationOptionsCard* m_generationOptions = nullptr;
    SetBuilderTrackGroupsCard* m_trackGroups = nullptr;
    SetBuilderExtraSpaceCard* m_extraSpace = nullptr;
    SetBuilderPlaybackRoutingCard* m_playbackRouting = nullptr;
    SetBuilderOutputCard* m_output = nullptr;
    SetBuilderPanelCard* m_preflight = nullptr;
    SetBuilderArrangementPreviewSheet* m_arrangementPreview = nullptr;
    SourceDetector m_detector;
    EngineClientFactory m_engineClientFactory;
};
