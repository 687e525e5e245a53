#pragma once

// How the engine is to treat one track of a custom template. A role travels as its text; parsing
// is exact, so a text in another letter case or with blanks around it names no role.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class CTHandlerRole {
    drumRackKey,
    keyFollower,
    synthKey,
    instRackBranch,
    stemLane,
    markerSource,
};

// The six roles in declaration order.
[[nodiscard]] const std::array<CTHandlerRole, 6>& allCTHandlerRoles();
// "drum_rack_key", "key_follower", "synth_key", "inst_rack_branch", "stem_lane", "marker_source".
[[nodiscard]] QString rawValue(CTHandlerRole role);
[[nodiscard]] std::optional<CTHandlerRole> ctHandlerRoleFromRawValue(QStringView raw);
