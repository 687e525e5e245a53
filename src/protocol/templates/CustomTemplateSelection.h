#pragma once

// The custom template a user is about to build with: where the template lives, where the songs go
// into it, how sure that placement is and what an inspection of the template found. The
// custom-template screens build it and hand it to the central app state.

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct CustomTemplateSelection {
    QString generationMode;
    QString customTemplateProjectDir;
    QString selectedAlsPath;
    std::optional<qint64> insertAfterTrackIndex;
    std::optional<qint64> insertBeforeTrackIndex;
    std::optional<double> insertionConfidence;
    std::optional<QString> insertionReason;
    bool confirmedByUser = false;
    std::optional<QString> inspectorValidationLevel;
    std::vector<QString> inspectorRiskCodes;
    std::optional<QString> insertAfterTrackId;
    std::optional<QString> insertAfterTrackName;
    std::optional<QString> insertBeforeTrackId;
    std::optional<QString> insertBeforeTrackName;

    // Field by field; a confidence that is not a number equals nothing, itself included.
    bool operator==(const CustomTemplateSelection&) const = default;

    static CustomTemplateSelection fromJson(const cvl::json::Value& value);
    // Absent optionals are left out; a confidence that is not finite cannot be written and throws
    // cvl::json::EncodingError.
    [[nodiscard]] QJsonObject toJson() const;
};
