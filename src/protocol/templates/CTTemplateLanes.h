#pragma once

// Which stems each track of a user's template takes, as the template's check promises and the build
// does, and where a set's stem tracks go among them. The engine's check and build and the app's
// preview of a build all decide by these two functions, over the one rule that names a role.

#include "media/StemRoles.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

// What one template track takes.
struct CTLaneStems {
    // The stems of this role.
    std::optional<cvl::media::StemRole> role;
    // A lane the user gave to stems whose name names no role: it takes a role the template has no
    // track of its own for.
    bool anyRole = false;

    [[nodiscard]] bool takesStems() const { return role.has_value() || anyRole; }
    bool operator==(const CTLaneStems&) const = default;

    // On the wire: the role's code ("electric_guitar"), "any", or "" for no stems.
    [[nodiscard]] QString code() const;
    static CTLaneStems fromCode(const QString& code);
};

// The stems a track takes, from its kind, its name and its role in the template (a CTHandlerRole
// text: the role the user gave it, or the one the check settled; empty when neither). Only an audio
// track takes stems. One the user or the check gave another part ("marker_source", "synth_key")
// takes none; a stem lane takes the role its name says, or any role when its name says none; a track
// without a role takes the role its name says, and none when its name says none ("Other" names the
// stems of no role).
[[nodiscard]] CTLaneStems ctLaneStems(bool audioTrack, const QString& trackName, const QString& role);

// Where each of a set's stem tracks (their roles, as cvl::media::stemTracksFor lays them out) goes:
// the n-th track of a role on the template's n-th lane of that role, else on the next any-role lane,
// else on a track the build adds (nullopt). `lanes` are the template's tracks, in its order.
[[nodiscard]] std::vector<std::optional<std::size_t>> ctPlaceStemTracks(
    const std::vector<CTLaneStems>& lanes, const std::vector<cvl::media::StemRole>& stemTracks);
