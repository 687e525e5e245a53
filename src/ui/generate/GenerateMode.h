#pragma once

// What the generate screen asks of the mode it was opened in: a Planning Center plan's songs
// (`GeneratePlanSongs`) or the hand-entered set (`GenerateManualSet`). The screen owns its song
// parts and asks its mode, through this interface only, what both modes answer in their own way:
// whether the set has songs, the primary button's row of its table and what pressing it does, the
// start, where back leads and whether Planning Center must be set up first; and it tells each
// part of the screen's events.
//
// Lives on the main thread with its screen; no call throws.

#include "ui/generate/GenerateSongState.h"

#include "protocol/EnginePlanSong.h"
#include "state/Screen.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <vector>

struct EngineGenerationRequest;

// The footer's primary button, the first row of the mode's table that holds.
enum class GeneratePrimaryAction {
    building,
    fetchingSongs,
    retrySongFetch,
    nameProject,
    addSongs,
    oneStemDecision,
    stemDecisions,
    chooseOutput,
    reviewStemMatches,
    generateProject,
    // The set is ready, and the chosen template was saved in a newer Live than the build's target:
    // the press builds for the template's Live (the screen's row, never a mode's).
    buildForTemplateLive,
};

// What a press of the primary button leaves to the screen once the mode has done its own part
// (a retry of the load, the list of a song's found folders): nothing, an alert, the output
// folder's picker, or the start, straight away or after the stems-folder check.
struct GeneratePrimaryPress {
    enum class Step { none, alert, pickOutputFolder, start, checkStemsFolderThenStart };
    Step step = Step::none;
    QString alertMessage;
};

// What a start takes from the screen: its switches, fixed when the start was pressed.
struct GenerateStartOptions {
    bool includeStems = true;
    // A plan's label source; a hand-entered set has no Planning Center labels to choose.
    bool useWhisperLabels = true;
    std::optional<QString> locatorMode;
    QString guideLanguage;
    // A plan's project name (its title and date); a hand-entered set is named in its draft.
    std::optional<QString> projectName;
};

// What only the engine's answer, a stem search, the stems-folder check or the listing of a
// template folder leads to, shown as given without running any of it (design previews and the
// render tool). Each mode takes the songs of its own.
struct GenerateShownState {
    // The plan's songs as the engine gave them; the load still running, or failed.
    std::vector<EnginePlanSong> planSongs;
    bool isLoadingPlanSongs = false;
    std::optional<QString> planSongsError;
    // A plan song's stems by its position from 0, and the positions whose stems are skipped.
    std::map<qsizetype, PCOStemState> planStems;
    QSet<qsizetype> skippedPlanSongs;
    // The positions whose chosen folder was found gone at Build, with that folder.
    std::map<qsizetype, QString> goneFolders;
    // The hand-entered songs' found folders, and the songs still being searched.
    std::map<QUuid, std::vector<cvl::StemCandidate>> manualCandidates;
    QSet<QUuid> searchingManualSongs;
    // The stems-folder warning's message; none keeps it closed.
    std::optional<QString> stemsFolderWarning;
    // The alert of a start the output folder refused, which offers another folder; none keeps it closed.
    std::optional<QString> outputFolderAlert;
    // The pick among a template folder's Live sets: the folder and its sets.
    std::optional<QUrl> templateFolder;
    std::vector<QUrl> templateCandidates;
};

class GenerateMode {
public:
    virtual ~GenerateMode() = default;

    // ---- Songs ----
    [[nodiscard]] virtual bool hasSongs() const = 0;
    // Builds the rows anew (the screen's stems switch or library moved).
    virtual void refreshRows() = 0;

    // ---- Primary action ----
    // The mode's row of the table while no build is being submitted.
    [[nodiscard]] virtual GeneratePrimaryAction primaryAction(bool hasOutputFolder) const = 0;
    // The songs whose stems still wait for the user's decision, as the button counts them.
    [[nodiscard]] virtual qsizetype songsNeedingStemDecision() const = 0;
    // A symbol of the mode's own ahead of the output folder's; none leaves it to the folder.
    [[nodiscard]] virtual std::optional<QString> primaryButtonIcon() const = 0;
    // The button was pressed while no build is being submitted.
    virtual GeneratePrimaryPress pressPrimary(bool hasOutputFolder) = 0;

    // ---- Start ----
    // Prepares the songs' folder access and hands the mode's request over to the view model.
    virtual QCoro::Task<> start(GenerateStartOptions options) = 0;
    // The request of this set's last build when it is the app's current job: its options are
    // the ones the screen starts with.
    [[nodiscard]] virtual const EngineGenerationRequest* lastBuild() const = 0;

    // ---- Back and setup ----
    // Where the screen's way back leads.
    [[nodiscard]] virtual Screen backScreen() const = 0;
    // The mode needs a Planning Center connection before anything else.
    [[nodiscard]] virtual bool needsPlanningCenter() const = 0;

    // ---- The screen's events (every part the screen built hears them) ----
    virtual void appear() = 0;
    virtual void disappear() = 0;
    virtual void includeStemsChanged(bool include) = 0;
    // The stems library in use moved.
    virtual void stemsFolderChanged() = 0;
    virtual void showState(GenerateShownState& state) = 0;
};
