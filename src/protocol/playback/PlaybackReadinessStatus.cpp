/*
 * Converts verdicts to text and reads them back in two ways: an exact lookup that can answer "no
 * match", and a JSON decoder that settles on a failed check instead.
 */
#include "protocol/playback/PlaybackReadinessStatus.h"

#include "protocol/playback/PlaybackCoding.h"

QString rawValue(PlaybackReadinessStatus status)
{
    switch (status) {
    case PlaybackReadinessStatus::pass:
        return QStringLiteral("pass");
    case PlaybackReadinessStatus::warning:
        return QStringLiteral("warning");
    case PlaybackReadinessStatus::fail:
        return QStringLiteral("fail");
    }
    return QStringLiteral("fail");
}

std::optional<PlaybackReadinessStatus> playbackReadinessStatusFromRawValue(QStringView text)
{
    for (auto status :
        { PlaybackReadinessStatus::pass, PlaybackReadinessStatus::warning, PlaybackReadinessStatus::fail }) {
        // No normalising happens here, so "Pass" finds no match, although the JSON decoder reads
        // it as pass.
        if (text == rawValue(status)) {
            return status;
        }
    }
    return std::nullopt;
}

PlaybackReadinessStatus cvl::json::Decode<PlaybackReadinessStatus>::decode(const Value& value)
{
    const QString text = cvl::playback::normalizedEnumText(value.toString());
    if (text == u"pass") {
        return PlaybackReadinessStatus::pass;
    }
    if (text == u"warning") {
        return PlaybackReadinessStatus::warning;
    }
    // The text "fail" has no branch of its own and lands here with the empty text and unfamiliar
    // words.
    return PlaybackReadinessStatus::fail;
}
