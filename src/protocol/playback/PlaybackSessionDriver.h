#pragma once

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The output driver a playback session is created with: the silent test driver or the sound
// device. Only the exact texts are accepted.
enum class PlaybackSessionDriver { fake, sounddevice };

// "fake", "sounddevice"; also the driver's identity in pickers.
[[nodiscard]] QString rawValue(PlaybackSessionDriver driver);
// Exact match only: no trimming, no case folding.
[[nodiscard]] std::optional<PlaybackSessionDriver> playbackSessionDriverFromRawValue(QStringView text);
[[nodiscard]] const std::array<PlaybackSessionDriver, 2>& allPlaybackSessionDrivers();

template <> struct cvl::json::Decode<PlaybackSessionDriver> {
    static PlaybackSessionDriver decode(const Value& value);
};

template <> struct cvl::json::Encode<PlaybackSessionDriver> {
    static QJsonValue encode(PlaybackSessionDriver driver) { return rawValue(driver); }
};
