/*
 * Checks the bodies sent to start a generation and the replies that come back. toJson has to write
 * required keys even when they hold empty or false values and leave unset optionals out, and
 * decoding has to name the exact path of a bad key. The with... methods return changed copies, so
 * a request can be resubmitted under the idempotency key it already carries. Further tests cover
 * equality, which follows the contents of maps and the order of lists, and a description that
 * keeps tokens out of debug output. Most start from minimalRequest and set just the fields they
 * are about.
 */
#include "protocol/EngineGenerationRequest.h"
#include "protocol/EngineCancelResponse.h"
#include "protocol/EngineGenerationAcceptedResponse.h"
#include "protocol/EngineJSONCoding.h"
#include "protocol/EngineManualGenerationRequest.h"

#include "ProtocolTestSupport.h"
#include "common/TestSupport.h"

#include <QDebug>
#include <QJsonDocument>

#include <limits>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

// Sets the required fields and leaves include_dynamic_sections at its default of false. The token
// is empty on purpose: it is a required key that must be written even so.
EngineGenerationRequest minimalRequest()
{
    EngineGenerationRequest request;
    request.token = u""_s;
    request.serviceTypeID = u"1092843"_s;
    request.planID = u"71553021"_s;
    request.outputPath = u"/home/dana/Music/Corvalune"_s;
    request.options.includeStems = true;
    return request;
}

// Builds a match with its required fields; the path follows from the key, so "bass" gives
// "/stems/bass".
StemMatchEntry entry(const QString& key)
{
    StemMatchEntry match;
    match.stemKey = key;
    match.stemPath = u"/stems/"_s + key;
    match.confidence = 0.5;
    match.action = StemMatchEntry::createNewTrack;
    return match;
}

} // namespace

TEST(EngineGenerationRequest, MinimalRequestWritesExactlyTheRequiredKeys)
{
    const QJsonObject json = minimalRequest().toJson();
    // The list is the complete set of keys, so an unset optional written as null would fail here
    // as surely as a missing required key.
    EXPECT_EQ(cvl::test::sortedKeys(json),
        (QStringList { u"include_dynamic_sections"_s, u"options"_s, u"output_path"_s, u"plan_id"_s,
            u"service_type_id"_s, u"token"_s }));
    EXPECT_EQ(json.value(u"token"_s), QJsonValue(u""_s));
    EXPECT_EQ(json.value(u"options"_s).toObject(), (QJsonObject { { u"include_stems"_s, true } }));
    EXPECT_EQ(json.value(u"include_dynamic_sections"_s), QJsonValue(false));
}

TEST(EngineGenerationRequest, FullRequestRoundTripsUnderItsOwnKeys)
{
    EngineGenerationRequest request = minimalRequest();
    request.token = u"eyJhbGciOi.access"_s;
    request.outputPathSandboxToken = u"out-token"_s;
    request.stemsPath = u"/stems"_s;
    // An empty list differs from an unset one: it must appear as [] in the JSON below and come
    // back as an empty list, not as no value.
    request.stemsRoots = std::vector<QString> {};
    request.projectName = u"Sunday"_s;
    request.abletonVersion = u"11"_s;
    request.targetAbletonVersion = u"live_11"_s;
    request.transposeSemitones = std::map<QString, qint64> { { u"0"_s, -2 } };
    request.projectLabelSource = u"plan_title"_s;
    // Set to false, not true, to show that a false optional is written rather than taken for
    // unset.
    request.allowPartialStems = false;
    request.locatorMode = u"ableset"_s;
    request.guideLanguage = u"es"_s;
    request.stemsSandboxToken = u"stems-token"_s;
    request.stemsRootsSandboxTokens = std::map<QString, QString> { { u"/stems/a"_s, u"root-token"_s } };
    request.templateStrategy = u"custom"_s;
    request.selectedALSPath = u"/t/T.als"_s;
    request.customTemplateProjectDir = u"/t"_s;
    request.selectedALSSandboxToken = u"als-token"_s;
    request.templateProjectDirSandboxToken = u"dir-token"_s;
    request.confirmedStemMatches = std::vector<StemMatchEntry> { entry(u"bass"_s) };
    PCOSongOverride song { u"Way Maker"_s, u"E"_s, 2 };
    song.stemOverride = u"/stems/Way Maker"_s;
    song.stemOverrideSandboxToken = u"song-token"_s;
    song.bpmOverride = 68.0;
    request.songs = std::vector<PCOSongOverride> { song };
    request.setupAnswers = CTSetupAnswersEnvelope { u"t"_s, u"q"_s, { { u"r"_s, u"stem_lane"_s, std::nullopt } } };
    request.songStructureAnswers = CTSongStructureAnswersEnvelope { u"q"_s, { { u"ending"_s, u"hard_stop"_s } } };
    request.ctTemplateID = u"tmpl"_s;
    request.idempotencyKey = u"key"_s;

    const QJsonObject json = request.toJson();
    // The 6 keys of the minimal request and the 24 optionals set above make 30. A new field has to
    // be set above and counted here, or the round trip does not cover it.
    EXPECT_EQ(json.size(), 30);
    // The JSON key carries the word path, which the member's name lacks; the decoding test below
    // shows that stems_sandbox_token is not read in its place.
    EXPECT_EQ(json.value(u"stems_path_sandbox_token"_s), QJsonValue(u"stems-token"_s));
    EXPECT_EQ(json.value(u"stems_roots"_s), QJsonValue(QJsonArray {}));
    EXPECT_EQ(json.value(u"allow_partial_stems"_s), QJsonValue(false));
    EXPECT_EQ(cvl::test::roundTrip(request), request);
}

TEST(EngineGenerationRequest, DecodingRules)
{
    // The braces are left out so that a case can append further keys before closing the object.
    const QByteArray base
        = R"("token":"","service_type_id":"s","plan_id":"p","output_path":"/o","options":{"include_stems":true})";
    // For an optional field null reads the same as an absent key, and keys the request does not
    // know are skipped without an error.
    const auto decoded = cvl::test::decodeText<EngineGenerationRequest>(
        ("{" + base + R"(,"include_dynamic_sections":false,"allow_partial_stems":null,"songs":null,
            "stems_sandbox_token":"elsewhere","unlisted":[1]})")
            .constData());
    EXPECT_FALSE(decoded.allowPartialStems.has_value());
    EXPECT_FALSE(decoded.songs.has_value());
    EXPECT_FALSE(decoded.stemsSandboxToken.has_value());

    struct Case {
        QByteArray json;
        const char* path;
    };
    // A missing key is reported at the object that lacks it: without options the path is empty,
    // and with an empty options object it is "options", not "options.include_stems". A value of
    // the wrong type is reported at its own place, with list positions in brackets, as in
    // songs[0].index. For a required key null is an error, and index takes neither 2.5 nor the
    // string "2".
    const Case cases[] = {
        { R"({"token":"","service_type_id":"s","plan_id":"p","output_path":"/o","include_dynamic_sections":false})",
            "" },
        { R"({"token":"","service_type_id":"s","plan_id":"p","output_path":"/o","options":{},
             "include_dynamic_sections":false})",
            "options" },
        { "{" + base + R"(,"include_dynamic_sections":null})", "include_dynamic_sections" },
        { "{" + base + R"(,"include_dynamic_sections":false,"songs":[{"title":"t","original_key":"E","index":2.5}]})",
            "songs[0].index" },
        { "{" + base + R"(,"include_dynamic_sections":false,"songs":[{"title":"t","original_key":"E","index":"2"}]})",
            "songs[0].index" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cvl::test::decodeFailure<EngineGenerationRequest>(c.json).pathString(), QString::fromUtf8(c.path))
            << c.json.constData();
    }
}

// Both bodies read their keys in their declared order, the keys they share interleaved with their
// own: of two bad values the error names the key declared first, wherever either key is declared.
TEST(GenerationRequestDecoding, OfTwoBadKeysTheErrorNamesTheOneDeclaredFirst)
{
    // Both bodies are given valid values for their required keys, so the two keys overwritten
    // below are the only possible causes of the error.
    const QJsonObject plan { { u"token"_s, u""_s }, { u"service_type_id"_s, u"s"_s }, { u"plan_id"_s, u"p"_s },
        { u"output_path"_s, u"/o"_s }, { u"options"_s, QJsonObject { { u"include_stems"_s, true } } },
        { u"include_dynamic_sections"_s, false } };
    const QJsonObject manual { { u"token"_s, u""_s }, { u"source"_s, u"manual"_s }, { u"songs"_s, QJsonArray {} },
        { u"project_name"_s, u"p"_s }, { u"output_dir"_s, u"/o"_s } };
    struct Case {
        bool manual;
        const char* first;
        const char* later;
    };
    // The pairs follow the order in which the decoder reads its keys, which is not alphabetical:
    // setup_answers sorts before songs, yet the error has to name songs. Moving a field in either
    // request's decoding order can change which row holds.
    const Case cases[] = {
        { false, "project_label_source", "idempotency_key" },
        { false, "token", "service_type_id" },
        { false, "stems_path", "stems_roots" },
        { false, "stems_roots", "project_name" },
        { false, "target_ableton_version", "options" },
        { false, "include_dynamic_sections", "transpose_semitones" },
        { false, "transpose_semitones", "project_label_source" },
        { false, "guide_language", "stems_path_sandbox_token" },
        { false, "stems_path_sandbox_token", "stems_roots_sandbox_tokens" },
        { false, "confirmed_stem_matches", "songs" },
        { false, "songs", "setup_answers" },
        { false, "ct_template_id", "idempotency_key" },
        { true, "token", "source" },
        { true, "songs", "stems_roots" },
        { true, "stems_dir", "stems_roots" },
        { true, "guide_language", "include_dynamic_sections" },
        { true, "include_dynamic_sections", "transpose_semitones" },
        { true, "transpose_semitones", "stems_dir_sandbox_token" },
        { true, "stems_dir_sandbox_token", "template_strategy" },
        { true, "ct_template_id", "idempotency_key" },
    };
    for (const Case& c : cases) {
        // Both orders of writing, so that the order of the keys in the text plays no part.
        for (const bool firstWrittenFirst : { true, false }) {
            // Works on a copy, as insert replaces the value of a key that is already there, such
            // as token, and the next pass needs the valid body again.
            QJsonObject body = c.manual ? manual : plan;
            const QString first = QString::fromUtf8(c.first);
            const QString later = QString::fromUtf8(c.later);
            // A number is of no field's type.
            body.insert(firstWrittenFirst ? first : later, 7);
            body.insert(firstWrittenFirst ? later : first, 7);
            const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
            const cvl::json::DecodingError error = c.manual
                ? cvl::test::decodeFailure<EngineManualGenerationRequest>(json)
                : cvl::test::decodeFailure<EngineGenerationRequest>(json);
            EXPECT_EQ(error.pathString(), first) << (c.manual ? "manual: " : "plan: ") << json.constData();
        }
    }
}

TEST(EngineGenerationRequest, WithIdempotencyKey)
{
    struct Case {
        std::optional<QString> existing;
        QString expected;
    };
    // An existing key is kept exactly as it is, outer spaces included, if it holds anything but
    // white space. A missing, empty or blank one is replaced, and the line separator U+2028 counts
    // as blank. The new key is not trimmed either.
    const Case cases[] = {
        { u"  kept-key  "_s, u"  kept-key  "_s },
        { std::nullopt, u" new "_s },
        { u""_s, u" new "_s },
        { u" \t\n\u2028"_s, u" new "_s },
    };
    for (const Case& c : cases) {
        EngineGenerationRequest request = minimalRequest();
        request.idempotencyKey = c.existing;
        EngineGenerationRequest keyed = request.withIdempotencyKey(u" new "_s);
        EXPECT_EQ(keyed.idempotencyKey, c.expected);
        // Putting the old key back leaves any other change made by withIdempotencyKey to show up
        // in the comparison.
        keyed.idempotencyKey = request.idempotencyKey;
        EXPECT_EQ(keyed, request) << "nothing else changes";
    }
}

TEST(EngineGenerationRequest, CopiesKeepEverythingTheyDoNotName)
{
    const EngineGenerationRequest first = minimalRequest().withIdempotencyKey(u"K"_s);
    // The last call in the chain does not replace "K", because withIdempotencyKey fills in a key
    // just where none is set. A resubmission thus keeps the key of the first request.
    const EngineGenerationRequest resubmitted
        = first.withAllowPartialStems(true)
              .withConfirmedStemMatches({})
              .withSongStructureAnswers(CTSongStructureAnswersEnvelope { u"fp"_s, { { u"q"_s, u"c"_s } } })
              .withIdempotencyKey(u"other"_s);
    EXPECT_EQ(resubmitted.idempotencyKey, u"K"_s);
    EXPECT_EQ(resubmitted.allowPartialStems, true);
    const QJsonObject json = resubmitted.toJson();
    EXPECT_EQ(json.value(u"allow_partial_stems"_s), QJsonValue(true));
    // Passing an empty list sets the field, so the key is written as [] instead of being left out.
    EXPECT_EQ(json.value(u"confirmed_stem_matches"_s), QJsonValue(QJsonArray {}));
    EXPECT_TRUE(json.contains(u"song_structure_answers"_s));
}

TEST(EngineGenerationRequest, EqualityOfMapsAndLists)
{
    EngineGenerationRequest a = minimalRequest();
    a.stemsRootsSandboxTokens = std::map<QString, QString> { { u"/a"_s, u"1"_s }, { u"/b"_s, u"2"_s } };
    // The same request with the two map entries swapped in the text. std::map sorts by key, so the
    // order of writing is lost on decoding and both requests compare equal.
    const QByteArray reordered = R"({"token":"","service_type_id":"1092843","plan_id":"71553021",
        "output_path":"/home/dana/Music/Corvalune","options":{"include_stems":true},"include_dynamic_sections":false,
        "stems_roots_sandbox_tokens":{"/b":"2","/a":"1"}})";
    EXPECT_EQ(cvl::test::decodeText<EngineGenerationRequest>(reordered.constData()), a);

    EngineGenerationRequest b = a;
    // Lists keep their order, so the same two roots the other way round make a different request.
    a.stemsRoots = std::vector<QString> { u"/a"_s, u"/b"_s };
    b.stemsRoots = std::vector<QString> { u"/b"_s, u"/a"_s };
    EXPECT_NE(a, b);

    PCOSongOverride nanTempo { u"t"_s, u"E"_s, 0 };
    nanTempo.bpmOverride = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, and the comparison of the whole override follows that rule instead
    // of hiding it.
    EXPECT_NE(nanTempo, nanTempo);
    a.songs = std::vector<PCOSongOverride> { nanTempo };
    // JSON has no way to write NaN, so encoding throws rather than putting out a broken body.
    EXPECT_THROW((void)a.toJson(), cvl::json::EncodingError);
}

TEST(PCOSongOverride, Coding)
{
    const PCOSongOverride minimal { u"Way Maker"_s, u"E"_s, 0 };
    EXPECT_EQ(cvl::test::encodedKeys(minimal), (QStringList { u"index"_s, u"original_key"_s, u"title"_s }));
    // The tempo is a double, and a whole number in the text is accepted for it, unlike the
    // fraction that index refuses.
    const auto tempo
        = cvl::test::decodeText<PCOSongOverride>(R"({"title":"t","original_key":"E","index":1,"bpm_override":120})");
    EXPECT_EQ(tempo.bpmOverride, 120.0);
}

TEST(EngineGenerationRequest, RedactedDescriptionHidesEverySecret)
{
    EngineGenerationRequest request = minimalRequest();
    // The secrets share the word SECRET, so a single search finds any of them. They sit at the top
    // level, as a map value and inside a song, which makes the redaction reach into nested data.
    request.token = u"ACCESS-SECRET"_s;
    request.outputPathSandboxToken = u"SECRET-1"_s;
    request.stemsSandboxToken = u"SECRET-2"_s;
    request.stemsRootsSandboxTokens = std::map<QString, QString> { { u"/stems/a"_s, u"SECRET-3"_s } };
    request.selectedALSSandboxToken = u"SECRET-4"_s;
    request.templateProjectDirSandboxToken = u"SECRET-5"_s;
    PCOSongOverride song { u"Way Maker"_s, u"E"_s, 0 };
    song.stemOverrideSandboxToken = u"SECRET-6"_s;
    request.songs = std::vector<PCOSongOverride> { song };

    QString debugText;
    // The temporary QDebug ends with this statement and has then written its text into debugText,
    // so the string is complete when the loop reads it.
    QDebug(&debugText) << request;
    for (const QString& text : { request.redactedDescription(), debugText }) {
        EXPECT_FALSE(text.contains(u"SECRET"_s)) << text.toStdString();
        // The plan ID has to stay readable, or a description that hid everything would pass as
        // well.
        EXPECT_TRUE(text.contains(u"71553021"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"/stems/a"_s)) << "map keys are paths, not secrets";
        EXPECT_TRUE(text.contains(u"<redacted>"_s));
    }

    // Even a request that cannot be encoded describes itself without secrets.
    request.songs->front().bpmOverride = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(request.redactedDescription().contains(u"SECRET"_s));
}

TEST(EngineGenerationReplies, DecodeRealisticReplies)
{
    const auto accepted = engineJSONDecoder.decode<EngineGenerationAcceptedResponse>(
        cvl::test::readFixture(u"engine/generate_accepted.json"_s));
    EXPECT_EQ(accepted,
        (EngineGenerationAcceptedResponse {
            u"job_20240505_0912_7c3e"_s, u"queued"_s, u"/jobs/job_20240505_0912_7c3e/events"_s }));
    const auto cancelled
        = engineJSONDecoder.decode<EngineCancelResponse>(cvl::test::readFixture(u"engine/cancel_reply.json"_s));
    EXPECT_EQ(cancelled.status, u"cancelling"_s);

    // events_url may be missing and is then not written back, while job_id without status is an
    // error.
    const auto noEvents = cvl::test::decodeText<EngineGenerationAcceptedResponse>(R"({"job_id":"j","status":"s"})");
    EXPECT_FALSE(noEvents.eventsURL.has_value());
    EXPECT_EQ(cvl::test::encodedKeys(noEvents), (QStringList { u"job_id"_s, u"status"_s }));
    EXPECT_EQ(cvl::test::decodeFailure<EngineGenerationAcceptedResponse>(R"({"job_id":"j"})").kind(),
        DecodingError::Kind::keyNotFound);
}
