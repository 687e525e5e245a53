#pragma once

// Which stems each track of a user's template takes, as the template's check promises and the build
// does, and where each song's stems go among them. The engine's check and build and the app's
// preview of a build all decide by these functions, over the one rule that names a stem's part.

#include "media/StemRoles.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

// What one template track takes.
struct CTLaneStems {
    // The stems of this role.
    std::optional<cvl::media::StemRole> role;
    // A lane the user gave to stems whose name names no role: it takes a role the template has no
    // track of its own for.
    bool anyRole = false;
    // The user named the role: the lane takes that role's stems only, even where its name also says
    // another ("Pads & Keys" answered keys takes no pad).
    bool onlyRole = false;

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
// stems of no role). `stems` is what the user's answer named for a stem lane (a CTLaneStems code:
// "synth", "any"): the lane takes exactly that, whatever its name says; a code that names nothing
// counts as no answer.
[[nodiscard]] CTLaneStems ctLaneStems(
    bool audioTrack, const QString& trackName, const QString& role, const std::optional<QString>& stems = {});

// One track of the template as the placement reads it: its name and what it takes.
struct CTTemplateLane {
    QString name;
    CTLaneStems stems;
};

// Where one stem of a song goes: a template track (an index into the lanes) or a track the build
// adds (an index into CTStemPlacement::added).
struct CTStemSpot {
    std::optional<std::size_t> lane;
    std::optional<std::size_t> added;
    bool operator==(const CTStemSpot&) const = default;
};

// A track the build adds, and why.
struct CTAddedTrack {
    enum class Why {
        noTrackOfRole, // no track of the template takes stems of its role
        tracksOfRoleTaken, // the template's tracks of its role hold other stems of the same song
    };
    cvl::media::StemRole role = cvl::media::StemRole::other;
    QString name; // as the build names it: "Bass", "Keys 2"
    Why why = Why::noTrackOfRole;
    bool operator==(const CTAddedTrack&) const = default;
};

struct CTStemPlacement {
    std::vector<std::vector<CTStemSpot>> songs; // per song, per stem, in the order given
    std::vector<CTAddedTrack> added; // in the set's track order
    // Any-role lanes and the added track ("Other") each took: "Tracks takes Drums".
    std::vector<std::pair<std::size_t, QString>> anyRoleTaken;
};

// The one rule that places a build's stems in a user's template, for the build and the app's preview
// alike: each song's stems on the template's tracks by what both names say (stemPartsForName), a
// track taking every part its name says ("Pads & Keys" a pad and keys). A stem goes on a track that
// names its part, else on one that names another part it says, else on one of its role ("Snare" on
// "SNARE", then on "Drums", then on "KICK"); the same number ("EG 2" for "Electric 2", no number
// counting as 1) before another; the first free track in the template's order on a tie. Two stems of
// one song never share a track. A stem no track fits goes, by its role and its rank among the song's
// others of that role left over, on an any-role lane, else on a track the build adds.
// Added tracks are named in `language`, the language the set is built in ("es"; English when empty).
[[nodiscard]] CTStemPlacement ctPlaceStems(const std::vector<CTTemplateLane>& lanes,
    const std::vector<QStringList>& songsStemNames, QStringView language = {});

// How well a template track fits a stem, by their names as ctPlaceStems weighs them; 0 when it does
// not fit. `trackTakes` is the role the lane takes stems of (the name's role, or the one the user gave).
[[nodiscard]] int ctStemFitsTrack(const QString& stemName, const QString& trackName,
    std::optional<cvl::media::StemRole> trackTakes);

// The template's audio tracks that take the very same stems as an earlier one (the same parts and
// number: "Keys" and "KEYS", "Gtr" and "Guitar"), each with the earlier track: which of the two a
// song's stem goes on is decided by their order alone, so the check asks. Indices into `lanes`.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> ctLanesFittingAlike(
    const std::vector<CTTemplateLane>& lanes);
