/*
 * Maps the routing modes to their texts and back. The switch in rawValue is the table both
 * directions use: the decoder calls playbackRoutingModeFromRawValue, which compares the input with
 * rawValue of each mode in the array. A new mode therefore needs a switch case and an array entry.
 */
#include "protocol/playback/PlaybackRoutingMode.h"

QString rawValue(PlaybackRoutingMode mode)
{
    switch (mode) {
    case PlaybackRoutingMode::stereo:
        return QStringLiteral("stereo");
    case PlaybackRoutingMode::autopan:
        return QStringLiteral("autopan");
    case PlaybackRoutingMode::multiout:
        return QStringLiteral("multiout");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return QStringLiteral("stereo");
}

std::optional<PlaybackRoutingMode> playbackRoutingModeFromRawValue(QStringView text)
{
    for (PlaybackRoutingMode mode : allPlaybackRoutingModes()) {
        if (text == rawValue(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

const std::array<PlaybackRoutingMode, 3>& allPlaybackRoutingModes()
{
    static constexpr std::array<PlaybackRoutingMode, 3> modes { PlaybackRoutingMode::stereo,
        PlaybackRoutingMode::autopan, PlaybackRoutingMode::multiout };
    return modes;
}

PlaybackRoutingMode cvl::json::Decode<PlaybackRoutingMode>::decode(const Value& value)
{
    const QString text = value.toString();
    if (auto mode = playbackRoutingModeFromRawValue(text)) {
        return *mode;
    }
    // Nothing is returned after this call, so decode relies on fail not returning.
    value.fail(QStringLiteral("Cannot initialize PlaybackRoutingMode from invalid String value %1").arg(text));
}
