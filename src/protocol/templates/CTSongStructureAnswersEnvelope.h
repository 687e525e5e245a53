#pragma once

// The user's answers to song-structure questions, tied to the question set they answer by the
// engine's fingerprint so the engine can tell stale answers from current ones.

#include "protocol/templates/CTJSONValue.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct CTSongStructureAnswer {
    QString id;
    QString choice;

    bool operator==(const CTSongStructureAnswer&) const = default;

    static CTSongStructureAnswer fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

struct CTSongStructureAnswersEnvelope {
    CTJSONValue questionSetFingerprint;
    std::vector<CTSongStructureAnswer> answers;

    bool operator==(const CTSongStructureAnswersEnvelope&) const = default;

    // No envelope without answers, without a fingerprint with content, or when an answer's id or
    // choice is blank; otherwise the values exactly as given (nothing trimmed or reordered).
    static std::optional<CTSongStructureAnswersEnvelope> make(
        std::optional<CTJSONValue> questionSetFingerprint, std::vector<CTSongStructureAnswer> answers);

    static CTSongStructureAnswersEnvelope fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
