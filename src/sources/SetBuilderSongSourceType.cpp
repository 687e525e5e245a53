/*
 * Maps the song source types to their stored texts and reads them back from JSON, including texts
 * in an older form. Writing, the case list and the plain text lookup use the current table only;
 * JSON decoding tries that table first and then the older one.
 */
#include "sources/SetBuilderSongSourceType.h"

#include "support/json/RawValueTable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Type = SetBuilderSongSourceType;

constexpr cvl::json::RawValueTable<Type, 4> rawValues { {
    { Type::stems, u"stems" },
    { Type::songSession, u"song_session" },
    { Type::both, u"both" },
    { Type::structureOnly, u"structure_only" },
} };

// Structure only has no older text, so this table has three rows and cannot serve as a list of all
// cases.
constexpr cvl::json::RawValueTable<Type, 3> olderTexts { {
    { Type::stems, u"generate_from_stems" },
    { Type::songSession, u"use_song_session" },
    { Type::both, u"use_both" },
} };

} // namespace

const std::array<SetBuilderSongSourceType, 4>& allSetBuilderSongSourceTypes()
{
    static const std::array<Type, 4> cases = cvl::json::casesIn(rawValues);
    return cases;
}

QString rawValue(SetBuilderSongSourceType type)
{
    return cvl::json::rawValueIn(rawValues, type);
}

std::optional<SetBuilderSongSourceType> setBuilderSongSourceTypeFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(rawValues, raw);
}

bool includesSongSession(SetBuilderSongSourceType type)
{
    return type == Type::songSession || type == Type::both;
}

SetBuilderSongSourceType cvl::json::Decode<SetBuilderSongSourceType>::decode(const cvl::json::Value& v)
{
    const QString text = v.toString();
    if (auto type = cvl::json::caseIn(rawValues, text)) {
        return *type;
    }
    // "use_both" misses the first table, matches here and gives both, which is written back as
    // "both". An old text is thus replaced the next time the value is saved.
    if (auto type = cvl::json::caseIn(olderTexts, text)) {
        return *type;
    }
    // No return follows, so the function relies on this call not coming back.
    v.fail(u"Unknown Song Source type: "_s + text);
}
