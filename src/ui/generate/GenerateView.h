#pragma once

// The generate screen: the user prepares one generation, for a Planning Center plan (plan mode)
// or for the hand-entered set list (manual mode), and starts it.
//
// This class holds what both modes share for one presentation of the screen and its operations:
// the options, the template and folder actions, the primary button, the start of a generation and
// the answers to the generation view model's questions. Its mode is a song part, the plan's songs
// (`GeneratePlanSongs`, `view.plan` in QML) or the hand-entered set's (`GenerateManualSet`,
// `view.manual`, null on a plan's screen), and it asks the mode through `GenerateMode` whatever
// the two modes answer in their own way. The plan part is built in both modes: it carries the
// screen's plan-song task, which runs on a hand-entered set's screen too (with the identifiers
// "manual"); the hand-entered set's part, card and sheets exist on its screen only. Derived values (engine status, output folder texts) are computed when read,
// never stored.
//
// Lives on the main thread. The shared objects it is given (app state, folder managers, template
// manager, generation view model) must outlive it; it owns its stem finder and its song parts. Operations never throw: failures end in the screen's alert, in the view
// model's prompt or in a song's error text. Every change of what the screen shows is announced by
// the signal of its property group.

#include "ui/generate/GenerateGenerationFlow.h"
#include "ui/generate/GenerateManualSet.h"
#include "ui/generate/GenerateMode.h"
#include "ui/generate/GeneratePlanSongs.h"
#include "ui/generate/GenerateSongState.h"
#include "ui/generate/GenerateStemFinding.h"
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
    // The stems switch of the options card.
    Q_PROPERTY(bool includeStems READ includeStems WRITE setIncludeStems NOTIFY optionsChanged)
    Q_PROPERTY(bool useWhisperLabels READ useWhisperLabels WRITE setUseWhisperLabels NOTIFY optionsChanged)
    // The raw text of the marker mode ("regular", "ableset", "sections", "off").
    Q_PROPERTY(QString markerMode READ markerModeText WRITE setMarkerModeText NOTIFY optionsChanged)
    // The raw text of the guide language ("en", "es", "pt"); kept in the user defaults.
    Q_PROPERTY(QString guideLanguage READ guideLanguageText WRITE setGuideLanguageText NOTIFY optionsChanged)
    // The set holds songs: the plan's arrived, or the hand-entered set has some.
    Q_PROPERTY(bool hasSetSongs READ hasSetSongs NOTIFY songListsChanged)
    Q_PROPERTY(bool isShowingAlert READ isShowingAlert WRITE setShowingAlert NOTIFY dialogsChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY dialogsChanged)
    Q_PROPERTY(QString engineStatusLabel READ engineStatusLabel NOTIFY engineStatusChanged)
    Q_PROPERTY(QColor engineStatusColor READ engineStatusColor NOTIFY engineStatusChanged)
    Q_PROPERTY(QString displayedOutputPath READ displayedOutputPath NOTIFY foldersChanged)
    Q_PROPERTY(QString folderButtonTitle READ folderButtonTitle NOTIFY foldersChanged)
    Q_PROPERTY(QString outputFolderNote READ outputFolderNote NOTIFY foldersChanged)
    Q_PROPERTY(bool needsFolderSelection READ needsFolderSelection NOTIFY foldersChanged)
    Q_PROPERTY(bool isUsingDefaultOutputFolder READ isUsingDefaultOutputFolder NOTIFY foldersChanged)
    Q_PROPERTY(bool isShowingPartialStemsDialog READ isShowingPartialStemsDialog WRITE setShowingPartialStemsDialog
            NOTIFY dialogsChanged)
    Q_PROPERTY(QString partialStemsTitle READ partialStemsTitle NOTIFY dialogsChanged)
    Q_PROPERTY(QString partialStemsMessage READ partialStemsMessage NOTIFY dialogsChanged)
    // ---- What the look reads (GenerateViewLook.cpp) ----
    Q_PROPERTY(bool isSubmittingGeneration READ isSubmittingGeneration NOTIFY primaryActionChanged)
    Q_PROPERTY(QString primaryButtonLabel READ primaryButtonLabel NOTIFY primaryActionChanged)
    Q_PROPERTY(QString primaryButtonIcon READ primaryButtonIcon NOTIFY primaryActionChanged)
    Q_PROPERTY(bool isPrimaryActionDisabled READ isPrimaryActionDisabled NOTIFY primaryActionChanged)
    // The hand-entered set's name, read from and written to the app state's draft.
    Q_PROPERTY(QString projectName READ projectName WRITE setProjectName NOTIFY projectNameChanged)
    // "Saved as “Night 1-2.als”": the Live set's name as the build will write it; "" without a name.
    Q_PROPERTY(QString projectFileNote READ projectFileNote NOTIFY projectNameChanged)
    // The hand-entered set's songs; null on a plan's screen.
    Q_PROPERTY(GenerateManualSet* manual READ manual CONSTANT)
    // The plan's songs: their load, search, decisions, values and rows.
    Q_PROPERTY(GeneratePlanSongs* plan READ plan CONSTANT)
    // "" when no folder is in effect.
    Q_PROPERTY(QString outputEffectivePath READ outputEffectivePath NOTIFY foldersChanged)
    Q_PROPERTY(QString stemsEffectivePath READ stemsEffectivePath NOTIFY foldersChanged)
    // The template bookmark manager's selection: "default" or "customCompatible"; the check state
    // "pending", "pass", "warn" or "".
    Q_PROPERTY(QString templateMode READ templateMode NOTIFY templateChanged)
    Q_PROPERTY(QString templateDisplayName READ templateDisplayName NOTIFY templateChanged)
    Q_PROPERTY(QString templateProjectDir READ templateProjectDir NOTIFY templateChanged)
    // The user's own template kept while the built-in one is chosen (its Live set's name), or "".
    Q_PROPERTY(QString storedTemplateName READ storedTemplateName NOTIFY templateChanged)
    Q_PROPERTY(QString templateValidationState READ templateValidationState NOTIFY templateChanged)
    Q_PROPERTY(QString templateValidationSummary READ templateValidationSummary NOTIFY templateChanged)
    Q_PROPERTY(bool isPreparingCustomTemplate READ isPreparingCustomTemplate NOTIFY templateChanged)
    Q_PROPERTY(bool isShowingStemsFolderWarning READ isShowingStemsFolderWarning WRITE setShowingStemsFolderWarning
            NOTIFY dialogsChanged)
    Q_PROPERTY(QString stemsFolderWarningMessage READ stemsFolderWarningMessage NOTIFY dialogsChanged)
    Q_PROPERTY(bool isShowingFileAccessPrompt READ isShowingFileAccessPrompt WRITE setShowingFileAccessPrompt NOTIFY
            dialogsChanged)
    Q_PROPERTY(QString fileAccessPromptTitle READ fileAccessPromptTitle NOTIFY dialogsChanged)
    Q_PROPERTY(QString fileAccessPromptMessage READ fileAccessPromptMessage NOTIFY dialogsChanged)
    Q_PROPERTY(QString fileAccessPromptPrimaryButtonTitle READ fileAccessPromptPrimaryButtonTitle NOTIFY dialogsChanged)
    Q_PROPERTY(
        QString fileAccessPromptSecondaryButtonTitle READ fileAccessPromptSecondaryButtonTitle NOTIFY dialogsChanged)
    Q_PROPERTY(bool isShowingTemplateDisambiguation READ isShowingTemplateDisambiguation WRITE
            setShowingTemplateDisambiguation NOTIFY dialogsChanged)
    Q_PROPERTY(QString templatePickMessage READ templatePickMessage NOTIFY dialogsChanged)
    // The offered Live sets' file names, in list order.
    Q_PROPERTY(QStringList templateCandidateNames READ templateCandidateNames NOTIFY dialogsChanged)
    Q_PROPERTY(
        bool isShowingPCOSetupSheet READ isShowingPCOSetupSheet WRITE setShowingPCOSetupSheet NOTIFY dialogsChanged)
    // The setup-required block.
    Q_PROPERTY(bool showsSetupBlock READ showsSetupBlock NOTIFY setupBlockChanged)
    Q_PROPERTY(QString setupBlockMessage READ setupBlockMessage NOTIFY setupBlockChanged)
    Q_PROPERTY(QString setupBlockSymbol READ setupBlockSymbol NOTIFY setupBlockChanged)
    Q_PROPERTY(QString setupBlockButtonText READ setupBlockButtonText NOTIFY setupBlockChanged)
    Q_PROPERTY(QString setupBlockBackText READ setupBlockBackText NOTIFY setupBlockChanged)

public:
    using StemSearchBackgroundResult = cvl::discovery::rootsearch::StemSearchBackgroundResult;

    // The automatic choice of a found stems folder needs this score or more.
    static constexpr double automaticSelectionThreshold = automaticStemSelectionThreshold;
    // "guideLanguagePreference".
    static const QString kGuideLanguageKey;
    // "markerModePreference": the marker mode's raw value, kept like the guide language.
    static const QString kMarkerModeKey;
    // "projectLabelSourcePreference": "whisper" or "pco", the plan's label source last chosen.
    static const QString kLabelSourceKey;

    // A plan-mode screen. `planDates` is shown as it is unless `planDate` is valid: then the date is
    // worded in the language in effect, again after every switch.
    static std::unique_ptr<GenerateView> initForServicePlan(GenerateViewEnvironment environment,
        QString serviceTypeID, QString planID, QString planTitle, QString planDates, QDateTime planDate = {},
        QObject* parent = nullptr);
    // A screen for the hand-entered set list; both identifiers are "manual".
    static std::unique_ptr<GenerateView> initForManualSet(GenerateViewEnvironment environment, QObject* parent = nullptr);
    ~GenerateView() override;

    // ---- Constants ----
    [[nodiscard]] const QString& serviceTypeID() const { return m_serviceTypeID; }
    [[nodiscard]] const QString& planID() const { return m_planID; }
    [[nodiscard]] const QString& planTitle() const { return m_planTitle; }
    [[nodiscard]] QString planDates() const;
    [[nodiscard]] bool isManualMode() const { return m_manual != nullptr; }
    // serviceTypeID + "|" + planID: the identity of the plan-song task.
    [[nodiscard]] QString planSongTaskID() const { return m_serviceTypeID + u'|' + m_planID; }
    // "Your session expired or is no longer valid. Sign in again to continue."
    [[nodiscard]] static QString authExpiredMessage();

    // ---- Screen state ----
    [[nodiscard]] bool includeStems() const { return m_includeStems; }
    // A change searches the plan's songs again, or drops their stems and values.
    void setIncludeStems(bool include);
    [[nodiscard]] bool isShowingAlert() const { return m_isShowingAlert; }
    void setShowingAlert(bool showing);
    [[nodiscard]] const QString& alertMessage() const { return m_alertMessage; }
    [[nodiscard]] bool isShowingStemsFolderWarning() const { return m_isShowingStemsFolderWarning; }
    [[nodiscard]] const QString& stemsFolderWarningMessage() const { return m_stemsFolderWarningMessage; }
    [[nodiscard]] bool hasSetSongs() const { return m_mode->hasSongs(); }
    [[nodiscard]] GeneratePlanSongs* plan() const { return m_plan; }
    [[nodiscard]] GenerateManualSet* manual() const { return m_manual; }
    [[nodiscard]] bool useWhisperLabels() const { return m_useWhisperLabels; }
    void setUseWhisperLabels(bool use);
    [[nodiscard]] GenerationMarkerMode markerMode() const { return m_markerMode; }
    void setMarkerMode(GenerationMarkerMode mode);
    [[nodiscard]] QString markerModeText() const { return rawValue(m_markerMode); }
    void setMarkerModeText(const QString& raw);
    [[nodiscard]] GuideLanguage guideLanguage() const { return m_guideLanguage; }
    // Stores the raw text under "guideLanguagePreference".
    void setGuideLanguage(GuideLanguage language);
    [[nodiscard]] QString guideLanguageText() const { return rawValue(m_guideLanguage); }
    void setGuideLanguageText(const QString& raw);
    [[nodiscard]] bool isShowingPCOSetupSheet() const { return m_isShowingPCOSetupSheet; }
    void setShowingPCOSetupSheet(bool showing);
    [[nodiscard]] const std::optional<QUrl>& templateDisambiguationProjectURL() const
    {
        return m_templateDisambiguationProjectURL;
    }
    [[nodiscard]] const std::vector<QUrl>& templateDisambiguationCandidates() const
    {
        return m_templateDisambiguationCandidates;
    }

    // ---- Derived values ----
    [[nodiscard]] bool isUsingDefaultOutputFolder() const;
    [[nodiscard]] bool needsFolderSelection() const;
    [[nodiscard]] QString displayedOutputPath() const;
    [[nodiscard]] QString folderButtonTitle() const;
    [[nodiscard]] QString outputFolderNote() const;
    [[nodiscard]] QString projectFileNote() const;
    [[nodiscard]] QColor engineStatusColor() const;
    [[nodiscard]] QString engineStatusLabel() const;
    [[nodiscard]] bool isStemsFolderMissing() const;

    // ---- Lifecycle ----
    // The screen came on display: starts the plan-song task (a load without force).
    Q_INVOKABLE void appear();
    // The screen went away: cancels the plan-song task and settles an open partial-stems question
    // as dismissed.
    Q_INVOKABLE void disappear();

    // ---- Partial-stems question ----
    [[nodiscard]] bool isShowingPartialStemsDialog() const;
    [[nodiscard]] QString partialStemsTitle() const;
    [[nodiscard]] QString partialStemsMessage() const;
    // The dialog's presented binding: false settles the question as dismissed, true does nothing.
    Q_INVOKABLE void setShowingPartialStemsDialog(bool showing);
    Q_INVOKABLE void continueAfterPartialStems();
    Q_INVOKABLE void cancelPartialStems();
    // Copies a new message of the view model into the screen's alert and clears it there.
    void transientAlertChanged();

    // ---- Plan ----
    Q_INVOKABLE void chooseDifferentService();

    // ---- Template and folders ----
    Q_INVOKABLE void selectDefaultTemplate();
    QCoro::Task<> chooseCustomTemplate();
    QCoro::Task<> confirmTemplateDisambiguation(QUrl projectURL, QUrl alsURL);
    [[nodiscard]] bool isShowingTemplateDisambiguation() const;
    void setShowingTemplateDisambiguation(bool showing);
    // One of the offered Live sets was chosen: the choice closes and the set is staged.
    void chooseTemplateCandidate(const QUrl& alsURL);
    QCoro::Task<> pickOutputFolder();
    QCoro::Task<> pickStemsFolder();
    Q_INVOKABLE void clearStemsFolder();

    // ---- Primary action ----
    using PrimaryAction = GeneratePrimaryAction;
    // Building while a start is submitted, else the first row of the mode's table that holds.
    [[nodiscard]] PrimaryAction primaryAction() const;
    [[nodiscard]] QString primaryButtonLabel() const;
    // A symbol name ("waveform", "folder.badge.plus", ...).
    [[nodiscard]] QString primaryButtonIcon() const;
    [[nodiscard]] bool isPrimaryActionDisabled() const;
    Q_INVOKABLE void performPrimaryAction();
    // Why a stems folder may be the wrong folder; none when it looks like a library (or stems are off).
    // The folder is read on a worker thread: a large or slow one never holds the window.
    [[nodiscard]] QCoro::Task<std::optional<QString>> stemsFolderWarning(std::optional<QString> path) const;
    void setShowingStemsFolderWarning(bool showing);
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void clearManualSet();

    // ---- Folder-access prompt (the view model's) ----
    [[nodiscard]] bool isShowingFileAccessPrompt() const;
    [[nodiscard]] QString fileAccessPromptTitle() const;
    [[nodiscard]] QString fileAccessPromptMessage() const;
    [[nodiscard]] QString fileAccessPromptPrimaryButtonTitle() const;
    [[nodiscard]] QString fileAccessPromptSecondaryButtonTitle() const;
    // The prompt's presented binding: false clears the prompt.
    Q_INVOKABLE void setShowingFileAccessPrompt(bool showing);
    QCoro::Task<> fileAccessPromptChooseFolder();
    Q_INVOKABLE void fileAccessPromptContinueWithoutStems();

    // The template pick's message: the number of Live sets and the folder's name.
    [[nodiscard]] QString templatePickMessage() const;

    // ---- Starting a generation ----
    // Returns at once; the start runs in a task of its own.
    Q_INVOKABLE void startGeneration();
    // The search roots, each opened; the caller ends the access (`endSearchRootAccess`).
    QStringList stemSearchRoots();
    void endSearchRootAccess();
    // ---- The look (GenerateViewLook.cpp) ----
    [[nodiscard]] bool isSubmittingGeneration() const;
    [[nodiscard]] QString projectName() const;
    void setProjectName(const QString& name);
    [[nodiscard]] QString outputEffectivePath() const;
    [[nodiscard]] QString stemsEffectivePath() const;
    [[nodiscard]] QString templateMode() const;
    [[nodiscard]] QString templateDisplayName() const;
    [[nodiscard]] QString templateProjectDir() const;
    [[nodiscard]] QString storedTemplateName() const;
    [[nodiscard]] QString templateValidationState() const;
    [[nodiscard]] QString templateValidationSummary() const;
    [[nodiscard]] bool isPreparingCustomTemplate() const;
    [[nodiscard]] QStringList templateCandidateNames() const;
    // The cards' and dialogs' buttons that start work of their own.
    Q_INVOKABLE void requestCustomTemplate();
    Q_INVOKABLE void requestOutputFolder();
    Q_INVOKABLE void requestStemsFolder();
    Q_INVOKABLE void chooseTemplateCandidateAt(int index);
    Q_INVOKABLE void fileAccessPromptChooseFolderFromDialog();
    Q_INVOKABLE void showHistory();
    Q_INVOKABLE void showSettings();

    // ---- The setup-required block ----
    [[nodiscard]] bool showsSetupBlock() const;
    [[nodiscard]] QString setupBlockMessage() const;
    [[nodiscard]] QString setupBlockSymbol() const;
    [[nodiscard]] QString setupBlockButtonText() const;
    [[nodiscard]] QString setupBlockBackText() const;
    Q_INVOKABLE void performSetupBlockPrimaryAction();
    Q_INVOKABLE void performSetupBlockBackAction();
    Q_INVOKABLE void trackSetupBlockShown();

    // Each of the last run starts, awaited by tests: done when the start has ended.
    [[nodiscard]] qint64 finishedStartCount() const { return m_finishedStartCount; }

    // ---- Previews ----
    // The design previews and the render tool (src/testing/previews) build their states with this
    // and the public operations; the app never calls it. The songs of the other mode are ignored.
    using ShownState = GenerateShownState;
    void showState(ShownState state);

Q_SIGNALS:
    // One signal per group of properties, so a binding re-evaluates only when its group changes.
    // The plan's date, worded anew in another language.
    void planHeaderChanged();
    void engineStatusChanged();
    // The output folder and the stems folder as the folder cards show them.
    void foldersChanged();
    void templateChanged();
    void optionsChanged();
    // What is said of the set's songs in either mode (whether it has any); also emitted when
    // a song part changed, and with it the song lists' rows are built anew.
    void songListsChanged();
    void projectNameChanged();
    void primaryActionChanged();
    // The alert, the stems-folder warning, the view model's questions, the template pick and the
    // Planning Center setup sheet.
    void dialogsChanged();
    void setupBlockChanged();

private:
    enum class Mode { plan, handEntered };
    GenerateView(GenerateViewEnvironment environment, QString serviceTypeID, QString planID, QString planTitle,
        QString planDates, Mode mode, QObject* parent);

    QCoro::Task<> runStart(std::optional<QString> locatorMode, QString guideLanguage);
    void showAlert(const QString& message);
    [[nodiscard]] std::optional<QString> stemsFolderPath() const;
    // The songs changed in a way the primary button may read: the lists and the button.
    void notifySongs();
    // The song parts built: the plan part, and the hand-entered set's on its screen. The screen's
    // events (shown, hidden, the stems switch and library, previews) reach each of them.
    [[nodiscard]] std::vector<GenerateMode*> parts() const;
    // Every group: a new language, or the set cleared.
    void notifyAll();
    void refreshRows();
    [[nodiscard]] bool isPCOMissing() const;
    // Tells the app state whether this screen, on display, shows its setup block (the tour waits).
    void tellSetupBlock();
    // The labels and markers options a plan starts with: those its last build was sent with, when
    // the app's current job is of this plan, else the defaults.
    void takePlanOptions();
    [[nodiscard]] GenerationMarkerMode keptMarkerMode() const;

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
    bool m_includeStems = true;
    bool m_isShowingAlert = false;
    QString m_alertMessage;
    bool m_isShowingStemsFolderWarning = false;
    QString m_stemsFolderWarningMessage;
    bool m_useWhisperLabels = true;
    GenerationMarkerMode m_markerMode = GenerationMarkerMode::regular;
    GuideLanguage m_guideLanguage = GuideLanguage::english;
    // The analytics event of the setup block went out for this presentation of the set.
    bool m_hasCapturedSetupBlockShown = false;
    bool m_isShowingPCOSetupSheet = false;
    std::optional<QUrl> m_templateDisambiguationProjectURL;
    std::vector<QUrl> m_templateDisambiguationCandidates;
    qint64 m_finishedStartCount = 0;
    // From a start's first press to the end of its submission (whatever the outcome).
    bool m_isStartingGeneration = false;
    bool m_isOnDisplay = false;
    // The app state was told this screen's setup block is up.
    QPointer<CorvaluneAppState> m_toldSetupBlock;
};
