#pragma once

// The hand-entered set's songs on the generate screen: the draft's songs as rows, adding, editing
// and deleting them (with the add and edit sheets), reordering them by drag and drop, each song's
// stems decision and the stem search of each song (a token per search: a newer search or the
// user's decision makes an older result change nothing), and the set's start.
//
// Built only for a screen of the hand-entered set and owned by its `GenerateView` as the screen's
// mode, which hands it the screen's environment, finder and stems switch; the songs themselves
// live in the app state's draft. Lives on the main thread and never throws.
// Every change of the songs and their rows is announced by `changed`, of the two sheets by
// `sheetsChanged`.

#include "ui/generate/GenerateManualStemSearches.h"
#include "ui/generate/GenerateMode.h"
#include "ui/generate/GenerateSongRowModel.h"
#include "ui/generate/GenerateSongState.h"
#include "ui/generate/GenerateViewEnvironment.h"

#include "discovery/RootStemSearch.h"
#include "model/ManualSong.h"

#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class StemOverrideAccessManager;

class GenerateManualSet final : public QObject, public GenerateMode {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a generate screen")
    Q_PROPERTY(GenerateSongRowModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool isDraggingSong READ isDraggingSong NOTIFY changed)
    // The add-song sheet and the song it edits in place.
    Q_PROPERTY(bool isAddingSong READ isAddingSong WRITE setAddingSong NOTIFY sheetsChanged)
    Q_PROPERTY(QString editingSongTitle READ editingSongTitle WRITE setEditingSongTitle NOTIFY sheetsChanged)
    Q_PROPERTY(QString editingSongKey READ editingSongKey WRITE setEditingSongKey NOTIFY sheetsChanged)
    Q_PROPERTY(double editingSongBpm READ editingSongBpm WRITE setEditingSongBpm NOTIFY sheetsChanged)
    Q_PROPERTY(QString editingSongTimeSignature READ editingSongTimeSignature WRITE setEditingSongTimeSignature NOTIFY
            sheetsChanged)
    // The edit-song sheet: open while a song is being edited; the bound song's values.
    Q_PROPERTY(bool isEditingSong READ isEditingSong WRITE setEditingSongShown NOTIFY sheetsChanged)
    Q_PROPERTY(QVariantMap editedSong READ editedSong NOTIFY sheetsChanged)

public:
    using StemSearchBackgroundResult = cvl::discovery::rootsearch::StemSearchBackgroundResult;

    // `environment` is the screen's own and outlives this object; `includeStems` reads the
    // screen's stems switch.
    GenerateManualSet(const GenerateViewEnvironment& environment, std::shared_ptr<GenerateStemFinding> finder,
        std::function<bool()> includeStems, QObject* parent);
    ~GenerateManualSet() override;

    // A fresh song with key "C", 120 BPM, "4/4", no stems folder and no stems decision yet.
    [[nodiscard]] static ManualSong defaultManualSong();
    // A tempo a row may take: a finite number above zero.
    [[nodiscard]] static bool isUsableTempo(double bpm);
    // The add and edit sheets' Add/Save enablement: the title with spaces and tabs trimmed is not empty.
    Q_INVOKABLE static bool isSongTitleFilled(const QString& title);
    // A hand-entered song's row state by its decision, its search and its first candidate.
    [[nodiscard]] static StemRowState manualSongStemRowState(
        const ManualSong& song, bool isSearching, const std::vector<cvl::StemCandidate>& candidates);

    // ---- State ----
    [[nodiscard]] GenerateSongRowModel* rows() const { return m_rows; }
    [[nodiscard]] const std::vector<ManualSong>& manualSongs() const;
    [[nodiscard]] const std::map<QUuid, std::vector<cvl::StemCandidate>>& stemCandidates() const
    {
        return m_searches.candidates();
    }
    // The songs whose stem search is under way.
    [[nodiscard]] const QSet<QUuid>& searchingSongs() const { return m_searches.searching(); }
    [[nodiscard]] const std::optional<QUuid>& showingStemCandidatesFor() const { return m_showingStemCandidatesFor; }
    void setShowingStemCandidatesFor(std::optional<QUuid> songID);
    [[nodiscard]] StemOverrideAccessManager& stemOverrideAccessManager() const { return *m_stemOverrideAccessManager; }
    [[nodiscard]] bool allManualSongsHaveStemDecision() const;
    [[nodiscard]] qsizetype manualSongsNeedingStemDecision() const;

    // ---- Adding, editing, deleting ----
    [[nodiscard]] bool isAddingSong() const { return m_isAddingSong; }
    void setAddingSong(bool adding);
    [[nodiscard]] const ManualSong& editingSong() const { return m_editingSong; }
    [[nodiscard]] QString editingSongTitle() const { return m_editingSong.title; }
    void setEditingSongTitle(const QString& title);
    [[nodiscard]] QString editingSongKey() const { return m_editingSong.key; }
    void setEditingSongKey(const QString& key);
    [[nodiscard]] double editingSongBpm() const { return m_editingSong.bpm; }
    void setEditingSongBpm(double bpm);
    [[nodiscard]] QString editingSongTimeSignature() const { return m_editingSong.timeSignature; }
    void setEditingSongTimeSignature(const QString& timeSignature);
    Q_INVOKABLE void beginAddSong();
    Q_INVOKABLE void cancelAddSong();
    // The add sheet's Add: a title of more than spaces and tabs and a tempo of 40 to 240 hand the
    // song as typed to `addManualSong`; otherwise nothing happens. True when it was added.
    Q_INVOKABLE bool addEditingSong();
    void addManualSong(const ManualSong& song);
    [[nodiscard]] const std::optional<QUuid>& editingSongID() const { return m_editingSongID; }
    [[nodiscard]] bool isEditingSong() const { return m_editingSongID.has_value(); }
    // The edit sheet's presented binding: false ends the edit, true does nothing.
    void setEditingSongShown(bool shown);
    // { title, key, bpm, timeSignature } of the song being edited (a fresh song when it is gone).
    [[nodiscard]] QVariantMap editedSong() const;
    void beginEditSong(const QUuid& songID);
    // The edit sheet's song: the song at `position`, or a fresh song without one.
    [[nodiscard]] ManualSong editingSongValue(std::optional<qsizetype> position) const;
    Q_INVOKABLE void endEditSong();
    // The edit sheet's Save with its working copy's four values.
    Q_INVOKABLE void saveEditedSongValues(const QString& title, const QString& key, double bpm,
        const QString& timeSignature);
    void saveEditedSong(const ManualSong& edited, const QUuid& songID, const QString& originalTitle);
    void deleteManualSong(const QUuid& songID);

    // ---- Rows ----
    [[nodiscard]] ManualSongSlot makeManualSongSlot(qint64 shownIndex, const ManualSong& song) const;
    // Builds the rows anew; after every `changed`, and when the screen's stems switch or library moved.
    void refreshRows() override;
    // A row's field setters: write at the position the song had when the row was built.
    void setManualSongKey(const QUuid& songID, const QString& key);
    void setManualSongBpm(const QUuid& songID, double bpm);
    void setManualSongTimeSignature(const QUuid& songID, const QString& timeSignature);
    // A row's actions, by the song's identifier.
    Q_INVOKABLE void setManualSongValue(const QString& songID, const QString& field, const QVariant& value);
    Q_INVOKABLE void editManualSong(const QString& songID);
    Q_INVOKABLE void deleteManualSongWithID(const QString& songID);
    Q_INVOKABLE void manualStemAction(const QString& songID, const QString& action, const QString& candidateID = {});
    Q_INVOKABLE void setManualCandidatesShown(const QString& songID, bool shown);

    // ---- Reordering ----
    // A drag started at a song's handle, a drag entering a row, the drop on a row.
    [[nodiscard]] bool isDraggingSong() const { return m_draggingSongID.has_value(); }
    [[nodiscard]] const std::optional<QUuid>& draggingSongID() const { return m_draggingSongID; }
    void setDraggingSongID(std::optional<QUuid> songID);
    Q_INVOKABLE void beginSongDrag(const QString& songID);
    Q_INVOKABLE bool validateSongDrop() const { return m_draggingSongID.has_value(); }
    Q_INVOKABLE void songDropEntered(const QString& targetSongID);
    Q_INVOKABLE bool performSongDrop();
    // The handle's drag ended, wherever it was released or however it was cancelled: no song stays
    // marked as dragged (a drop on a row has already ended it).
    Q_INVOKABLE void endSongDrag();
    // The keyboard's reordering from a song's handle: one place up (-1) or down (1); nothing past
    // either end of the set.
    Q_INVOKABLE void moveManualSong(const QString& songID, int offset);

    // ---- Stems decisions ----
    void selectManualStemCandidate(const QUuid& songID, const cvl::StemCandidate& candidate);
    QCoro::Task<> browseManualSongFolder(QUuid songID);
    void clearManualStemChoice(const QUuid& songID);
    void skipManualSongStems(const QUuid& songID);
    void reviewManualSongStems(const QUuid& songID);
    void setManualStemOverride(
        const QUuid& songID, const std::optional<QString>& path, const std::optional<QUrl>& folderURL);

    // ---- Stem search ----
    void searchStemsForManualSong(const ManualSong& song);
    // Applies a search's result only while that search is the song's latest (no newer search and
    // no decision of the user since it started), the song still has the title it was searched
    // under, and, for a folder it would take on its own, the song still waits for review.
    void applyManualStemSearchResult(const StemSearchBackgroundResult& result, const QUuid& songID,
        const QString& title, const QStringList& roots, quint64 searchToken);
    void searchManualSongFolder(const QUuid& songID, const QUrl& folderURL);
    // The stems library changed: every hand-entered song the user has not decided by hand (still
    // waiting for review, or matched by a search) is searched again.
    void searchUndecidedManualSongsAgain();

    // ---- The screen's mode ----
    [[nodiscard]] bool hasSongs() const override { return !manualSongs().empty(); }
    // A name, then songs, then every song's stems decided (while stems are on), then the output folder.
    [[nodiscard]] GeneratePrimaryAction primaryAction(bool hasOutputFolder) const override;
    [[nodiscard]] qsizetype songsNeedingStemDecision() const override { return manualSongsNeedingStemDecision(); }
    [[nodiscard]] std::optional<QString> primaryButtonIcon() const override;
    GeneratePrimaryPress pressPrimary(bool hasOutputFolder) override;
    [[nodiscard]] const EngineGenerationRequest* lastBuild() const override;
    [[nodiscard]] Screen backScreen() const override { return Screen::modePicker(); }
    [[nodiscard]] bool needsPlanningCenter() const override { return false; }
    void appear() override { }
    void disappear() override { }
    void includeStemsChanged(bool /*include*/) override { }
    void stemsFolderChanged() override { searchUndecidedManualSongsAgain(); }
    // What only a stem search leads to, shown as given (previews): found folders, and songs still
    // being searched.
    void showState(GenerateShownState& state) override;

    // ---- Start and clearing ----
    // Opens the songs' folders and the search roots and hands the set over to the view model.
    QCoro::Task<> start(GenerateStartOptions options) override;
    // The set is being cleared: every song's folder, search, sheet and drag is forgotten.
    void clear();

Q_SIGNALS:
    void changed();
    void sheetsChanged();

private:
    QCoro::Task<> runManualSongSearch(QUuid songID, QString title, QStringList roots, quint64 searchToken);
    QCoro::Task<> runManualSongFolderSearch(QUuid songID, QString title, QUrl folderURL, quint64 searchToken);
    [[nodiscard]] std::optional<qsizetype> manualSongPosition(const QUuid& songID) const;
    void writeManualSong(qsizetype position, const ManualSong& song);
    [[nodiscard]] SongRowActions rowActions(const QUuid& songID);

    const GenerateViewEnvironment& m_environment;
    std::shared_ptr<GenerateStemFinding> m_finder;
    std::function<bool()> m_includeStems;
    GenerateSongRowModel* m_rows;
    StemOverrideAccessManager* m_stemOverrideAccessManager;

    bool m_isAddingSong = false;
    ManualSong m_editingSong;
    std::optional<QUuid> m_editingSongID;
    std::optional<QUuid> m_draggingSongID;
    GenerateManualStemSearches m_searches;
    std::optional<QUuid> m_showingStemCandidatesFor;
    // The songs whose own chosen folder held no stems: their rows say so rather than blame the library.
    QSet<QUuid> m_emptyChosenFolders;
};
