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

// The part a stem plays, finer than the track it goes on in a set of our own: what a band's own
// template splits a role into ("KICK", "SNARE", "SYNTH BASS", "ORGAN", "CHOIR"). Each part belongs to
// one role.
enum class StemPart {
    click,
    guide,
    choir,
    backgroundVocals,
    leadVocal,
    loops,
    percussion,
    kick,
    snare,
    toms,
    hats,
    overheads,
    room,
    drums,
    synthBass,
    bass,
    pad,
    strings,
    synth,
    organ,
    piano,
    keys,
    acousticGuitar,
    electricGuitar,
    other,
};

// A part with its words. A word of several words ("synth bass") is a phrase: its words stand next to
// each other, in order, and count for no other part.
struct PartRule {
    StemPart part;
    StemRole role;
    RoleWords words;
};

// Tried in this order: a name plays the first part one of whose words it holds, and says every part
// one of whose words it holds ("Pads & Keys" says a pad and keys).
[[nodiscard]] std::span<const PartRule> partRules();

// What a name says of the parts it plays.
struct NamedParts {
    // The parts, in the order of the part rules: a stem plays the first; a track takes them all.
    // Empty when none of its words names a part.
    std::vector<StemPart> parts;
    // The number that follows the part's words ("EG 2", "Keys2", "Guitarra Eléctrica 2"), 1 to 99;
    // none when no number follows (a song's number before them, "01 Keys", is not the part's).
    std::optional<int> number;
};

// The parts a name says, by the same reading as its role: words in any of the three languages,
// whatever their case and accents. A name "Song - Part" whose last dash-separated piece names a part
// is read by that piece alone, so a song's title ("Oh Come All Ye Faithful - Keys") names none.
[[nodiscard]] NamedParts stemPartsForName(const QString& name);

// The role a part belongs to (`other` for `other`), and the most general part of a role
// (`drums` for the drums, `keys` for keys, `other` for other).
[[nodiscard]] StemRole stemPartRole(StemPart part);
[[nodiscard]] StemPart generalPartOf(StemRole role);

// Every role, in track order.
[[nodiscard]] const std::vector<StemRole>& stemRolesInTrackOrder();

// The one rule that names a role, for a stem and for a track alike: the role of the first part the
// name says (stemPartsForName), from its words in any of the three languages, whatever their case and
// accents, the abbreviations bands use included ("E.Gtr", "EG", "AG", "Gtr. Ac", "BGV", "BV", "OH");
// `other` when none of them names a part. The name is read whole: a track called "E.Gtr" or
// "Pads/Keys" has no extension and no folder. A name with words of two roles takes the first role of
// the part rules ("Pads & Keys": synth); a template's track of that name takes both
// (ctPlaceStems).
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
// The same name in the language a set is built in ("es": "Batería", "Guitarra Eléctrica"); English
// for "en" and for a language without names of its own.
[[nodiscard]] QString stemRoleTrackName(StemRole role, QStringView language);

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
