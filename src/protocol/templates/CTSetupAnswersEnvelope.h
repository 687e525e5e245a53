#pragma once

// The user's track-role answers for a custom template, tied to the template and to the question set
// by the engine's two fingerprints.

#include "protocol/templates/CTJSONValue.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct CTSetupAnswer {
    QString stableRef;
    QString role;
    std::optional<QString> branchTarget;
    // With "stem_lane": the stems the user gave the track, one of its question's stem roles.
    std::optional<QString> stems;

    bool operator==(const CTSetupAnswer&) const = default;

    static CTSetupAnswer fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

struct CTSetupAnswersEnvelope {
    CTJSONValue templateFingerprint;
    CTJSONValue questionSetFingerprint;
    std::vector<CTSetupAnswer> answers;

    bool operator==(const CTSetupAnswersEnvelope&) const = default;

    // No envelope without answers, without two fingerprints with content, or when an
    // "inst_rack_branch" answer has no usable branch target; otherwise the values exactly as given.
    static std::optional<CTSetupAnswersEnvelope> make(std::optional<CTJSONValue> templateFingerprint,
        std::optional<CTJSONValue> questionSetFingerprint, std::vector<CTSetupAnswer> answers);

    static CTSetupAnswersEnvelope fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
