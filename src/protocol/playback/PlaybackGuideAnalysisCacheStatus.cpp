/*
 * Maps the cache outcome between its JSON text and an enumeration through one table, searched by
 * text when reading and by kind when writing. A text outside the table is carried along with the
 * unknown kind, so it can be written again.
 */
#include "protocol/playback/PlaybackGuideAnalysisCacheStatus.h"

#include "protocol/playback/PlaybackCoding.h"

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

struct CacheStatusText {
    PlaybackGuideAnalysisCacheStatus::Kind kind;
    QStringView raw;
};

using Kind = PlaybackGuideAnalysisCacheStatus::Kind;

// Texts must be lower case without outer white space, because they are compared with normalized
// input. `Kind::unknown` has no row, which is what sends `rawValue` on to its fallback.
constexpr std::array<CacheStatusText, 8> kNamedStatuses { {
    { Kind::hit, u"hit" },
    { Kind::miss, u"miss" },
    { Kind::refreshed, u"refreshed" },
    { Kind::bypassed, u"bypassed" },
    { Kind::unavailable, u"unavailable" },
    { Kind::readError, u"read_error" },
    { Kind::writeError, u"write_error" },
    { Kind::hitRuntimeUnavailable, u"hit_runtime_unavailable" },
} };

} // namespace

PlaybackGuideAnalysisCacheStatus::PlaybackGuideAnalysisCacheStatus(Kind kind)
    : m_kind(kind)
{
}

PlaybackGuideAnalysisCacheStatus PlaybackGuideAnalysisCacheStatus::unknown(std::optional<QString> text)
{
    PlaybackGuideAnalysisCacheStatus status(Kind::unknown);
    status.m_unknownText = std::move(text);
    return status;
}

QString PlaybackGuideAnalysisCacheStatus::rawValue() const
{
    for (const CacheStatusText& entry : kNamedStatuses) {
        if (entry.kind == m_kind) {
            return entry.raw.toString();
        }
    }
    return m_unknownText.value_or(u"unknown"_s);
}

PlaybackGuideAnalysisCacheStatus PlaybackGuideAnalysisCacheStatus::fromJson(const cvl::json::Value& value)
{
    if (!value.isString()) {
        return unknown(std::nullopt);
    }
    // For example, " Read_Error " becomes "read_error" and gives `Kind::readError`; an unlisted "
    // Stale " is kept as "stale", not in its original spelling.
    QString text = cvl::playback::normalizedEnumText(value.json().toString());
    for (const CacheStatusText& entry : kNamedStatuses) {
        if (text == entry.raw) {
            return { entry.kind };
        }
    }
    return unknown(std::move(text));
}

bool operator==(const PlaybackGuideAnalysisCacheStatus& a, const PlaybackGuideAnalysisCacheStatus& b)
{
    return a.m_kind == b.m_kind && cvl::playback::fieldEqual(a.m_unknownText, b.m_unknownText);
}
