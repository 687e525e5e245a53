#pragma once

// The generation view model as the generate screen uses it: the questions it publishes for the
// screen (partial stems, folder access, a one-off alert), the preparation of a plan start (folder
// access, sandbox tokens, the template part of the request) and the hand-offs of a plan request
// and of a hand-entered set. The screen holds this seam only, so it can be tested with a fake and
// so the view model may grow without the screen following every change.

#include "discovery/KeyTransposition.h"
#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "protocol/PCOSongOverride.h"
#include "generation/GenerationPathAccess.h"
#include "generation/GenerationRecords.h"
#include "generation/TemplateSetupGate.h"
#include "model/ManualSong.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FolderAccessTokens;

// What the screen hands over to start a hand-entered set, in the order the view model takes it.
struct ManualGenerationStart {
    QString projectName;
    std::vector<ManualSong> songs;
    std::optional<QString> stemsPath;
    std::optional<QStringList> searchRoots;
    std::optional<QString> locatorMode;
    std::optional<QString> guideLanguage;
    std::optional<cvl::KeyTransposition::TransposeMap> transpositions;

    bool operator==(const ManualGenerationStart&) const = default;
};

class GenerateGenerationFlow : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~GenerateGenerationFlow() override = default;

    // ---- Published state ----
    [[nodiscard]] virtual bool isSubmittingGeneration() const = 0;
    [[nodiscard]] virtual bool isPlanWaitingForPartialStems() const = 0;
    [[nodiscard]] virtual std::optional<PartialStemsConfirmationState> partialStemsConfirmation() const = 0;
    [[nodiscard]] virtual bool isManualSetWaitingForPartialStems() const = 0;
    [[nodiscard]] virtual std::optional<QString> transientAlertMessage() const = 0;
    // Whether that alert's fix is choosing another output folder (a hand-entered set's start refused
    // by it), which the screen then offers with the alert.
    [[nodiscard]] virtual bool transientAlertOffersOutputFolder() const { return false; }
    virtual void setTransientAlertMessage(std::optional<QString> message) = 0;
    [[nodiscard]] virtual std::optional<FileAccessPromptState> fileAccessPrompt() const = 0;
    virtual void setFileAccessPrompt(std::optional<FileAccessPromptState> prompt) = 0;

    // ---- Answers to the partial-stems question ----
    // Takes the pending hand-entered set over for a continuation in one step: marks a
    // continuation as under way, clears the pending value and the confirmation, and returns the
    // value (none, changing nothing, when none is pending).
    virtual std::optional<ManualSubmission> beginManualPartialStemsContinuation() = 0;
    virtual void continuePartialStemsGeneration() = 0;
    virtual void cancelPartialStemsGeneration() = 0;
    virtual void dismissPartialStemsConfirmation() = 0;
    virtual void cancelMatchReviewIfPresented() = 0;

    // ---- A plan start ----
    // Throws FileAccessRequiredError, GenerationStartError or another error with a description.
    virtual QCoro::Task<GenerationPathAccess> preparePathAccess(bool includeStems, bool skipStemsPath) = 0;
    // Keeps `folderTokens` as the generation's token record. Throws as preparePathAccess.
    virtual QCoro::Task<GenerationSandboxTokens> prepareSandboxTokens(GenerationPathAccess access,
        std::shared_ptr<FolderAccessTokens> folderTokens, std::optional<std::vector<PCOSongOverride>> songOverrides)
        = 0;
    // Throws an error with a description.
    virtual TemplateRequestContext makeTemplateRequestContext() = 0;
    [[nodiscard]] virtual std::optional<QString> customTemplateIDForSubmission() const = 0;
    // The questions a build inside the Live set at `alsPath` will ask before it goes (their
    // prompts); none by default.
    [[nodiscard]] virtual QStringList templateQuestionsAhead(const QString& alsPath) const
    {
        Q_UNUSED(alsPath);
        return {};
    }
    // The check of the Live set at `alsPath` with the answers a build would carry; none by default.
    [[nodiscard]] virtual std::optional<TemplateSetupGate::Ahead> templateCheckAhead(const QString& alsPath) const
    {
        Q_UNUSED(alsPath);
        return std::nullopt;
    }
    // The signed-in user's engine token; none when there is none.
    [[nodiscard]] virtual std::optional<QString> accessToken() const = 0;
    virtual void presentSongAudioAccessPrompt(bool restoreAccess) = 0;
    virtual void releaseGenerationAccess() = 0;

    // ---- Hand-offs (never throw; outcomes land in the published state) ----
    virtual QCoro::Task<> submitGeneration(EngineGenerationRequest request, QString planTitle) = 0;
    virtual QCoro::Task<> submitManualGeneration(EngineManualGenerationRequest request, QString projectName) = 0;
    virtual QCoro::Task<> startManualGeneration(ManualGenerationStart start) = 0;

Q_SIGNALS:
    // Any published value above changed.
    void stateChanged();
    void transientAlertMessageChanged();
};
