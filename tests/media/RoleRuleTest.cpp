// The one rule that names a role: a track of a user's template and a stem file with the same name
// play the same role, in the abbreviations bands use. The template check, the build, readiness and
// the app's placement preview all read names through it.
#include "media/StemRoles.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace cvl::media;

namespace {

TEST(RoleRule, ATrackAndAStemOfOneNamePlayOneRole)
{
    using enum StemRole;
    const struct {
        QString name;
        StemRole role;
    } cases[] = {
        { u"E.Gtr"_s, electricGuitar },
        { u"EG"_s, electricGuitar },
        { u"E Gtr 2"_s, electricGuitar },
        { u"Elec Gtr"_s, electricGuitar },
        { u"AG"_s, acousticGuitar },
        { u"A.Gtr"_s, acousticGuitar },
        { u"Gtr. Ac"_s, acousticGuitar },
        { u"Ac. Gtr"_s, acousticGuitar },
        { u"BGV"_s, backgroundVocals },
        { u"BV"_s, backgroundVocals },
        { u"BG Vox"_s, backgroundVocals },
        { u"Pads"_s, synth },
        { u"Pads/Keys"_s, synth },
        { u"Pads-Keys"_s, synth },
        { u"Pads & Keys"_s, synth },
        { u"Keys"_s, keys },
        { u"Keyboards"_s, keys },
        { u"Synth"_s, synth },
        { u"Click"_s, click },
        { u"Clk"_s, click },
        { u"Guide"_s, guide },
        { u"Cues"_s, guide },
        { u"Audio 5"_s, other },
        { u"Tracks"_s, other },
        { u"A"_s, other },
    };
    for (const auto& [name, role] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(stemRoleForName(name), role);
        EXPECT_EQ(stemRoleFromCode(stemRoleCode(role)), role);
        if (name.contains(u'/')) {
            continue; // a track's name; no file is called that
        }
        // The stem of that name, wherever its folder is and whatever its audio extension.
        EXPECT_EQ(stemRoleForFileName(u"/stems/Song. 1/"_s + name + u".wav"_s), role);
        EXPECT_EQ(stemRoleForFileName(name + u".AIFF"_s), role);
        // Only an audio extension is one: a bare name is read whole.
        EXPECT_EQ(stemRoleForFileName(name), role);
    }
}

TEST(RoleRule, ASetLaysOutAsManyTracksOfARoleAsOneSongNeeds)
{
    using enum StemRole;
    const std::vector<std::vector<StemRole>> songs { { keys, click, keys, electricGuitar }, { keys, keys, keys },
        { other } };
    EXPECT_EQ(stemTracksFor(songs), (std::vector<StemRole> { click, keys, keys, keys, electricGuitar, other }));
    EXPECT_TRUE(stemTracksFor({}).empty());
}

} // namespace
