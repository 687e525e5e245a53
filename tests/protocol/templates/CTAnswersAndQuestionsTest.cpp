/*
 * Checks how song structure questions, and the answer envelopes for song structure and for setup,
 * are read, written and built. Decoding is lenient about missing question and option fields, which
 * fall back on one another, but strict about wrong kinds and about the envelopes' required keys.
 * Each envelope also has a make function that returns nothing when the fingerprints or answers are
 * unusable, and its rules are tighter than those of decoding. Table rows carry a name that is
 * printed on failure.
 */
#include "protocol/templates/CTSetupAnswersEnvelope.h"
#include "protocol/templates/CTSongStructureAnswersEnvelope.h"
#include "protocol/templates/CTSongStructureQuestion.h"

#include "support/json/JsonEncoder.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

// Failures are not caught here: the DecodingError reaches the test, which either expects it or
// fails.
template <typename T> T parse(const char* json)
{
    return cvl::json::decode<T>(QByteArray(json));
}

// Sorting lets the expected lists be written alphabetically, whatever order the keys are held in.
QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

// The fallbacks form a chain: a missing choice takes the id, and a missing label takes the choice
// with its underscores turned into spaces.
TEST(CTSongStructureOption, DecodingFallbacks)
{
    const auto onlyID = parse<CTSongStructureOption>(R"({"id":"keep_as_is"})");
    EXPECT_EQ(onlyID.id, u"keep_as_is"_s);
    EXPECT_EQ(onlyID.choice, u"keep_as_is"_s);
    EXPECT_EQ(onlyID.label, u"keep as is"_s);
    EXPECT_TRUE(onlyID.executable);
    EXPECT_FALSE(onlyID.terminal);

    const auto both = parse<CTSongStructureOption>(R"({"id":"opt-1","choice":"add_outro"})");
    EXPECT_EQ(both.id, u"opt-1"_s);
    EXPECT_EQ(both.choice, u"add_outro"_s);
    // The label comes from the choice "add_outro", not from the id "opt-1".
    EXPECT_EQ(both.label, u"add outro"_s);

    const auto empty = parse<CTSongStructureOption>("{}");
    // Even an empty object decodes: the three texts are empty, executable defaults to true and
    // terminal to false.
    EXPECT_EQ(empty, (CTSongStructureOption { u""_s, u""_s, u""_s, std::nullopt, true, false, std::nullopt }));

    const auto labelled = parse<CTSongStructureOption>(R"({"choice":"a_b","label":"  Own_Label ","executable":null})");
    // A label that was sent is kept as it is, with its blanks and underscore; only a derived label
    // is reworded.
    EXPECT_EQ(labelled.label, u"  Own_Label "_s);
    // A null executable reads like a missing one and gets the default true.
    EXPECT_TRUE(labelled.executable);

    // An empty choice is kept, not replaced by the id.
    const auto emptyChoice = parse<CTSongStructureOption>(R"({"id":"x","choice":""})");
    EXPECT_EQ(emptyChoice.choice, u""_s);
    EXPECT_EQ(emptyChoice.id, u"x"_s);
}

TEST(CTSongStructureQuestion, DecodingFallbacksAndFailures)
{
    const auto onlyStableRef = parse<CTSongStructureQuestion>(R"({"stable_ref":"q1"})");
    // The id and the stable reference stand in for each other when one is missing; prompt and
    // description become empty texts, and the options an empty list.
    EXPECT_EQ(onlyStableRef,
        (CTSongStructureQuestion {
            u"q1"_s, u"q1"_s, std::nullopt, u""_s, u""_s, std::nullopt, {}, std::nullopt, std::nullopt }));
    const auto onlyID = parse<CTSongStructureQuestion>(R"({"id":"q2"})");
    EXPECT_EQ(onlyID.stableRef, u"q2"_s);
    const auto both = parse<CTSongStructureQuestion>(R"({"id":"q3","stable_ref":"ref"})");
    EXPECT_EQ(both.id, u"q3"_s);
    EXPECT_EQ(both.stableRef, u"ref"_s);

    const auto surfaces
        = parse<CTSongStructureQuestion>(R"({"id":"q","workflow_surfaces":["a","b"],"answer_schema":null})");
    // The surfaces are held as a plain JSON value, so an array is kept as sent and other shapes
    // are accepted too.
    EXPECT_EQ(surfaces.workflowSurfaces, CTJSONValue::array({ u"a"_s, u"b"_s }));
    EXPECT_FALSE(surfaces.answerSchema.has_value());

    // Caught by hand because both the kind and the path of the error matter. FAIL ends the test if
    // nothing is thrown.
    try {
        (void)parse<CTSongStructureQuestion>(R"({"id":"q","options":[{"id":"a"},{"id":"b","terminal":"yes"}]})");
        FAIL() << "a text under \"terminal\" must fail the question";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
        // Options are counted from 0, so the bad second option is options[1]; the valid first one
        // does not save the question.
        EXPECT_EQ(error.pathString(), u"options[1].terminal"_s);
    }
}

TEST(CTSongStructureQuestion, EncodesOptionalKeysOnlyWhenPresent)
{
    const auto minimal = parse<CTSongStructureQuestion>(R"({"stable_ref":"q1","options":[{"id":"a"}]})");
    const QJsonObject json = minimal.toJson();
    // The id appears although only stable_ref was sent: values filled in while decoding are
    // written out like any others.
    EXPECT_EQ(
        sortedKeys(json), (QStringList { u"description"_s, u"id"_s, u"options"_s, u"prompt"_s, u"stable_ref"_s }));
    // The option was sent with an id alone, yet its derived choice and label and its two defaults
    // are written; its absent description and disabled_reason are not.
    EXPECT_EQ(sortedKeys(json.value(u"options"_s).toArray().at(0).toObject()),
        (QStringList { u"choice"_s, u"executable"_s, u"id"_s, u"label"_s, u"terminal"_s }));

    // Each value differs from its fallback, such as stable_ref "r" beside id "q" and executable
    // false, so a field lost on the way would show up as a difference.
    const char* full = R"({"id":"q","stable_ref":"r","kind":"k","prompt":"p","description":"d","default_choice":"c",
        "options":[{"id":"o","choice":"c","label":"L","description":"od","executable":false,"terminal":true,
        "disabled_reason":"why"}],"workflow_surfaces":{"x":1},"answer_schema":[true]})";
    const auto question = parse<CTSongStructureQuestion>(full);
    EXPECT_EQ(cvl::json::decode<CTSongStructureQuestion>(cvl::json::encodeToBytes(question)), question);
    // All nine keys of the question are present, the optional four among them.
    EXPECT_EQ(sortedKeys(question.toJson()).size(), 9);
}

TEST(CTSongStructureAnswersEnvelope, Coding)
{
    const auto envelope = parse<CTSongStructureAnswersEnvelope>(
        R"({"song_structure_question_set_fingerprint":null,"answers":[{"id":"q","choice":"c"}]})");
    // The fingerprint key is required but may hold null, which is kept as a JSON null and written
    // back below.
    EXPECT_TRUE(envelope.questionSetFingerprint.isNull());
    // Keys come out alphabetically at both levels, so "choice" precedes "id" although it was sent
    // after it.
    EXPECT_EQ(cvl::json::encodeToBytes(envelope),
        QByteArray(R"({"answers":[{"choice":"c","id":"q"}],"song_structure_question_set_fingerprint":null})"));

    // Three ways to be incomplete: no fingerprint key, no answers key, and an answer without its
    // choice.
    EXPECT_THROW((void)parse<CTSongStructureAnswersEnvelope>(R"({"answers":[]})"), DecodingError);
    EXPECT_THROW((void)parse<CTSongStructureAnswersEnvelope>(R"({"song_structure_question_set_fingerprint":"f"})"),
        DecodingError);
    EXPECT_THROW((void)parse<CTSongStructureAnswersEnvelope>(
                     R"({"song_structure_question_set_fingerprint":"f","answers":[{"id":"q"}]})"),
        DecodingError);
}

TEST(CTSongStructureAnswersEnvelope, Make)
{
    // The padded " q1 " and the second answer for q1 are deliberate: make neither trims the texts
    // nor drops repeats.
    const std::vector<CTSongStructureAnswer> good { { u" q1 "_s, u" keep "_s }, { u"q1"_s, u"other"_s } };
    struct Case {
        const char* name;
        std::optional<CTJSONValue> fingerprint;
        std::vector<CTSongStructureAnswer> answers;
        bool expected;
    };
    // A fingerprint, id or choice made only of blanks counts as missing, so "\t" is refused as an
    // id while " q1 " passes. One such answer is enough to refuse the envelope.
    const std::vector<Case> cases {
        { "absent fingerprint", std::nullopt, good, false },
        { "null fingerprint", CTJSONValue::null(), good, false },
        { "blank fingerprint", CTJSONValue(u" \n "_s), good, false },
        { "no answers", CTJSONValue(u"fp"_s), {}, false },
        { "blank id", CTJSONValue(u"fp"_s), { { u"\t"_s, u"c"_s } }, false },
        { "empty choice", CTJSONValue(u"fp"_s), { { u"q"_s, u""_s } }, false },
        { "good", CTJSONValue(u"fp"_s), good, true },
    };
    for (const Case& c : cases) {
        const auto envelope = CTSongStructureAnswersEnvelope::make(c.fingerprint, c.answers);
        EXPECT_EQ(envelope.has_value(), c.expected) << c.name;
        if (envelope) {
            EXPECT_EQ(envelope->answers, c.answers) << "answers are kept exactly as given";
        }
    }
}

TEST(CTSetupAnswersEnvelope, Coding)
{
    // The unknown key "extra" is ignored, and a role that names nothing known is kept as text and
    // does not fail the reply.
    const auto envelope = parse<CTSetupAnswersEnvelope>(
        R"({"template_fingerprint":{"sha":"abc"},"question_set_fingerprint":null,
            "answers":[{"stable_ref":"t1","role":"inst_rack_branch","branch_target":"B","extra":1},
                       {"stable_ref":"t2","role":"not_a_role"}]})");
    EXPECT_EQ(envelope.templateFingerprint, CTJSONValue::object({ { u"sha"_s, u"abc"_s } }));
    EXPECT_TRUE(envelope.questionSetFingerprint.isNull());
    ASSERT_EQ(envelope.answers.size(), 2u);
    EXPECT_EQ(envelope.answers[1], (CTSetupAnswer { u"t2"_s, u"not_a_role"_s, std::nullopt }));
    // The missing branch target leaves no key behind, not even a null.
    EXPECT_EQ(sortedKeys(envelope.answers[1].toJson()), (QStringList { u"role"_s, u"stable_ref"_s }));
    EXPECT_EQ(cvl::json::decode<CTSetupAnswersEnvelope>(cvl::json::encodeToBytes(envelope)), envelope);

    // The first text lacks the template fingerprint and the second lacks the answers; both keys
    // are required.
    EXPECT_THROW((void)parse<CTSetupAnswersEnvelope>(R"({"question_set_fingerprint":1,"answers":[]})"), DecodingError);
    EXPECT_THROW((void)parse<CTSetupAnswersEnvelope>(R"({"template_fingerprint":1,"question_set_fingerprint":1})"),
        DecodingError);
}

TEST(CTSetupAnswersEnvelope, Make)
{
    const CTJSONValue fp(u"fp"_s);
    // This answer passes every check, so a row that uses it can only be refused because of a
    // fingerprint.
    const std::vector<CTSetupAnswer> plain { { u"t1"_s, u"stem_lane"_s, std::nullopt } };
    struct Case {
        const char* name;
        std::optional<CTJSONValue> templateFingerprint;
        std::optional<CTJSONValue> questionSetFingerprint;
        std::vector<CTSetupAnswer> answers;
        bool expected;
    };
    // Both fingerprints need content: an empty object has none, but an empty array and 0 do. Only
    // the exact role "inst_rack_branch" needs a target that is not blank. Empty texts pass here,
    // unlike in the song structure envelope.
    const std::vector<Case> cases {
        { "no answers", fp, fp, {}, false },
        { "absent template fingerprint", std::nullopt, fp, plain, false },
        { "blank template fingerprint", CTJSONValue(u"  "_s), fp, plain, false },
        { "empty object template fingerprint", CTJSONValue::object({}), fp, plain, false },
        { "absent question-set fingerprint", fp, std::nullopt, plain, false },
        { "empty array and zero fingerprints", CTJSONValue::array({}), CTJSONValue::integer(0), plain, true },
        { "branch without target", fp, fp, { { u"t"_s, u"inst_rack_branch"_s, std::nullopt } }, false },
        { "branch with blank target", fp, fp, { { u"t"_s, u"inst_rack_branch"_s, u" \n\t"_s } }, false },
        { "branch with padded target", fp, fp, { { u"t"_s, u"inst_rack_branch"_s, u" B "_s } }, true },
        { "role test is exact", fp, fp, { { u"t"_s, u"INST_RACK_BRANCH"_s, std::nullopt } }, true },
        { "empty texts pass", fp, fp, { { u""_s, u""_s, std::nullopt } }, true },
    };
    for (const Case& c : cases) {
        const auto envelope = CTSetupAnswersEnvelope::make(c.templateFingerprint, c.questionSetFingerprint, c.answers);
        EXPECT_EQ(envelope.has_value(), c.expected) << c.name;
        if (envelope) {
            // The target " B " must come back with its padding, since trimming is used only to
            // test for blanks.
            EXPECT_EQ(envelope->answers, c.answers) << c.name;
        }
    }
}
