#pragma once

// The progress screen: follows the current generation job of the application state from its
// acceptance to its end and until the user leaves, and offers what fits the outcome (open the
// built project, choose another folder, reconnect Planning Center, try again, cancel).
//
// Every value the look shows is derived afresh from the application state, the generation flow and
// the folder managers by the screen's ordered first-match rules; none is stored. The only state
// kept here is the screen's own: the open-error text, the two open actions' busy flags, the
// details disclosure and the Planning Center sheet. The job itself is never changed here.
//
// Leaving the screen always goes through `leaveProgress`, which releases every folder access taken
// for the generation before the screen changes.

#include "ui/history/OpenProjectDesktop.h"
#include "ui/generate/OpenProjectResolution.h"
#include "ui/generate/ProgressGenerationControl.h"

#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"

#include "protocol/EngineLogEntry.h"
#include "protocol/EngineStructuredErrorPayload.h"
#include "protocol/GenerationJob.h"
#include "model/AbletonVersion.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace cvl {
class UserDefaults;
}

class ProgressView : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Inputs.
    Q_PROPERTY(QString planTitle READ planTitle WRITE setPlanTitle NOTIFY inputsChanged)
    Q_PROPERTY(CorvaluneAppState* appModel READ appModel WRITE setAppModel NOTIFY inputsChanged)
    Q_PROPERTY(ProgressGenerationControl* generation READ generation WRITE setGeneration NOTIFY inputsChanged)
    Q_PROPERTY(
        OutputPathManager* outputPathManager READ outputPathManager WRITE setOutputPathManager NOTIFY inputsChanged)
    Q_PROPERTY(StemsPathManager* stemsPathManager READ stemsPathManager WRITE setStemsPathManager NOTIFY inputsChanged)

    // Header.
    Q_PROPERTY(Phase phase READ phase NOTIFY headerChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY headerChanged)
    // The plan title, or "progress.header.building_project" when it is empty.
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY headerChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY headerChanged)
    // "green", "amber" or "red".
    Q_PROPERTY(QString badgeTone READ badgeTone NOTIFY headerChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY headerChanged)
    Q_PROPERTY(bool isCompleted READ isCompleted NOTIFY headerChanged)
    Q_PROPERTY(bool isFailed READ isFailed NOTIFY headerChanged)
    Q_PROPERTY(bool isCancelled READ isCancelled NOTIFY headerChanged)
    Q_PROPERTY(bool isCompletedWithWarnings READ isCompletedWithWarnings NOTIFY headerChanged)

    // Outcome card.
    // "none", "ready", "cancelled", "needsInput", "stemsProblem", "outputFolderError", "reconnect",
    // "buildStopped".
    Q_PROPERTY(QString resultCard READ resultCardName NOTIFY resultCardChanged)
    // The badge the card begins with, and its tone ("green", "amber", "red").
    Q_PROPERTY(QString cardBadge READ cardBadge NOTIFY resultCardChanged)
    Q_PROPERTY(QString cardBadgeTone READ cardBadgeTone NOTIFY resultCardChanged)
    Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY resultCardChanged)
    Q_PROPERTY(QString cardBody READ cardBody NOTIFY resultCardChanged)
    // Buttons of the card, left to right: id, title, symbol, style ("primary", "secondary",
    // "subtle"), enabled, loading.
    Q_PROPERTY(QVariantList cardButtons READ cardButtonList NOTIFY resultCardChanged)
    // The stems folder the stems card shows ("" when none).
    Q_PROPERTY(QString currentStemsFolder READ currentStemsFolder NOTIFY resultCardChanged)
    Q_PROPERTY(QString projectDisplayName READ projectDisplayName NOTIFY resultCardChanged)
    Q_PROPERTY(QString readySummaryText READ readySummaryText NOTIFY resultCardChanged)
    Q_PROPERTY(QString songCountText READ songCountText NOTIFY resultCardChanged)
    Q_PROPERTY(QString stemsSummaryText READ stemsSummaryText NOTIFY resultCardChanged)
    Q_PROPERTY(QString buildTimeText READ buildTimeTextNow NOTIFY resultCardChanged)
    // "" when there is no footnote.
    Q_PROPERTY(QString stemsFootnote READ stemsFootnoteText NOTIFY resultCardChanged)

    // Progress panel.
    Q_PROPERTY(QString statusText READ statusText NOTIFY progressPanelChanged)
    Q_PROPERTY(bool hasProgressFraction READ hasProgressFraction NOTIFY progressPanelChanged)
    Q_PROPERTY(double progressFraction READ progressFractionValue NOTIFY progressPanelChanged)
    // The finished job's output path ("" when not shown).
    Q_PROPERTY(QString panelOutputPath READ panelOutputPath NOTIFY progressPanelChanged)
    // The friendly failure text without the code prefixes ("" when not shown).
    Q_PROPERTY(QString panelFailureText READ panelFailureText NOTIFY progressPanelChanged)

    // Details panel.
    Q_PROPERTY(bool hasDetails READ hasDetails NOTIFY detailsPanelChanged)
    Q_PROPERTY(QString detailsOutputPath READ detailsOutputPath NOTIFY detailsPanelChanged)
    Q_PROPERTY(QString detailsFailureText READ detailsFailureText NOTIFY detailsPanelChanged)
    // The last 40 log lines, oldest first: id, message, level ("debug", "info", "warning", "error").
    Q_PROPERTY(QVariantList activityLog READ activityLog NOTIFY detailsPanelChanged)
    Q_PROPERTY(int activityLogCount READ activityLogCount NOTIFY detailsPanelChanged)

    // Footer: left "newProject", "back" or ""; right "tryAgain", "cancel" or "".
    Q_PROPERTY(QString footerLeft READ footerLeft NOTIFY footerChanged)
    Q_PROPERTY(QString footerRight READ footerRight NOTIFY footerChanged)

    // The screen's own state.
    Q_PROPERTY(QString openActionError READ openActionErrorText WRITE setOpenActionErrorText NOTIFY viewStateChanged)
    // The localisation key of the open-error alert's title: a failed "Show in Files" is titled as
    // such, every other failure as a failed open.
    Q_PROPERTY(QString openActionErrorTitleKey READ openActionErrorTitleKey NOTIFY viewStateChanged)
    // The open-error alert is up; writing false acknowledges it.
    Q_PROPERTY(bool isShowingOpenError READ hasOpenActionError WRITE setShowingOpenError NOTIFY viewStateChanged)
    Q_PROPERTY(bool isResolvingAbletonOpen READ isResolvingAbletonOpen NOTIFY viewStateChanged)
    Q_PROPERTY(bool isResolvingFileManagerOpen READ isResolvingFileManagerOpen NOTIFY viewStateChanged)
    Q_PROPERTY(bool isShowingDetails READ isShowingDetails WRITE setShowingDetails NOTIFY viewStateChanged)
    Q_PROPERTY(
        bool isShowingPCOSetupSheet READ isShowingPCOSetupSheet WRITE setShowingPCOSetupSheet NOTIFY viewStateChanged)
    // The engine's stem-match proposal while the generation waits for its review (a
    // StemMatchResult in a QVariant; invalid otherwise), and the review's identity.
    Q_PROPERTY(QVariant matchReviewProposal READ matchReviewProposal NOTIFY matchReviewChanged)
    Q_PROPERTY(QString matchReviewID READ matchReviewID NOTIFY matchReviewChanged)
    // The review sheet is up; writing false (the sheet was dismissed) cancels a review still
    // pending, writing true is ignored.
    Q_PROPERTY(
        bool isShowingMatchReview READ isShowingMatchReview WRITE setShowingMatchReview NOTIFY matchReviewChanged)

public:
    enum class Phase {
        readyWithWarnings,
        ready,
        canceled,
        stemsSetupProblem,
        needsInput,
        reconnectPlanningCenter,
        outputFolderError,
        failed,
        building,
    };
    Q_ENUM(Phase)

    enum class ResultCard {
        none,
        ready,
        cancelled,
        needsInput,
        stemsProblem,
        outputFolderError,
        reconnect,
        buildStopped
    };
    Q_ENUM(ResultCard)

    enum class ActionButtonStyle { primary, secondary, subtle };
    struct ActionButton {
        QString id;
        QString title;
        QString symbol;
        ActionButtonStyle style = ActionButtonStyle::primary;
        bool enabled = true;
        bool loading = false;

        bool operator==(const ActionButton&) const = default;
    };

    // Where leaving the screen goes.
    enum class LeaveTo { generateScreen, modePicker };

    explicit ProgressView(QObject* parent = nullptr);
    ~ProgressView() override;

    // ---- Inputs ----
    [[nodiscard]] const QString& planTitle() const { return m_planTitle; }
    void setPlanTitle(const QString& title);
    [[nodiscard]] CorvaluneAppState* appModel() const { return m_appModel; }
    void setAppModel(CorvaluneAppState* appModel);
    [[nodiscard]] ProgressGenerationControl* generation() const { return m_generation; }
    void setGeneration(ProgressGenerationControl* generation);
    [[nodiscard]] OutputPathManager* outputPathManager() const { return m_outputPathManager; }
    void setOutputPathManager(OutputPathManager* manager);
    [[nodiscard]] StemsPathManager* stemsPathManager() const { return m_stemsPathManager; }
    void setStemsPathManager(StemsPathManager* manager);
    // Seams; the session's desktop, the system time and the standard user defaults by default.
    void setDesktop(OpenProjectDesktop* desktop) { m_desktop = desktop; }
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    void setDefaults(cvl::UserDefaults* defaults) { m_defaults = defaults; }

    // ---- Derived values ----
    [[nodiscard]] const GenerationJob* currentJob() const;
    [[nodiscard]] bool isCompleted() const;
    [[nodiscard]] bool isFailed() const;
    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] bool isActive() const;
    [[nodiscard]] bool isManualSet() const;
    [[nodiscard]] bool producedNoStemTracks() const;
    [[nodiscard]] bool isCompletedWithWarnings() const;
    // Logs the manual-set suppression line each time it is asked for such a job.
    [[nodiscard]] bool isStemsSetupFailure() const;
    [[nodiscard]] bool failureMatches(const std::function<bool(const EngineStructuredErrorPayload&)>& test) const;
    [[nodiscard]] bool needsTemplateInput() const;
    // A template failure no retry mends: the same template fails the same way again.
    [[nodiscard]] bool isTemplateHeldBack() const;
    [[nodiscard]] bool isLocalHelperDisconnect() const;
    [[nodiscard]] bool isLocalHelperRecoveryFailed() const;
    [[nodiscard]] Phase phase() const;
    [[nodiscard]] QString heading() const;
    [[nodiscard]] QString headerSubtitle() const;
    [[nodiscard]] QString badgeText() const;
    [[nodiscard]] QString badgeTone() const;
    [[nodiscard]] QString statusText() const;
    // The short text of a running build's stage, in the user's language.
    [[nodiscard]] static QString stageText(GenerationJob::Progress::Stage stage);
    [[nodiscard]] std::optional<double> progressFraction() const;
    [[nodiscard]] int elapsedSeconds() const;
    [[nodiscard]] static QString buildTimeText(int seconds);
    [[nodiscard]] QString projectDisplayName() const;
    [[nodiscard]] QString songCountText() const;
    [[nodiscard]] QString stemsSummaryText() const;
    [[nodiscard]] std::optional<QString> stemsFootnote() const;
    [[nodiscard]] QString readySummaryText() const;
    [[nodiscard]] std::optional<AbletonVersion> targetAbletonVersion() const;
    [[nodiscard]] std::optional<QString> projectOutputPath() const;
    [[nodiscard]] QList<EngineLogEntry> activityLogEntries() const;
    [[nodiscard]] bool hasDetails() const;

    [[nodiscard]] ResultCard resultCard() const;
    [[nodiscard]] QString cardBadge() const;
    [[nodiscard]] QString cardBadgeTone() const;
    [[nodiscard]] QString cardTitle() const;
    [[nodiscard]] QString cardBody() const;
    [[nodiscard]] std::vector<ActionButton> cardButtons() const;
    [[nodiscard]] QString currentStemsFolder() const;
    [[nodiscard]] QString panelOutputPath() const;
    [[nodiscard]] QString panelFailureText() const;
    [[nodiscard]] QString detailsOutputPath() const;
    [[nodiscard]] QString detailsFailureText() const;
    [[nodiscard]] QVariantList activityLog() const;
    [[nodiscard]] int activityLogCount() const;
    [[nodiscard]] QString footerLeft() const;
    [[nodiscard]] QString footerRight() const;

    // ---- The screen's own state ----
    [[nodiscard]] const std::optional<QString>& openActionError() const { return m_openActionError; }
    [[nodiscard]] bool isResolvingAbletonOpen() const { return m_isResolvingAbletonOpen; }
    [[nodiscard]] bool isResolvingFileManagerOpen() const { return m_isResolvingFileManagerOpen; }
    [[nodiscard]] bool isShowingDetails() const { return m_isShowingDetails; }
    void setShowingDetails(bool showing);
    [[nodiscard]] bool isShowingPCOSetupSheet() const { return m_isShowingPCOSetupSheet; }
    void setShowingPCOSetupSheet(bool showing);
    [[nodiscard]] const std::optional<ProgressGenerationControl::MatchReviewConfirmation>&
    matchReviewConfirmation() const
    {
        return m_matchReviewConfirmation;
    }
    [[nodiscard]] QVariant matchReviewProposal() const;
    [[nodiscard]] QString matchReviewID() const;

    [[nodiscard]] bool hasOpenActionError() const { return m_openActionError.has_value(); }
    void setShowingOpenError(bool showing)
    {
        if (!showing) {
            dismissOpenError();
        }
    }
    [[nodiscard]] bool isShowingMatchReview() const { return m_matchReviewConfirmation.has_value(); }
    void setShowingMatchReview(bool showing)
    {
        if (!showing) {
            matchReviewDismissed();
        }
    }

    // ---- Actions ----
    // Runs the card or footer action with that id.
    Q_INVOKABLE void trigger(const QString& actionId);
    void leaveProgress(LeaveTo destination);
    Q_INVOKABLE void openInAbleton();
    Q_INVOKABLE void openInFileManager();
    Q_INVOKABLE void showDiagnostics();
    Q_INVOKABLE void relaunchApplication();
    Q_INVOKABLE void chooseOutputFolder();
    Q_INVOKABLE void chooseStemsFolder();
    Q_INVOKABLE void requestCancel();
    // The Planning Center set-up sheet went away, by its own action or otherwise.
    Q_INVOKABLE void pcoSetupSheetClosed();
    // The user acknowledged the open-error alert.
    Q_INVOKABLE void dismissOpenError();
    // The review's two answers: the confirmed entries (a std::vector<StemMatchEntry> in a
    // QVariant, as the sheet hands them over), or cancel.
    Q_INVOKABLE void confirmMatchReview(const QVariant& entries);
    Q_INVOKABLE void cancelMatchReview();
    // The match review was closed another way (the window dismissed it).
    Q_INVOKABLE void matchReviewDismissed();
    // The time moved on: the build time of a job without updates follows the clock.
    Q_INVOKABLE void refreshClock();

    // The project-opening steps, public so they can be driven one by one.
    [[nodiscard]] ProjectOpenResolutionSnapshot makeOpenResolutionSnapshot() const;
    QCoro::Task<> resolveAndRevealInFileManager(ProjectOpenResolutionSnapshot snapshot);
    QCoro::Task<> resolveAndOpenInAbleton(ProjectOpenResolutionSnapshot snapshot);
    // Finds the project off the main thread and ends the waiting state `resolving` marks. None when
    // the view went away meanwhile (a found project's folder access is then let go).
    QCoro::Task<std::optional<ProjectOpenResolutionResult>> resolveOpenTarget(
        ProjectOpenResolutionSnapshot snapshot, bool ProgressView::*resolving);
    QCoro::Task<bool> revealInFileManager(QUrl projectURL);
    void openProjectInAbleton(const ProjectOpenTarget& target);
    [[nodiscard]] std::optional<OpenProjectApplication> abletonApplication(const QUrl& projectURL) const;

Q_SIGNALS:
    // One signal per group of properties, so a binding re-evaluates only when its group may have
    // changed. Every group follows the job: a change of the inputs or of the app state's job, logs,
    // last error or Live version announces them all.
    // The plan title and the objects the screen reads.
    void inputsChanged();
    void headerChanged();
    // The outcome card, its buttons (their busy states included) and its texts; also the build
    // time, which follows the clock.
    void resultCardChanged();
    void progressPanelChanged();
    void detailsPanelChanged();
    void footerChanged();
    // The screen's own state: the open error, the busy flags, the disclosure, the setup sheet.
    void viewStateChanged();
    void matchReviewChanged();

private:
    [[nodiscard]] QString openActionErrorText() const { return m_openActionError.value_or(QString()); }
    void setOpenActionErrorText(const QString& text);
    void setOpenActionError(std::optional<QString> text);
    // A failure of the file-manager action.
    void setRevealError(const QString& text);
    [[nodiscard]] const QString& openActionErrorTitleKey() const { return m_openActionErrorTitleKey; }
    [[nodiscard]] QVariantList cardButtonList() const;
    [[nodiscard]] QString resultCardName() const;
    [[nodiscard]] QString buildTimeTextNow() const { return buildTimeText(elapsedSeconds()); }
    [[nodiscard]] QString stemsFootnoteText() const { return stemsFootnote().value_or(QString()); }
    [[nodiscard]] bool hasProgressFraction() const { return progressFraction().has_value(); }
    [[nodiscard]] double progressFractionValue() const { return progressFraction().value_or(0.0); }
    [[nodiscard]] const EngineStructuredErrorPayload* jobError() const;
    [[nodiscard]] OpenProjectDesktop& desktop() const;
    [[nodiscard]] QDateTime now() const;
    void syncMatchReview();
    // Every derived group: the job or what it is read against changed.
    void announceJob();
    QCoro::Task<> runCancel();
    QCoro::Task<> runChooseFolder(bool stems);

    QString m_planTitle;
    QPointer<CorvaluneAppState> m_appModel;
    QPointer<ProgressGenerationControl> m_generation;
    QPointer<OutputPathManager> m_outputPathManager;
    QPointer<StemsPathManager> m_stemsPathManager;
    QList<QMetaObject::Connection> m_inputConnections;
    OpenProjectDesktop* m_desktop = nullptr;
    std::function<QDateTime()> m_now;
    cvl::UserDefaults* m_defaults = nullptr;

    std::optional<QString> m_openActionError;
    QString m_openActionErrorTitleKey = QStringLiteral("progress.open_error.title");
    bool m_isResolvingAbletonOpen = false;
    bool m_isResolvingFileManagerOpen = false;
    bool m_isShowingDetails = false;
    bool m_isShowingPCOSetupSheet = false;
    std::optional<ProgressGenerationControl::MatchReviewConfirmation> m_matchReviewConfirmation;
};
