#pragma once

// The body of the engine's "POST /generate" for a Planning Center service plan. A request is never
// changed in place: each change is a copy made by one of the with... operations, which carry every
// other field over, so the idempotency key of the first submission travels with every resubmission.
//
// The request holds the user's access token and folder-access tokens. Log, print or store it
// only through redactedDescription() (or the QDebug operator, which uses it).

#include "protocol/PCOSongOverride.h"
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

struct EngineGenerationRequest : EngineGenerationRequestFields {
    struct Options {
        bool includeStems = false;

        bool operator==(const Options&) const = default;

        static Options fromJson(const cvl::json::Value& value);
        [[nodiscard]] QJsonObject toJson() const;
    };

    QString serviceTypeID;
    QString planID;
    QString outputPath;
    std::optional<QString> outputPathSandboxToken;
    std::optional<QString> stemsPath;
    std::optional<QString> projectName;
    std::optional<QString> abletonVersion;
    Options options;
    bool includeDynamicSections = false;
    std::optional<QString> projectLabelSource;
    std::optional<QString> stemsSandboxToken;
    std::optional<std::vector<PCOSongOverride>> songs;

    bool operator==(const EngineGenerationRequest&) const = default;

    [[nodiscard]] EngineGenerationRequest withAllowPartialStems(bool allow) const;
    // Keeps a key that is already there and not blank (exactly as it is); otherwise sets `key` as
    // passed.
    [[nodiscard]] EngineGenerationRequest withIdempotencyKey(const QString& key) const;
    [[nodiscard]] EngineGenerationRequest withConfirmedStemMatches(std::vector<StemMatchEntry> matches) const;
    [[nodiscard]] EngineGenerationRequest withSongStructureAnswers(CTSongStructureAnswersEnvelope answers) const;

    // For logs and diagnostics: the JSON form with the access token and every sandbox token hidden.
    [[nodiscard]] QString redactedDescription() const;

    static EngineGenerationRequest fromJson(const cvl::json::Value& value);
    // A non-finite number (a song's tempo) fails with cvl::json::EncodingError.
    [[nodiscard]] QJsonObject toJson() const;
};

QDebug operator<<(QDebug debug, const EngineGenerationRequest& request);

// True when `key` holds something other than white space and line breaks.
[[nodiscard]] bool hasUsableIdempotencyKey(const std::optional<QString>& key);
