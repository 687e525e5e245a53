/*
 * Maps the session drivers to their texts and back, with rawValue as the table for both
 * directions. Reading walks the array and compares each driver's text with the input, so a driver
 * that is in the switch but not in the array could be written but not read.
 */
#include "protocol/playback/PlaybackSessionDriver.h"

QString rawValue(PlaybackSessionDriver driver)
{
    switch (driver) {
    case PlaybackSessionDriver::fake:
        return QStringLiteral("fake");
    case PlaybackSessionDriver::sounddevice:
        return QStringLiteral("sounddevice");
    }
    return QStringLiteral("fake");
}

std::optional<PlaybackSessionDriver> playbackSessionDriverFromRawValue(QStringView text)
{
    for (PlaybackSessionDriver driver : allPlaybackSessionDrivers()) {
        if (text == rawValue(driver)) {
            return driver;
        }
    }
    return std::nullopt;
}

const std::array<PlaybackSessionDriver, 2>& allPlaybackSessionDrivers()
{
    static constexpr std::array<PlaybackSessionDriver, 2> drivers { PlaybackSessionDriver::fake,
        PlaybackSessionDriver::sounddevice };
    return drivers;
}

PlaybackSessionDriver cvl::json::Decode<PlaybackSessionDriver>::decode(const Value& value)
{
    const QString text = value.toString();
    if (auto driver = playbackSessionDriverFromRawValue(text)) {
        return *driver;
    }
    // The decoder has no return after this, so it depends on fail not coming back.
    value.fail(QStringLiteral("Cannot initialize PlaybackSessionDriver from invalid String value %1").arg(text));
}
