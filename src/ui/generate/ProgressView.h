#pragma once

// The progress screen: follows the current generation job of the application state from its
// acceptance to its end and until the user leaves, and offers what fits the outcome (open the
// built project, choose another folder, reconnect Planning Center, try again, cancel).
//
// The screen is made of cards, one object each, which the look binds to: the header, the outcome
// card, the progress panel, the details panel, the footer, the project opening with its alert, the
// stem-match review and the Planning Center sheet. Every value a card shows is derived afresh from
// the application state, the generation flow and the folder managers by the screen's ordered
// first-match rules; none is stored. This object holds the inputs, reads the job the way every
// card reads it, announces a change of the job to every card, and runs the actions that lead away
// from the screen. The job itself is never changed here.
//
// Leaving the screen always goes through `leaveProgress`, which releases every folder access taken
// for the generation before the screen changes.

#include "ui/generate/ProgressDetailsCard.h"
#include "ui/generate/ProgressFooterCard.h"
#include "ui/generate/ProgressGenerationControl.h"
#include "ui/generate/ProgressHeaderCard.h"
#include "ui/generate/ProgressMatchReview.h"
#include "ui/generate/ProgressOutcomeCard.h"
#include "ui/generate/ProgressProjectOpener.h"
#include "ui/generate/ProgressReconnectSheet.h"
#include "ui/generate/ProgressStatusCard.h"
#include "ui/history/OpenProjectDesktop.h"

#include "services/OutputPathManager.h"
#include "services/StemsPathManager.h"
#include "state/CorvaluneAppState.h"

#include "protocol/EngineStructuredErrorPayload.h"
#include "protocol/GenerationJob.h"
#include "model/AbletonVersion.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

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

    // The cards, each with its values and its change signal.
    Q_PROPERTY(ProgressHeaderCard* header READ header CONSTANT)
    Q_PROPERTY(ProgressOutcomeCard* outcome READ outcome CONSTANT)
    Q_PROPERTY(ProgressStatusCard* status READ status CONSTANT)
    Q_PROPERTY(ProgressDetailsCard* details READ details CONSTANT)
    Q_PROPERTY(ProgressFooterCard* footer READ footer CONSTANT)
    Q_PROPERTY(ProgressProjectOpener* opener READ opener CONSTANT)
    Q_PROPERTY(ProgressMatchReview* matchReview READ matchReview CONSTANT)
    Q_PROPERTY(ProgressReconnectSheet* reconnect READ reconnect CONSTANT)

public:
    // Where leaving the screen goes: the build's screen (which may build again at once), or the mode
    // picker.
    enum class LeaveTo { generateScreen, generateScreenAndBuild, modePicker };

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
    // Seams; the session's desktop and the system time by default.
    void setDesktop(OpenProjectDesktop* desktop) { m_desktop = desktop; }
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    [[nodiscard]] OpenProjectDesktop& desktop() const;
    [[nodiscard]] QDateTime now() const;
    // The app model's user defaults; none without an app model.
    [[nodiscard]] cvl::UserDefaults* defaults() const;

    // ---- The cards ----
    [[nodiscard]] ProgressHeaderCard* header() const { return m_header; }
    [[nodiscard]] ProgressOutcomeCard* outcome() const { return m_outcome; }
    [[nodiscard]] ProgressStatusCard* status() const { return m_status; }
    [[nodiscard]] ProgressDetailsCard* details() const { return m_details; }
    [[nodiscard]] ProgressFooterCard* footer() const { return m_footer; }
    [[nodiscard]] ProgressProjectOpener* opener() const { return m_opener; }
    [[nodiscard]] ProgressMatchReview* matchReview() const { return m_matchReview; }
    [[nodiscard]] ProgressReconnectSheet* reconnect() const { return m_reconnect; }

    // ---- The job as every card reads it ----
    [[nodiscard]] const GenerationJob* currentJob() const;
    [[nodiscard]] const EngineStructuredErrorPayload* jobError() const;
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
    [[nodiscard]] std::optional<AbletonVersion> targetAbletonVersion() const;
    [[nodiscard]] std::optional<QString> projectOutputPath() const;
    // The Live release of the template a failed build could not open for its target, when named.
    [[nodiscard]] std::optional<int> templateLiveRelease() const;

    // ---- Actions ----
    // Runs the card or footer action with that id.
    Q_INVOKABLE void trigger(const QString& actionId);
    void leaveProgress(LeaveTo destination);
    // Sets the target Live to the template's and goes back to the build's screen, which builds again.
    void buildForTemplateLive();
    Q_INVOKABLE void chooseOutputFolder();
    Q_INVOKABLE void chooseStemsFolder();
    Q_INVOKABLE void requestCancel();

Q_SIGNALS:
    // The plan title and the objects the screen reads. Each card announces its own values; a change
    // of the inputs or of the app state's job, logs, last error or Live version announces every
    // card that derives from the job.
    void inputsChanged();

private:
    // Every derived card: the job or what it is read against changed.
    void announceJob();
    QCoro::Task<> runCancel();
    QCoro::Task<> runChooseFolder(bool stems);

    ProgressHeaderCard* m_header;
    ProgressOutcomeCard* m_outcome;
    ProgressStatusCard* m_status;
    ProgressDetailsCard* m_details;
    ProgressFooterCard* m_footer;
    ProgressProjectOpener* m_opener;
    ProgressMatchReview* m_matchReview;
    ProgressReconnectSheet* m_reconnect;

    QString m_planTitle;
    QPointer<CorvaluneAppState> m_appModel;
    QPointer<ProgressGenerationControl> m_generation;
    QPointer<OutputPathManager> m_outputPathManager;
    QPointer<StemsPathManager> m_stemsPathManager;
    OpenProjectDesktop* m_desktop = nullptr;
    std::function<QDateTime()> m_now;
};
