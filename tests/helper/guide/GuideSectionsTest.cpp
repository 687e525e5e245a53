// Where a heard cue puts its section, and how a plan's arrangement names what the guide timed.
#include "helper/guide/GuideSections.h"

#include <gtest/gtest.h>

using namespace cvl::helper;
using namespace Qt::Literals::StringLiterals;

namespace {

HeardCue cue(const QString& name, int number, double start, double confidence = 1)
{
    return { CueMeaning { name, number }, start, start + 0.5, confidence };
}

TEST(GuideSections, ACueAnnouncesTheNextDownbeatInTheSongsTempoAndMeter)
{
    struct Case {
        const char* what;
        double tempo;
        double barBeats;
        double start; // seconds
        double expectedBeat;
    };
    const Case cases[] = {
        { "said on beat three of bar 0 at 120", 120, 4, 1.0, 4 },
        { "said just before the downbeat", 120, 4, 1.95, 4 },
        { "said on the downbeat itself: its own bar", 120, 4, 2.05, 4 },
        { "said a beat after the downbeat: the next bar", 120, 4, 2.5, 8 },
        { "at 90", 90, 4, 4.5, 8 },           // beat 6.75 -> bar 2
        { "in 6/8 (three quarters a bar)", 60, 3, 2.2, 3 }, // beat 2.2 -> bar 1
        { "in 3/4", 120, 3, 2.6, 6 },         // beat 5.2 -> bar 2
    };
    for (const Case& c : cases) {
        const auto sections = sectionsFromCues({ cue(u"Chorus"_s, 0, c.start) }, c.tempo, c.barBeats, 400);
        ASSERT_EQ(sections.size(), 1u) << c.what;
        EXPECT_DOUBLE_EQ(sections[0].startBeat, c.expectedBeat) << c.what;
        EXPECT_EQ(sections[0].name, u"Chorus"_s) << c.what;
    }
}

TEST(GuideSections, NamesNumbersAndClashesAndTheSongsEnd)
{
    // "Verse 1"; two cues for one bar keep the surer, the later when as sure; one past the end is none.
    const auto sections = sectionsFromCues({ cue(u"Verse"_s, 1, 1.0), cue(u"Tag"_s, 0, 4.9, 0.7),
                                               cue(u"Chorus"_s, 0, 5.6, 0.6), cue(u"Bridge"_s, 0, 9.0),
                                               cue(u"Vamp"_s, 0, 9.6), cue(u"Ending"_s, 0, 40) },
        120, 4, 64);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0], (SongSection { u"Verse 1"_s, 4, 1 }));
    EXPECT_EQ(sections[1], (SongSection { u"Tag"_s, 12, 0.7 }));
    EXPECT_EQ(sections[2], (SongSection { u"Vamp"_s, 20, 1 }));
    EXPECT_TRUE(sectionsFromCues({ cue(u"Chorus"_s, 0, 1) }, 0, 4, 64).empty());
    EXPECT_TRUE(sectionsFromCues({ cue(u"Chorus"_s, 0, 1) }, 120, 0, 64).empty());
}

TEST(GuideSections, ThePlanNamesTheSectionsTheGuideTimes)
{
    const std::vector<SongSection> heard { { u"Intro"_s, 4, 1 }, { u"Verse 1"_s, 20, 1 }, { u"Chorus"_s, 52, 1 },
        { u"Verse 2"_s, 84, 1 }, { u"Bridge"_s, 116, 1 } };
    // The plan's names, one chorus the guide did not say: the others keep their times, in order.
    const auto named = namedByPlan(heard, { u"Intro"_s, u"Verse"_s, u"Chorus"_s, u"Verse"_s, u"Chorus"_s,
                                              u"Bridge"_s, u" "_s });
    ASSERT_EQ(named.size(), 5u);
    const std::vector<std::pair<QString, double>> expected { { u"Intro"_s, 4 }, { u"Verse"_s, 20 },
        { u"Chorus"_s, 52 }, { u"Verse"_s, 84 }, { u"Bridge"_s, 116 } };
    for (size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(named[n].name, expected[n].first) << n;
        EXPECT_DOUBLE_EQ(named[n].startBeat, expected[n].second) << n;
    }
    // Names the guide's words do not share are paired in order; a plan with fewer names drops the rest.
    const auto fewer = namedByPlan(heard, { u"Opening"_s, u"Main"_s });
    ASSERT_EQ(fewer.size(), 2u);
    EXPECT_EQ(fewer[0].name, u"Opening"_s);
    EXPECT_DOUBLE_EQ(fewer[0].startBeat, 4);
    EXPECT_TRUE(namedByPlan(heard, {}).empty());
}

} // namespace
