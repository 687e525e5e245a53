#pragma once

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QString>

// Where the sections of a song came from.
enum class PlaybackReadinessSectionSource { guideDetected, fallback, fullSong, unknown };

// "guide_detected", "fallback", "full_song", "unknown".
[[nodiscard]] QString rawValue(PlaybackReadinessSectionSource source);

template <> struct cvl::json::Decode<PlaybackReadinessSectionSource> {
    // Never fails on a present value: the text is trimmed and lower-cased, and anything we cannot
    // read (another text, a number, an object) is `unknown`, so a new engine word does not reject
    // a whole readiness reply.
    static PlaybackReadinessSectionSource decode(const Value& value);
};

template <> struct cvl::json::Encode<PlaybackReadinessSectionSource> {
    static QJsonValue encode(PlaybackReadinessSectionSource source) { return rawValue(source); }
};
