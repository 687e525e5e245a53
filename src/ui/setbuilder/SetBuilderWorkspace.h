#pragma once

// The Set Builder workspace: one Set Builder session looked over before a generation. It holds the
// session as preview state (never stored, never sent with a generation), the open panels and
// analyses, the per-song scan tokens and the song-source grants, and hands control back only
// through `continueRequested` and `cancelRequested`.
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
class OutputPathManager;
class QAbstractItemModel;
class SongSourceAccessBookmarkManager;

namespace cvl {
class UserDefaults;
}

namespace cvl::ui::setbuilder {
class SetBuilderSongListModel;
}

class SetBuilderWorkspace final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The presenting screen makes the workspace with its session.")

    // The set header card and the top bar.
    Q_PROPERTY(QString setName READ setName WRITE setSetName NOTIFY sessionChanged)
    // Empty when the date is absent or empty.
    Q_PROPERTY(QString dateText READ dateText NOTIFY sessionChanged)
    // "Live 11"; empty without a Live version.
    Q_PROPERTY(QString liveVersionText READ liveVersionText NOTIFY sessionChanged)
    Q_PROPERTY(int songCount READ songCount NOTIFY sessionChanged)
    Q_PROPERTY(QString songCountText READ songCountText NOTIFY sessionChanged)
    Q_PROPERTY(QAbstractItemModel* songs READ songs CONSTANT)

    Q_PROPERTY(bool canGenerate READ canGenerate CONSTANT)
    Q_PROPERTY(bool supportMode READ supportMode CONSTANT)
    Q_PROPERTY(int enginePort READ enginePort CONSTANT)

    // The seven panels in order: { id, title, symbol, tag, statusText, status, expanded }.
    Q_PROPERTY(QVariantList panels READ panels NOTIFY panelsChanged)

    // The File Access section, from the grant manager's published state.
    Q_PROPERTY(bool fileAccessEnabled READ fileAccessEnabled NOTIFY fileAccessChanged)
    Q_PROPERTY(QString fileAccessFolderName READ fileAccessFolderName NOTIFY fileAccessChanged)
    Q_PROPERTY(QString fileAccessFolderPath READ fileAccessFolderPath NOTIFY fileAccessChanged)
    Q_PROPERTY(QString fileAccessStatusText READ fileAccessStatusText NOTIFY fileAccessChanged)
    // Raw readiness status of the section's badge.
    Q_PROPERTY(QString fileAccessBadgeStatus READ fileAccessBadgeStatus NOTIFY fileAccessChanged)
    Q_PROPERTY(QString fileAccessBadgeText READ fileAccessBadgeText NOTIFY fileAccessChanged)
    Q_PROPERTY(QString fileAccessSavedText READ fileAccessSavedText NOTIFY fileAccessChanged)
    Q_PROPERTY(QString fileAccessFolderButtonText READ fileAccessFolderButtonText NOTIFY fileAccessChanged)
    Q_PROPERTY(bool canValidateFileAccess READ canValidateFileAccess NOTIFY fileAccessChanged)
    Q_PROPERTY(QStringList fileAccessNotes READ fileAccessNotes NOTIFY fileAccessChanged)

    // The arrangement preview sheet: open while a preview is held; closing clears it.
    Q_PROPERTY(bool arrangementPreviewOpen READ arrangementPreviewOpen WRITE setArrangementPreviewOpen NOTIFY
            arrangementPreviewChanged)
    Q_PROPERTY(QString arrangementPreviewTitle READ arrangementPreviewTitle NOTIFY arrangementPreviewChanged)
    // The sheet's content (see arrangementPreviewSheet in SetBuilderPanels.h); empty while closed.
    Q_PROPERTY(QVariantMap arrangementPreviewContent READ arrangementPreviewContent NOTIFY arrangementPreviewChanged)

    // The panels' contents and the Preflight Summary (maps described in SetBuilderPanels.h), read
    // only while shown.
    Q_PROPERTY(QVariantMap songSourcePanel READ songSourcePanel NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap templateLayoutPanel READ templateLayoutPanel NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap generationOptionsPanel READ generationOptionsPanel NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap trackGroupsPanel READ trackGroupsPanel NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap extraSpacePanel READ extraSpacePanel NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap playbackRoutingPanel READ playbackRoutingPanel NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap outputPanel READ outputPanel NOTIFY sessionChanged)
    Q_PROPERTY(QVariantMap preflight READ preflight NOTIFY sessionChanged)
    // The Extra Space panel's Type and Bars choices ("Transition" and "4" at first).
    Q_PROPERTY(QString selectedExtraSpaceKind READ selectedExtraSpaceKind WRITE setSelectedExtraSpaceKind NOTIFY
            extraSpaceSelectionChanged)
    Q_PROPERTY(QString selectedExtraSpaceBars READ selectedExtraSpaceBars WRITE setSelectedExtraSpaceBars NOTIFY
            extraSpaceSelectionChanged)
    // The app's Live version as the Output panel's picker shows it ("10", "11", "12").
    Q_PROPERTY(QString abletonVersionChoice READ abletonVersionChoice NOTIFY abletonVersionChoiceChanged)

public:
    enum class Panel { songSource, templateSetLayout, generationOptions, trackGroups, extraSpace, playbackRouting, output };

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

    // `defaults` holds the File Access grant (the standard user defaults when none is given).
    explicit SetBuilderWorkspace(Inputs inputs, cvl::UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~SetBuilderWorkspace() override;

    void setSourceDetector(SourceDetector detector);
    void setEngineClientFactory(EngineClientFactory factory);

    [[nodiscard]] const SetBuilderSession& session() const { return m_session; }
    [[nodiscard]] SongSourceAccessBookmarkManager& bookmarkManager() { return *m_bookmarks; }
    [[nodiscard]] cvl::ui::setbuilder::SetBuilderSongListModel& songModel() { return *m_songModel; }

    [[nodiscard]] QString setName() const { return m_session.name; }
    void setSetName(const QString& name);
    [[nodiscard]] QString dateText() const;
    [[nodiscard]] QString liveVersionText() const;
    [[nodiscard]] int songCount() const { return static_cast<int>(m_session.songs.size()); }
    [[nodiscard]] QString songCountText() const;
    [[nodiscard]] QAbstractItemModel* songs() const;
    [[nodiscard]] bool canGenerate() const { return m_canGenerate; }
    [[nodiscard]] bool supportMode() const { return m_supportMode; }
    [[nodiscard]] int enginePort() const { return m_enginePort; }

    [[nodiscard]] QVariantList panels() const;
    [[nodiscard]] bool isPanelExpanded(Panel panel) const { return m_expandedPanels.count(panel) > 0; }
    [[nodiscard]] static SetBuilderReadinessStatus panelStatus(const SetBuilderSession& session, Panel panel);

    [[nodiscard]] bool fileAccessEnabled() const;
    [[nodiscard]] QString fileAccessFolderName() const;
    [[nodiscard]] QString fileAccessFolderPath() const;
    [[nodiscard]] QString fileAccessStatusText() const;
    [[nodiscard]] QString fileAccessBadgeStatus() const;
    [[nodiscard]] QString fileAccessBadgeText() const;
    [[nodiscard]] QString fileAccessSavedText() const;
    [[nodiscard]] QString fileAccessFolderButtonText() const;
    [[nodiscard]] bool canValidateFileAccess() const;
    [[nodiscard]] QStringList fileAccessNotes() const;

    [[nodiscard]] bool arrangementPreviewOpen() const { return m_arrangementPreview.has_value(); }
    // Only closing is taken from the look: the sheet opens through `openArrangementBuilder`.
    void setArrangementPreviewOpen(bool open);
    [[nodiscard]] QString arrangementPreviewTitle() const;
    [[nodiscard]] const std::optional<ArrangementBuilderPreview>& arrangementPreview() const
    {
        return m_arrangementPreview;
    }

    [[nodiscard]] QVariantMap arrangementPreviewContent() const;

    [[nodiscard]] QVariantMap songSourcePanel() const;
    [[nodiscard]] QVariantMap templateLayoutPanel() const;
    [[nodiscard]] QVariantMap generationOptionsPanel() const;
    [[nodiscard]] QVariantMap trackGroupsPanel() const;
    [[nodiscard]] QVariantMap extraSpacePanel() const;
    [[nodiscard]] QVariantMap playbackRoutingPanel() const;
    [[nodiscard]] QVariantMap outputPanel() const;
    [[nodiscard]] QVariantMap preflight() const;
    [[nodiscard]] QString selectedExtraSpaceKind() const { return m_selectedExtraSpaceKind; }
    void setSelectedExtraSpaceKind(const QString& kind);
    [[nodiscard]] QString selectedExtraSpaceBars() const { return m_selectedExtraSpaceBars; }
    void setSelectedExtraSpaceBars(const QString& bars);
    [[nodiscard]] QString abletonVersionChoice() const;

    [[nodiscard]] const QSet<QUuid>& expandedAnalysisIDs() const { return m_expandedAnalysisIDs; }
    [[nodiscard]] bool isScanningSource(const QUuid& songID) const { return m_scanTokens.contains(songID); }

    // ---- Operations of the look (rows by their index in the set) ----------------------------

    Q_INVOKABLE void continueToGenerate();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void togglePanel(const QString& panelID);
    void togglePanel(Panel panel);

    // Appends "Song <n + 1>" as a manual preview song; the export readiness stays.
    Q_INVOKABLE void addSong();
    Q_INVOKABLE void moveSong(int from, int to);
    Q_INVOKABLE void setSongTitle(int index, const QString& text);
    Q_INVOKABLE void setSongKey(int index, const QString& text);
    Q_INVOKABLE void setSongBpm(int index, const QString& text);
    Q_INVOKABLE void setSongTimeSignature(int index, const QString& text);

    Q_INVOKABLE void enableFileAccess();
    Q_INVOKABLE void validateFileAccess();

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

    // ---- The panels -----------------------------------------------------------------------------

    // A set layout's raw value ("default_layout", "custom_template").
    Q_INVOKABLE void chooseTemplateLayout(const QString& choice);
    // A guide language code ("en", "es", "pt"); the choice stays in the session.
    Q_INVOKABLE void chooseGuideLanguage(const QString& code);
    // A marker mode's raw value ("regular", "ableset", "sections", "off").
    Q_INVOKABLE void chooseMarkerMode(const QString& mode);
    Q_INVOKABLE void setTrackGroupAssignment(const QString& group, const QString& assignment);
    // Adds a row of the chosen kind and length; the choices stay.
    Q_INVOKABLE void addExtraSpaceRow();
    // `id` is the row's id as the panel lists it.
    Q_INVOKABLE void removeExtraSpaceRow(const QString& id);
    Q_INVOKABLE void setPlaybackOutput(const QString& routeID, const QString& outputName);
    // The Output panel's folder button: the folder panel of the output manager, then the mirror reset.
    Q_INVOKABLE void chooseOutputFolder();
    // A Live version's raw value; it becomes the app's, then the mirror reset.
    Q_INVOKABLE void chooseAbletonVersion(const QString& version);
    QCoro::Task<> runChooseOutputFolder();

    // ---- The same flows by song id, awaitable (the look's operations start these) ------------

    // The File Access folder button: panel, enable, validate.
    QCoro::Task<> runEnableFileAccess();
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
    void sessionChanged();
    void panelsChanged();
    void fileAccessChanged();
    void arrangementPreviewChanged();
    void extraSpaceSelectionChanged();
    void abletonVersionChoiceChanged();

private:
    // Every change writes the whole session back through here.
    void storeSession(SetBuilderSession session);
    // Changes a copy of the song at `index` and stores the session; an index outside the list
    // changes nothing.
    void editSong(int index, const std::function<void(SetBuilderSong&)>& edit);
    // The output settings rebuilt from the output manager and the app's Live version, with the
    // mirror's own export-readiness note.
    void resetOutputMirror();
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
    std::set<Panel> m_expandedPanels;
    std::optional<ArrangementBuilderPreview> m_arrangementPreview;
    QString m_selectedExtraSpaceKind = QStringLiteral("Transition");
    QString m_selectedExtraSpaceBars = QStringLiteral("4");
    QPointer<CorvaluneAppState> m_appModel;
    AbletonVersion m_abletonVersionWithoutApp = AbletonVersion::v12;
    QPointer<OutputPathManager> m_outputPathManager;
    QHash<QUuid, QUuid> m_scanTokens;
    SongSourceAccessBookmarkManager* m_bookmarks = nullptr;
    cvl::ui::setbuilder::SetBuilderSongListModel* m_songModel = nullptr;
    SourceDetector m_detector;
    EngineClientFactory m_engineClientFactory;
};
