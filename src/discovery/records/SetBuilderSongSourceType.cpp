/*
 * Converts song source types to and from text through two tables. Writing and the raw value lookup
 * use the current texts alone. JSON decoding tries those first and then the older texts, so
 * records holding either can be read.
 */
#include "discovery/records/SetBuilderSongSourceType.h"

#include "discovery/records/RecordCoding.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Type = SetBuilderSongSourceType;

constexpr cvl::discovery::EnumTextTable<Type, 4> rawValues { {
    { Type::stems, u"stems" },
    { Type::songSession, u"song_session" },
    { Type::both, u"both" },
    { Type::structureOnly, u"structure_only" },
} };

// structureOnly has no older text, hence three rows against four.
constexpr cvl::discovery::EnumTextTable<Type, 3> olderTexts { {
    { Type::stems, u"generate_from_stems" },
    { Type::songSession, u"use_song_session" },
    { Type::both, u"use_both" },
} };

} // namespace

const std::array<SetBuilderSongSourceType, 4>& allSetBuilderSongSourceTypes()
{
    static const std::array<Type, 4> cases = cvl::discovery::casesOf(rawValues);
    return cases;
}

QString rawValue(SetBuilderSongSourceType type)
{
    return cvl::discovery::textOf(rawValues, type);
}

std::optional<SetBuilderSongSourceType> setBuilderSongSourceTypeFromRawValue(QStringView raw)
{
    return cvl::discovery::caseOf(rawValues, raw);
}

bool includesSongSession(SetBuilderSongSourceType type)
{
    return type == Type::songSession || type == Type::both;
}

SetBuilderSongSourceType cvl::json::Decode<SetBuilderSongSourceType>::decode(const cvl::json::Value& v)
{
    const QString text = v.toString();
    if (auto type = cvl::discovery::caseOf(rawValues, text)) {
        return *type;
    }
    // "use_both" misses the first table and becomes Type::both here; rawValue then writes it as
    // "both".
    if (auto type = cvl::discovery::caseOf(olderTexts, text)) {
        return *type;
    }
    // Reached by text in neither table, including an empty string.
    v.fail(u"Unknown Song Source type: "_s + text);
}
