/*
 * Exercises the structured error that the engine reports: how it is classified from its code,
 * message and failure reason, how its description is composed, how its details are filled in, and
 * how it is coded as JSON. Details have two states that the tests keep apart: normalisation adds
 * inferred entries, while decoding and direct initialisation leave them as given. The query
 * methods therefore have to cope with blank or missing entries themselves.
 */
#include "protocol/EngineStructuredErrorPayload.h"
#include "protocol/EngineJSONCoding.h"

#include "ProtocolTestSupport.h"

using namespace Qt::Literals::StringLiterals;
using Details = std::map<QString, QString>;

namespace {

// Builds through make, which also stamps the current time; the tests using this helper do not
// compare whole payloads, so that time does no harm.
EngineStructuredErrorPayload payload(const QString& code, const QString& message,
    std::optional<QString> failureReason = std::nullopt, Details details = {})
{
    return EngineStructuredErrorPayload::make(code, message, std::move(failureReason), std::move(details));
}

} // namespace

TEST(EngineStructuredErrorPayload, Classification)
{
    // Each row states all five answers, so a rule that matches too widely fails on a flag that
    // should be false.
    struct Case {
        const char* name;
        EngineStructuredErrorPayload error;
        bool stems;
        bool stemsFolder;
        bool output;
        bool credentials;
        bool cancelled;
    };
    // Stems codes match in any case. stems_root_invalid alone is a stems problem but not a folder
    // problem; it becomes one when the message says the folder could not be read or the reason
    // names a permission error. Matching wording must handle both the curly and the straight
    // apostrophe. Output folder problems are recognised from the message and not from the code.
    // Cancellation is found inside a longer code or as the reason, but only in the spelling with
    // two l's.
    const std::vector<Case> cases {
        { "stems root missing", payload(u"stems_root_missing"_s, u"x"_s), true, true, false, false, false },
        { "upper-case code", payload(u"STEMS_ROOT_MISSING"_s, u"x"_s), true, true, false, false, false },
        { "root invalid", payload(u"stems_root_invalid"_s, u"x"_s), true, false, false, false, false },
        { "root invalid, unreadable", payload(u"stems_root_invalid"_s, u"Could not read the stems folder"_s), true,
            true, false, false, false },
        { "permission error in reason", payload(u"stems_root_invalid"_s, u"x"_s, u"stems_permission_error"_s), true,
            true, false, false, false },
        { "typographic apostrophe", payload(u"unknown"_s, u"Couldn\u2019t match stems automatically for Song"_s), true,
            false, false, false, false },
        { "ascii apostrophe", payload(u"unknown"_s, u"couldn't match stems automatically"_s), true, false, false, false,
            false },
        { "folder-only wording is not a stems problem", payload(u"unknown"_s, u"could not read the stems"_s), false,
            false, false, false, false },
        { "output folder", payload(u"x"_s, u"Could not write to the selected output folder."_s), false, false, true,
            false, false },
        { "output folder code is not consulted", payload(u"output_permission_error"_s, u"x"_s), false, false, false,
            false, false },
        { "credentials code", payload(u"PCO_ACCESS_DENIED"_s, u"x"_s), false, false, false, true, false },
        { "credentials text", payload(u"x"_s, u"y"_s, u"Invalid_Credentials"_s), false, false, false, true, false },
        { "cancelled in code", payload(u"JOB_CANCELLED_BY_USER"_s, u"x"_s), false, false, false, false, true },
        { "cancelled as reason", payload(u"x"_s, u"y"_s, u"Cancelled"_s), false, false, false, false, true },
        { "one-l spelling", payload(u"job_canceled"_s, u"x"_s, u"canceled"_s), false, false, false, false, false },
    };
    // The row name is printed on failure, since the five checks share the same lines for all rows.
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.isStemsProblem(), c.stems) << c.name;
        EXPECT_EQ(c.error.isStemsFolderProblem(), c.stemsFolder) << c.name;
        EXPECT_EQ(c.error.isOutputFolderProblem(), c.output) << c.name;
        EXPECT_EQ(c.error.isPlanningCenterCredentialsProblem(), c.credentials) << c.name;
        EXPECT_EQ(c.error.isCancelled(), c.cancelled) << c.name;
    }
}

TEST(EngineStructuredErrorPayload, ErrorDescription)
{
    struct Case {
        std::optional<QString> reason;
        QString expected;
    };
    // The reason is added in brackets only when it tells something: nullopt, empty text and the
    // bare status words "RUNNING" and "failed" are dropped. Blank text is not trimmed, so a single
    // space gives "Build failed ( )".
    const Case cases[] = {
        { std::nullopt, u"Build failed"_s },
        { u""_s, u"Build failed"_s },
        { u"RUNNING"_s, u"Build failed"_s },
        { u"failed"_s, u"Build failed"_s },
        { u" "_s, u"Build failed ( )"_s },
        { u"Disk full"_s, u"Build failed (Disk full)"_s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(payload(u"code"_s, u"Build failed"_s, c.reason).errorDescription(), c.expected);
    }
}

TEST(EngineStructuredErrorPayload, NormalizedDetails)
{
    // Expected lists the complete map, so an unwanted extra entry fails as surely as a missing
    // one.
    struct Case {
        const char* name;
        QString message;
        Details details;
        Details expected;
    };
    // Two entries are settled. raw_error_code falls back to the code when absent or blank, and is
    // otherwise kept with its spaces. selected_folder_source is kept untouched when not blank;
    // failing that, a usable alias is copied in trimmed form, so "  user_confirmed " gives
    // "user_confirmed" while the alias itself stays as it was. With no alias, the wording decides:
    // "Auto-Picked" gives auto_picked, and stem_override wins when both are mentioned. Keys of the
    // details are searched as well as the message.
    const std::vector<Case> cases {
        { "nothing to infer", u"plain"_s, {}, { { u"raw_error_code"_s, u"the_code"_s } } },
        { "blank raw code replaced", u"plain"_s, { { u"raw_error_code"_s, u"  "_s } },
            { { u"raw_error_code"_s, u"the_code"_s } } },
        { "raw code kept untrimmed", u"plain"_s, { { u"raw_error_code"_s, u" engine_x "_s } },
            { { u"raw_error_code"_s, u" engine_x "_s } } },
        { "alias trimmed", u"plain"_s, { { u"match_source"_s, u"  user_confirmed "_s } },
            { { u"raw_error_code"_s, u"the_code"_s }, { u"match_source"_s, u"  user_confirmed "_s },
                { u"selected_folder_source"_s, u"user_confirmed"_s } } },
        { "blank source replaced by later alias", u"plain"_s,
            { { u"selected_folder_source"_s, u" "_s }, { u"folder_source"_s, u" Manual "_s } },
            { { u"raw_error_code"_s, u"the_code"_s }, { u"selected_folder_source"_s, u"Manual"_s },
                { u"folder_source"_s, u" Manual "_s } } },
        { "present source kept untrimmed", u"plain"_s, { { u"selected_folder_source"_s, u" x "_s } },
            { { u"raw_error_code"_s, u"the_code"_s }, { u"selected_folder_source"_s, u" x "_s } } },
        { "auto-picked wording", u"The Auto-Picked candidate had no audio"_s, {},
            { { u"raw_error_code"_s, u"the_code"_s }, { u"selected_folder_source"_s, u"auto_picked"_s } } },
        { "earlier group wins", u"stem_override and auto_picked"_s, {},
            { { u"raw_error_code"_s, u"the_code"_s }, { u"selected_folder_source"_s, u"manual_override"_s } } },
        { "detail keys are searched", u"plain"_s, { { u"pco_song_override"_s, u"1"_s } },
            { { u"raw_error_code"_s, u"the_code"_s }, { u"pco_song_override"_s, u"1"_s },
                { u"selected_folder_source"_s, u"pco_song_override"_s } } },
    };
    for (const Case& c : cases) {
        // The failure reason is passed as nullopt, so the folder source in these rows cannot have
        // come from it.
        EXPECT_EQ(EngineStructuredErrorPayload::normalizedDetails(u"the_code"_s, c.message, std::nullopt, c.details),
            c.expected)
            << c.name;
    }
}

TEST(EngineStructuredErrorPayload, QueriesOnDetails)
{
    // Direct initialisation bypasses make, so the blank entry reaches the queries. It must read as
    // no folder source, and with no raw code stored the query falls back to the code.
    const auto blankSource
        = EngineStructuredErrorPayload { u"c"_s, u"m"_s, {}, { { u"selected_folder_source"_s, u" "_s } } };
    EXPECT_EQ(blankSource.selectedFolderSource(), std::nullopt);
    EXPECT_EQ(blankSource.rawErrorCode(), u"c"_s);
    // The query trims what normalisation would store unchanged: " engine " is returned as
    // "engine".
    const auto withRaw
        = EngineStructuredErrorPayload { u"c"_s, u"m"_s, {}, { { u"raw_error_code"_s, u" engine "_s } } };
    EXPECT_EQ(withRaw.rawErrorCode(), u"engine"_s);
}

TEST(EngineStructuredErrorPayload, MakeStampsNowUnlessToldOtherwise)
{
    // Taken before make runs, so the stamp can be compared with it; an exact match would depend on
    // timing.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const auto stamped = EngineStructuredErrorPayload::make(u"c"_s, u"m"_s);
    ASSERT_TRUE(stamped.timestamp.has_value());
    EXPECT_GE(*stamped.timestamp, before);
    // Leaving out the last argument means now, whereas passing nullopt means no timestamp, so the
    // two calls are not interchangeable.
    const auto unstamped = EngineStructuredErrorPayload::make(u"c"_s, u"m"_s, {}, {}, {}, {}, {}, std::nullopt);
    EXPECT_FALSE(unstamped.timestamp.has_value());

    auto other = stamped;
    // Equality includes the timestamp but the id is built from code and message alone, so two
    // occurrences of the same error share an id and still compare unequal. Code that keys on the
    // id will merge them.
    other.timestamp = stamped.timestamp->addSecs(1);
    EXPECT_NE(other, stamped);
    EXPECT_EQ(other.id(), stamped.id());
    EXPECT_EQ(stamped.id(), u"c|m"_s);
}

TEST(EngineStructuredErrorPayload, DecodingRefusals)
{
    using cvl::json::DecodingError;
    struct Case {
        const char* json;
        DecodingError::Kind kind;
        const char* path;
    };
    // details must be present, though it may be empty, and its values must be strings: a number
    // and a null fail with different kinds, both at "details.a". An optional field of the wrong
    // type is also refused rather than treated as absent.
    const Case cases[] = {
        { R"({"code":"c","message":"m"})", DecodingError::Kind::keyNotFound, "" },
        { R"({"code":"c","message":"m","details":{"a":1}})", DecodingError::Kind::typeMismatch, "details.a" },
        { R"({"code":"c","message":"m","details":{"a":null}})", DecodingError::Kind::valueNotFound, "details.a" },
        { R"({"code":null,"message":"m","details":{}})", DecodingError::Kind::valueNotFound, "code" },
        { R"({"code":"c","message":"m","details":{},"exitCode":"1"})", DecodingError::Kind::typeMismatch, "exitCode" },
        { R"({"code":"c","message":"m","details":{},"timestamp":"yesterday"})", DecodingError::Kind::dataCorrupted,
            "timestamp" },
    };
    for (const Case& c : cases) {
        const DecodingError error = cvl::test::decodeFailure<EngineStructuredErrorPayload>(c.json);
        EXPECT_EQ(error.kind(), c.kind) << c.json;
        EXPECT_EQ(error.pathString(), QString::fromUtf8(c.path)) << c.json;
    }
}

TEST(EngineStructuredErrorPayload, CodingKeepsDetailsAsReceivedAndOmitsAbsentFields)
{
    // The unknown key is dropped on decoding and so does not return. The empty details object is
    // written even so, because it is a required member.
    const auto minimal
        = cvl::test::decodeText<EngineStructuredErrorPayload>(R"({"code":"c","message":"m","details":{},"extra":1})");
    EXPECT_TRUE(minimal.details.empty()) << "decoding does not normalise";
    EXPECT_EQ(cvl::test::encodedKeys(minimal), (QStringList { u"code"_s, u"details"_s, u"message"_s }));

    // Sets every one of the ten fields that the last check counts. The timestamp has no fraction,
    // which lets the round trip compare equal.
    const auto full = cvl::test::decodeText<EngineStructuredErrorPayload>(R"({
        "code":"ct_song_structure_required","message":"Answer the questions","failureReason":"held",
        "details":{"raw_error_code":"x"},"exitCode":3,"jobID":"job-1","sequence":9,
        "timestamp":"2024-05-01T10:00:00Z",
        "heldSongStructureQuestions":[{"id":"q1","options":[{"id":"keep"}]}],
        "heldSongStructureQuestionSetFingerprint":{"v":2}})");
    ASSERT_TRUE(full.heldSongStructureQuestions.has_value());
    // An option's "id" in the JSON is read into choice.
    EXPECT_EQ(full.heldSongStructureQuestions->at(0).options.at(0).choice, u"keep"_s);
    // The fingerprint is held as a general JSON value, and its number must stay an integer for
    // this comparison to hold.
    EXPECT_EQ(
        full.heldSongStructureQuestionSetFingerprint, CTJSONValue::object({ { u"v"_s, CTJSONValue::integer(2) } }));
    EXPECT_EQ(cvl::test::roundTrip(full), full);
    // Ten keys went in and ten must come out; a field that is decoded but forgotten by the encoder
    // would lower the count.
    EXPECT_EQ(cvl::test::encodedKeys(full).size(), 10);
}
