#pragma once

// The small values the generation flow keeps while a submission waits for the user or is in
// flight. AcceptedJobContext lives in its own header because the job followers need only it.

#include "generation/AcceptedJobContext.h"

#include "engine/protocol/EngineGenerationRequest.h"
#include "engine/protocol/EngineManualGenerationRequest.h"
#include "engine/protocol/StemMatchResult.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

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
