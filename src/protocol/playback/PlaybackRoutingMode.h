#pragma once

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The output routing a readiness check validates and a playback session uses. Only the exact
// texts are accepted: a mode the application does not know must not silently become another.
enum class PlaybackRoutingMode { stereo, autopan, multiout };

// "stereo", "autopan", "multiout"; also the mode's identity in pickers.
[[nodiscard]] QString rawValue(PlaybackRoutingMode mode);
// Exact match only: no trimming, no case folding.
[[nodiscard]] std::optional<PlaybackRoutingMode> playbackRoutingModeFromRawValue(QStringView text);
// In picker order.
[[nodiscard]] const std::array<PlaybackRoutingMode, 3>& allPlaybackRoutingModes();

template <> struct cvl::json::Decode<PlaybackRoutingMode> {
    // A string that is not one of the three texts is corrupted data; anything else a type mismatch.
    static PlaybackRoutingMode decode(const Value& value);
};

template <> struct cvl::json::Encode<PlaybackRoutingMode> {
    static QJsonValue encode(PlaybackRoutingMode mode) { return rawValue(mode); }
};
