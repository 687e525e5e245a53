#pragma once

// The small values the generation flow keeps while a submission waits for the user or is in
// flight. AcceptedJobContext lives in its own header because the job followers need only it.

#include "generation/AcceptedJobContext.h"

#include "engine/protocol/EngineGenerationRequest.h"
#include "engine/protocol/EngineManualGenerationRequest.h"
#include "engine/protocol/StemMatchResult.h"
#include "state/Screen.h"
#include "templates/records/CTSetupGateAnswers.h"
#include "templates/records/CTSetupQuestion.h"
#include "templates/records/CTSongStructureQuestion.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct PendingPartialStemsGeneration {
    EngineGenerationRequest request;
    QString planTitle;
    bool operator==(const PendingPartialStemsGeneration&) const = default;
};

struct PendingManualPartialStemsGeneration {
    EngineManualGenerationRequest request;
    QString projectName;
    bool operator==(const PendingManualPartialStemsGeneration&) const = default;
};

struct PendingMatchedGeneration {
    EngineGenerationRequest request;
    QString planTitle;
    bool operator==(const PendingMatchedGeneration&) const = default;
};

struct PendingManualMatchedGeneration {
    EngineManualGenerationRequest request;
    QString projectName;
    bool operator==(const PendingManualMatchedGeneration&) const = default;
};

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

struct TemplateRequestContext {
    QString templateStrategy;
    std::optional<QString> selectedALSPath;
    std::optional<QString> customTemplateProjectDir;
    std::optional<QString> selectedALSSandboxToken;
    std::optional<QString> templateProjectDirSandboxToken;
    bool operator==(const TemplateRequestContext&) const = default;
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

// The folders a plan generation holds open, as preparePathAccess found them.
struct GenerationPathAccess {
    QString outputPath;
    std::optional<QString> stemsPath;
    // The stems library followed by the additional libraries; only with two or more.
    std::optional<std::vector<QString>> stemsRoots;
    std::vector<QString> additionalPaths;
    std::vector<QString> activeStemReadRoots;
    bool operator==(const GenerationPathAccess&) const = default;
};

// The sandbox tokens of a plan request, named after the request fields they fill.
struct GenerationSandboxTokens {
    QString outputPathSandboxToken;
    std::optional<QString> stemsSandboxToken;
    std::optional<std::map<QString, QString>> stemsRootsSandboxTokens;
    std::optional<std::vector<PCOSongOverride>> songs;
    bool operator==(const GenerationSandboxTokens&) const = default;
};

// A folder the generation needs could not be opened; the message is the user's.
class GenerationAccessPreparationError : public std::exception {
public:
    explicit GenerationAccessPreparationError(QString message);
    [[nodiscard]] const QString& errorDescription() const { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// The song audio needs a folder or drive the user has to choose (again).
class FileAccessRequiredError : public std::exception {
public:
    explicit FileAccessRequiredError(bool restoreAccess);
    [[nodiscard]] bool restoreAccess() const { return m_restoreAccess; }
    [[nodiscard]] static QString errorDescription();
    [[nodiscard]] const char* what() const noexcept override;

private:
    bool m_restoreAccess = false;
};

// A song's own stem folder got no read token.
class StemOverrideAccessError : public std::exception {
public:
    StemOverrideAccessError(QString context, QString pathLabel);
    [[nodiscard]] const QString& context() const { return m_context; }
    [[nodiscard]] const QString& pathLabel() const { return m_pathLabel; }
    [[nodiscard]] static QString errorDescription();
    // "STEM_TOKEN_FATAL_2026_06_22 <context> path_label=<label>".
    [[nodiscard]] QString failureReason() const;
    // The type and its fields, for log lines.
    [[nodiscard]] QString debugDescription() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_context;
    QString m_pathLabel;
    std::string m_what;
};
