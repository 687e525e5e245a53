#pragma once

// The plan's songs on the generate screen: loading them from the engine, the whole-plan stem search
// (a token per search: a newer one silences the older), one folder searched for one song, each
// song's stems decision and the user's key, tempo and time signature over the plan's, the rows of
// the plan song card, and the plan's start with the overrides its request carries.
//
// Built only for a plan's screen and owned by its `GenerateView` as the screen's mode, which hands
// it the screen's environment, finder and the stems switch;
// lives on the main thread and never throws: a failed load ends in `reviewSongsError`. Every change
// of what it holds is announced by `changed`; `loadStarted` comes first when a load begins, so the
// screen can put its options back.

#include "ui/generate/GenerateMode.h"
#include "ui/generate/GenerateSongRowModel.h"
#include "ui/generate/GenerateSongState.h"
#include "ui/generate/GenerateViewEnvironment.h"

#include "support/async/CancellationToken.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QJsonObject;
class StemOverrideAccessManager;

class GeneratePlanSongs final : public QObject, public GenerateMode {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a generate screen")
    Q_PROPERTY(GenerateSongRowModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool isLoadingReviewSongs READ isLoadingReviewSongs NOTIFY changed)
    Q_PROPERTY(QString reviewSongsError READ reviewSongsErrorText NOTIFY changed)
    Q_PROPERTY(int reviewSongCount READ reviewSongCount NOTIFY changed)
    Q_PROPERTY(bool isSearchingPCOStems READ isSearchingPCOStems NOTIFY changed)

public:
    // The automatic choice of a found stems folder needs this score or more.
    static constexpr double automaticSelectionThreshold = automaticStemSelectionThreshold;

    // `environment` is the screen's own and outlives this object; `includeStems` reads the
    // screen's stems switch.
    GeneratePlanSongs(const GenerateViewEnvironment& environment, std::shared_ptr<GenerateStemFinding> finder,
        std::function<bool()> includeStems, QString serviceTypeID, QString planID, QString planTitle, QObject* parent);
    ~GeneratePlanSongs() override;

    // "Your session expired or is no longer valid. Sign in again to continue."
    [[nodiscard]] static QString authExpiredMessage();

    [[nodiscard]] GenerateSongRowModel* rows() const { return m_rows; }
    [[nodiscard]] const std::vector<EnginePlanSong>& reviewSongs() const { return m_reviewSongs; }
    [[nodiscard]] int reviewSongCount() const { return static_cast<int>(m_reviewSongs.size()); }
    [[nodiscard]] bool isLoadingReviewSongs() const { return m_isLoadingReviewSongs; }
    [[nodiscard]] const std::optional<QString>& reviewSongsError() const { return m_reviewSongsError; }
    [[nodiscard]] QString reviewSongsErrorText() const { return m_reviewSongsError.value_or(QString()); }
    [[nodiscard]] const QHash<PCOSongKey, PCOStemState>& pcoStemStates() const { return m_pcoStemStates; }
    [[nodiscard]] const QSet<PCOSongKey>& pcoSkippedStemKeys() const { return m_pcoSkippedStemKeys; }
    [[nodiscard]] const QHash<PCOSongKey, PCOSongFieldOverrides>& pcoFieldOverrides() const
    {
        return m_pcoFieldOverrides;
    }
    [[nodiscard]] bool isSearchingPCOStems() const { return m_isSearchingPCOStems; }
    [[nodiscard]] const std::optional<PCOSongKey>& showingPCOStemCandidatesFor() const
    {
        return m_showingPCOStemCandidatesFor;
    }
    void setShowingPCOStemCandidatesFor(std::optional<PCOSongKey> key);
    [[nodiscard]] const std::optional<QUuid>& pcoStemSearchToken() const { return m_pcoStemSearchToken; }
    [[nodiscard]] StemOverrideAccessManager& pcoStemOverrideAccessManager() const
    {
        return *m_pcoStemOverrideAccessManager;
    }

    // ---- Loading ----
    // The screen came on display: a load without force, in a task of its own.
    void appear() override;
    // The screen went away: the load under way writes nothing more.
    void disappear() override;
    QCoro::Task<> loadPlanSongs(bool force);
    Q_INVOKABLE void retryPlanSongs();

    // ---- Searching ----
    // The stems switch moved: on, the songs are searched again; off, every song's stems and values go.
    void includeStemsChanged(bool include) override;
    // The stems library moved: the songs are searched again while stems are on.
    void stemsFolderChanged() override;
    QCoro::Task<> searchPlanSongStems();
    void cancelPlanSongStemSearch();
    void finishPlanSongStemSearch(const QUuid& token);
    void choosePlanSongStemFolder(const PCOSongKey& key);
    QCoro::Task<> searchPlanSongFolder(PCOSongKey key, QUrl folderURL);
    void applyPlanSongFolderSearch(
        const PCOSongKey& key, const std::vector<cvl::StemCandidate>& candidates, bool accessStarted, const QUrl& url);

    // ---- Decisions and values ----
    void setPlanSongKeyOverride(const PCOSongKey& key, const QString& value);
    void setPlanSongBpmOverride(const PCOSongKey& key, double value);
    void setPlanSongTimeSignatureOverride(const PCOSongKey& key, const QString& value);
    void selectPlanStemCandidate(const PCOSongKey& key, const cvl::StemCandidate& candidate);
    void selectPlanSongStemFolder(const PCOSongKey& key, const QString& path, const std::optional<QUrl>& folderURL);
    void clearPlanSongStemSelection(const PCOSongKey& key);
    void skipPlanSongStems(const PCOSongKey& key);
    void reviewPlanSongStems(const PCOSongKey& key);

    // ---- Rows ----
    // The first integer is what the row shows, the second the zero-based position.
    [[nodiscard]] PlanSongRow makePlanSongRow(qint64 shownIndex, qint64 position, const EnginePlanSong& song) const;
    [[nodiscard]] static StemRowState planSongStemRowState(const std::optional<PCOStemState>& state, bool skipped);
    // Builds the rows anew; after every `changed`, and when the screen's stems switch or library moved.
    void refreshRows() override;
    // A row's actions by the song's position from 0.
    Q_INVOKABLE void setPlanSongValue(int position, const QString& field, const QVariant& value);
    Q_INVOKABLE void planStemAction(int position, const QString& action, const QString& candidateID = {});
    Q_INVOKABLE void setPlanCandidatesShown(int position, bool shown);

    // ---- Review and start ----
    [[nodiscard]] bool anyPlanSongHasSelectedStemFolder() const;
    // The songs whose chosen folder is gone or unreadable now: each loses the folder, its row says
    // why and offers to search again, and the first is told once. True when there was any.
    bool releaseGoneSongFolders();
    [[nodiscard]] std::optional<PCOSongKey> firstPlanSongNeedingStemReview() const;
    // Stems are on, the plan has songs and one of them is neither matched nor skipped.
    [[nodiscard]] bool hasPlanSongNeedingStemReview() const;
    [[nodiscard]] std::optional<std::vector<PCOSongOverride>> makePlanSongOverrides();
    [[nodiscard]] std::optional<PCOSongOverride> makePlanSongOverride(const PCOSongKey& key);
    // The song's record as the request would carry it, whether or not it is sent: what its row
    // says of the stems' key is read from it.
    [[nodiscard]] PCOSongOverride planSongShiftRecord(const PCOSongKey& key) const;
    // Prepares folder access, sandbox tokens and the template, and hands the plan's request over.
    QCoro::Task<> start(GenerateStartOptions options) override;

    // ---- The screen's mode ----
    [[nodiscard]] bool hasSongs() const override { return !m_reviewSongs.empty(); }
    // The load, then songs (or a retry), then the output folder, then every song's stems matched
    // or skipped (while stems are on).
    [[nodiscard]] GeneratePrimaryAction primaryAction(bool hasOutputFolder) const override;
    // A plan's songs are reviewed one at a time from the button: it counts none.
    [[nodiscard]] qsizetype songsNeedingStemDecision() const override { return 0; }
    [[nodiscard]] std::optional<QString> primaryButtonIcon() const override;
    // Retries a failed or empty load, or opens the first unreviewed song's found folders.
    GeneratePrimaryPress pressPrimary(bool hasOutputFolder) override;
    // The app's current job when it is a build of this plan.
    [[nodiscard]] const EngineGenerationRequest* lastBuild() const override;
    [[nodiscard]] Screen backScreen() const override { return Screen::service(); }
    [[nodiscard]] bool needsPlanningCenter() const override { return true; }
    // What only the engine's answer and the searches lead to, shown as given (previews).
    void showState(GenerateShownState& state) override;

Q_SIGNALS:
    void changed();
    // A load begins; the songs' own state has just been reset.
    void loadStarted();
    // A start failed on the output folder; the screen's alert offers to choose another.
    void outputFolderFailed(const QString& message);

private:
    // Shows why a start failed, through the alert that offers its fix.
    void reportStartFailure(const std::exception_ptr& error);
    QCoro::Task<> runPlanSongTask(cvl::CancellationToken token);
    void resetPlanSongState();
    void forgetPlanSongBookmarks();
    // The user's own stems decision for a song (a folder chosen, or no stems), kept in the user
    // defaults for this plan so that a screen built afresh ("Generate Again", a restart) starts
    // from it rather than from the automatic choice; none forgets the song's.
    struct KeptChoice {
        std::optional<QString> folder;
        bool skipped = false;
        PCOSongFieldOverrides fields;
    };
    // Each kept song's entry holds its stems decision and its field values; each is written alone.
    void keepPlanSongEntry(const PCOSongKey& key, const std::function<void(QJsonObject&)>& edit);
    void keepPlanSongChoice(const PCOSongKey& key, std::optional<KeptChoice> choice);
    void keepPlanSongFields(const PCOSongKey& key);
    void restoreKeptPlanSongFields();
    [[nodiscard]] QHash<PCOSongKey, KeptChoice> keptPlanSongChoices() const;
    [[nodiscard]] std::optional<PCOSongKey> planSongKeyAt(int position) const;
    [[nodiscard]] SongRowActions rowActions(const PCOSongKey& key);

    const GenerateViewEnvironment& m_environment;
    std::shared_ptr<GenerateStemFinding> m_finder;
    std::function<bool()> m_includeStems;
    const QString m_serviceTypeID;
    const QString m_planID;
    const QString m_planTitle;
    GenerateSongRowModel* m_rows;
    StemOverrideAccessManager* m_pcoStemOverrideAccessManager;

    std::vector<EnginePlanSong> m_reviewSongs;
    bool m_isLoadingReviewSongs = false;
    std::optional<QString> m_reviewSongsError;
    QHash<PCOSongKey, PCOStemState> m_pcoStemStates;
    QSet<PCOSongKey> m_pcoSkippedStemKeys;
    // The songs whose own chosen folder held no stems: their rows say so rather than blame the library.
    QSet<PCOSongKey> m_emptyChosenFolders;
    // The songs whose chosen folder was gone when a build started, with that folder, until the
    // next search.
    QHash<PCOSongKey, QString> m_goneFolders;
    QHash<PCOSongKey, PCOSongFieldOverrides> m_pcoFieldOverrides;
    bool m_isSearchingPCOStems = false;
    std::optional<PCOSongKey> m_showingPCOStemCandidatesFor;
    std::optional<QUuid> m_pcoStemSearchToken;
    // The running plan-song task; cancelled when the screen goes away.
    std::optional<cvl::CancellationSource> m_planSongTask;
    // Bumped by every load, so a load the screen gave up on writes nothing when it returns.
    qint64 m_planSongLoadGeneration = 0;
};
