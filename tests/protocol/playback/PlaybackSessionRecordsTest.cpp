/*
 * Decodes small playback session replies, encodes the resulting records again and checks both
 * directions. Input is inline JSON or, for the flat status reply, a fixture; results are compared
 * field by field, as whole records or as sorted key lists from keysOf. Where a record must survive
 * the trip, reencoded decodes the encoder's own bytes. Where a decode must fail, decodingFailure
 * catches the error and hands it back so that its kind and path can be checked. The tests share no
 * state and can run in any order.
 */
#include "protocol/playback/PlaybackSessionCreateRequest.h"
#include "protocol/playback/PlaybackSessionEndpointResponse.h"
#include "protocol/playback/PlaybackSessionState.h"

#include "PlaybackTestSupport.h"

#include <cmath>
#include <limits>

using cvl::json::DecodingError;
using cvl::test::playback::decodingFailure;
using cvl::test::playback::fixture;
using cvl::test::playback::keysOf;
using cvl::test::playback::parseObject;
using cvl::test::playback::reencoded;
using namespace Qt::Literals::StringLiterals;

// An absent field stays absent in both directions: nothing is filled in on reading, and no key is
// written as null or zero on encoding.
TEST(PlaybackSessionState, EmptyObjectIsAnEmptyStateAndBack)
{
    const auto state = cvl::json::decode<PlaybackSessionState>(QByteArray("{}"));
    EXPECT_EQ(state, PlaybackSessionState {});
    EXPECT_TRUE(state.toJson().isEmpty());
}

TEST(PlaybackSessionEndpointResponse, ReadsAFlatStatusReplyAndWritesItNested)
{
    const auto response = cvl::json::decode<PlaybackSessionEndpointResponse>(fixture("session_status_flat.json"));
    ASSERT_TRUE(response.ok);
    // This has to stop the test on failure, because the session is read through response.data just
    // below.
    ASSERT_TRUE(response.data.has_value());
    EXPECT_FALSE(response.error.has_value());

    const PlaybackSessionState& state = response.data->session;
    EXPECT_EQ(state.sessionId, u"ps-41c2"_s);
    EXPECT_EQ(state.status, PlaybackSessionStatus::Kind::playing);
    EXPECT_EQ(state.positionMs, 15250);
    EXPECT_EQ(state.sectionSource, PlaybackReadinessSectionSource::guideDetected);
    // The key joins the section's four fields with bars, so this one comparison checks all of
    // them.
    EXPECT_EQ(state.currentSection->identityKey(), u"s2|Verse 1|12000|54000"_s);
    EXPECT_EQ(state.masterGainDb, -2.25);
    EXPECT_EQ(state.clippingBlocked, false);
    // The gate mode was sent only inside the safety block: the two copies stay independent.
    EXPECT_EQ(state.transportGainGateMode, std::nullopt);
    EXPECT_EQ(state.safety->transportGainGateMode, u"block"_s);
    EXPECT_EQ(state.safety->requiredSafePlayGainDb, -2.25);
    EXPECT_EQ(state.requiredSafePlayGainDb, std::nullopt);
    // "underruns" under its short name, "errors" unreadable so its long name counts.
    EXPECT_EQ(state.diagnostics->underruns, 1);
    EXPECT_EQ(state.diagnostics->errors, 2);
    EXPECT_EQ(state.diagnostics->callbackCount, 1830);

    const QJsonObject written = response.toJson();
    const QJsonObject data = written.value(u"data"_s).toObject();
    // The reply came in flat, yet "session" is the only key written: no flat copy of the fields is
    // left beside it.
    EXPECT_EQ(keysOf(data), QStringList { u"session"_s });
    const QJsonObject session = data.value(u"session"_s).toObject();
    EXPECT_EQ(session.value(u"status"_s), QJsonValue(u"playing"_s));
    // Only the long counter names may appear here, even though "underruns" was read under its
    // short one.
    EXPECT_EQ(keysOf(session.value(u"diagnostics"_s).toObject()),
        (QStringList { u"callback_count"_s, u"drift_event_count"_s, u"error_count"_s, u"resources_closed"_s,
            u"underrun_count"_s }));
    // The nested form decodes to the same record as the flat reply it came from.
    EXPECT_EQ(reencoded(response), response);
}

TEST(PlaybackSessionResponseData, NestedFlatAndEmptyPayloads)
{
    struct Case {
        const char* name;
        QByteArray data;
        PlaybackSessionState expected;
    };
    // The first three rows carry the same two fields in different wrappings, so they share this
    // expected state.
    PlaybackSessionState playing;
    playing.sessionId = u"ps-1"_s;
    playing.status = PlaybackSessionStatus::Kind::ready;
    const Case cases[] = {
        { "nested", R"({"session": {"session_id": "ps-1", "status": "ready"}})", playing },
        { "flat", R"({"session_id": "ps-1", "status": "ready"})", playing },
        { "flat beside a null session", R"({"session": null, "session_id": "ps-1", "status": "ready"})", playing },
        { "empty", "{}", PlaybackSessionState {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row becomes the data of a successful reply, for example {"ok": true, "data": {}}
        // for the last one.
        const auto response
            = cvl::json::decode<PlaybackSessionEndpointResponse>(QByteArray(R"({"ok": true, "data": )") + c.data + '}');
        // An empty data object still counts as data: the last row gives a present payload holding
        // an empty state, not a missing payload.
        ASSERT_TRUE(response.data.has_value());
        EXPECT_EQ(response.data->session, c.expected);
    }

    // A nested state that is malformed is not retried in the flat form.
    const auto error = decodingFailure([] {
        (void)cvl::json::decode<PlaybackSessionResponseData>(QByteArray(R"({"session": {"position_ms": "12"}})"));
    });
    // The path starts at "session" because the payload is decoded on its own here; inside a whole
    // reply it would start with "data".
    EXPECT_EQ(error.pathString(), u"session.position_ms"_s);
}

// One bad field deep in the session rejects the reply as a whole, so callers never get a partly
// filled state.
TEST(PlaybackSessionState, WrongKindFailsTheWholeReplyButNullIsAbsent)
{
    const auto error = decodingFailure([] {
        (void)cvl::json::decode<PlaybackSessionEndpointResponse>(
            QByteArray(R"({"ok": true, "data": {"session": {"session_id": "ps-1", "position_ms": "15000"}}})"));
    });
    // "15000" reads as a number but is sent as text, and text is not converted.
    EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(error.pathString(), u"data.session.position_ms"_s);

    const auto state = cvl::json::decode<PlaybackSessionState>(QByteArray(R"({"position_ms": null})"));
    EXPECT_EQ(state.positionMs, std::nullopt);
    // The null is not remembered: encoding drops the key, so null and absent give the same output.
    EXPECT_TRUE(state.toJson().isEmpty());
}

// The short name wins when it holds a whole number; otherwise the long name is tried, and if that
// is unreadable too the counter is absent without an error.
TEST(PlaybackSessionDiagnostics, ReadsBothCounterNamesAndWritesTheLongOnes)
{
    struct Case {
        QByteArray json;
        std::optional<qint64> underruns;
    };
    // Text, null and the fraction 2.5 under the short name all fall through to 5. With "2" and "5"
    // both sent as text, neither counts and the result is empty.
    const Case cases[] = {
        { R"({"underruns": 2, "underrun_count": 5})", 2 },
        { R"({"underruns": "2", "underrun_count": 5})", 5 },
        { R"({"underruns": null, "underrun_count": 5})", 5 },
        { R"({"underruns": 2.5, "underrun_count": 5})", 5 },
        { R"({"underrun_count": 5})", 5 },
        { R"({"underruns": "2"})", std::nullopt },
        { R"({"underruns": "2", "underrun_count": "5"})", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        EXPECT_EQ(cvl::json::decode<PlaybackSessionDiagnostics>(c.json).underruns, c.underruns);
    }

    const auto drift = cvl::json::decode<PlaybackSessionDiagnostics>(QByteArray(R"({"drift_events": 3, "errors": 1})"));
    EXPECT_EQ(drift.toJson(), parseObject(R"({"drift_event_count": 3, "error_count": 1})"));

    // The two plain fields are strict.
    for (const char* key : { "callback_count", "resources_closed" }) {
        SCOPED_TRACE(key);
        // Builds an object such as {"callback_count": "1"}; text is the wrong kind for both
        // fields, and no second name exists to fall back on.
        const auto error = decodingFailure(
            [key] { (void)cvl::json::decode<PlaybackSessionDiagnostics>(QByteArray("{\"") + key + R"(": "1"})"); });
        EXPECT_EQ(error.pathString(), QString::fromLatin1(key));
    }
}

// An absent field adds neither text nor a bar, while an empty text is present and does take part.
TEST(PlaybackSessionSection, IdentityKeyJoinsThePresentFields)
{
    struct Case {
        PlaybackSessionSection section;
        QString key;
    };
    // In the third row the empty first field and the 0 are present, so the join is "" then "|"
    // then "0", giving "|0". The fourth shows that negative and large values are written out in
    // full.
    const Case cases[] = {
        { { u"s2"_s, u"Chorus"_s, 15000, std::nullopt }, u"s2|Chorus|15000"_s },
        { { std::nullopt, u"Intro"_s, std::nullopt, std::nullopt }, u"Intro"_s },
        { { u""_s, std::nullopt, 0, std::nullopt }, u"|0"_s },
        { { std::nullopt, std::nullopt, -250, 1234567890123 }, u"-250|1234567890123"_s },
        { {}, u""_s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.section.identityKey(), c.key);
    }
}

TEST(PlaybackSessionCreateRequest, WritesRequiredKeysAlwaysAndOptionalOnesWhenPresent)
{
    PlaybackSessionCreateRequest request;
    request.stemsPath = u"/music/stems/Great Is Thy Faithfulness"_s;
    request.autoCreateManifest = true;
    request.routingMode = PlaybackRoutingMode::multiout;
    request.driver = PlaybackSessionDriver::sounddevice;
    request.masterGainDb = -3;
    // Five fields were set but six keys are expected: allow_path_output is required and is written
    // with its default value.
    EXPECT_EQ(keysOf(request.toJson()),
        (QStringList { u"allow_path_output"_s, u"auto_create_manifest"_s, u"driver"_s, u"master_gain_db"_s,
            u"routing_mode"_s, u"stems_path"_s }));
    EXPECT_EQ(request.toJson().value(u"routing_mode"_s), QJsonValue(u"multiout"_s));
    EXPECT_EQ(request.toJson().value(u"driver"_s), QJsonValue(u"sounddevice"_s));

    request.songKey = u"D"_s;
    // An empty title is still a present one, so it must be written as "" and not left out.
    request.title = u""_s;
    request.bpm = 72;
    request.routeProbeGainDb = -18;
    request.outputDevice = u"Scarlett 18i20"_s;
    const QJsonObject full = request.toJson();
    // The six keys from before plus the five optional ones set above make 11.
    EXPECT_EQ(full.size(), 11);
    EXPECT_EQ(full.value(u"key"_s), QJsonValue(u"D"_s));
    EXPECT_EQ(full.value(u"title"_s), QJsonValue(u""_s));
    EXPECT_EQ(reencoded(request), request);

    // Required keys are required on the way in as well.
    QJsonObject missing = full;
    // Everything else in the copy is valid, so the failure can only come from this one key.
    missing.remove(u"master_gain_db"_s);
    EXPECT_EQ(decodingFailure([&] { (void)cvl::json::decode<PlaybackSessionCreateRequest>(missing); }).kind(),
        DecodingError::Kind::keyNotFound);

    // JSON has no form for NaN, so encoding must throw instead of writing a substitute. This comes
    // last because the request cannot be encoded afterwards.
    request.bpm = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW((void)request.toJson(), cvl::json::EncodingError);
}
