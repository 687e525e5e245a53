/*
 * Converts section sources to their JSON texts and back. The decoder compares against rawValue, so
 * both directions share one set of spellings.
 */
#include "protocol/playback/PlaybackReadinessSectionSource.h"

#include "protocol/playback/PlaybackCoding.h"

QString rawValue(PlaybackReadinessSectionSource source)
{
    switch (source) {
    case PlaybackReadinessSectionSource::guideDetected:
        return QStringLiteral("guide_detected");
    case PlaybackReadinessSectionSource::fallback:
        return QStringLiteral("fallback");
    case PlaybackReadinessSectionSource::fullSong:
        return QStringLiteral("full_song");
    case PlaybackReadinessSectionSource::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return QStringLiteral("unknown");
}

PlaybackReadinessSectionSource cvl::json::Decode<PlaybackReadinessSectionSource>::decode(const Value& value)
{
    if (!value.isString()) {
        return PlaybackReadinessSectionSource::unknown;
    }
    const QString text = cvl::playback::normalizedEnumText(value.json().toString());
    // `unknown` is not in the list because its text reaches the same result through the final
    // return. A new enumerator must be added here, or its own text would decode as `unknown`.
    for (auto source : { PlaybackReadinessSectionSource::guideDetected, PlaybackReadinessSectionSource::fallback,
             PlaybackReadinessSectionSource::fullSong }) {
        if (text == rawValue(source)) {
            return source;
        }
    }
    return PlaybackReadinessSectionSource::unknown;
}
