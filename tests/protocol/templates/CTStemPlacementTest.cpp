// Each stem on the track a band would put it on, in its own template: stem names against template
// track names as vendors and bands write them, in English and Spanish. The build and the app's
// preview both place stems by ctPlaceStems, so this table is what a build does.
#include "protocol/templates/CTPreflightResponse.h"
#include "protocol/templates/CTTemplateLanes.h"

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::media::StemRole;

namespace {

const QStringList compact { u"Click"_s, u"Guide"_s, u"Drums"_s, u"Bass"_s, u"E.Gtr"_s, u"A.Gtr"_s, u"Pads & Keys"_s,
    u"Synths"_s, u"Strings"_s, u"BGV"_s, u"Lead Vox"_s };
const QStringList split { u"CLICK"_s, u"GUIDE"_s, u"KICK"_s, u"SNARE"_s, u"TOMS"_s, u"OVERHEADS"_s, u"PERC"_s,
    u"LOOPS"_s, u"BASS"_s, u"SYNTH BASS"_s, u"PIANO"_s, u"KEYS"_s, u"ORGAN"_s, u"PAD"_s, u"SYNTH"_s, u"STRINGS"_s,
    u"EG 1"_s, u"EG 2"_s, u"AG"_s, u"LEAD VOX"_s, u"BGVS"_s, u"CHOIR"_s };
const QStringList spanish { u"Clic"_s, u"Guía"_s, u"Batería"_s, u"Bajo"_s, u"Guitarra Acústica"_s,
    u"Guitarra Eléctrica 1"_s, u"Guitarra Eléctrica 2"_s, u"Teclados"_s, u"Sintetizadores"_s, u"Cuerdas"_s,
    u"Coros"_s, u"Voz Principal"_s };

std::vector<CTTemplateLane> lanesOf(const QStringList& tracks)
{
    std::vector<CTTemplateLane> lanes;
    for (const QString& name : tracks) {
        lanes.push_back({ name, ctLaneStems(true, name, QString()) });
    }
    return lanes;
}

// Where each stem of each song went: the track's name, or "+Name" for a track the build adds.
std::vector<QStringList> landed(const QStringList& tracks, const std::vector<QStringList>& songs)
{
    const std::vector<CTTemplateLane> lanes = lanesOf(tracks);
    const CTStemPlacement placement = ctPlaceStems(lanes, songs);
    std::vector<QStringList> result;
    for (const std::vector<CTStemSpot>& song : placement.songs) {
        QStringList names;
        for (const CTStemSpot& spot : song) {
            names.append(spot.lane ? lanes[*spot.lane].name : u"+"_s + placement.added.at(*spot.added).name);
        }
        result.push_back(names);
    }
    return result;
}

TEST(CTStemPlacement, EachStemGoesOnTheTrackBothNamesSay)
{
    const struct {
        const char* kind;
        const QStringList& tracks;
        QStringList stems; // one song's
        QStringList expected;
    } cases[] = {
        // A split template: each part of the kit, the loops, the synth bass, the keys, the organ and
        // the background vocals on their own track, before any track of the same role.
        { "drum parts", split, { u"Kick"_s, u"Snare"_s, u"Toms"_s, u"OH"_s }, { u"KICK"_s, u"SNARE"_s, u"TOMS"_s, u"OVERHEADS"_s } },
        { "a part without a role's first track", split, { u"Snare"_s }, { u"SNARE"_s } },
        { "loop", split, { u"Drum Loop"_s, u"Shaker"_s }, { u"LOOPS"_s, u"PERC"_s } },
        { "synth bass", split, { u"Synth Bass"_s, u"Bass"_s }, { u"SYNTH BASS"_s, u"BASS"_s } },
        { "keys, organ, piano", split, { u"Keys"_s, u"Organ"_s, u"Piano"_s, u"Rhodes"_s },
            { u"KEYS"_s, u"ORGAN"_s, u"PIANO"_s, u"+Keys 2"_s } },
        { "background vocals and choir", split, { u"BGVs"_s, u"Choir"_s }, { u"BGVS"_s, u"CHOIR"_s } },
        { "a voice part", split, { u"Alto"_s, u"Tenor"_s }, { u"BGVS"_s, u"CHOIR"_s } },
        { "another part the stem says", split, { u"Drums OH"_s }, { u"OVERHEADS"_s } },
        { "numbers", split, { u"Electric 2"_s, u"Electric 1"_s }, { u"EG 2"_s, u"EG 1"_s } },
        { "no number is the first", split, { u"Electric"_s, u"Electric 2"_s }, { u"EG 1"_s, u"EG 2"_s } },
        { "numbered parts in order", split, { u"Gtr 1"_s, u"Gtr 2"_s, u"Gtr 3"_s }, { u"EG 1"_s, u"EG 2"_s, u"+Electric Guitar"_s } },
        { "the nearest free track of the kind", split, { u"Keys 1"_s, u"Keys 2"_s }, { u"KEYS"_s, u"PIANO"_s } },
        { "song-prefixed", split, { u"Count On You - Keys"_s, u"03 Bass"_s }, { u"KEYS"_s, u"BASS"_s } },
        { "key-suffixed", split, { u"Pad (G)"_s, u"Strings_Bb"_s }, { u"PAD"_s, u"STRINGS"_s } },

        // A compact template: a track whose name says two roles takes both; tracks of one role by
        // what each is called.
        { "two roles on a track", compact, { u"Piano"_s }, { u"Pads & Keys"_s } },
        { "organ", compact, { u"Organ"_s }, { u"Pads & Keys"_s } },
        { "pad, strings, synth", compact, { u"Strings"_s, u"Synth"_s, u"Pad"_s }, { u"Strings"_s, u"Synths"_s, u"Pads & Keys"_s } },
        { "one song's pad and keys", compact, { u"Pad"_s, u"Keys"_s }, { u"Synths"_s, u"Pads & Keys"_s } },
        { "an electric piano is keys", compact, { u"Electric Piano"_s }, { u"Pads & Keys"_s } },
        { "drum parts on the kit", compact, { u"Snare"_s, u"OH"_s }, { u"Drums"_s, u"+Drums 2"_s } },
        { "vocal parts on the BGV", compact, { u"Soprano"_s, u"Lead Vocal"_s }, { u"BGV"_s, u"Lead Vox"_s } },
        { "no role", compact, { u"Atmos FX"_s }, { u"+Other"_s } },

        // Spanish: plurals, accents, and stems named in English.
        { "plural", spanish, { u"Sintetizador"_s, u"Cuerdas"_s }, { u"Sintetizadores"_s, u"Cuerdas"_s } },
        { "Spanish guitars", spanish, { u"Guitarra"_s, u"Eléctrica 2"_s, u"Acústica"_s },
            { u"Guitarra Eléctrica 1"_s, u"Guitarra Eléctrica 2"_s, u"Guitarra Acústica"_s } },
        { "Spanish voices", spanish, { u"Voces"_s, u"Soprano"_s }, { u"Voz Principal"_s, u"Coros"_s } },
        { "Spanish drums", spanish, { u"Bombo"_s, u"Bajo"_s, u"Piano"_s }, { u"Batería"_s, u"Bajo"_s, u"Teclados"_s } },
        { "English stems, Spanish tracks", spanish, { u"Keys"_s, u"Strings"_s, u"BGV"_s, u"EG"_s },
            { u"Teclados"_s, u"Cuerdas"_s, u"Coros"_s, u"Guitarra Eléctrica 1"_s } },
        { "Spanish stems, English tracks", split, { u"Teclados"_s, u"Bajo Synth"_s, u"Caja"_s, u"Órgano"_s },
            { u"KEYS"_s, u"SYNTH BASS"_s, u"SNARE"_s, u"ORGAN"_s } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(landed(c.tracks, { c.stems }), std::vector<QStringList> { c.expected });
    }
}

TEST(CTStemPlacement, SongsShareTracksAndAddedTracksSayWhy)
{
    const std::vector<CTTemplateLane> lanes = lanesOf(compact);
    const CTStemPlacement placement = ctPlaceStems(lanes,
        { { u"Pad"_s, u"Keys"_s, u"Loop"_s }, { u"Keys"_s, u"Piano"_s }, { u"Drum Loop"_s, u"Loop 2"_s } });
    // Each song's keys take "Pads & Keys", the first song's pad the next track of its kind; the second
    // song's piano finds its kind's one track taken; a drum loop goes on the drums, since it says
    // drums, and the loops have no track in the template at all.
    EXPECT_EQ(placement.songs[0][1].lane, std::optional<std::size_t>(6));
    EXPECT_EQ(placement.songs[0][0].lane, std::optional<std::size_t>(7));
    EXPECT_EQ(placement.songs[1][0].lane, std::optional<std::size_t>(6));
    EXPECT_EQ(placement.songs[2][0].lane, std::optional<std::size_t>(2));
    ASSERT_EQ(placement.added.size(), 2U);
    EXPECT_EQ(placement.added[0], (CTAddedTrack { StemRole::percussion, u"Percussion"_s, CTAddedTrack::Why::noTrackOfRole }));
    EXPECT_EQ(placement.added[1], (CTAddedTrack { StemRole::keys, u"Keys"_s, CTAddedTrack::Why::tracksOfRoleTaken }));
    EXPECT_EQ(placement.songs[0][2].added, std::optional<std::size_t>(0));
    EXPECT_EQ(placement.songs[2][1].added, std::optional<std::size_t>(0));
    EXPECT_EQ(placement.songs[1][1].added, std::optional<std::size_t>(1));
}

TEST(CTStemPlacement, AnAnyRoleLaneTakesTheFirstRoleWithoutATrack)
{
    std::vector<CTTemplateLane> lanes = lanesOf({ u"Keys"_s, u"Audio 6"_s });
    lanes[1].stems = ctLaneStems(true, u"Audio 6"_s, u"stem_lane"_s);
    const CTStemPlacement placement = ctPlaceStems(lanes, { { u"Keys"_s, u"Bass"_s, u"Drums"_s } });
    EXPECT_EQ(placement.songs[0][0].lane, std::optional<std::size_t>(0));
    EXPECT_EQ(placement.songs[0][2].lane, std::optional<std::size_t>(1)); // drums come before bass in a set
    ASSERT_EQ(placement.added.size(), 1U);
    EXPECT_EQ(placement.added[0].name, u"Bass"_s);
    EXPECT_EQ(placement.anyRoleTaken, (std::vector<std::pair<std::size_t, QString>> { { 1, u"Drums"_s } }));
    // A track the user gave a role to by its answer takes that role's stems whatever it is called.
    lanes[1].stems = { StemRole::bass, false };
    EXPECT_EQ(ctPlaceStems(lanes, { { u"Bass"_s } }).songs[0][0].lane, std::optional<std::size_t>(1));
}

// A track the user answered with the stems it takes takes those and no other, whatever its name or
// a lane of any role would have taken.
TEST(CTStemPlacement, AnsweredStemsAreTheOnlyOnesALaneTakes)
{
    std::vector<CTTemplateLane> lanes = lanesOf({ u"Pads & Keys"_s, u"Synths"_s, u"Audio 6"_s, u"Drums"_s });
    // Unanswered, a song's lone pad goes on "Pads & Keys", and a lane of any role takes a second drum.
    lanes[2].stems = ctLaneStems(true, lanes[2].name, u"stem_lane"_s);
    CTStemPlacement placement = ctPlaceStems(lanes, { { u"Pad"_s }, { u"Snare"_s, u"Kick"_s } });
    EXPECT_EQ(placement.songs[0][0].lane, std::optional<std::size_t>(0));
    EXPECT_EQ(placement.songs[1][1].lane, std::optional<std::size_t>(2));

    // Answered keys, "Pads & Keys" takes no pad; answered synth, "Audio 6" takes no drum.
    lanes[0].stems = ctLaneStems(true, lanes[0].name, u"stem_lane"_s, u"keys"_s);
    lanes[2].stems = ctLaneStems(true, lanes[2].name, u"stem_lane"_s, u"synth"_s);
    EXPECT_EQ(lanes[0].stems, (CTLaneStems { StemRole::keys, false, true }));
    placement = ctPlaceStems(lanes, { { u"Pad"_s }, { u"Snare"_s, u"Kick"_s }, { u"Keys"_s, u"Synth"_s, u"Pad"_s } });
    EXPECT_EQ(placement.songs[0][0].lane, std::optional<std::size_t>(1));
    EXPECT_EQ(placement.songs[1][0].lane, std::optional<std::size_t>(3));
    EXPECT_EQ(placement.songs[1][1].added, std::optional<std::size_t>(0));
    EXPECT_EQ(placement.songs[2], (std::vector<CTStemSpot> { { 0, {} }, { 1, {} }, { 2, {} } }));
    ASSERT_EQ(placement.added.size(), 1U);
    EXPECT_EQ(placement.added[0].role, StemRole::drums);

    // "any" is a lane of any role; a code that names nothing is no answer; stems go with a stem lane only.
    EXPECT_EQ(ctLaneStems(true, u"Audio 6"_s, u"stem_lane"_s, u"any"_s), (CTLaneStems { std::nullopt, true, true }));
    EXPECT_EQ(ctLaneStems(true, u"Keys"_s, u"stem_lane"_s, u"kazoo"_s), (CTLaneStems { StemRole::keys, false, false }));
    EXPECT_EQ(ctLaneStems(true, u"Keys"_s, u"marker_source"_s, u"keys"_s), CTLaneStems {});
}

// Two tracks that take the very same stems are found for the check to ask about; a number, or
// another part, tells them apart.
TEST(CTStemPlacement, TracksThatFitAlikeAreFound)
{
    using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(ctLanesFittingAlike(lanesOf({ u"Keys"_s, u"Bass"_s, u"KEYS"_s, u"Keys 1"_s })), (Pairs { { 2, 0 }, { 3, 0 } }));
    EXPECT_EQ(ctLanesFittingAlike(lanesOf({ u"Gtr"_s, u"Guitarra Eléctrica"_s })), (Pairs { { 1, 0 } }));
    EXPECT_TRUE(ctLanesFittingAlike(lanesOf(split)).empty());
    EXPECT_TRUE(ctLanesFittingAlike(lanesOf(compact)).empty());
    EXPECT_TRUE(ctLanesFittingAlike(lanesOf(spanish)).empty());
    // A track answered with other stems no longer fits alike.
    std::vector<CTTemplateLane> answered = lanesOf({ u"Keys"_s, u"Keys"_s });
    answered[1].stems = ctLaneStems(true, u"Keys"_s, u"stem_lane"_s, u"synth"_s);
    EXPECT_TRUE(ctLanesFittingAlike(answered).empty());
}

// A Spanish set's added tracks have Spanish names, numbered past the template's own.
TEST(CTStemPlacement, AddedTracksAreNamedInTheSetsLanguage)
{
    const CTStemPlacement placement
        = ctPlaceStems(lanesOf({ u"Teclados"_s, u"Bajo"_s }), { { u"Loop"_s, u"Keys"_s, u"Piano"_s, u"Atmos FX"_s } }, u"es");
    QStringList names;
    for (const CTAddedTrack& added : placement.added) {
        names.append(added.name);
    }
    EXPECT_EQ(names, (QStringList { u"Percusión"_s, u"Teclados 2"_s, u"Otros"_s }));
    EXPECT_EQ(ctPlaceStems(lanesOf({ u"Bajo"_s }), { { u"Loop"_s } }).added.at(0).name, u"Percussion"_s);
}

// The check's reply names the tracks a build adds; an older engine's reply without them, or with
// them in a shape this app does not know, still decodes.
TEST(CTStemPlacement, TheCheckSaysWhichTracksTheBuildAdds)
{
    const QByteArray base = R"({"template_id":"T","als_path":"/t.als","fingerprint":"f","questions":[],)"
                            R"("song_structure_questions":[],"counts":{"auto_apply":0,"ask_user":0,"total":0})";
    const auto decode = [&](const char* more) {
        return cvl::json::decode<CTPreflightResponse>(base + more + "}");
    };
    const CTPreflightResponse with
        = decode(R"(,"added_tracks":[{"stems":"percussion","track_name":"Percussion","why":"no_track_of_role"}])");
    ASSERT_TRUE(with.addedTracks.has_value());
    EXPECT_EQ(*with.addedTracks,
        (std::vector<CTTemplateAddedTrack> { { u"percussion"_s, u"Percussion"_s, u"no_track_of_role"_s } }));
    EXPECT_EQ(cvl::json::decode<CTPreflightResponse>(cvl::json::toBytes(with.toJson())), with);
    EXPECT_FALSE(decode("").addedTracks.has_value());
    EXPECT_FALSE(decode(R"(,"added_tracks":{"stems":1})").addedTracks.has_value());
}

} // namespace
