/*
 * Converts file access statuses to and from their stored texts, and the whole access state to and
 * from a JSON object. One table pairs each status with its text, and the case list, the text
 * lookup in both directions and the JSON decoding all read that table. The record functions use
 * the same keys on both sides, so a key renamed in one has to be renamed in the other.
 */
#include "sources/SetBuilderFileAccessState.h"

#include "support/json/RawValueTable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Status = SetBuilderFileAccessStatus;

// The row order is the order of the list of all cases. Changing a text makes values stored under
// the old text unreadable, since no second table of older texts exists here.
constexpr cvl::json::RawValueTable<Status, 6> rawValues { {
    { Status::disabled, u"disabled" },
    { Status::needsValidation, u"needs_validation" },
    { Status::accessReady, u"access_ready" },
    { Status::folderUnavailable, u"folder_unavailable" },
    { Status::permissionBlocked, u"permission_blocked" },
    { Status::unsupported, u"unsupported" },
} };

} // namespace

const std::array<SetBuilderFileAccessStatus, 6>& allSetBuilderFileAccessStatuses()
{
    static const std::array<Status, 6> cases = cvl::json::casesIn(rawValues);
    return cases;
}

QString rawValue(SetBuilderFileAccessStatus status)
{
    return cvl::json::rawValueIn(rawValues, status);
}

std::optional<SetBuilderFileAccessStatus> setBuilderFileAccessStatusFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(rawValues, raw);
}

SetBuilderFileAccessStatus cvl::json::Decode<SetBuilderFileAccessStatus>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(rawValues, v, u"SetBuilderFileAccessStatus");
}

// The path is the one field read as optional, so a state with no root folder still loads. The
// other keys are required, the two lists included: an empty list has to be present as a list.
SetBuilderFileAccessState SetBuilderFileAccessState::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    SetBuilderFileAccessState state;
    state.isEnabled = object.get<bool>(u"is_enabled"_s);
    state.selectedRootPath = object.getOptional<QString>(u"selected_root_path"_s);
    state.hasBookmark = object.get<bool>(u"has_bookmark"_s);
    state.isAccessing = object.get<bool>(u"is_accessing"_s);
    state.lastValidatedStatus = object.get<SetBuilderFileAccessStatus>(u"last_validated_status"_s);
    state.warnings = cvl::json::textList(object, u"warnings"_s);
    state.unsupportedReasons = cvl::json::textList(object, u"unsupported_reasons"_s);
    return state;
}

QJsonObject SetBuilderFileAccessState::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"is_enabled"_s, isEnabled)
        .setOptional(u"selected_root_path"_s, selectedRootPath)
        .set(u"has_bookmark"_s, hasBookmark)
        .set(u"is_accessing"_s, isAccessing)
        .set(u"last_validated_status"_s, lastValidatedStatus)
        .set(u"warnings"_s, warnings)
        .set(u"unsupported_reasons"_s, unsupportedReasons);
}
