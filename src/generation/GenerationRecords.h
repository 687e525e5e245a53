#pragma once

// The small values the generation flow keeps while a submission waits for the user or is in
// flight. AcceptedJobContext lives in its own header because the job followers need only it.

#include "generation/AcceptedJobContext.h"

#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineManualGenerationRequest.h"
#include "protocol/StemMatchResult.h"
#include "state/Screen.h"
#include "protocol/templates/CTSetupGateAnswers.h"
#include "protocol/templates/CTSetupQuestion.h"
#include "protocol/templates/CTSongStructureQuestion.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One generation as it goes to the engine: a plan's request with the plan's title, or a
// hand-entered set's with the project's name. A submission that waits for the user's answer (to
// the partial-stems question, to the match review) is kept as one of these too.
struct PlanSubmission {
    EngineGenerationRequest request;
    QString planTitle;
    bool operator==(const PlanSubmission&) const = default;
};

struct ManualSubmission {
    EngineManualGenerationRequest request;
    QString projectName;
    bool operator==(const ManualSubmission&) const = default;
};

using Submission = std::variant<PlanSubmission, ManualSubmission>;

// The same submission, allowed to build without the stems of the songs the engine found none for.
[[nodiscard]] Submission withAllowPartialStems(const Submission& submission);
// The same submission, carrying the user's answer to the engine's stem-match review.
[[nodiscard]] Submission withConfirmedStemMatches(const Submission& submission, std::vector<StemMatchEntry> matches);

struct PartialStemsConfirmationState {
    QString title;
    QString message;
    QStringList skippedSongs;
    bool operator==(const PartialStemsConfirmationState&) const = default;
};

struct MatchReviewConfirmationState {
    StemMatchResult matchResult;
    QString planTitle;
    bool operator==(const MatchReviewConfirmationState&) const = default;
    // Strategy, match count and plan title: a new review gets a new sheet, the same one keeps it.
    [[nodiscard]] QString id() const;
};

struct FileAccessPromptState {
    QString title;
    QString message;
    QString primaryButtonTitle;
    QString secondaryButtonTitle;
    bool operator==(const FileAccessPromptState&) const = default;
};

// The template a request names, and the sandbox tokens that open it.
struct TemplateRequestContext {
    QString templateStrategy;
    std::optional<QString> selectedALSPath;
    std::optional<QString> customTemplateProjectDir;
    std::optional<QString> selectedALSSandboxToken;
    std::optional<QString> templateProjectDirSandboxToken;
    bool operator==(const TemplateRequestContext&) const = default;

    // Names the template in a plan's or a hand-entered set's request.
    void applyTo(EngineGenerationRequestFields& request) const
    {
        request.templateStrategy = templateStrategy;
        request.selectedALSPath = selectedALSPath;
        request.customTemplateProjectDir = customTemplateProjectDir;
        request.selectedALSSandboxToken = selectedALSSandboxToken;
        request.templateProjectDirSandboxToken = templateProjectDirSandboxToken;
    }
};

// What a submission sent and when; failure reports quote it.
struct SubmissionTransportContext {
    QString mode;
    QDateTime startedAt;
    double requestTimeoutSeconds = 2700;
    qint64 songCount = 0;
    qint64 stemPathCount = 0;
    std::optional<qint32> enginePID;
    std::optional<QString> outputFolder;
    std::optional<QString> projectName;
    QString generationPhase;

    // The seven keys failure details start from; `now` gives the elapsed seconds.
    [[nodiscard]] std::map<QString, QString> diagnosticsFields(const QDateTime& now) const;
};

// A generation parked until the user answers a custom template's song-structure questions. The
// root view takes it out of the view model and runs one of its actions.
struct PendingSetupQuestionsKickoff {
    QString templateID;
    QString planTitle;
    std::vector<CTSetupQuestion> questions;
    std::vector<CTSongStructureQuestion> songStructureQuestions;
    Screen returnScreen = Screen::modePicker();
    std::function<void()> cancelCleanup;
    std::function<void(const CTSetupGateAnswers&)> resume;
};

