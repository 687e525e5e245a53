/*
 * Converts message card styles to their text and back through one shared table, so both directions
 * agree.
 */
#include "state/CVLMessageCardStyle.h"

#include "support/json/RawValueTable.h"

using namespace Qt::StringLiterals;

namespace {
// A new style needs its own row here and a higher count than 6; otherwise neither lookup has an
// entry for it.
constexpr cvl::json::RawValueTable<CVLMessageCardStyle, 6> styleTable { {
    { CVLMessageCardStyle::hold, u"hold" },
    { CVLMessageCardStyle::question, u"question" },
    { CVLMessageCardStyle::confirmation, u"confirmation" },
    { CVLMessageCardStyle::error, u"error" },
    { CVLMessageCardStyle::info, u"info" },
    { CVLMessageCardStyle::success, u"success" },
} };
} // namespace

QString rawValue(CVLMessageCardStyle style)
{
    return cvl::json::rawValueIn(styleTable, style);
}

std::optional<CVLMessageCardStyle> cvlMessageCardStyleFromRawValue(QStringView text)
{
    return cvl::json::caseIn(styleTable, text);
}
