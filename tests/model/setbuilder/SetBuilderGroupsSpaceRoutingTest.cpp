#include "model/SetBuilderExtraSpaceState.h"
#include "model/SetBuilderPlaybackRoutingState.h"
#include "model/SetBuilderTrackGroupsState.h"

#include "model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using cvl::test::decodingFailure;
using cvl::test::jsonObject;
using S = SetBuilderReadinessStatus;

namespace {

AttachedALSRoleSummary role(qint64 count, const QStringList& names)
{
    AttachedALSRoleSummary summary;
    summary.count = count;
    for (const QString& name : names) {
        summary.tracks.push_back({ std::nullopt, name, std::nullopt, std::nullopt });
    }
    return summary;
}

AttachedALSExternalOutput output(const QString& name, std::optional<QString> pair, std::optional<QString> label = {})
{
    AttachedALSExternalOutput out;
    out.name = name;
    out.outputPair = std::move(pair);
    out.outputLabel = std::move(label);
    return out;
}

AttachedALSAnalysis routedAnalysis(std::vector<AttachedALSExternalOutput> outputs)
{
    AttachedALSAnalysis analysis;
    analysis.routingSummary = AttachedALSRoutingSummary { true, std::nullopt, std::nullopt, std::move(outputs) };
    return analysis;
}

} // namespace

TEST(SetBuilderTrackGroupsState, DefaultsAndDecoding)
{
    const auto state = cvl::json::decode<SetBuilderTrackGroupsState>(QJsonValue(QJsonObject()));
    EXPECT_TRUE(state.roleSummaries.empty());
    EXPECT_EQ(state.status, S::comingSoon);
    ASSERT_EQ(state.assignments.size(), 9U);

    const std::vector<std::pair<QString, QStringList>> groups {
        { u"Click/Guide"_s, { u"Click"_s, u"Guide"_s } },
        { u"Drums/Percussion"_s, { u"Drums"_s } },
        { u"Bass"_s, { u"Bass"_s } },
        { u"Keys"_s, { u"Keys"_s } },
        { u"Guitars"_s, { u"Guitars"_s } },
        { u"Pads/Strings"_s, { u"Pads/Strings"_s } },
        { u"Vocals"_s, { u"Vocals"_s } },
        { u"Loops/Misc"_s, { u"Loops/Misc"_s } },
        { u"Mix/Other"_s, { u"Mix"_s, u"Other"_s } },
    };
    QStringList allRoles;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(state.assignments[i],
            (SetBuilderTrackGroupAssignment { groups[i].first, groups[i].second, u"Keep Grouped"_s, S::previewOnly }));
        allRoles += groups[i].second;
    }
    EXPECT_EQ(allRoles, AttachedALSAnalysis::roleOrder());
    EXPECT_EQ(SetBuilderTrackGroupAssignment::defaultAssignments(), SetBuilderTrackGroupsState::defaultAssignments());
    EXPECT_EQ(SetBuilderTrackGroupAssignment::assignmentOptions(),
        (QStringList { u"Keep Grouped"_s, u"Cue Group"_s, u"Playback Group"_s, u"Review Later"_s }));

    // An assignment text outside the options is read as it is; a status text outside the table is not.
    const auto custom = cvl::json::decode<SetBuilderTrackGroupsState>(QJsonValue(jsonObject(
        R"({"role_summaries": {"Keys": {"count": 1, "tracks": [{"name": "Rhodes"}]}}, "status": "preview_only",
            "assignments": [{"group_name": "Keys", "source_roles": ["Keys"], "assignment": "Send to FOH",
                             "status": "needs_review"}]})")));
    ASSERT_EQ(custom.assignments.size(), 1U);
    EXPECT_EQ(custom.assignments[0].assignment, u"Send to FOH"_s);
    EXPECT_EQ(custom.roleSummaries.at(u"Keys"_s).tracks.at(0).name, u"Rhodes"_s);
    EXPECT_EQ(cvl::test::roundTrip(custom), custom);
    EXPECT_TRUE(decodingFailure<SetBuilderTrackGroupsState>(
        R"({"assignments": [{"group_name": "Bass", "source_roles": [], "assignment": "Keep Grouped"}]})"));
    EXPECT_TRUE(decodingFailure<SetBuilderTrackGroupsState>(R"({"status": "comingSoon"})"));
}

TEST(SetBuilderTrackGroupsState, TrackNames)
{
    SetBuilderTrackGroupsState state;
    EXPECT_TRUE(state.trackNames({ u"Click"_s, u"Bass"_s }).isEmpty());

    state.roleSummaries[u"Bass"_s] = role(3, { u"A"_s, u""_s, u"B"_s });
    state.roleSummaries[u"Keys"_s] = role(2, { u" Pad "_s, u"A"_s });
    EXPECT_EQ(state.trackNames({ u"Click"_s, u"Bass"_s }), (QStringList { u"A"_s, u"B"_s }));
    // Given role order, names untrimmed, repeats kept; role names match exactly.
    EXPECT_EQ(
        state.trackNames({ u"Keys"_s, u"bass"_s, u"Bass"_s }), (QStringList { u" Pad "_s, u"A"_s, u"A"_s, u"B"_s }));
}

TEST(SetBuilderTrackGroupsState, MergedRoleSummariesCountTheirTracks)
{
    AttachedALSAnalysis first;
    first.detectedRoles[u"Keys"_s] = role(5, { u"Rhodes"_s, u"Organ"_s });
    first.detectedRoles[u"Drums"_s] = role(1, { u"Kit"_s });
    AttachedALSAnalysis second;
    second.detectedRoles[u"Keys"_s] = role(5, { u"Piano"_s });
    second.detectedRoles[u"Vox"_s] = role(4, {});

    const auto merged = SetBuilderTrackGroupsState::mergedRoleSummaries({ first, second });
    ASSERT_EQ(merged.size(), 3U);
    EXPECT_EQ(merged.at(u"Keys"_s).count, 3);
    SetBuilderTrackGroupsState state;
    state.roleSummaries = merged;
    EXPECT_EQ(state.trackNames({ u"Keys"_s }), (QStringList { u"Rhodes"_s, u"Organ"_s, u"Piano"_s }));
    EXPECT_EQ(merged.at(u"Drums"_s).count, 1);
    // A role seen without tracks still has an entry, counted 0 whatever the analysis claimed.
    EXPECT_EQ(merged.at(u"Vox"_s).count, 0);
    EXPECT_TRUE(SetBuilderTrackGroupsState::mergedRoleSummaries({}).empty());
}

TEST(SetBuilderExtraSpace, BarLengthLabels)
{
    const std::vector<std::pair<std::optional<double>, QString>> rows {
        { std::nullopt, u"Custom"_s },
        { 4.0, u"4 bars"_s },
        { 8.0, u"8 bars"_s },
        { -2.0, u"-2 bars"_s },
        { 16.0, u"16 bars"_s },
        { 0.0, u"0 bars"_s },
        { 2.5, u"2.5 bars"_s },
        { 1.33, u"1.3 bars"_s },
        { 0.25, u"0.2 bars"_s }, // one decimal, rounded as printf does (ties to even)
        { std::numeric_limits<double>::quiet_NaN(), u"nan bars"_s },
        { std::numeric_limits<double>::infinity(), u"inf bars"_s },
    };
    for (const auto& [length, label] : rows) {
        SetBuilderExtraSpace space;
        space.barLength = length;
        EXPECT_EQ(space.barLengthLabel(), label);
    }
    SetBuilderExtraSpace huge;
    huge.barLength = 1e20; // whole, but past a 64-bit integer
    EXPECT_TRUE(huge.barLengthLabel().endsWith(u".0 bars"_s));
}

TEST(SetBuilderExtraSpace, Json)
{
    EXPECT_TRUE(decodingFailure<SetBuilderExtraSpaceState>("{}"));
    EXPECT_TRUE(decodingFailure<SetBuilderExtraSpaceState>(R"({"spaces": []})"));
    EXPECT_EQ(cvl::json::decode<SetBuilderExtraSpaceState>(QByteArray(R"({"spaces": [], "status": "coming_soon"})")),
        SetBuilderExtraSpaceState());

    // A kind outside the offered kinds is read unchanged; lower-case UUIDs are accepted.
    const auto space = cvl::json::decode<SetBuilderExtraSpace>(QByteArray(
        R"({"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "kind": "Prayer", "status": "preview_only",
            "after_song_id": null})"));
    EXPECT_EQ(space.kind, u"Prayer"_s);
    EXPECT_FALSE(space.afterSongID);
    EXPECT_FALSE(space.barLength);
    EXPECT_FALSE(SetBuilderExtraSpace::kindOptions().contains(space.kind));
    EXPECT_EQ(SetBuilderExtraSpace::kindOptions(),
        (QStringList {
            u"Transition"_s, u"Talk Break"_s, u"Open Section"_s, u"Pad Section"_s, u"Count-Off"_s, u"Custom"_s }));
    const QJsonObject written = space.toJson();
    EXPECT_EQ(written.value(u"id"_s).toString(), u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
    EXPECT_FALSE(written.contains(u"after_song_id"_s));
    EXPECT_FALSE(written.contains(u"bar_length"_s));

    SetBuilderExtraSpace full = space;
    full.afterSongID = QUuid::createUuid();
    full.barLength = 2.5;
    EXPECT_EQ(cvl::test::roundTrip(full), full);

    // Equality is numeric: a bar length that is not a number equals nothing, itself included.
    SetBuilderExtraSpace nan = space;
    nan.barLength = std::nan("");
    EXPECT_NE(nan, nan);
}

TEST(SetBuilderPlaybackRoute, RouteIdAndMatchingMapping)
{
    const SetBuilderPlaybackRoute click { u"Click"_s, u"3/4"_s, std::nullopt };
    EXPECT_EQ(click.routeID(), u"Click-3/4-"_s);
    EXPECT_EQ((SetBuilderPlaybackRoute { u"Click"_s, u"3/4"_s, u""_s }).routeID(), u"Click-3/4-"_s);
    EXPECT_EQ((SetBuilderPlaybackRoute { u"Keys"_s, u"5/6"_s, u"Keys Out"_s }).routeID(), u"Keys-5/6-Keys Out"_s);

    const SetBuilderPlaybackMapping withoutSeparator { u"Click-3/4"_s, u"Click"_s, u"Stereo 3-4"_s, u"3/4"_s,
        S::previewOnly };
    const SetBuilderPlaybackMapping first { u"Click-3/4-"_s, u"Click"_s, u"Master"_s, std::nullopt, S::previewOnly };
    const SetBuilderPlaybackMapping second { u"Click-3/4-"_s, u"Click"_s, u"Stereo 1-2"_s, u"1/2"_s, S::needsReview };
    EXPECT_FALSE(click.matchingMapping({ withoutSeparator }));
    EXPECT_EQ(click.matchingMapping({ withoutSeparator, first, second }), first);
    EXPECT_FALSE(click.matchingMapping({}));
}

TEST(SetBuilderPlaybackOutput, FixedListAndLookups)
{
    const auto& outputs = SetBuilderPlaybackOutput::fixedOutputs();
    ASSERT_EQ(outputs.size(), 11U);
    EXPECT_EQ(outputs.front(), (SetBuilderPlaybackOutput { u"Master"_s, std::nullopt }));
    EXPECT_EQ(outputs.back(), (SetBuilderPlaybackOutput { u"Stereo 31-32"_s, u"31/32"_s }));

    const std::vector<std::pair<QString, SetBuilderPlaybackOutput>> byPair {
        { u"3/4"_s, { u"Stereo 3-4"_s, u"3/4"_s } },
        { u"1/2"_s, { u"Stereo 1-2"_s, u"1/2"_s } },
        { u"29/30"_s, { u"Stereo 29-30"_s, u"29/30"_s } },
        { u"13/14"_s, { u"Stereo 13/14"_s, u"13/14"_s } },
        { u"21/22"_s, { u"Stereo 21/22"_s, u"21/22"_s } },
        { u""_s, { u"Stereo "_s, u""_s } },
    };
    for (const auto& [pair, expected] : byPair) {
        EXPECT_EQ(SetBuilderPlaybackOutput::forOutputPair(pair), expected);
    }

    EXPECT_EQ(
        SetBuilderPlaybackOutput::forOutputName(u"Master"), (SetBuilderPlaybackOutput { u"Master"_s, std::nullopt }));
    EXPECT_EQ(SetBuilderPlaybackOutput::forOutputName(u"Stereo 15-16"),
        (SetBuilderPlaybackOutput { u"Stereo 15-16"_s, u"15/16"_s }));
    EXPECT_FALSE(SetBuilderPlaybackOutput::forOutputName(u"stereo 1-2"));
    EXPECT_FALSE(SetBuilderPlaybackOutput::forOutputName(u"Stereo 13-14"));
}

TEST(SetBuilderPlaybackRouting, Json)
{
    // The output's pair travels as "outputPair"; routes and mappings use "output_pair".
    const auto snake
        = cvl::json::decode<SetBuilderPlaybackOutput>(QByteArray(R"({"name": "X", "output_pair": "1/2"})"));
    EXPECT_FALSE(snake.outputPair);
    const SetBuilderPlaybackOutput output { u"Stereo 1-2"_s, u"1/2"_s };
    EXPECT_TRUE(output.toJson().contains(u"outputPair"_s));
    EXPECT_EQ(cvl::test::roundTrip(output), output);

    SetBuilderPlaybackRoutingState state;
    state.routes = { { u"Click"_s, u"3/4"_s, std::nullopt }, { u"Keys"_s, u"5/6"_s, u"Keys Out"_s } };
    state.mappings = { { u"Unrelated-1/2-"_s, u"Gone"_s, u"Master"_s, std::nullopt, S::previewOnly } };
    state.status = S::needsReview;
    const QJsonObject written = state.toJson();
    EXPECT_TRUE(written.value(u"routes"_s).toArray().at(0).toObject().contains(u"output_pair"_s));
    EXPECT_FALSE(written.value(u"routes"_s).toArray().at(0).toObject().contains(u"output_label"_s));
    EXPECT_FALSE(written.value(u"mappings"_s).toArray().at(0).toObject().contains(u"output_pair"_s));
    // Mappings are not checked against the routes.
    EXPECT_EQ(cvl::test::roundTrip(state), state);

    EXPECT_EQ(
        cvl::json::decode<SetBuilderPlaybackRoutingState>(QJsonValue(QJsonObject())), SetBuilderPlaybackRoutingState());
    EXPECT_TRUE(decodingFailure<SetBuilderPlaybackRoutingState>(R"({"routes": [{"name": "Click"}]})"));
    EXPECT_TRUE(decodingFailure<SetBuilderPlaybackRoutingState>(
        R"({"mappings": [{"route_id": "a", "source_name": "b", "output_name": "c"}]})"));
}

TEST(SetBuilderPlaybackRoute, RoutesOfAnalyses)
{
    EXPECT_TRUE(SetBuilderPlaybackRoute::routes(AttachedALSAnalysis()).empty());

    const auto one = routedAnalysis({ output(u"  Keys "_s, u"3/4"_s), output(u"Pad"_s, u""_s),
        output(u"Vox"_s, std::nullopt), output(u"Click"_s, u"1/2"_s, u"Cue"_s) });
    EXPECT_EQ(SetBuilderPlaybackRoute::routes(one),
        (std::vector<SetBuilderPlaybackRoute> {
            { u"  Keys "_s, u"3/4"_s, std::nullopt }, { u"Click"_s, u"1/2"_s, u"Cue"_s } }));

    const auto same = routedAnalysis({ output(u"Click"_s, u"1/2"_s, u"Cue"_s) });
    const auto unlabelled = routedAnalysis({ output(u"Click"_s, u"1/2"_s) });
    const auto emptyLabel = routedAnalysis({ output(u"Click"_s, u"1/2"_s, u""_s) });
    const auto unique = SetBuilderPlaybackRoute::uniqueRoutes({ one, same, unlabelled, emptyLabel });
    EXPECT_EQ(unique,
        (std::vector<SetBuilderPlaybackRoute> { { u"  Keys "_s, u"3/4"_s, std::nullopt },
            { u"Click"_s, u"1/2"_s, u"Cue"_s }, { u"Click"_s, u"1/2"_s, std::nullopt } }));
}
