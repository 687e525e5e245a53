/*
 * Defines a small value of three optional booleans with JSON conversion and equality.
 */
#pragma once

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

// The guarantees the check gives.
struct PlaybackReadinessPrivacy {
    // Writing if (noRawAudioOutput) asks whether a value arrived, not whether it is true; a
    // received false passes that test.
    std::optional<bool> noRawAudioOutput;
    std::optional<bool> noUpload;
    std::optional<bool> pathsRedacted;

    static PlaybackReadinessPrivacy fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PlaybackReadinessPrivacy& other) const;

private:
    // A further field must be listed here to take part in equality.
    [[nodiscard]] auto tied() const { return std::tie(noRawAudioOutput, noUpload, pathsRedacted); }
};
