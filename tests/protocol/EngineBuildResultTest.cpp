/*
 * Decodes engine build replies and checks both the stored fields and the values computed from
 * them. The computed values read the loosely typed cues_summary, where a wrong type gives an empty
 * answer, whereas the reply's own fields and its nested records are strict and throw a
 * DecodingError. Most tests feed small JSON texts through withCues or decodeText, and one decodes
 * a complete fixture. Encoding is checked as well, since absent keys have to stay absent on the
 * way back out.
 */
#include "protocol/EngineBuildResult.h"
#include "protocol/EngineJSONCoding.h"

#include "ProtocolTestSupport.h"
#include "common/TestSupport.h"

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// Wraps the given text as the value of cues_summary, so it may be any JSON value and not just an
// object: withCues("null") decodes {"cues_summary":null}.
EngineBuildResult withCues(const char* cuesJson)
{
    return cvl::test::decodeText<EngineBuildResult>((QByteArray(R"({"cues_summary":)") + cuesJson + '}').constData());
}

} // namespace

TEST(EngineBuildResult, DecodesARealisticReply)
{
    const auto result
        = engineJSONDecoder.decode<EngineBuildResult>(cvl::test::readFixture(u"engine/build_result.json"_s));
    EXPECT_EQ(result.projectName, u"Sunday 2024-05-05"_s);
    EXPECT_EQ(result.songCount, 4);
    EXPECT_EQ(result.tracksWired(), 23);
    EXPECT_EQ(result.dynamicTracksCreated(), 2);
    EXPECT_EQ(result.droppedStems(), 1);
    EXPECT_EQ(result.songsTotal(), 4);
    EXPECT_FALSE(result.noSongsMatched());
    EXPECT_FALSE(result.producedNoTracks());
    EXPECT_TRUE(result.hasWarnings());
    EXPECT_EQ(result.warningReasons(),
        (QStringList { u"No stems found for \"Goodness of God\""_s, u"Click track missing; generated one"_s }));
    EXPECT_EQ(result.skippedSongTitles(), QStringList { u"Goodness of God"_s });
    EXPECT_TRUE(result.isLive10TemplateOnLive11());
    EXPECT_FALSE(result.isLive10Build());

    // The fatal assertions here and below guard the dereferences and the indexing that follow
    // them; a non-fatal check would let the test run on into an empty optional or a short list.
    ASSERT_TRUE(result.matchResult.has_value());
    const StemMatchResult& match = *result.matchResult;
    ASSERT_EQ(match.matches.size(), 2u);
    EXPECT_EQ(match.matches[0].confidence, 1.0);
    EXPECT_EQ(match.matches[0].targetTrackId, 17);
    EXPECT_FALSE(match.matches[1].targetTrackIndex.has_value());
    EXPECT_EQ(match.matches[1].action, StemMatchEntry::userDecides);
    EXPECT_EQ(match.unmatchedStems, (std::vector<std::vector<QString>> { { u"Way Maker"_s, u"Shaker.wav"_s } }));
    EXPECT_EQ(match.protectedTracks.at(0), EngineLooseJSONValue::string(u"CLICK"_s));
    EXPECT_TRUE(match.requiresUserReview);

    ASSERT_TRUE(result.manifestFields.has_value());
    EXPECT_FALSE(result.manifestFields->failureCode.has_value());
    ASSERT_EQ(result.manifestFields->ctSongStructureSetupQuestions.size(), 1u);
    const CTSongStructureQuestion& question = result.manifestFields->ctSongStructureSetupQuestions[0];
    EXPECT_EQ(question.options.at(0).choice, u"hard_stop"_s);
    EXPECT_FALSE(question.options.at(1).executable);
    EXPECT_EQ(result.manifestFields->ctSongStructureQuestionSetFingerprint, CTJSONValue(u"sha256:5f1c9a"_s));

    // Encoding and decoding again must lose nothing, including the loosely typed values that came
    // with the fixture.
    EXPECT_EQ(cvl::test::roundTrip(result), result);
}

TEST(EngineBuildResult, EmptyObjectGivesEmptyViewsAndEncodesEmpty)
{
    const auto result = cvl::test::decodeText<EngineBuildResult>("{}");
    EXPECT_EQ(result, EngineBuildResult {});
    EXPECT_FALSE(result.tracksWired().has_value());
    EXPECT_FALSE(result.songsTotal().has_value());
    EXPECT_TRUE(result.stemsSummary().empty());
    EXPECT_FALSE(result.noSongsMatched() || result.producedNoTracks() || result.hasWarnings() || result.isLive10Build()
        || result.isLive10TemplateOnLive11());
    EXPECT_TRUE(result.warningReasons().isEmpty());
    EXPECT_TRUE(result.skippedSongTitles().isEmpty());
    EXPECT_EQ(cvl::json::encodeToBytes(result), QByteArray("{}"));
    // A cues_summary that is not an object is no decoding error; the computed values act as if it
    // held nothing.
    for (const char* cues : { "null", "[1]", R"("text")" }) {
        EXPECT_FALSE(withCues(cues).tracksWired().has_value()) << cues;
        EXPECT_FALSE(withCues(cues).producedNoTracks()) << cues;
    }
}

TEST(EngineBuildResult, TrackAndSongCounters)
{
    struct Case {
        const char* cues;
        std::optional<qint64> tracksWired;
        bool noSongsMatched;
        bool producedNoTracks;
    };
    // The track counters are added up and a sum of zero or less means no tracks: 2 and -2 give 0,
    // so producedNoTracks is true although tracksWired is 2. Without any counter the answer stays
    // false, unless no song matched. noSongsMatched needs a songs_matched of 0 together with a
    // songs_total above 0, so 0 of 5 counts, but 0 of 0 or a missing total does not. Counts may be
    // numeric strings, and 2.9 is cut to 2, while true and 1e300 give no count.
    const Case cases[] = {
        { R"({"tracks_wired":0})", 0, false, true },
        { R"({"dynamic_tracks_created":3})", std::nullopt, false, false },
        { R"({"tracks_wired":2,"dynamic_tracks_created":-2})", 2, false, true },
        { R"({"tracks_wired":"4"})", 4, false, false },
        { R"({"tracks_wired":2.9})", 2, false, false },
        { R"({"tracks_wired":true})", std::nullopt, false, false },
        { R"({"stems_summary":{"songs_matched":0,"songs_total":5}})", std::nullopt, true, true },
        { R"({"stems_summary":{"songs_matched":0,"songs_total":0}})", std::nullopt, false, false },
        { R"({"stems_summary":{"songs_matched":0}})", std::nullopt, false, false },
        // Huge counts saturate instead of wrapping round to a negative sum.
        { R"({"tracks_wired":"9223372036854775807","dynamic_tracks_created":"1"})", std::numeric_limits<qint64>::max(),
            false, false },
        { R"({"tracks_wired":"-9223372036854775808","dynamic_tracks_created":"-1"})",
            std::numeric_limits<qint64>::min(), false, true },
        { R"({"tracks_wired":1e300})", std::nullopt, false, false },
    };
    for (const Case& c : cases) {
        const EngineBuildResult result = withCues(c.cues);
        EXPECT_EQ(result.tracksWired(), c.tracksWired) << c.cues;
        EXPECT_EQ(result.noSongsMatched(), c.noSongsMatched) << c.cues;
        EXPECT_EQ(result.producedNoTracks(), c.producedNoTracks) << c.cues;
    }
}

TEST(EngineBuildResult, SongsTotalPrefersSongCount)
{
    // A song_count of 0 is still a value, so it wins over the 5 in the cues; falling back on zero
    // instead of on absence would break this.
    EXPECT_EQ(
        cvl::test::decodeText<EngineBuildResult>(R"({"song_count":0,"cues_summary":{"songs_total":5}})").songsTotal(),
        0);
    // Without song_count the total comes from the cues, either directly or from stems_summary,
    // where the string "7" is read as 7.
    EXPECT_EQ(withCues(R"({"songs_total":5})").songsTotal(), 5);
    EXPECT_EQ(withCues(R"({"stems_summary":{"songs_total":"7"}})").songsTotal(), 7);
}

TEST(EngineBuildResult, Warnings)
{
    struct Case {
        const char* cues;
        bool hasWarnings;
    };
    // Either sign is enough: a warning_count above zero, which may be a string such as "2", or a
    // warning_only that is a real boolean. The string "true" does not count, and a count of 0 does
    // not cancel warning_only.
    const Case cases[] = {
        { R"({"generation_warnings":{"warning_count":0},"stems_summary":{"warning_only":true}})", true },
        { R"({"generation_warnings":{"warning_count":"2"}})", true },
        { R"({"stems_summary":{"warning_only":"true"}})", false },
        { R"({"generation_warnings":{"warning_count":0},"stems_summary":{"warning_only":false}})", false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withCues(c.cues).hasWarnings(), c.hasWarnings) << c.cues;
    }

    // Entries without a string reason are skipped one by one instead of spoiling the list: 3,
    // "bare" and {"other":1} drop out. Duplicates and the empty string stay, so the six issues
    // give "a", "a" and "". The titles follow the same rule, losing 1 and null.
    const auto issues = withCues(R"({"generation_warnings":{"issues":[
        {"reason":"a"},{"reason":3},"bare",{"other":1},{"reason":"a"},{"reason":""}],
        "skipped_song_titles":["A",1,null,"B"]}})");
    EXPECT_EQ(issues.warningReasons(), (QStringList { u"a"_s, u"a"_s, u""_s }));
    EXPECT_EQ(issues.skippedSongTitles(), (QStringList { u"A"_s, u"B"_s }));
    // A lone string is not treated as a list of one title.
    EXPECT_TRUE(withCues(R"({"generation_warnings":{"skipped_song_titles":"A"}})").skippedSongTitles().isEmpty());
}

TEST(EngineBuildResult, LiveVersionChecks)
{
    EngineBuildResult result;
    // Surrounding white space and letter case are ignored on comparison, so this text matches
    // live_10.
    result.targetAbletonVersion = u" LIVE_10 \n"_s;
    result.templateAbletonVersion = u"LIVE_10"_s;
    EXPECT_TRUE(result.isLive10Build());
    result.templateAbletonVersion.reset();
    // The target alone is not enough; a missing template version makes the answer false.
    EXPECT_FALSE(result.isLive10Build());
    result.targetAbletonVersion = u"live_11"_s;
    result.templateAbletonVersion = u"  live_10 "_s;
    EXPECT_TRUE(result.isLive10TemplateOnLive11());
    EXPECT_FALSE(result.isLive10Build());
}

TEST(EngineBuildResult, NestedRecordsAreStrict)
{
    // In turn: strategy is left out, a required boolean is null, a count is a string, and a
    // boolean is a number. The string "4" is refused for song_count although the counters inside
    // the cues accept it.
    const char* failing[] = {
        R"({"match_result":{"matches":[],"unmatched_stems":[],"protected_tracks":[],"requires_user_review":true}})",
        R"({"match_result":{"matches":[],"unmatched_stems":[],"protected_tracks":[],"strategy":"s",
            "requires_user_review":null}})",
        R"({"song_count":"4"})",
        R"({"success":1})",
    };
    for (const char* json : failing) {
        EXPECT_THROW((void)cvl::test::decodeText<EngineBuildResult>(json), cvl::json::DecodingError) << json;
    }

    // A null list reads as an empty one and is written back as [], whereas a null fingerprint
    // reads as absent and its key is left out.
    const auto fields = cvl::test::decodeText<EngineBuildResult::ManifestFields>(
        R"({"ct_song_structure_setup_questions":null,"ct_song_structure_question_set_fingerprint":null})");
    EXPECT_TRUE(fields.ctSongStructureSetupQuestions.empty());
    EXPECT_FALSE(fields.ctSongStructureQuestionSetFingerprint.has_value());
    EXPECT_EQ(cvl::json::encodeToBytes(fields), QByteArray(R"({"ct_song_structure_setup_questions":[]})"));
}

TEST(StemMatchEntry, CodingKeepsAbsentKeysAbsent)
{
    // confidence is written as an integer to show that it is read as 1.0, and target_track_index
    // is null to show that its key does not come back on encoding.
    const char* minimal = R"({"stem_key":"k","stem_path":"/p","confidence":1,"action":"skip","reasoning":"r",
        "competing_tracks":[],"warnings":[],"target_track_index":null})";
    const auto entry = cvl::test::decodeText<StemMatchEntry>(minimal);
    EXPECT_EQ(entry.confidence, 1.0);
    EXPECT_EQ(cvl::test::encodedKeys(entry),
        (QStringList { u"action"_s, u"competing_tracks"_s, u"confidence"_s, u"reasoning"_s, u"stem_key"_s,
            u"stem_path"_s, u"warnings"_s }));
    EXPECT_EQ(cvl::test::roundTrip(entry), entry);

    // An empty warnings list is fine, but leaving the key out is an error of its own kind, apart
    // from a wrong type.
    const auto noWarnings = cvl::test::decodeFailure<StemMatchEntry>(
        R"({"stem_key":"k","stem_path":"/p","confidence":1,"action":"skip","reasoning":"r","competing_tracks":[]})");
    EXPECT_EQ(noWarnings.kind(), cvl::json::DecodingError::Kind::keyNotFound);
    EXPECT_THROW((void)cvl::test::decodeText<StemMatchEntry>(
                     R"({"stem_key":"k","stem_path":"/p","confidence":"high","action":"skip","reasoning":"r",
                         "competing_tracks":[],"warnings":[]})"),
        cvl::json::DecodingError);
}
