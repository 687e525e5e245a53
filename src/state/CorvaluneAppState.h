#pragma once

// The one object holding what the screens and the generation flow share: which screen and which
// sheets are shown (navigation), the setup, onboarding and tour flags with the Planning Center
// predicates (setup), the account and the sign-in screen's state (account), the engine's
// lifecycle, health, diagnostics and recent log lines (engine), the current generation job, the
// Planning Center lists (planningCenter), the Live version, the hand-typed set list and the
// generation history.
//
// Lives on the main thread; every operation, getter and setter runs there. Operations never throw
// to their callers (the account part's `updatePassword` aside): a refused lifecycle move, a foreign
// or stale job event and an event that a finished job refuses are reported by a warning log line
// or a false result.
//
// Every field the screens read is a notifying property.

#include "state/AccountService.h"
#include "state/AccountSession.h"
#include "state/AppNavigation.h"
#include "state/EngineStatus.h"
#include "state/PlanningCenterLists.h"
#include "state/Screen.h"
#include "state/SetupProgress.h"

#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineHealthCheckResult.h"
#include "protocol/EngineJobEvent.h"
#include "protocol/EngineLogEntry.h"
#include "protocol/EnginePlan.h"
#include "protocol/EngineServiceType.h"
#include "protocol/EngineStatusResponse.h"
#include "protocol/EngineStructuredErrorPayload.h"
#include "protocol/GenerationJob.h"
#include "protocol/StoredAuthSession.h"
#include "model/AbletonVersion.h"
#include "model/ManualSetlist.h"
#include "services/HistoryRecord.h"
#include "protocol/templates/CustomTemplateSelection.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace cvl {
class Clock;
class UserDefaults;
} // namespace cvl

// What CorvaluneAppState reaches outside itself; every member has a production default.
struct CorvaluneAppStateEnvironment {
    // The application's user defaults; required: the composition root hands in the app's one store.
    cvl::UserDefaults* defaults = nullptr;
    // The sign-in client (default: none is configured, so no session is stored and making a
    // client fails).
    std::shared_ptr<AccountService> account;
    // Sleeps of the presentation delays (default: the system clock).
    cvl::Clock* clock = nullptr;
    // The wall time stamped on log lines and job changes (default: the current UTC time).
    std::function<QDateTime()> now;
    // The history file (default: its standard location).
    std::optional<QString> historyFilePath;
    // Where the account's and the screens' events go (default: nowhere); the composition root
    // hands the app's recorder.
    AnalyticsRecorder analytics;
};

class CorvaluneAppState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasCurrentJob READ hasCurrentJob NOTIFY currentJobChanged)
    // The parts, one per concern; screens bind to the part they show.
    Q_PROPERTY(AppNavigation* navigation READ navigationPart CONSTANT)
    Q_PROPERTY(PlanningCenterLists* planningCenter READ planningCenterPart CONSTANT)
    Q_PROPERTY(EngineStatus* engine READ enginePart CONSTANT)
    Q_PROPERTY(AccountSession* account READ accountPart CONSTANT)
    Q_PROPERTY(SetupProgress* setup READ setupPart CONSTANT)
    // "10", "11" or "12"; every change is stored.
    Q_PROPERTY(QString abletonVersion READ abletonVersionText WRITE setAbletonVersionText NOTIFY abletonVersionChanged)

public:

    using Screen = ::Screen;

    // The three facts of the diagnostics snapshot about processors.
    struct ArchitectureInfo {
        QString hostArchitecture;
        QString appArchitecture;
        bool isRunningTranslated = false;
    };

    using Environment = CorvaluneAppStateEnvironment;

    static const QString kAbletonVersionKey; // "corvalune.abletonVersion"

    static constexpr qsizetype maxJobLogs = 400;

    // The application makes one with port 8765, no architecture override and both flags as its
    // environment says (true for the user).
    CorvaluneAppState(int enginePort, bool restoreSession, std::optional<ArchitectureInfo> architectureInfo,
        bool loadUserConfig, Environment environment = {}, QObject* parent = nullptr);

    // ---- Parts ----
    [[nodiscard]] AppNavigation& navigation() const { return *m_navigation; }
    [[nodiscard]] PlanningCenterLists& planningCenter() const { return *m_planningCenter; }
    [[nodiscard]] EngineStatus& engine() const { return *m_engine; }
    [[nodiscard]] AccountSession& account() const { return *m_account; }
    [[nodiscard]] SetupProgress& setup() const { return *m_setup; }

    // ---- Fields ----
    [[nodiscard]] const QList<HistoryRecord>& history() const { return m_history; }
    void setHistory(QList<HistoryRecord> history);
    /// The settings this state reads and writes (the environment's).
    [[nodiscard]] cvl::UserDefaults& defaults() const { return *m_defaults; }
    /// Where the screens showing this state record their events (the environment's).
    [[nodiscard]] const AnalyticsRecorder& analytics() const { return m_analytics; }
    [[nodiscard]] const std::optional<GenerationJob>& currentJob() const { return m_currentJob; }
    [[nodiscard]] bool hasCurrentJob() const { return m_currentJob.has_value(); }
    [[nodiscard]] const ManualSetlist& manualSetDraft() const { return m_manualSetDraft; }
    void setManualSetDraft(ManualSetlist draft);
    // The custom template waiting to be built.
    [[nodiscard]] const std::optional<CustomTemplateSelection>& pendingCustomTemplateSelection() const
    {
        return m_pendingCustomTemplateSelection;
    }
    void setPendingCustomTemplateSelection(std::optional<CustomTemplateSelection> selection);
    [[nodiscard]] AbletonVersion abletonVersion() const { return m_abletonVersion; }
    // Stores the version's raw text under "corvalune.abletonVersion" on every assignment.
    void setAbletonVersion(AbletonVersion version);

    // ---- Current generation job ----
    void beginJob(EngineGenerationRequest request, QString planTitle);
    // Writes back a current job the generation flow completed (the build result of a manual job).
    void replaceCurrentJob(GenerationJob job) { setCurrentJob(std::move(job)); }
    // Where the history is stored; the standard location when none.
    [[nodiscard]] const std::optional<QString>& historyFilePath() const { return m_historyFilePath; }
    bool assignEngineJobID(const QString& jobID);
    // Remembers the selection and shows the progress screen under the custom-template title; the
    // job and the remembered generation screen stay as they are.
    void startCustomTemplateBuild(CustomTemplateSelection selection);
    bool applyJobEvent(const EngineJobEvent& event);
    bool markJobCancelled();
    Q_INVOKABLE void clearCurrentJob();
    Q_INVOKABLE void returnToModePicker();
    // Back to the plan or set the last build was made from (the mode picker when there is none). With
    // `startBuild`, that screen builds as soon as its set is ready, as a press of its button would.
    Q_INVOKABLE void returnToGenerateScreen(bool startBuild = false);
    void deleteHistoryRecord(const QUuid& id);

Q_SIGNALS:
    void historyChanged();
    void currentJobChanged();
    void manualSetDraftChanged();
    void pendingCustomTemplateSelectionChanged();
    void abletonVersionChanged();

private:
    // Field writers: each publishes its own change.
    void setCurrentJob(std::optional<GenerationJob> job);
    void publishCurrentJob();
    void setAbletonVersionText(const QString& raw);
    // The engine part's hooks into the current job.
    [[nodiscard]] bool isJobActive() const;
    void offerLogToJob(const EngineLogEntry& entry);
    void failActiveJob(const EngineStructuredErrorPayload& error);

    [[nodiscard]] QString abletonVersionText() const { return ::rawValue(m_abletonVersion); }
    [[nodiscard]] QDateTime now() const { return m_now(); }
    [[nodiscard]] AppNavigation* navigationPart() const { return m_navigation; }
    [[nodiscard]] PlanningCenterLists* planningCenterPart() const { return m_planningCenter; }
    [[nodiscard]] EngineStatus* enginePart() const { return m_engine; }
    [[nodiscard]] AccountSession* accountPart() const { return m_account; }
    [[nodiscard]] SetupProgress* setupPart() const { return m_setup; }

    AppNavigation* m_navigation = nullptr;
    PlanningCenterLists* m_planningCenter = nullptr;
    EngineStatus* m_engine = nullptr;
    AccountSession* m_account = nullptr;
    SetupProgress* m_setup = nullptr;
    cvl::UserDefaults* m_defaults = nullptr;
    AnalyticsRecorder m_analytics;
    std::function<QDateTime()> m_now;
    std::optional<QString> m_historyFilePath;

    QList<HistoryRecord> m_history;
    std::optional<GenerationJob> m_currentJob;
    ManualSetlist m_manualSetDraft;
    std::optional<CustomTemplateSelection> m_pendingCustomTemplateSelection;
    AbletonVersion m_abletonVersion = AbletonVersion::v12;
};
