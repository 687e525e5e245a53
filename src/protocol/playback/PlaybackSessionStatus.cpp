/*
 * Turns the engine's status texts into kinds and back, with one table giving each named kind its
 * wire text and its label. Reading normalizes the text and searches the table; whatever is not
 * found becomes unknown and keeps its text, which rawValue later writes out again.
 */
#include "protocol/playback/PlaybackSessionStatus.h"

#include "protocol/playback/PlaybackCoding.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

struct StatusText {
    PlaybackSessionStatus::Kind kind;
    QStringView raw;
    QStringView label;
};

// Kind::unknown has no row on purpose: namedStatus then returns null for it, which sends rawValue
// and displayLabel to their fallbacks. A new kind without a row would be treated as unknown there.
constexpr std::array<StatusText, 9> kNamedStatuses { {
    { PlaybackSessionStatus::Kind::created, u"created", u"Created" },
    { PlaybackSessionStatus::Kind::preparing, u"preparing", u"Preparing" },
    { PlaybackSessionStatus::Kind::ready, u"ready", u"Ready" },
    { PlaybackSessionStatus::Kind::playing, u"playing", u"Playing" },
    { PlaybackSessionStatus::Kind::paused, u"paused", u"Paused" },
    { PlaybackSessionStatus::Kind::stopped, u"stopped", u"Stopped" },
    { PlaybackSessionStatus::Kind::fading, u"fading", u"Fading" },
    { PlaybackSessionStatus::Kind::disposed, u"disposed", u"Disposed" },
    { PlaybackSessionStatus::Kind::error, u"error", u"Error" },
} };

const StatusText* namedStatus(PlaybackSessionStatus::Kind kind)
{
    for (const StatusText& entry : kNamedStatuses) {
        if (entry.kind == kind) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

PlaybackSessionStatus::PlaybackSessionStatus(Kind kind)
    : m_kind(kind)
{
}

PlaybackSessionStatus PlaybackSessionStatus::unknown(std::optional<QString> text)
{
    PlaybackSessionStatus status(Kind::unknown);
    // The only place that sets the text, so named statuses carry none.
    status.m_unknownText = std::move(text);
    return status;
}

QString PlaybackSessionStatus::rawValue() const
{
    if (const StatusText* entry = namedStatus(m_kind)) {
        return entry->raw.toString();
    }
    return m_unknownText.value_or(u"unknown"_s);
}

QString PlaybackSessionStatus::displayLabel() const
{
    if (const StatusText* entry = namedStatus(m_kind)) {
        return entry->label.toString();
    }
    return u"Unknown"_s;
}

PlaybackSessionStatus PlaybackSessionStatus::fromJson(const cvl::json::Value& value)
{
    if (!value.isString()) {
        return unknown(std::nullopt);
    }
    // Matching uses the normalized text, so " Playing " is found as "playing", while " Warming "
    // is kept as "warming".
    QString text = cvl::playback::normalizedEnumText(value.json().toString());
    for (const StatusText& entry : kNamedStatuses) {
        if (text == entry.raw) {
            return { entry.kind };
        }
    }
    // The text "unknown" also ends here and is carried along, so it is unequal to a status without
    // a text although both write "unknown".
    return unknown(std::move(text));
}

bool operator==(const PlaybackSessionStatus& a, const PlaybackSessionStatus& b)
{
    return a.m_kind == b.m_kind && cvl::playback::fieldEqual(a.m_unknownText, b.m_unknownText);
}
