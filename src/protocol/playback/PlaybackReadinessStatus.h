#pragma once

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QString>
#include <QStringView>

#include <optional>

// The verdict of a readiness check.
enum class PlaybackReadinessStatus { pass, warning, fail };

// "pass", "warning", "fail".
[[nodiscard]] QString rawValue(PlaybackReadinessStatus status);
// Exact match only; the lenient reading of engine replies is the JSON decoding below.
[[nodiscard]] std::optional<PlaybackReadinessStatus> playbackReadinessStatusFromRawValue(QStringView text);

template <> struct cvl::json::Decode<PlaybackReadinessStatus> {
    // The text is trimmed and lower-cased; a verdict we cannot read counts as a failed check rather
    // than passing unnoticed. A value that is not a string still fails (type mismatch).
    static PlaybackReadinessStatus decode(const Value& value);
};

template <> struct cvl::json::Encode<PlaybackReadinessStatus> {
    static QJsonValue encode(PlaybackReadinessStatus status) { return rawValue(status); }
};
