#pragma once

// The generate screen: the user prepares one generation, for a Planning Center plan (plan mode)
// or for the hand-entered set list (manual mode), and starts it.
//
// Each card of the screen is a small object of its own, which its QML binds to: the header
// (`view.header`), the hand-entered set's name (`view.project`), the songs (`view.plan`,
// `view.manual`), the template (`view.templateCard`), the folders (`view.folders`), the options
// (`view.options`), the view model's questions (`view.questions`) and the setup-required block
// (`view.setupBlock`). This class keeps what ties them together for one presentation of the
// screen: the plan's identity, the footer's primary button, the start of a generation (which reads
// every card), the screen's alert and the stems-folder warning, and the screen's events (shown,
// hidden, a new language) that reach each card. Its mode is a song part, the plan's songs
// (`GeneratePlanSongs`) or the hand-entered set's (`GenerateManualSet`, null on a plan's screen),
// and it asks the mode through `GenerateMode` whatever the two modes answer in their own way. The
// plan part is built in both modes: it carries the screen's plan-song task, which runs on a
// hand-entered set's screen too (with the identifiers "manual"); the hand-entered set's part, card
// and sheets exist on its screen only. Derived values (engine status, output folder texts) are
// computed when read, never stored.
//
// Lives on the main thread. The shared objects it is given (app state, folder managers, template
// manager, generation view model) must outlive it; it owns its stem finder, its song parts and its
// cards. Operations never throw: failures end in the screen's alert, in the view model's prompt or
// in a song's error text. Every change of what the screen shows is announced by the signal of its
// property group, or by the signal of the card that shows it.

#include "ui/generate/GenerateBuildQuestions.h"
#include "ui/generate/GenerateFolders.h"
#include "ui/generate/GenerateGenerationFlow.h"
#include "ui/generate/GenerateHeader.h"
#include "ui/generate/GenerateManualSet.h"
#include "ui/generate/GenerateMode.h"
#include "ui/generate/GenerateOptions.h"
#include "ui/generate/GeneratePlanSongs.h"
#include "ui/generate/GenerateProjectName.h"
#include "ui/generate/GenerateSetupBlock.h"
#include "ui/generate/GenerateSongState.h"
#include "ui/generate/GenerateStemFinding.h"
#include "ui/generate/GenerateTemplateCard.h"
#include "ui/generate/GenerateTemplatePlacement.h"
#include "ui/generate/GenerateViewEnvironment.h"

#include "discovery/RootStemSearch.h"
#include "protocol/EnginePlanSong.h"
#include "protocol/GenerationMarkerMode.h"
#include "protocol/GuideLanguage.h"
#include "model/ManualSong.h"
#include "state/CorvaluneAppState.h"
#include "analytics/AnalyticsEvent.h"
#include "analytics/AnalyticsValue.h"

#include "support/async/CancellationToken.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DialogService;

class GenerateView final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root view for a plan or for the hand-entered set")
    Q_PROPERTY(QString serviceTypeID READ serviceTypeID CONSTANT)
    Q_PROPERTY(QString planID READ planID CONSTANT)
    Q_PROPERTY(QString planTitle READ planTitle CONSTANT)
    // The plan's date, worded in the language in effect.
    Q_PROPERTY(QString planDates READ planDates NOTIFY planHeaderChanged)
    Q_PROPERTY(bool isManualMode READ isManualMode CONSTANT)
    // ---- The cards, each with its own properties ----
    // The header: the engine's status and the toolbar.
    Q_PROPERTY(GenerateHeader* header READ header CONSTANT)
    // The hand-entered set's name card and the note of the Live set's file name.
    Q_PROPERTY(GenerateProjectName* project READ project CONSTANT)
    // The hand-entered set's songs; null on a plan's screen.
    Q_PROPERTY(GenerateManualSet* manual READ manual CONSTANT)
    // The plan's songs: their load, search, decisions, values and rows.
    Q_PROPERTY(GeneratePlanSongs* plan READ plan CONSTANT)
    // The template card and its pick among a folder's Live sets.
    Q_PROPERTY(GenerateTemplateCard* templateCard READ templateCard CONSTANT)
    // Where the stems go in the user's own template.
    Q_PROPERTY(GenerateTemplatePlacement* placement READ placement CONSTANT)
    // The output folder's and the stems library's cards.
    Q_PROPERTY(GenerateFolders* folders READ folders CONSTANT)
    // The options card: the stems switch, labels, markers and guide language.
    Q_PROPERTY(GenerateOptions* options READ options CONSTANT)
    // The view model's questions while a start is prepared: partial stems, folder access.
    Q_PROPERTY(GenerateBuildQuestions* questions READ questions CONSTANT)
    // The setup-required block and the Planning Center setup sheet it opens.
    Q_PROPERTY(GenerateSetupBlock* setupBlock READ setupBlock CONSTANT)
    // ---- What ties them together: the set, the footer's primary button, the screen's alerts ----
    // The set holds songs: the plan's arrived, or the hand-entered set has some.
    Q_PROPERTY(bool hasSetSongs READ hasSetSongs NOTIFY songListsChanged)
    Q_PROPERTY(bool isSubmittingGeneration READ isSubmittingGeneration NOTIFY primaryActionChanged)
    Q_PROPERTY(QString primaryButtonLabel READ primaryButtonLabel NOTIFY primaryActionChanged)
    Q_PROPERTY(QString primaryButtonIcon READ primaryButtonIcon NOTIFY primaryActionChanged)
    Q_PROPERTY(bool isPrimaryActionDisabled READ isPrimaryActionDisabled NOTIFY primaryActionChanged)
    Q_PROPERTY(bool isShowingAlert READ isShowingAlert WRITE setShowingAlert NOTIFY dialogsChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY dialogsChanged)
    Q_PROPERTY(bool alertOffersOutputFolder READ alertOffersOutputFolder NOTIFY dialogsChanged)
    Q_PROPERTY(bool isShowingStemsFolderWarning READ isShowingStemsFolderWarning WRITE setShowingStemsFolderWarning
            NOTIFY dialogsChanged)
    Q_PROPERTY(QString stemsFolderWarningMessage READ stemsFolderWarningMessage NOTIFY dialogsChanged)

public:
    using StemSearchBackgroundResult = cvl::discovery::rootsearch::StemSearchBackgroundResult;

    // The automatic choice of a found stems folder needs this score or more.
    static constexpr double automaticSelectionThreshold = automaticStemSelectionThreshold;
    // A plan-mode screen. `planDates` is shown as it is unless `planDate` is valid: then the date is
    // worded in the language in effect, again after every switch.
    static std::unique_ptr<GenerateView> initForServicePlan(GenerateViewEnvironment environment,
        QString serviceTypeID, QString planID, QString planTitle, QString planDates, QDateTime planDate = {},
        QObject* parent = nullptr);
    // A screen for the hand-entered set list; both identifiers are "manual".
    static std::unique_ptr<GenerateView> initForManualSet(GenerateViewEnvironment environment, QObject* parent = nullptr);
    ~GenerateView() override;

    // ---- Constants ----
    // What the screen was made with (the app's services, defaults and bookmarks).
    [[nodiscard]] const GenerateViewEnvironment& environment() const { return m_environment; }
    [[nodiscard]] const QString& serviceTypeID() const { return m_serviceTypeID; }
    [[nodiscard]] const QString& planID() const { return m_planID; }
    [[nodiscard]] const QString& planTitle() const { return m_planTitle; }
    [[nodiscard]] QString planDates() const;
    [[nodiscard]] bool isManualMode() const { return m_manual != nullptr; }
    // serviceTypeID + "|" + planID: the identity of the plan-song task.
    [[nodiscard]] QString planSongTaskID() const { return m_serviceTypeID + u'|' + m_planID; }
    // "Your session expired or is no longer valid. Sign in again to continue."
    [[nodiscard]] static QString authExpiredMessage();

    // ---- The cards ----
    [[nodiscard]] GenerateHeader* header() const { return m_header; }
    [[nodiscard]] GenerateProjectName* project() const { return m_project; }
    [[nodiscard]] GeneratePlanSongs* plan() const { return m_plan; }
    [[nodiscard]] GenerateManualSet* manual() const { return m_manual; }
    [[nodiscard]] GenerateTemplateCard* templateCard() const { return m_templateCard; }
    [[nodiscard]] GenerateTemplatePlacement* placement() const { return m_placement; }
    [[nodiscard]] GenerateFolders* folders() const { return m_folders; }
    // A change of its stems switch searches the plan's songs again, or drops their stems and values.
    [[nodiscard]] GenerateOptions* options() const { return m_options; }
    [[nodiscard]] GenerateBuildQuestions* questions() const { return m_questions; }
    [[nodiscard]] GenerateSetupBlock* setupBlock() const { return m_setupBlock; }

    // ---- Screen state ----
    [[nodiscard]] bool isShowingAlert() const { return m_isShowingAlert; }
    void setShowingAlert(bool showing);
    [[nodiscard]] const QString& alertMessage() const { return m_alertMessage; }
    // The alert's failure is mended by choosing another output folder, which it offers.
    [[nodiscard]] bool alertOffersOutputFolder() const { return m_alertOffersOutputFolder; }
    [[nodiscard]] bool isShowingStemsFolderWarning() const { return m_isShowingStemsFolderWarning; }
    [[nodiscard]] const QString& stemsFolderWarningMessage() const { return m_stemsFolderWarningMessage; }
    [[nodiscard]] bool hasSetSongs() const { return m_mode->hasSongs(); }

    // ---- Derived values ----
    [[nodiscard]] bool isStemsFolderMissing() const;

    // ---- Lifecycle ----
    // The screen came on display: starts the plan-song task (a load without force). A screen asked
    // to build on its way here (the progress screen's fix of a failed build) builds once its set is
    // ready, through the press of its button; when the set then needs the user first (a stem
    // decision, a song list that did not load) it stays as it is.
    Q_INVOKABLE void appear();
    // The screen went away: cancels the plan-song task and settles an open partial-stems question
    // as dismissed.
    Q_INVOKABLE void disappear();

    // Copies a new message of the view model into the screen's alert and clears it there.
    void transientAlertChanged();

    // ---- Plan ----
    Q_INVOKABLE void chooseDifferentService();

    // ---- Primary action ----
    using PrimaryAction = GeneratePrimaryAction;
    // From a start's first press to the end of its submission.
    [[nodiscard]] bool isSubmittingGeneration() const;
    // Building while a start is submitted, else the first row of the mode's table that holds.
    [[nodiscard]] PrimaryAction primaryAction() const;
    [[nodiscard]] QString primaryButtonLabel() const;
    // A symbol name ("waveform", "folder.badge.plus", ...).
    [[nodiscard]] QString primaryButtonIcon() const;
    [[nodiscard]] bool isPrimaryActionDisabled() const;
    Q_INVOKABLE void performPrimaryAction();
    // The Set Builder's "Continue to Generate": the button's press, while the button builds for the
    // Live chosen. A build for the template's Live instead is left to the button itself, on the
    // screen where the card says why: the target never changes out of sight.
    Q_INVOKABLE void continueToBuild();
    // Why a stems folder may be the wrong folder; none when it looks like a library (or stems are off).
    // The folder is read on a worker thread: a large or slow one never holds the window.
    [[nodiscard]] QCoro::Task<std::optional<QString>> stemsFolderWarning(std::optional<QString> path) const;
    void setShowingStemsFolderWarning(bool showing);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void clearManualSet();

    // ---- Starting a generation ----
    // Returns at once; the start runs in a task of its own.
    Q_INVOKABLE void startGeneration();
    // The search roots, each opened; the caller ends the access (`endSearchRootAccess`).
    QStringList stemSearchRoots();
    void endSearchRootAccess();

    // Each of the last run starts, awaited by tests: done when the start has ended.
    [[nodiscard]] qint64 finishedStartCount() const { return m_finishedStartCount; }

    // ---- Previews ----
    // The design previews and the render tool (src/testing/previews) build their states with this
    // and the public operations; the app never calls it. The songs of the other mode are ignored.
    using ShownState = GenerateShownState;
    void showState(ShownState state);

Q_SIGNALS:
    // One signal per group of properties, so a binding re-evaluates only when its group changes
    // (each card announces its own).
    // The plan's date, worded anew in another language.
    void planHeaderChanged();
    // What is said of the set's songs in either mode (whether it has any); also emitted when
    // a song part changed, and with it the song lists' rows are built anew.
    void songListsChanged();
    void primaryActionChanged();
    // The alert and the stems-folder warning.
    void dialogsChanged();

private:
    enum class Mode { plan, handEntered };
    GenerateView(GenerateViewEnvironment environment, QString serviceTypeID, QString planID, QString planTitle,
        QString planDates, Mode mode, QObject* parent);

    QCoro::Task<> runStart(std::optional<QString> locatorMode, QString guideLanguage);
    void showAlert(const QString& message, bool offersOutputFolder = false);
    [[nodiscard]] std::optional<QString> stemsFolderPath() const;
    // The songs changed in a way the primary button may read: the lists and the button.
    void notifySongs();
    // The song parts built: the plan part, and the hand-entered set's on its screen. The screen's
    // events (shown, hidden, the stems switch and library, previews) reach each of them.
    [[nodiscard]] std::vector<GenerateMode*> parts() const;
    // Every group: a new language, or the set cleared.
    void notifyAll();
    void refreshRows();
    // The labels and markers options a set starts with: those its last build was sent with, when
    // the app's current job is of this set, else the user's last choices.
    void takePlanOptions();
    // Presses the primary button for a build asked for from another screen once the set is ready.
    void startRequestedBuild();

    GenerateViewEnvironment m_environment;
    // The screen's mode: the hand-entered set's part on its screen, else the plan part.
    GenerateMode* m_mode = nullptr;
    GeneratePlanSongs* m_plan = nullptr;
    GenerateManualSet* m_manual = nullptr;
    const QString m_serviceTypeID;
    const QString m_planID;
    const QString m_planTitle;
    const QString m_planDates;
    QDateTime m_planDate;

    std::shared_ptr<GenerateStemFinding> m_stemCandidateFinder;
    GenerateOptions* m_options = nullptr;
    GenerateHeader* m_header = nullptr;
    GenerateFolders* m_folders = nullptr;
    GenerateProjectName* m_project = nullptr;
    GenerateTemplateCard* m_templateCard = nullptr;
    GenerateTemplatePlacement* m_placement = nullptr;
    GenerateSetupBlock* m_setupBlock = nullptr;
    GenerateBuildQuestions* m_questions = nullptr;
    bool m_isShowingAlert = false;
    QString m_alertMessage;
    bool m_alertOffersOutputFolder = false;
    bool m_isShowingStemsFolderWarning = false;
    QString m_stemsFolderWarningMessage;
    qint64 m_finishedStartCount = 0;
    // From a start's first press to the end of its submission (whatever the outcome).
    bool m_isStartingGeneration = false;
    // A build asked for from another screen: waiting for the plan's songs to load, or for the set to
    // be ready.
    enum class RequestedBuild { none, afterLoad, whenReady };
    RequestedBuild m_requestedBuild = RequestedBuild::none;
};
