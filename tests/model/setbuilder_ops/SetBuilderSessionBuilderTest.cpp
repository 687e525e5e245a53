#include "model/SetBuilderSessionBuilder.h"
#include "model/SetBuilderSourceSummaries.h"

#include "SetBuilderOpsTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace setbuilder_test;

using Status = SetBuilderReadinessStatus;

TEST(SetBuilderSessionBuilder, EmptySetGivesEveryStartingStateAndItsPreflight)
{
    ReviewedSet set = reviewedSet({});
    set.date = u"2024-05-05"_s;
    set.abletonVersion = u"12"_s;
    set.routingPresetID = u"preset-a"_s;
    set.defaultFlowMoment = ReviewedFlowMoment { QUuid::createUuid(), u"Welcome"_s, std::nullopt };
    const SetBuilderSession session = makeSetBuilderSession(set);

    EXPECT_EQ(session.id, set.id);
    EXPECT_EQ(session.name, u"Sunday"_s);
    EXPECT_EQ(session.date, set.date);
    EXPECT_TRUE(session.songs.empty());
    EXPECT_EQ(session.abletonVersion, u"12"_s);
    EXPECT_EQ(session.routingPresetID, u"preset-a"_s);
    EXPECT_EQ(session.defaultFlowMoment, set.defaultFlowMoment);

    EXPECT_FALSE(session.stemsState.includeStems);
    EXPECT_FALSE(session.stemsState.primaryLibraryPath);
    EXPECT_TRUE(session.stemsState.additionalLibraryPaths.isEmpty());
    EXPECT_TRUE(session.stemsState.songStates.empty());
    EXPECT_EQ(session.stemsState.status, Status::ready);

    EXPECT_EQ(session.templateLayoutState, SetBuilderTemplateLayoutState {});
    EXPECT_EQ(session.templateLayoutState.choice, SetBuilderTemplateLayoutChoice::defaultLayout);
    EXPECT_EQ(session.templateLayoutState.status, Status::ready);

    const SetBuilderGenerationOptionsState& options = session.generationOptionsState;
    EXPECT_EQ(options.guideLanguage, u"en"_s);
    EXPECT_EQ(options.guideLanguageLabel, u"English"_s);
    EXPECT_EQ(options.markerMode, u"regular"_s);
    EXPECT_EQ(options.markerModeLabel, u"Regular"_s);
    EXPECT_EQ(options.markerModeDetail, u"A locator for each song and each section the guide track announces"_s);
    EXPECT_FALSE(options.locatorMode);
    EXPECT_EQ(options.status, Status::previewOnly);
    EXPECT_TRUE(options.warnings.isEmpty());

    EXPECT_TRUE(session.trackGroupsState.roleSummaries.empty());
    EXPECT_EQ(session.trackGroupsState.assignments.size(), 9u);
    EXPECT_EQ(session.trackGroupsState.status, Status::comingSoon);
    EXPECT_TRUE(session.extraSpaceState.spaces.empty());
    EXPECT_EQ(session.extraSpaceState.status, Status::comingSoon);
    EXPECT_TRUE(session.playbackRoutingState.routes.empty());
    EXPECT_TRUE(session.playbackRoutingState.mappings.empty());
    EXPECT_EQ(session.playbackRoutingState.status, Status::comingSoon);

    const SetBuilderOutputSettings& output = session.outputSettings;
    EXPECT_FALSE(output.outputPath);
    EXPECT_FALSE(output.isDefaultOutputPath);
    EXPECT_EQ(output.folderReadiness, SetBuilderOutputFolderReadiness::notSelected);
    EXPECT_FALSE(output.abletonVersion); // not taken from the set's own version
    EXPECT_FALSE(output.abletonDisplayName);
    EXPECT_EQ(output.compatibilityText, u"Ableton Live 10, 11, and 12 supported. Live 12 recommended."_s);
    EXPECT_TRUE(output.warnings.isEmpty());
    EXPECT_EQ(output.status, Status::previewOnly);

    EXPECT_EQ(session.exportReadiness.status, Status::supportPreview);
    EXPECT_TRUE(session.exportReadiness.reasons.isEmpty());

    EXPECT_EQ(preflightStatuses(session),
        (std::vector<Status> { Status::ready, Status::previewOnly, Status::supportPreview, Status::comingSoon }));
    EXPECT_EQ(preflightOverallStatus(session), Status::supportPreview);
    EXPECT_EQ(songSourceStatus(session), Status::ready);
}

TEST(SetBuilderSessionBuilder, SongsKeepListOrderAndAreRenumbered)
{
    ReviewedSong first = reviewedSong(u"Holy"_s, 5);
    first.key = u"G"_s;
    first.bpm = 72.5;
    first.timeSignature = u"6/8"_s;
    first.duration = 301.0;
    first.flowMomentAfter = ReviewedFlowMoment { QUuid::createUuid(), u"Prayer"_s, u"Keys only"_s };
    const ReviewedSong second = reviewedSong(u"Amazing"_s, 2);
    const SetBuilderSession session = makeSetBuilderSession(reviewedSet({ first, second }));

    ASSERT_EQ(session.songs.size(), 2u);
    const SetBuilderSong& song = session.songs[0];
    EXPECT_EQ(song.id, first.id);
    EXPECT_EQ(song.title, u"Holy"_s);
    EXPECT_EQ(song.orderIndex, 0);
    EXPECT_EQ(song.key, u"G"_s);
    EXPECT_EQ(song.bpm, 72.5);
    EXPECT_EQ(song.timeSignature, u"6/8"_s);
    EXPECT_EQ(song.duration, 301.0);
    EXPECT_EQ(song.sourceKind, ReviewedSongSourceKind::manual);
    EXPECT_EQ(song.flowMomentAfter, first.flowMomentAfter);
    EXPECT_EQ(session.songs[1].id, second.id);
    EXPECT_EQ(session.songs[1].orderIndex, 1);

    for (const SetBuilderSong& each : session.songs) {
        EXPECT_FALSE(each.attachedSession);
        EXPECT_FALSE(each.arrangementState.preview);
        EXPECT_EQ(each.arrangementState.status, Status::previewOnly);
        EXPECT_FALSE(each.arrangementState.notes);
        EXPECT_EQ(each.trackGroupsState, SetBuilderTrackGroupsState {});
        EXPECT_EQ(each.trackGroupsState.assignments, SetBuilderTrackGroupAssignment::defaultAssignments());
        EXPECT_EQ(each.trackGroupsState.status, Status::comingSoon);
        EXPECT_EQ(each.extraSpaceState.status, Status::comingSoon);
        EXPECT_EQ(each.playbackRoutingState.status, Status::comingSoon);
        EXPECT_FALSE(each.sourceDetection);
        EXPECT_FALSE(each.sourceAccess);
        EXPECT_FALSE(each.selectedSourceType);
        EXPECT_FALSE(each.selectedALSCandidatePath);
        EXPECT_EQ(each.exportReadiness.status, Status::supportPreview);
        EXPECT_TRUE(each.exportReadiness.reasons.isEmpty());
    }
}

TEST(SetBuilderSessionBuilder, AttachedSessionOnlyForANonEmptyPath)
{
    struct Case {
        const char* name;
        std::optional<QString> path;
        std::optional<ReviewedSongAnalysisStatus> status;
        bool attached;
        ReviewedSongAnalysisStatus expectedStatus;
    };
    const Case cases[] = {
        { "no path", std::nullopt, std::nullopt, false, ReviewedSongAnalysisStatus::pending },
        { "empty path", u""_s, ReviewedSongAnalysisStatus::ready, false, ReviewedSongAnalysisStatus::pending },
        { "white space counts", u"  "_s, std::nullopt, true, ReviewedSongAnalysisStatus::pending },
        { "pending by default", u"/Sets/Holy.als"_s, std::nullopt, true, ReviewedSongAnalysisStatus::pending },
        { "status carried over", u"/Sets/Holy.als"_s, ReviewedSongAnalysisStatus::ready, true,
            ReviewedSongAnalysisStatus::ready },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SetBuilderSong song = makeSetBuilderSong(reviewedSong(u"Holy"_s, 0, c.path, c.status));
        ASSERT_EQ(song.attachedSession.has_value(), c.attached);
        // The attached path is never taken as the chosen Live set at this point.
        EXPECT_FALSE(song.selectedALSCandidatePath);
        if (!c.attached) {
            continue;
        }
        EXPECT_EQ(song.attachedSession->path, *c.path); // not trimmed
        EXPECT_EQ(song.attachedSession->analysisStatus, c.expectedStatus);
        EXPECT_FALSE(song.attachedSession->analysis);
        EXPECT_FALSE(song.attachedSession->errorMessage);
        EXPECT_EQ(song.attachedSession->readiness, Status::supportPreview);
        EXPECT_FALSE(song.attachedSession->id.isNull());
    }
}

TEST(SetBuilderSessionBuilder, EachBuildMakesNewAttachedSessionIds)
{
    const ReviewedSet set = reviewedSet({ reviewedSong(u"Holy"_s, 0, u"/Sets/Holy.als"_s) });
    const SetBuilderSession a = makeSetBuilderSession(set);
    const SetBuilderSession b = makeSetBuilderSession(set);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.songs[0].id, b.songs[0].id);
    EXPECT_NE(a.songs[0].attachedSession->id, b.songs[0].attachedSession->id);
}
