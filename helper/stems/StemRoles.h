#pragma once

#include <QString>

#include <vector>

namespace cvl::helper {

// The track a stem goes on. The order of the cases is the order of the tracks in a set.
enum class StemRole {
    click,
    guide,
    drums,
    percussion,
    bass,
    keys,
    synth,
    electricGuitar,
    acousticGuitar,
    leadVocal,
    backgroundVocals,
    other,
};

// Every role, in track order.
[[nodiscard]] const std::vector<StemRole>& stemRolesInTrackOrder();

// The role a stem's file name says it plays, from its words in English or Spanish, whatever their
// case and accents; `other` when none of them names a role. `fileName` may be a path: only the
// last part, less its extension, is read.
[[nodiscard]] StemRole stemRoleForFileName(const QString& fileName);

// The track's name in a set: "Click", "Electric Guitar", "Background Vocals" ...
[[nodiscard]] QString stemRoleTrackName(StemRole role);

// The role's colour in Live's 70-colour palette (0-69), a different one for each role, used for its
// track and its clips.
[[nodiscard]] int stemRoleColorIndex(StemRole role);

} // namespace cvl::helper
