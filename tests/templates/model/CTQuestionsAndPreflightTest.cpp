/*
 * Checks how the preflight wire types turn JSON into values and back: role texts, setup questions
 * and whole replies. The small helpers in the unnamed namespace decode a literal, throwing
 * DecodingError when it is refused, and the tests compare the result with an expected value.
 * Encoding is tested by decoding the output again and comparing values, so the tests depend on the
 * types' equality as well as on their decoders. The tests share no state and can run in any order.
 */
#include "protocol/templates/CTHandlerRole.h"
#include "protocol/templates/CTPreflightResponse.h"
#include "protocol/templates/CTSetupQuestion.h"

#include "support/json/JsonEncoder.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

CTSetupQuestion question(const char* json)
{
    return cvl::json::decode<CTSetupQuestion>(QByteArray(json));
}

CTPreflightResponse response(const QByteArray& json)
{
    return cvl::json::decode<CTPreflightResponse>(json);
}

// A reply with the four required members and whatever `extra` adds.
QByteArray reply(const char* extra = "")
{
    // The literal closes "counts" but leaves the outer object open, and the last "}" closes it. So
    // `extra` must be empty or begin with a comma, as in `,"held_out":null`.
    return QByteArray(R"({"template_id":"Sunday","als_path":"/t/Sunday.als","fingerprint":"f1",
        "counts":{"auto_apply":4,"ask_user":3,"total":7})")
        + extra + "}";
}

} // namespace

TEST(CTHandlerRole, ParsingIsExact)
{
    // Stops the test on a wrong size, since the loop below would pass on an empty list. A new role
    // means changing this number too.
    ASSERT_EQ(allCTHandlerRoles().size(), 6u);
    for (CTHandlerRole role : allCTHandlerRoles()) {
        EXPECT_EQ(ctHandlerRoleFromRawValue(rawValue(role)), role);
    }
    EXPECT_EQ(rawValue(CTHandlerRole::instRackBranch), u"inst_rack_branch"_s);
    // Case, surrounding blanks and inner blanks all count: nothing is trimmed or folded before the
    // match, and an empty text gives no role.
    for (const auto* text : { u"Stem_Lane", u" stem_lane", u"stem_lane ", u"STEM_LANE", u"", u"stem lane" }) {
        EXPECT_FALSE(ctHandlerRoleFromRawValue(text).has_value()) << QString::fromUtf16(text).toStdString();
    }
}

TEST(CTSetupQuestion, DecodingFallbacks)
{
    const auto onlyRef = question(R"({"stable_ref":"t1"})");
    // The parentheses around the expected value keep the macro from splitting it at the commas
    // inside the braces. The last three members are optionals and stay unset, while absent texts
    // become empty strings.
    EXPECT_EQ(
        onlyRef, (CTSetupQuestion { u"t1"_s, u""_s, u""_s, {}, u""_s, {}, std::nullopt, std::nullopt, std::nullopt }));

    struct NameCase {
        const char* json;
        QString name;
    };
    // "track" is only a fallback for "track_name". A missing or null "track_name" yields "Keys",
    // but an empty one counts as given and yields "".
    const NameCase names[] = {
        { R"({"stable_ref":"r","track":"Keys"})", u"Keys"_s },
        { R"({"stable_ref":"r","track":"Keys","track_name":"Pad"})", u"Pad"_s },
        { R"({"stable_ref":"r","track":"Keys","track_name":null})", u"Keys"_s },
        { R"({"stable_ref":"r","track":"Keys","track_name":""})", u""_s },
    };
    for (const NameCase& c : names) {
        EXPECT_EQ(question(c.json).trackName, c.name) << c.json;
    }

    // Without a best guess the first candidate is taken; the next check shows that an explicit
    // empty guess is kept instead.
    EXPECT_EQ(question(R"({"stable_ref":"r","candidate_roles":["synth_key","stem_lane"]})").currentBestGuessRole,
        u"synth_key"_s);
    EXPECT_EQ(question(R"({"stable_ref":"r","candidate_roles":["synth_key"],"current_best_guess_role":""})")
                  .currentBestGuessRole,
        u""_s);
    // An unset optional is not equal to an empty vector, so this also proves that a given empty
    // list stays distinct from a missing one.
    EXPECT_EQ(question(R"({"stable_ref":"r","allowed_roles":[]})").allowedRoles, std::vector<QString> {});

    for (const char* bad : { R"({"track_name":"x"})", R"({"stable_ref":"r","evidence":[1]})",
             R"({"stable_ref":"r","evidence":"text"})", R"({"stable_ref":"r","prompt":false})" }) {
        EXPECT_THROW((void)question(bad), DecodingError) << bad;
    }
}

TEST(CTSetupQuestion, EncodingWritesTrackNameOnly)
{
    const auto fromTrack = question(R"({"stable_ref":"r","track":"Keys"})");
    const QJsonObject json = fromTrack.toJson();
    EXPECT_EQ(json.value(u"track_name"_s), QJsonValue(u"Keys"_s));
    EXPECT_FALSE(json.contains(u"track"_s));
    // Six members are written even when empty; the three unset optionals are left out. With all
    // three set, as in `full` below, the count is nine, and an empty "allowed_roles" still counts.
    EXPECT_EQ(json.size(), 6);

    const auto full = question(R"({"stable_ref":"r","track_name":"K","current_best_guess_role":"x","evidence":["e"],
        "why_uncertain":"w","candidate_roles":["a"],"prompt":"p","description":"d","allowed_roles":[]})");
    EXPECT_EQ(full.toJson().size(), 9);
    EXPECT_EQ(cvl::json::decode<CTSetupQuestion>(cvl::json::encodeToBytes(full)), full);
}

TEST(CTSetupQuestion, AllowedRoles)
{
    using R = CTHandlerRole;
    struct Case {
        const char* json;
        std::vector<R> roles;
    };
    // Unknown texts and repeats are dropped and first-seen order is kept, so the five entries of
    // the first case leave two roles. Candidates are used only when "allowed_roles" is absent: an
    // empty list there yields no roles, even with a candidate present.
    const Case cases[] = {
        { R"({"stable_ref":"r","allowed_roles":["stem_lane","nope","stem_lane","Synth_Key","drum_rack_key"],
              "candidate_roles":["synth_key"]})",
            { R::stemLane, R::drumRackKey } },
        { R"({"stable_ref":"r","allowed_roles":[],"candidate_roles":["synth_key"]})", {} },
        { R"({"stable_ref":"r","candidate_roles":["synth_key","marker_source","synth_key"]})",
            { R::synthKey, R::markerSource } },
        { R"({"stable_ref":"r"})", {} },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(question(c.json).allowedHandlerRoles(), c.roles) << c.json;
    }

    const auto q
        = question(R"({"stable_ref":"r","allowed_roles":["stem_lane","bogus"],"candidate_roles":["synth_key"]})");
    EXPECT_TRUE(q.allowsRole(u"stem_lane"));
    EXPECT_FALSE(q.allowsRole(u"STEM_LANE"));
    EXPECT_FALSE(q.allowsRole(u"synth_key")) << "candidates do not count once allowed roles are given";
    EXPECT_FALSE(q.allowsRole(u"bogus")) << "a text that names no role is never allowed";
}

TEST(CTPreflightResponse, MinimalReplyAndLenientHeldOut)
{
    const auto minimal = response(reply());
    EXPECT_EQ(minimal.templateID, u"Sunday"_s);
    EXPECT_FALSE(minimal.templateFingerprint.has_value());
    EXPECT_FALSE(minimal.questionSetFingerprint.has_value());
    EXPECT_FALSE(minimal.songStructureQuestionSetFingerprint.has_value());
    EXPECT_TRUE(minimal.questions.empty());
    EXPECT_TRUE(minimal.songStructureQuestions.empty());
    EXPECT_FALSE(minimal.heldOut.has_value());
    EXPECT_EQ(minimal.counts, (CTPreflightCounts { 4, 3, 7 })) << "counts are kept even when the lists disagree";

    // A malformed "held_out" reads as absent instead of failing the reply. One entry that is not a
    // string discards the whole list, so ["a",2] does not become ["a"].
    for (const char* heldOut :
        { R"(,"held_out":"Drums")", R"(,"held_out":["a",2])", R"(,"held_out":null)", R"(,"held_out":{"a":"b"})" }) {
        EXPECT_FALSE(response(reply(heldOut)).heldOut.has_value()) << heldOut;
    }
    EXPECT_EQ(response(reply(R"(,"held_out":["Drums"])")).heldOut, std::vector<QString> { u"Drums"_s });

    EXPECT_FALSE(response(reply(R"(,"template_fingerprint":null)")).templateFingerprint.has_value());
    // An empty object is a present value without content, unlike null, which leaves the optional
    // unset. Callers that need a usable fingerprint must check both.
    const auto emptyObject = response(reply(R"(,"template_fingerprint":{})")).templateFingerprint;
    ASSERT_TRUE(emptyObject.has_value());
    EXPECT_EQ(emptyObject->kind(), CTJSONValue::Kind::object);
    EXPECT_FALSE(emptyObject->hasContent());
    EXPECT_TRUE(response(reply(R"(,"questions":null)")).questions.empty());
}

TEST(CTPreflightResponse, FailingReplies)
{
    // Unlike "held_out", these members are strict: a list of the wrong type, one bad question, or
    // a missing, null or fractional count fails the whole reply. Null for "questions" is still
    // accepted as an empty list.
    const QByteArray failing[] = {
        reply(R"(,"questions":{"stable_ref":"t"})"),
        reply(R"(,"questions":[{"track_name":"no ref"}])"),
        reply(R"(,"song_structure_questions":"none")"),
        R"({"template_id":"t","als_path":"/a","fingerprint":"f","counts":{"auto_apply":1,"ask_user":null,"total":2}})",
        R"({"template_id":"t","als_path":"/a","fingerprint":"f","counts":{"auto_apply":1,"ask_user":1}})",
        R"({"template_id":"t","als_path":"/a","fingerprint":"f","counts":{"auto_apply":1.5,"ask_user":1,"total":2}})",
        R"({"template_id":"t","als_path":"/a","counts":{"auto_apply":1,"ask_user":1,"total":2}})",
        R"({"template_id":"t","als_path":null,"fingerprint":"f","counts":{"auto_apply":1,"ask_user":1,"total":2}})",
    };
    for (const QByteArray& json : failing) {
        EXPECT_THROW((void)response(json), DecodingError) << json.toStdString();
    }
}

TEST(CTPreflightResponse, EncodingRoundTrips)
{
    const auto minimal = response(reply());
    const QJsonObject minimalJson = minimal.toJson();
    // Empty question lists are written as empty arrays, while unset optionals produce no key at
    // all.
    EXPECT_EQ(minimalJson.value(u"questions"_s), QJsonValue(QJsonArray {}));
    EXPECT_EQ(minimalJson.value(u"song_structure_questions"_s), QJsonValue(QJsonArray {}));
    EXPECT_FALSE(minimalJson.contains(u"held_out"_s));
    EXPECT_FALSE(minimalJson.contains(u"template_fingerprint"_s));

    // The fingerprints deliberately mix an object, a string and the number 0, so the round trip
    // covers several JSON kinds, and 0 must not be lost as if it were absent.
    const auto full = response(reply(R"(,"template_fingerprint":{"sha":"x","n":[1,2.5,null]},
        "question_set_fingerprint":"qs","song_structure_question_set_fingerprint":0,"held_out":["Pads"],
        "questions":[{"stable_ref":"t1","track":"Keys","candidate_roles":["synth_key"]}],
        "song_structure_questions":[{"id":"s1","options":[{"id":"keep"}]}])"));
    // Compares decoded values, not bytes: the input's "track" comes back as "track_name", and the
    // best guess filled in from "synth_key" is written out explicitly.
    EXPECT_EQ(response(cvl::json::encodeToBytes(full)), full);
    EXPECT_EQ(response(cvl::json::encodeToBytes(minimal)), minimal);
}
