#pragma once

// The body of the engine's "POST /generate" for a hand-entered set list. Like the service-plan
// request it is never changed in place; its with... copies are built anew, so they always say
// "source": "manual", except the idempotency copy that keeps an existing key (it returns the
// request unchanged).
//
// The request holds the user's access token and sandbox tokens. Log, print or store it only through
// redactedDescription() (or the QDebug operator, which uses it).

#include "protocol/EngineGenerationRequestFields.h"
#include "protocol/StemMatchResult.h"

#include "protocol/templates/CTSetupAnswersEnvelope.h"
#include "protocol/templates/CTSongStructureAnswersEnvelope.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class QDebug;

struct ManualSongPayload {
    QString title;
    QString key;
    double bpm = 0.0;
    QString timeSignature;
    qint64 length = 0;
    std::vector<QString> sections;
    std::optional<QString> stemOverride;
    std::optional<QString> sourcePath;
    // A secret: never logged (see the request's redacted description).
    std::optional<QString> stemOverrideSandboxToken;

    bool operator==(const ManualSongPayload&) const = default;

    static ManualSongPayload fromJson(const cvl::json::Value& value);
    // A non-finite tempo fails with cvl::json::EncodingError.
    [[nodiscard]] QJsonObject toJson() const;
};

struct EngineManualGenerationRequest : EngineGenerationRequestFields {
    // "manual" in every request the application builds; a decoded one keeps what it read.
    QString source = QStringLiteral("manual");
    QString projectName;
    QString outputDir;
    std::optional<QString> outputDirSandboxToken;
    std::optional<QString> stemsDir;
    std::vector<ManualSongPayload> songs;
    std::optional<bool> includeDynamicSections;
    std::optional<QString> stemsDirSandboxToken;

    bool operator==(const EngineManualGenerationRequest&) const = default;

    static inline const QString manualSource = QStringLiteral("manual");

    [[nodiscard]] EngineManualGenerationRequest withAllowPartialStems(bool allow) const;
    // Keeps a key that is already there and not blank (the request is returned unchanged);
    // otherwise sets `key` as passed.
    [[nodiscard]] EngineManualGenerationRequest withIdempotencyKey(const QString& key) const;
    [[nodiscard]] EngineManualGenerationRequest withConfirmedStemMatches(std::vector<StemMatchEntry> matches) const;
    [[nodiscard]] EngineManualGenerationRequest withSongStructureAnswers(CTSongStructureAnswersEnvelope answers) const;

    // For logs and diagnostics: the JSON form with the access token and every sandbox token hidden.
    [[nodiscard]] QString redactedDescription() const;

    static EngineManualGenerationRequest fromJson(const cvl::json::Value& value);
    // A non-finite number (a song's tempo) fails with cvl::json::EncodingError.
    [[nodiscard]] QJsonObject toJson() const;

private:
    // A copy as the initialiser would build it: every field carried over, the source "manual".
    [[nodiscard]] EngineManualGenerationRequest rebuilt() const;
};

QDebug operator<<(QDebug debug, const EngineManualGenerationRequest& request);
