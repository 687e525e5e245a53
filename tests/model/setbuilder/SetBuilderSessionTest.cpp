/*
 * Checks how a set-building session is read from JSON, written back and compared. Test data comes
 * from two places: small JSON objects built by sessionWithSongs and songWith and then changed a
 * key at a time, and one fully populated C++ value from richSession. Where a value is expected the
 * JSON goes through cvl::json::decode, and where refusal is expected it goes through
 * decodingFailure, whose result tests as true when decoding failed. The round-trip and equality
 * tests start from richSession instead. The builders return a fresh value on each call, so the
 * tests share no mutable state and do not depend on their order.
 */
#include "model/SetBuilderSession.h"

#include "common/TestSupport.h"
#include "model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using cvl::test::decodingFailure;
using cvl::test::jsonObject;
using S = SetBuilderReadinessStatus;

namespace {

// Holds each key that RequiredAndDefaultedKeys later removes, so a refusal there comes from the
// missing key alone. The empty track_groups_state and playback_routing_state objects are enough to
// decode, whereas extra_space_state spells out its keys.
constexpr const char* minimalSong = R"({
    "id": "11111111-2222-3333-4444-555555555555", "title": "Oceans", "order_index": 4, "source_kind": "manual",
    "arrangement_state": {"status": "preview_only"},
    "track_groups_state": {}, "extra_space_state": {"spaces": [], "status": "coming_soon"},
    "playback_routing_state": {}, "export_readiness": {"status": "support_preview", "reasons": []}})";

// Sets only id, name and songs, which leaves the other session keys to their defaults. Tests then
// insert or remove keys on the returned object.
QJsonObject sessionWithSongs(const std::vector<QJsonObject>& songs)
{
    QJsonArray array;
    for (const QJsonObject& song : songs) {
        array.append(song);
    }
    return QJsonObject { { u"id"_s, u"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"_s }, { u"name"_s, u"Sunday"_s },
        { u"songs"_s, array } };
}

// An undefined value means the key is taken out, while QJsonValue::Null would be stored as an
// explicit null. Decoding can treat those two cases differently, so keep them apart.
QJsonObject songWith(const QString& key, const QJsonValue& value)
{
    QJsonObject song = jsonObject(minimalSong);
    if (value.isUndefined()) {
        song.remove(key);
    } else {
        song.insert(key, value);
    }
    return song;
}

// A session with every field and nested record filled in.
SetBuilderSession richSession()
{
    // One analysis feeds the attached session, arrangement, role summaries, routes and detected
    // paths, so these agree with one another. The fixture must yield at least one route, because
    // the mapping below takes the first.
    const auto analysis
        = cvl::json::decode<AttachedALSAnalysis>(cvl::test::readFixture(u"model/attached_als_analysis.json"_s));

    SetBuilderSong song;
    song.id = QUuid::createUuid();
    song.title = u"Way Maker"_s;
    song.key = u"E"_s;
    song.bpm = 68.5;
    song.timeSignature = u"6/8"_s;
    song.duration = 312.25;
    // The two songs hold positions 0 and 1, matching their places in the list. Decoding renumbers
    // songs by place, so other values here would make the round trip compare unequal.
    song.orderIndex = 0;
    song.sourceKind = ReviewedSongSourceKind::planningCenter;
    song.attachedSession = SetBuilderAttachedSession { QUuid::createUuid(), analysis.sourcePath,
        ReviewedSongAnalysisStatus::ready, analysis, std::nullopt, S::ready };
    // Copies song.id and song.title into the preview, so both must be set before this step.
    song.arrangementState = { ArrangementBuilderPreview { QUuid::createUuid(), song.id, song.title, analysis },
        S::safeCandidate, u"From markers"_s };
    song.trackGroupsState.roleSummaries = analysis.detectedRoles;
    song.trackGroupsState.status = S::previewOnly;
    song.extraSpaceState
        = { { { QUuid::createUuid(), u"Talk Break"_s, song.id, 8.0, S::previewOnly } }, S::previewOnly };
    song.playbackRoutingState.routes = SetBuilderPlaybackRoute::routes(analysis);
    // A mapping points at its route by route ID, so the routes have to be filled first.
    song.playbackRoutingState.mappings = { { song.playbackRoutingState.routes.at(0).routeID(), u"Click"_s,
        u"Stereo 3-4"_s, u"3/4"_s, S::previewOnly } };
    song.playbackRoutingState.status = S::needsReview;
    DetectedSongSource detection;
    detection.selectedPath = u"/Users/band/Sets/Way Maker Project"_s;
    detection.sourceCandidates = { DetectedSongSourceCandidate::abletonProjectFolder };
    detection.recommendedSourceType = SetBuilderSongSourceType::songSession;
    detection.alsFilesFound = { analysis.sourcePath };
    detection.likelyMainALS = analysis.sourcePath;
    song.sourceDetection = detection;
    SetBuilderSourceAccessState access;
    access.selectedSourcePath = detection.selectedPath;
    access.sourceAccessRootPath = detection.selectedPath;
    access.accessStatus = SetBuilderSourceAccessStatus::accessReady;
    song.sourceAccess = access;
    song.selectedSourceType = SetBuilderSongSourceType::both;
    song.selectedALSCandidatePath = analysis.sourcePath;
    song.exportReadiness = { S::blocked, { u"Media missing"_s } };
    song.flowMomentAfter = ReviewedFlowMoment { QUuid::createUuid(), u"Prayer"_s, u"Pastor leads"_s };

    // The optional fields of this song stay unset. RoundTripAndAbsentKeys depends on that when it
    // inspects index 1 for missing keys, so give new optional values to the first song instead.
    SetBuilderSong second;
    second.id = QUuid::createUuid();
    second.title = u"Oceans"_s;
    second.orderIndex = 1;

    SetBuilderSession session;
    session.id = QUuid::createUuid();
    session.name = u"Sunday AM"_s;
    session.date = u"2026-05-03"_s;
    session.songs = { song, second };
    session.abletonVersion = u"12"_s;
    session.routingPresetID = u"foh-a"_s;
    session.defaultFlowMoment = ReviewedFlowMoment { QUuid::createUuid(), u"Transition"_s, std::nullopt };
    session.stemsState = SetBuilderStemsState::make(true, u"/Stems"_s, { u"/More Stems"_s }, {});
    session.templateLayoutState.choice = SetBuilderTemplateLayoutChoice::customTemplate;
    session.templateLayoutState.templateALSPath = u"/T/t.als"_s;
    session.generationOptionsState = SetBuilderGenerationOptionsState::make(u"sections", u"pt");
    session.trackGroupsState.status = S::previewOnly;
    session.playbackRoutingState = song.playbackRoutingState;
    session.outputSettings.outputPath = u"/Out"_s;
    session.exportReadiness.reasons = { u"Extra Space rows are preview-only and omitted from generation."_s };
    return session;
}

} // namespace

// Defaults are checked twice. The field checks name the default that changed, and the final
// comparison with a default-built session covers whatever else operator== compares.
TEST(SetBuilderSession, MinimalObjectTakesEveryDefault)
{
    const auto session = cvl::json::decode<SetBuilderSession>(
        QByteArray(R"({"id": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "name": "Sunday", "songs": []})"));
    // The input spells the id in lower case and the expectation in upper case; QUuid parses both
    // to the same value.
    EXPECT_EQ(session.id, QUuid(u"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"_s));
    EXPECT_EQ(session.name, u"Sunday"_s);
    EXPECT_TRUE(session.songs.empty());
    EXPECT_FALSE(session.date);
    EXPECT_FALSE(session.abletonVersion);
    EXPECT_FALSE(session.routingPresetID);
    EXPECT_FALSE(session.defaultFlowMoment);

    EXPECT_FALSE(session.stemsState.includeStems);
    EXPECT_EQ(session.stemsState.status, S::ready);
    EXPECT_EQ(session.templateLayoutState.choice, SetBuilderTemplateLayoutChoice::defaultLayout);
    EXPECT_EQ(session.templateLayoutState.status, S::ready);
    EXPECT_EQ(session.generationOptionsState.guideLanguageLabel, u"English"_s);
    EXPECT_EQ(session.generationOptionsState.markerModeLabel, u"Regular"_s);
    EXPECT_EQ(session.generationOptionsState.status, S::previewOnly);
    // This default is not an empty list: nine assignments exist although the input mentions none.
    EXPECT_EQ(session.trackGroupsState.assignments.size(), 9U);
    EXPECT_EQ(session.trackGroupsState.status, S::comingSoon);
    EXPECT_EQ(session.extraSpaceState.status, S::comingSoon);
    EXPECT_EQ(session.playbackRoutingState.status, S::comingSoon);
    EXPECT_EQ(session.outputSettings.folderReadiness, SetBuilderOutputFolderReadiness::notSelected);
    EXPECT_EQ(session.outputSettings.status, S::previewOnly);
    EXPECT_EQ(session.exportReadiness.status, S::supportPreview);
    EXPECT_TRUE(session.exportReadiness.reasons.isEmpty());

    SetBuilderSession expected;
    expected.id = session.id;
    expected.name = session.name;
    EXPECT_EQ(session, expected);
}

// Stored positions 5, 9 and 3 decode to 0, 1 and 2. The place in the array decides, and the songs
// are not sorted by the stored number, which would have put the third one first.
TEST(SetBuilderSession, SongsAreRenumberedInArrayOrder)
{
    QJsonObject first = songWith(u"order_index"_s, 5);
    QJsonObject second = songWith(u"order_index"_s, 9);
    // A separate id lets the check below recognise the second song. The first and third keep the
    // same id from minimalSong, and decoding accepts that duplicate.
    second.insert(u"id"_s, u"99999999-2222-3333-4444-555555555555"_s);
    QJsonObject third = songWith(u"order_index"_s, 3);
    third.insert(u"title"_s, u"Third"_s);
    const auto session = cvl::json::decode<SetBuilderSession>(QJsonValue(sessionWithSongs({ first, second, third })));
    ASSERT_EQ(session.songs.size(), 3U);
    for (std::size_t i = 0; i < session.songs.size(); ++i) {
        EXPECT_EQ(session.songs[i].orderIndex, static_cast<qint64>(i));
    }
    EXPECT_EQ(session.songs[1].id, QUuid(u"99999999-2222-3333-4444-555555555555"_s));
    EXPECT_EQ(session.songs[2].title, u"Third"_s);

    // Writing keeps the positions as held.
    SetBuilderSession unnumbered = session;
    // toJson does not renumber, so code that reorders songs must set orderIndex itself. The 7
    // written here would come back as 0 after decoding, since this song is first in the array.
    unnumbered.songs[0].orderIndex = 7;
    EXPECT_EQ(unnumbered.toJson().value(u"songs"_s).toArray().at(0).toObject().value(u"order_index"_s), QJsonValue(7));

    // A song must still carry a position of its own.
    EXPECT_TRUE(decodingFailure<SetBuilderSession>(
        cvl::json::toBytes(sessionWithSongs({ songWith(u"order_index"_s, QJsonValue::Undefined) }))));
}

TEST(SetBuilderSession, RequiredAndDefaultedKeys)
{
    // The per-song states have no defaults; the session's do.
    for (const QString& key : { u"arrangement_state"_s, u"track_groups_state"_s, u"extra_space_state"_s,
             u"playback_routing_state"_s, u"export_readiness"_s, u"source_kind"_s }) {
        // Each pass removes one key from an otherwise valid song, and the key is printed so that a
        // failing pass can be identified.
        EXPECT_TRUE(decodingFailure<SetBuilderSession>(
            cvl::json::toBytes(sessionWithSongs({ songWith(key, QJsonValue::Undefined) }))))
            << key.toStdString();
    }
    QJsonObject withoutStates = sessionWithSongs({ jsonObject(minimalSong) });
    // An explicit null behaves like a missing key for these session states. Track groups are
    // simply absent here, and all three end up equal to their defaults.
    withoutStates.insert(u"stems_state"_s, QJsonValue::Null);
    withoutStates.insert(u"generation_options"_s, QJsonValue::Null);
    const auto session = cvl::json::decode<SetBuilderSession>(QJsonValue(withoutStates));
    EXPECT_EQ(session.stemsState, SetBuilderStemsState());
    EXPECT_EQ(session.trackGroupsState, SetBuilderTrackGroupsState());
    EXPECT_EQ(session.generationOptionsState, SetBuilderGenerationOptionsState());

    // The song list has no default: a session without the key is refused, and so is one with null.
    // An empty array is the way to say there are no songs.
    QJsonObject noSongs = sessionWithSongs({});
    noSongs.remove(u"songs"_s);
    EXPECT_TRUE(decodingFailure<SetBuilderSession>(cvl::json::toBytes(noSongs)));
    noSongs.insert(u"songs"_s, QJsonValue::Null);
    EXPECT_EQ(decodingFailure<SetBuilderSession>(cvl::json::toBytes(noSongs))->kind(),
        cvl::json::DecodingError::Kind::valueNotFound);

    QJsonObject badExtraSpace = sessionWithSongs({});
    // The default stands in for a missing state, not for missing keys inside one that is present,
    // so an empty object is refused here.
    badExtraSpace.insert(u"extra_space_state"_s, QJsonObject());
    EXPECT_TRUE(decodingFailure<SetBuilderSession>(cvl::json::toBytes(badExtraSpace)));
}

TEST(SetBuilderSession, NestedFailuresFailTheWhole)
{
    // Decoded unchanged first as a control, which shows that the refusals below come from the
    // altered values. It has no analysis, and that decodes to an unset optional instead of an
    // error.
    const QJsonObject attached { { u"id"_s, u"11111111-2222-3333-4444-555555555555"_s }, { u"path"_s, u"/s.als"_s },
        { u"analysis_status"_s, u"pending"_s }, { u"readiness"_s, u"support_preview"_s } };
    const auto decoded = cvl::json::decode<SetBuilderSession>(
        QJsonValue(sessionWithSongs({ songWith(u"attached_session"_s, attached) })));
    ASSERT_TRUE(decoded.songs.at(0).attachedSession);
    EXPECT_FALSE(decoded.songs.at(0).attachedSession->analysis);

    QJsonObject badReadiness = attached;
    // Raw values are matched with their case: "support_preview" decodes, but a capitalised "Ready"
    // does not.
    badReadiness.insert(u"readiness"_s, u"Ready"_s);
    QJsonObject badStatus = attached;
    badStatus.insert(u"analysis_status"_s, u"done"_s);
    for (const QJsonObject& broken : { badReadiness, badStatus }) {
        EXPECT_TRUE(decodingFailure<SetBuilderSession>(
            cvl::json::toBytes(sessionWithSongs({ songWith(u"attached_session"_s, broken) }))));
    }
    EXPECT_TRUE(decodingFailure<SetBuilderSession>(
        cvl::json::toBytes(sessionWithSongs({ songWith(u"selected_source_type"_s, u"Stems"_s) }))));
    // "use_song_session" is accepted as a spelling of songSession, so existing data using it must
    // keep decoding.
    EXPECT_EQ(cvl::json::decode<SetBuilderSession>(
                  QJsonValue(sessionWithSongs({ songWith(u"selected_source_type"_s, u"use_song_session"_s) })))
                  .songs.at(0)
                  .selectedSourceType,
        SetBuilderSongSourceType::songSession);
    // A tempo given as text is refused, not converted to a number.
    EXPECT_TRUE(
        decodingFailure<SetBuilderSession>(cvl::json::toBytes(sessionWithSongs({ songWith(u"bpm"_s, u"120"_s) }))));
}

TEST(SetBuilderSession, RoundTripAndAbsentKeys)
{
    const SetBuilderSession session = richSession();
    const QJsonObject json = session.toJson();
    // These two keys do not follow the member names templateLayoutState and
    // generationOptionsState, so renaming a member must not change them.
    EXPECT_TRUE(json.contains(u"template_set_layout"_s));
    EXPECT_TRUE(json.contains(u"generation_options"_s));
    EXPECT_EQ(cvl::test::roundTrip(session), session);

    // The second song has none of its optional values: no keys, and no nulls.
    const QJsonObject bare = json.value(u"songs"_s).toArray().at(1).toObject();
    for (const QString& key :
        { u"key"_s, u"bpm"_s, u"time_signature"_s, u"duration"_s, u"attached_session"_s, u"source_detection"_s,
            u"source_access"_s, u"selected_source_type"_s, u"selected_als_candidate_path"_s, u"flow_moment_after"_s }) {
        EXPECT_FALSE(bare.contains(key)) << key.toStdString();
    }
    // The missing tempo comes back unset, not as zero.
    EXPECT_FALSE(cvl::test::roundTrip(session).songs.at(1).bpm);

    SetBuilderSession plain;
    plain.id = QUuid::createUuid();
    const QJsonObject plainJson = plain.toJson();
    for (const QString& key : { u"date"_s, u"ableton_version"_s, u"routing_preset_id"_s, u"default_flow_moment"_s }) {
        EXPECT_FALSE(plainJson.contains(key)) << key.toStdString();
    }
    // Unlike the unset optionals above, an empty reason list is still written, as an empty array.
    EXPECT_EQ(plainJson.value(u"export_readiness"_s).toObject().value(u"reasons"_s), QJsonValue(QJsonArray()));
}

// Each case restarts from a copy of the same session and changes one nested field, so the
// inequality can only come from that field.
TEST(SetBuilderSession, EqualityCoversNestedFields)
{
    const SetBuilderSession session = richSession();
    SetBuilderSession other = session;
    other.templateLayoutState.warnings.append(u"note"_s);
    EXPECT_NE(session, other);

    other = session;
    // The dereference needs a first song with source access set, which richSession provides; the
    // same goes for source detection below.
    other.songs[0].sourceAccess->warnings.append(u"w"_s);
    EXPECT_NE(session, other);

    other = session;
    other.songs[0].sourceDetection->audioFilesFoundCount = 1;
    EXPECT_NE(session, other);

    // A tempo that is not a number equals nothing, not even itself.
    other = session;
    // NaN compares unequal to itself, and that carries up through the song to the session. Code
    // that detects changes by comparing sessions would therefore see a change every time.
    other.songs[1].bpm = std::nan("");
    EXPECT_NE(other, other);
}
