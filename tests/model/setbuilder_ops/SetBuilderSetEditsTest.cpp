#include "model/SetBuilderSetEdits.h"
#include "model/SetBuilderSessionEdits.h"

#include "SetBuilderOpsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using namespace setbuilder_test;

using Status = SetBuilderReadinessStatus;

TEST(SetBuilderSetEdits, MarkerModeWritesItsRowAndKeepsTheRest)
{
    struct Case {
        GenerationMarkerMode mode;
        QString markerMode;
        QString label;
        QString detail;
        std::optional<QString> locatorMode;
    };
    const Case cases[] = {
        { GenerationMarkerMode::ableset, u"ableset"_s, u"AbleSet Locators"_s,
            u"Song cues and a \u201c> Section\u201d cue for each section the guide track announces"_s, u"ableset"_s },
        { GenerationMarkerMode::sections, u"sections"_s, u"AbleSet Sections"_s,
            u"Song cues and a Sections MIDI track with a clip per section (Live 11 or later)"_s, u"sections"_s },
        { GenerationMarkerMode::off, u"off"_s, u"Off"_s, u"No markers, and the guide track is not listened to"_s, u"off"_s },
        { GenerationMarkerMode::regular, u"regular"_s, u"Regular"_s,
            u"A locator for each song and each section the guide track announces"_s, std::nullopt },
    };
    SetBuilderSession session = sessionWithSongs({});
    session.generationOptionsState.guideLanguage = u"es"_s;
    session.generationOptionsState.guideLanguageLabel = u"Español"_s;
    session.generationOptionsState.status = Status::needsReview;
    session.generationOptionsState.warnings = { u"kept"_s };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markerMode.toStdString());
        setMarkerMode(session, c.mode);
        const SetBuilderGenerationOptionsState& options = session.generationOptionsState;
        EXPECT_EQ(options.markerMode, c.markerMode);
        EXPECT_EQ(options.markerModeLabel, c.label);
        EXPECT_EQ(options.markerModeDetail, c.detail);
        EXPECT_EQ(options.locatorMode, c.locatorMode);
        EXPECT_EQ(options.guideLanguage, u"es"_s);
        EXPECT_EQ(options.guideLanguageLabel, u"Español"_s);
        EXPECT_EQ(options.status, Status::needsReview);
        EXPECT_EQ(options.warnings, QStringList { u"kept"_s });
    }
}

TEST(SetBuilderSetEdits, CustomTemplateWithoutAFileSaysSoOnce)
{
    const QString note = u"Choose and verify a Custom Template in Generate before this layout can be used."_s;
    SetBuilderSession session = sessionWithSongs({});
    setTemplateLayoutChoice(session, SetBuilderTemplateLayoutChoice::customTemplate);
    setTemplateLayoutChoice(session, SetBuilderTemplateLayoutChoice::customTemplate);
    EXPECT_EQ(session.templateLayoutState.choice, SetBuilderTemplateLayoutChoice::customTemplate);
    EXPECT_EQ(session.templateLayoutState.status, Status::needsReview);
    EXPECT_EQ(session.templateLayoutState.warnings, QStringList { note });

    setTemplateLayoutChoice(session, SetBuilderTemplateLayoutChoice::defaultLayout);
    EXPECT_EQ(session.templateLayoutState, SetBuilderTemplateLayoutState {});

    // A template chosen in Generate keeps its status and notes.
    session.templateLayoutState.templateALSPath = u"/Templates/Band.als"_s;
    session.templateLayoutState.validationState = u"pass"_s;
    session.templateLayoutState.warnings = { u"Custom Template preflight returned warnings."_s };
    setTemplateLayoutChoice(session, SetBuilderTemplateLayoutChoice::customTemplate);
    EXPECT_EQ(session.templateLayoutState.status, Status::ready);
    EXPECT_EQ(session.templateLayoutState.warnings, QStringList { u"Custom Template preflight returned warnings."_s });
    EXPECT_EQ(session.templateLayoutState.templateALSPath, u"/Templates/Band.als"_s);
}

TEST(SetBuilderSetEdits, TrackGroupAssignmentOnlyWhileEditable)
{
    SetBuilderSession session = sessionWithSongs({});
    const SetBuilderSession comingSoon = session;
    setTrackGroupAssignment(session, u"Review Later"_s, u"Bass"_s);
    EXPECT_EQ(session, comingSoon);

    session.trackGroupsState.status = Status::previewOnly;
    session.trackGroupsState.assignments[2].status = Status::needsReview;
    setTrackGroupAssignment(session, u"Review Later"_s, u"Bass"_s);
    const auto& bass = session.trackGroupsState.assignments[2];
    EXPECT_EQ(bass.groupName, u"Bass"_s);
    EXPECT_EQ(bass.assignment, u"Review Later"_s);
    EXPECT_EQ(bass.status, Status::previewOnly);
    EXPECT_EQ(session.trackGroupsState.assignments[3].assignment, u"Keep Grouped"_s);

    // An assignment outside the four changes no group, but refills empty assignments.
    session.trackGroupsState.assignments.clear();
    setTrackGroupAssignment(session, u"review later"_s, u"Bass"_s);
    EXPECT_EQ(session.trackGroupsState.assignments, SetBuilderTrackGroupAssignment::defaultAssignments());
}

TEST(SetBuilderSetEdits, ExtraSpaceIsTrimmedAndStoredAsGiven)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s });
    const QUuid after = QUuid::createUuid(); // not checked against the songs
    addExtraSpace(session, u"  Talk Break\n"_s, after, -2.0);
    addExtraSpace(session, u"Count-Off"_s, std::nullopt, std::nullopt);
    addExtraSpace(session, u"Talk break"_s, std::nullopt, std::nullopt); // letter case matters
    ASSERT_EQ(session.extraSpaceState.spaces.size(), 2u);
    const SetBuilderExtraSpace& talk = session.extraSpaceState.spaces[0];
    EXPECT_EQ(talk.kind, u"Talk Break"_s);
    EXPECT_EQ(talk.afterSongID, after);
    EXPECT_EQ(talk.barLength, -2.0);
    EXPECT_EQ(talk.status, Status::previewOnly);
    EXPECT_NE(talk.id, session.extraSpaceState.spaces[1].id);
    EXPECT_EQ(session.extraSpaceState.status, Status::previewOnly);
    EXPECT_EQ(session.songs[0].extraSpaceState, SetBuilderExtraSpaceState {});
}

TEST(SetBuilderSetEdits, RefreshMergesTheSongsAnalyses)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s, u"Amazing"_s, u"Grace"_s });
    // The same track to the same pair and label in two songs is one route; a pair outside the
    // fixed outputs maps to an output named after it.
    applySongSessionAnalysis(session,
        analysis(u"/Sets/Holy.als"_s, true, true, { u"Drums"_s },
            { Route { u"Click"_s, u"3/4"_s, u"Cue"_s }, Route { u"Tracks"_s, u"21/22"_s, std::nullopt } }),
        session.songs[0].id);
    applySongSessionAnalysis(session,
        analysis(u"/Sets/Amazing.als"_s, true, true, { u"Drums"_s, u"Keys"_s },
            { Route { u"Click"_s, u"3/4"_s, u"Cue"_s } }),
        session.songs[1].id);

    const auto& roles = session.trackGroupsState.roleSummaries;
    ASSERT_EQ(roles.size(), 2u);
    EXPECT_EQ(roles.at(u"Drums"_s).count, 2);
    EXPECT_EQ(roles.at(u"Keys"_s).count, 1);
    EXPECT_EQ(session.trackGroupsState.status, Status::previewOnly);

    const SetBuilderPlaybackRoutingState& routing = session.playbackRoutingState;
    ASSERT_EQ(routing.routes.size(), 2u);
    ASSERT_EQ(routing.mappings.size(), 2u);
    EXPECT_EQ(routing.mappings[0].routeID, u"Click-3/4-Cue"_s);
    EXPECT_EQ(routing.mappings[0].sourceName, u"Click"_s);
    EXPECT_EQ(routing.mappings[0].outputName, u"Stereo 3-4"_s);
    EXPECT_EQ(routing.mappings[0].outputPair, u"3/4"_s);
    EXPECT_EQ(routing.mappings[0].status, Status::previewOnly);
    EXPECT_EQ(routing.mappings[1].outputName, u"Stereo 21/22"_s);
    EXPECT_EQ(routing.mappings[1].outputPair, u"21/22"_s);
    EXPECT_EQ(routing.status, Status::previewOnly);

    // A chosen output survives the next refresh; the mapping of a vanished route goes.
    setPlaybackMappingOutput(session, u"Click-3/4-Cue"_s, u"Master"_s);
    EXPECT_EQ(session.playbackRoutingState.mappings[0].outputName, u"Master"_s);
    EXPECT_FALSE(session.playbackRoutingState.mappings[0].outputPair);
    applySongSessionAnalysis(session, analysis(u"/Sets/Holy.als"_s, true, true), session.songs[0].id);
    ASSERT_EQ(session.playbackRoutingState.mappings.size(), 1u);
    EXPECT_EQ(session.playbackRoutingState.mappings[0].outputName, u"Master"_s);

    // One analysis that is not safe to route puts the session's routing in review, where the
    // outputs cannot be chosen.
    applySongSessionAnalysis(session,
        analysis(u"/Sets/Grace.als"_s, true, false, {}, { Route { u"Bass"_s, u"5/6"_s, std::nullopt } }),
        session.songs[2].id);
    EXPECT_EQ(session.playbackRoutingState.status, Status::needsReview);
    EXPECT_EQ(session.songs[2].playbackRoutingState.status, Status::needsReview);
    const SetBuilderSession inReview = session;
    setPlaybackMappingOutput(session, u"Bass-5/6-"_s, u"Stereo 7-8"_s);
    EXPECT_EQ(session, inReview);
}

TEST(SetBuilderSetEdits, RefreshWithoutRoutesOrRolesIsComingSoon)
{
    SetBuilderSession session = sessionWithSongs({ u"Holy"_s });
    session.trackGroupsState.assignments.clear();
    session.playbackRoutingState.mappings
        = { SetBuilderPlaybackMapping { u"Gone-1/2-"_s, u"Gone"_s, u"Stereo 1-2"_s, u"1/2"_s, Status::previewOnly } };
    refreshSetTrackGroupsAndRouting(session);
    EXPECT_TRUE(session.trackGroupsState.roleSummaries.empty());
    EXPECT_EQ(session.trackGroupsState.assignments, SetBuilderTrackGroupAssignment::defaultAssignments());
    EXPECT_EQ(session.trackGroupsState.status, Status::comingSoon);
    EXPECT_TRUE(session.playbackRoutingState.mappings.empty());
    EXPECT_EQ(session.playbackRoutingState.status, Status::comingSoon);

    // An analysis that routes nothing, even one not safe to route, leaves the routing coming soon.
    applySongSessionAnalysis(session, analysis(u"/Sets/Holy.als"_s, true, false), session.songs[0].id);
    EXPECT_EQ(session.playbackRoutingState.status, Status::comingSoon);
}

TEST(SetBuilderSetEdits, SyncKeepsTheFirstMappingOfARoute)
{
    SetBuilderPlaybackRoutingState routing;
    routing.routes = { SetBuilderPlaybackRoute { u"Click"_s, u"1/2"_s, std::nullopt } };
    routing.mappings = {
        SetBuilderPlaybackMapping { u"Click-1/2-"_s, u"Click"_s, u"Master"_s, std::nullopt, Status::previewOnly },
        SetBuilderPlaybackMapping { u"Click-1/2-"_s, u"Click"_s, u"Stereo 9-10"_s, u"9/10"_s, Status::previewOnly },
    };
    syncMappingsWithRoutes(routing);
    ASSERT_EQ(routing.mappings.size(), 1u);
    EXPECT_EQ(routing.mappings[0].outputName, u"Master"_s);
}
