/*
 * Checks that an engine answer decodes into an AttachedALSAnalysis, encodes back without loss, and
 * yields its text lines for roles, outputs and media. The full answer comes from the fixture, the
 * small one from requiredOnly. withKey changes a single key of that small answer, so a failing
 * case has just one cause. The arrangement preview tests read the same fixture, so a change to it
 * touches both sets of expectations.
 */
#include "model/AttachedALSAnalysis.h"

#include "ModelTestSupport.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;

namespace {

AttachedALSAnalysis fixtureAnalysis()
{
    return cvl::json::decode<AttachedALSAnalysis>(cvl::test::readFixture(u"model/attached_als_analysis.json"_s));
}

// Has to decode by itself, or the failure cases would fail for the wrong reason. A newly required
// key must be added here as well.
constexpr const char* requiredOnly = R"({"source_path": "/s.als", "track_count": 1, "locator_count": 0,
    "audio_clip_count": 0, "midi_clip_count": 0, "detected_sections": [], "detected_roles": {},
    "safety_warnings": [], "safe_to_arrange": false, "safe_to_route": false, "unsupported_reasons": []})";

// The required-only answer with `key` replaced (or added) by `value`, or removed when `value` is null.
QByteArray withKey(const QString& key, const char* value)
{
    QJsonObject object = cvl::test::jsonObject(requiredOnly);
    if (value) {
        // The value is raw JSON text and jsonObject returns an object, so a bare 3.5 is wrapped as
        // {"v": 3.5} and taken out again. The text "null" stores a JSON null, which is not the
        // same as passing a null pointer.
        object.insert(key, cvl::test::jsonObject((std::string(R"({"v": )") + value + "}").c_str()).value(u"v"_s));
    } else {
        object.remove(key);
    }
    return cvl::json::toBytes(object);
}

QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

TEST(AttachedALSAnalysis, DecodesTheEngineAnswer)
{
    const AttachedALSAnalysis analysis = fixtureAnalysis();
    EXPECT_EQ(analysis.schemaVersion, u"1.2"_s);
    EXPECT_EQ(analysis.ok, true);
    EXPECT_EQ(analysis.trackCount, 14);
    ASSERT_EQ(analysis.detectedSections.size(), 5U);
    const AttachedALSSection& intro = analysis.detectedSections[0];
    EXPECT_EQ(intro.name, u" Intro "_s); // kept as sent
    EXPECT_EQ(intro.songIndex, 0);
    EXPECT_EQ(intro.sourceTrackName, u"MARKERS"_s);
    EXPECT_EQ(intro.canonicalSection, u"Intro"_s);
    EXPECT_EQ(intro.measured, true);
    // A missing name stays missing in the record; the text Marker 4 is made only for the preview
    // row.
    EXPECT_EQ(analysis.detectedSections[3].name, std::nullopt);
    EXPECT_EQ(analysis.detectedRoles.size(), 4U); // Brass stays in the record
    EXPECT_EQ(analysis.detectedRoles.at(u"Drums"_s).tracks.at(0).trackType, u"audio"_s);
    // The summaries are optional and get dereferenced below, so a missing one has to end the test
    // here.
    ASSERT_TRUE(analysis.routingSummary);
    EXPECT_EQ(analysis.routingSummary->returnCount, 2);
    EXPECT_EQ(analysis.routingSummary->externalOutputs.at(0).outputTarget, u"AudioOut/External/S1"_s);
    ASSERT_TRUE(analysis.mediaReferencesSummary);
    const AttachedALSMediaReferencesSummary& media = *analysis.mediaReferencesSummary;
    EXPECT_EQ(media.readiness, AttachedALSMediaReadiness::needsReview);
    EXPECT_EQ(media.references.at(0).extensionName, u"wav"_s);
    EXPECT_EQ(media.references.at(0).sampleRef, true);
    EXPECT_EQ(media.unsupportedReasons, QStringList { u"Frozen tracks"_s });
    EXPECT_EQ(analysis.safetyWarnings, QStringList { u"Set uses warped clips."_s });
    EXPECT_TRUE(analysis.safeToArrange);
    EXPECT_FALSE(analysis.safeToRoute);

    EXPECT_EQ(cvl::test::roundTrip(analysis), analysis);

    // The file extension travels under "extension" only.
    const QJsonObject reference = cvl::json::encode(media.references.at(0)).toObject();
    EXPECT_EQ(reference.value(u"extension"_s).toString(), u"wav"_s);
    EXPECT_FALSE(reference.contains(u"extension_name"_s));
    // Written in snake case; the camel-case spelling is refused on decoding, as the failure table
    // shows.
    EXPECT_EQ(cvl::json::encode(media).toObject().value(u"readiness"_s).toString(), u"needs_review"_s);
}

TEST(AttachedALSAnalysis, RequiredKeysOnly)
{
    const AttachedALSAnalysis analysis = cvl::json::decode<AttachedALSAnalysis>(QByteArray(requiredOnly));
    EXPECT_EQ(analysis.schemaVersion, std::nullopt);
    EXPECT_EQ(analysis.ok, std::nullopt);
    EXPECT_EQ(analysis.abletonVersion, std::nullopt);
    EXPECT_EQ(analysis.detectedSectionSource, std::nullopt);
    EXPECT_EQ(analysis.routingSummary, std::nullopt);
    EXPECT_EQ(analysis.mediaReferencesSummary, std::nullopt);
    // Compares keys only: absent optional fields must be left out and not written as null.
    EXPECT_EQ(sortedKeys(cvl::json::encode(analysis).toObject()), sortedKeys(cvl::test::jsonObject(requiredOnly)));
}

TEST(AttachedALSAnalysis, EmptyMediaSummaryTakesDefaults)
{
    const AttachedALSAnalysis analysis
        = cvl::json::decode<AttachedALSAnalysis>(withKey(u"media_references_summary"_s, "{}"));
    ASSERT_TRUE(analysis.mediaReferencesSummary);
    // An empty object still gives a summary, equal to a default one, which is different from no
    // summary at all.
    EXPECT_EQ(*analysis.mediaReferencesSummary, AttachedALSMediaReferencesSummary {});
    // The four defaulted keys are written even when empty, while the optional counts and the
    // readiness are left out.
    EXPECT_EQ(cvl::json::encode(*analysis.mediaReferencesSummary).toObject(),
        cvl::test::jsonObject(
            R"({"reference_count": 0, "references": [], "warnings": [], "unsupported_reasons": []})"));

    // Null counts as missing for the defaulted keys too.
    const auto nulls = cvl::json::decode<AttachedALSMediaReferencesSummary>(
        QByteArray(R"({"reference_count": null, "references": null, "warnings": null})"));
    EXPECT_EQ(nulls, AttachedALSMediaReferencesSummary {});
}

// The kind tells the causes apart: an absent key is keyNotFound, null for a required value
// valueNotFound, another JSON type typeMismatch, and the right type with an unusable value
// dataCorrupted. So 3.5 is corrupt because a count must be whole, and 1e19 because it exceeds the
// 64-bit maximum of about 9.22e18. Nothing is converted: 1 is no boolean and "3" no number. A
// fault inside a nested list or an optional summary still fails the whole answer.
TEST(AttachedALSAnalysis, DecodingFailuresFailTheWholeAnswer)
{
    const struct {
        const char* key;
        const char* value; // null removes the key
        DecodingError::Kind kind;
    } cases[] = {
        { "source_path", nullptr, DecodingError::Kind::keyNotFound },
        { "safe_to_route", nullptr, DecodingError::Kind::keyNotFound },
        { "track_count", "null", DecodingError::Kind::valueNotFound },
        { "track_count", "\"3\"", DecodingError::Kind::typeMismatch },
        { "track_count", "3.5", DecodingError::Kind::dataCorrupted },
        { "midi_clip_count", "1e19", DecodingError::Kind::dataCorrupted },
        { "safe_to_arrange", "1", DecodingError::Kind::typeMismatch },
        { "ok", "\"true\"", DecodingError::Kind::typeMismatch },
        { "detected_roles", "[]", DecodingError::Kind::typeMismatch },
        { "detected_roles", R"({"Drums": {"count": 1}})", DecodingError::Kind::keyNotFound },
        { "detected_roles", R"({"Drums": {"count": 1, "tracks": [{"index": 0}]}})", DecodingError::Kind::keyNotFound },
        { "detected_sections", R"([{"name": 3}])", DecodingError::Kind::typeMismatch },
        { "detected_sections", R"([{}, {"song_index": 1.5}])", DecodingError::Kind::dataCorrupted },
        { "safety_warnings", "[1]", DecodingError::Kind::typeMismatch },
        { "unsupported_reasons", "null", DecodingError::Kind::valueNotFound },
        { "routing_summary", "{}", DecodingError::Kind::keyNotFound },
        { "routing_summary", R"({"readable": true, "external_outputs": [{"output_pair": "1/2"}]})",
            DecodingError::Kind::keyNotFound },
        { "media_references_summary", R"({"readiness": "Ready"})", DecodingError::Kind::dataCorrupted },
        { "media_references_summary", R"({"readiness": "needsReview"})", DecodingError::Kind::dataCorrupted },
        { "media_references_summary", R"({"references": [{"exists": "yes"}]})", DecodingError::Kind::typeMismatch },
        { "media_references_summary", R"({"warnings": "none"})", DecodingError::Kind::typeMismatch },
    };
    for (const auto& c : cases) {
        const QByteArray json = withKey(QString::fromUtf8(c.key), c.value);
        SCOPED_TRACE(json.toStdString());
        const auto failure = cvl::test::decodingFailure<AttachedALSAnalysis>(json);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind) << failure->message().toStdString();
    }
}

TEST(AttachedALSAnalysis, RoleLinesFollowTheRoleOrder)
{
    EXPECT_EQ(AttachedALSAnalysis::roleOrder().size(), 11);
    // A role with a count of 0, such as Bass, gives no line.
    EXPECT_EQ(fixtureAnalysis().detectedRoleLines(), (QStringList { u"Click 1"_s, u"Drums 2"_s }));

    // Keys comes before Guitars in the role order although not alphabetically.
    const auto analysis = cvl::json::decode<AttachedALSAnalysis>(withKey(u"detected_roles"_s, R"({
        "Guitars": {"count": 3, "tracks": []}, "Keys": {"count": 1, "tracks": []},
        "Other": {"count": -1, "tracks": []}, "drums": {"count": 4, "tracks": []}})"));
    // Neither the count of -1 nor the lower-case "drums" gives a line. Keys and Guitars have
    // theirs although their track lists are empty, since the number comes from count.
    EXPECT_EQ(analysis.detectedRoleLines(), (QStringList { u"Keys 1"_s, u"Guitars 3"_s }));

    EXPECT_TRUE(cvl::json::decode<AttachedALSAnalysis>(QByteArray(requiredOnly)).detectedRoleLines().isEmpty());
}

TEST(AttachedALSAnalysis, ExternalOutputLines)
{
    // Trimmed names; an empty or missing pair gives no line; a blank name leaves the pair alone.
    EXPECT_EQ(fixtureAnalysis().externalOutputLines(), (QStringList { u"Click 3/4"_s, u"5/6"_s }));

    // No summary and a summary without outputs give the same empty list.
    AttachedALSAnalysis analysis = cvl::json::decode<AttachedALSAnalysis>(QByteArray(requiredOnly));
    EXPECT_TRUE(analysis.externalOutputLines().isEmpty());
    analysis.routingSummary = AttachedALSRoutingSummary { true, 0, 0, {} };
    EXPECT_TRUE(analysis.externalOutputLines().isEmpty());
    // The pair is not trimmed for the emptiness test.
    analysis.routingSummary->externalOutputs.push_back({ std::nullopt, u"Bus"_s, {}, {}, u" "_s, {} });
    // The name, one joining space and the pair, itself a space, make two trailing spaces.
    EXPECT_EQ(analysis.externalOutputLines(), QStringList { u"Bus  "_s });
}

// Zero references give the fixed text whatever the other counts say. Ready falls back to the
// accessible count and then to 0, so 10 wins over 9 in the second case. The last figure adds
// missing, unresolved and inaccessible, taking absent ones as 0: 1 + 1 + 0 = 2. That sum stops at
// the 64-bit limits in both directions; plain signed overflow would be undefined in C++.
TEST(AttachedALSAnalysis, MediaSummaryLine)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const struct {
        // A count of -1 is printed as it is and does not take the short text for 0.
        qint64 references;
        std::optional<qint64> ready, accessible, missing, unresolved, inaccessible;
        const char* expected;
    } cases[] = {
        { 0, 5, 5, 1, 1, 1, "0 media references found" },
        { 12, 10, 9, 1, 1, 0, "12 found, 10 ready, 2 missing/unresolved" },
        { 4, std::nullopt, 3, std::nullopt, std::nullopt, std::nullopt, "4 found, 3 ready, 0 missing/unresolved" },
        { 4, std::nullopt, std::nullopt, 2, std::nullopt, 1, "4 found, 0 ready, 3 missing/unresolved" },
        { max, max, std::nullopt, max, max, max,
            "9223372036854775807 found, 9223372036854775807 ready, 9223372036854775807 missing/unresolved" },
        { -1, std::nullopt, std::nullopt, std::numeric_limits<qint64>::min(), -1, std::nullopt,
            "-1 found, 0 ready, -9223372036854775808 missing/unresolved" },
    };
    for (const auto& c : cases) {
        AttachedALSMediaReferencesSummary summary;
        summary.referenceCount = c.references;
        summary.readyCount = c.ready;
        summary.accessibleCount = c.accessible;
        summary.missingCount = c.missing;
        summary.unresolvedCount = c.unresolved;
        summary.inaccessibleCount = c.inaccessible;
        EXPECT_EQ(summary.summaryLine(), QString::fromUtf8(c.expected));
    }
}
