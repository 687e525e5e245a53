#pragma once

// The one record for a failure that crosses between the application and the engine helper, whether
// the engine reported it or the application's own engine-facing work produced it. Screens and the
// generation flow decide by its queries (cancelled, stems problem, output-folder problem, ...).
//
// It is thrown by value where an operation fails with it (`throw payload;`), so catch it by type.

#include "protocol/templates/CTJSONValue.h"
#include "protocol/templates/CTSongStructureQuestion.h"

#include "support/json/JsonDecoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

struct EngineStreamEventEnvelope;

struct EngineStructuredErrorPayload {
    QString code;
    QString message;
    std::optional<QString> failureReason;
    std::map<QString, QString> details;
    std::optional<qint64> exitCode;
    std::optional<QString> jobID;
    std::optional<qint64> sequence;
    std::optional<QDateTime> timestamp;
    std::optional<std::vector<CTSongStructureQuestion>> heldSongStructureQuestions;
    std::optional<CTJSONValue> heldSongStructureQuestionSetFingerprint;

    bool operator==(const EngineStructuredErrorPayload&) const = default;

    // The way the application builds a payload: the details are normalised, and a timestamp that is
    // not passed is now (pass std::nullopt for none).
    static EngineStructuredErrorPayload make(QString code, QString message,
        std::optional<QString> failureReason = std::nullopt, std::map<QString, QString> details = {},
        std::optional<qint64> exitCode = std::nullopt, std::optional<QString> jobID = std::nullopt,
        std::optional<qint64> sequence = std::nullopt,
        std::optional<QDateTime> timestamp = QDateTime::currentDateTimeUtc(),
        std::optional<std::vector<CTSongStructureQuestion>> heldSongStructureQuestions = std::nullopt,
        std::optional<CTJSONValue> heldSongStructureQuestionSetFingerprint = std::nullopt);

    // The details with "raw_error_code" always present and "selected_folder_source" filled in when
    // it can be inferred.
    static std::map<QString, QString> normalizedDetails(const QString& code, const QString& message,
        const std::optional<QString>& failureReason, const std::map<QString, QString>& details);
    static std::optional<QString> inferSelectedFolderSource(const QString& code, const QString& message,
        const std::optional<QString>& failureReason, const std::map<QString, QString>& details);

    // A failure built from a failed job event; `fallbackCode` serves when the event data names none
    // (the readers pass the event's kind), and the event's type when there is no fallback either.
    static EngineStructuredErrorPayload fromStreamEvent(
        const EngineStreamEventEnvelope& envelope, const std::optional<QString>& fallbackCode);

    // code + "|" + message: two failures with the same code and message share it.
    [[nodiscard]] QString id() const;
    // The message, with the failure reason in parentheses unless it is only a job state word.
    [[nodiscard]] QString errorDescription() const;
    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] QString rawErrorCode() const;
    [[nodiscard]] bool isStemsProblem() const;
    [[nodiscard]] bool isStemsFolderProblem() const;
    [[nodiscard]] bool isOutputFolderProblem() const;
    [[nodiscard]] bool isPlanningCenterCredentialsProblem() const;
    [[nodiscard]] std::optional<QString> selectedFolderSource() const;

    // Stores what it reads; the details are not normalised.
    static EngineStructuredErrorPayload fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
