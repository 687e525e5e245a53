#pragma once

#include <QLatin1StringView>
#include <QString>

#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace cvl::media {

// The words that name a role in each language a worship team's guides speak, in lower case and
// without accents, as a name's words are compared. A word of several words ("click track") is a
// phrase: its words stand next to each other, in order.
struct RoleWords {
    std::initializer_list<QLatin1StringView> english;
    std::initializer_list<QLatin1StringView> spanish;
    std::initializer_list<QLatin1StringView> portuguese;
};

// --- The track a stem goes on in a built set ---------------------------------------------------

// The order of the cases is the order of the tracks in a set.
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

struct TrackRule {
    StemRole role;
    RoleWords words;
};

// Tried in this order, the first with a word of the name winning. Single words only: the engine
// reads a name's words one by one, camel case split ("LeadVox"), and places every stem it can.
[[nodiscard]] std::span<const TrackRule> trackRules();

// Every role, in track order.
[[nodiscard]] const std::vector<StemRole>& stemRolesInTrackOrder();

// The one rule that names a role, for a stem and for a track alike: the role a name says, from its
// words in any of the three languages, whatever their case and accents, the abbreviations bands use
// included ("E.Gtr", "EG", "AG", "Gtr. Ac", "BGV", "BV"); `other` when none of them names a role.
// The name is read whole: a track called "E.Gtr" or "Pads/Keys" has no extension and no folder.
// A name with words of two roles takes the first role of the track rules ("Pads & Keys": synth).
[[nodiscard]] StemRole stemRoleForName(const QString& name);

// The role of a stem file: its name less its folder and its audio extension, by the rule above
// ("E.Gtr.wav" is an "E.Gtr"). A name without an audio extension is read whole.
[[nodiscard]] StemRole stemRoleForFileName(const QString& fileName);

// The role's code on the wire: "click", "guide", "electric_guitar", "background_vocals", "other".
[[nodiscard]] QString stemRoleCode(StemRole role);
[[nodiscard]] std::optional<StemRole> stemRoleFromCode(QStringView code);

// The stem tracks a set lays out for its songs, in track order: one per role some song has, and as
// many of a role as the song with the most stems of it needs (clips on one track must not overlap).
// `songs` holds each song's stems' roles.
[[nodiscard]] std::vector<StemRole> stemTracksFor(const std::vector<std::vector<StemRole>>& songs);

// The track's name in a set: "Click", "Electric Guitar", "Background Vocals" ...
[[nodiscard]] QString stemRoleTrackName(StemRole role);

// The role's colour in Live's 70-colour palette (0-69), a different one for each role, used for its
// track and its clips.
[[nodiscard]] int stemRoleColorIndex(StemRole role);

// --- The role a song source's stem is shown under for review -------------------------------------

struct ReviewRole {
    QLatin1StringView name;
    RoleWords words;
};

// The sixteen roles a chosen song folder's stems are summarised under, tried in this order, and
// within a role its English words, then its Spanish, then its Portuguese ones. Stricter than the
// track rules: a name that says only a part of a kit ("Kick") is left for the user to review.
[[nodiscard]] std::span<const ReviewRole> reviewRoles();

// What a name matching no review role is shown under.
inline constexpr QLatin1StringView otherReviewRole { "Other" };

// Phrases that make a name ambiguous whatever role words it holds, looked for before the roles.
[[nodiscard]] std::span<const QLatin1StringView> ambiguousReviewPhrases();

} // namespace cvl::media
