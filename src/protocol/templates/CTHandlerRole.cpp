/*
 * Maps the handler roles to their texts and back through a single table. Listing, writing and
 * reading all use it, so a new role needs a row and a larger count here and in the array types.
 */
#include "protocol/templates/CTHandlerRole.h"

#include "support/json/RawValueTable.h"

namespace {

constexpr cvl::json::RawValueTable<CTHandlerRole, 6> roleValues { {
    { CTHandlerRole::drumRackKey, u"drum_rack_key" },
    { CTHandlerRole::keyFollower, u"key_follower" },
    { CTHandlerRole::synthKey, u"synth_key" },
    { CTHandlerRole::instRackBranch, u"inst_rack_branch" },
    { CTHandlerRole::stemLane, u"stem_lane" },
    { CTHandlerRole::markerSource, u"marker_source" },
} };

} // namespace

const std::array<CTHandlerRole, 6>& allCTHandlerRoles()
{
    // Built on the first call and kept for the program's lifetime, so the returned reference stays
    // valid.
    static const std::array<CTHandlerRole, 6> roles = cvl::json::casesIn(roleValues);
    return roles;
}

QString rawValue(CTHandlerRole role)
{
    return cvl::json::rawValueIn(roleValues, role);
}

std::optional<CTHandlerRole> ctHandlerRoleFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(roleValues, raw);
}
