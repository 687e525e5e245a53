/*
 * Checks how an analysis becomes the rows a preview shows, and how the preview and its rows travel
 * through JSON. Tests start either from the shared fixture or from an analysis filled in by hand,
 * and both go through previewOf. Rows are worked out from preview.analysis when a row method is
 * called, so a changed analysis shows up in the next call. The fixture-based numbers hold only for
 * the current content of attached_als_analysis.json.
 */
#include "model/ArrangementBuilderPreview.h"

#include "ModelTestSupport.h"
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;
using cvl::json::DecodingError;
using Source = ArrangementSectionSourceType;
using Edit = ArrangementSectionEditStatus;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Both ids are random, so two previews of the same analysis carry different ids. The analysis
// comes in by value, which lets a caller go on changing its own copy between calls.
ArrangementBuilderPreview previewOf(AttachedALSAnalysis analysis)
{
    return ArrangementBuilderPreview { QUuid::createUuid(), QUuid::createUuid(), u"Way Maker"_s, std::move(analysis) };
}

ArrangementBuilderPreview fixturePreview()
{
    return previewOf(
        cvl::json::decode<AttachedALSAnalysis>(cvl::test::readFixture(u"model/attached_als_analysis.json"_s)));
}

AttachedALSSection sectionAt(std::optional<double> startBeat, std::optional<double> time = std::nullopt)
{
    AttachedALSSection section;
    section.startBeat = startBeat;
    section.time = time;
    return section;
}

AttachedALSTrackReference track(const QString& name)
{
    return AttachedALSTrackReference { std::nullopt, name, std::nullopt, std::nullopt };
}

} // namespace

TEST(ArrangementBuilderPreview, Metrics)
{
    const auto rows = fixturePreview().metrics();
    const std::vector<ArrangementBuilderMetric> expected {
        { u"Live"_s, u"12.1.5"_s },
        { u"Tracks"_s, u"14"_s },
        { u"Locators"_s, u"3"_s },
        { u"Audio"_s, u"22"_s },
        { u"MIDI"_s, u"4"_s },
        { u"Sections"_s, u"5"_s },
        { u"Source"_s, u"Marker"_s },
    };
    EXPECT_EQ(rows, expected);

    // With nothing detected, texts fall back to Unknown and the section count to 0, yet 11 track
    // groups remain, because they follow the role order and not the detected roles.
    AttachedALSAnalysis empty;
    ArrangementBuilderPreview preview = previewOf(empty);
    EXPECT_EQ(preview.metrics()[0].value, u"Unknown"_s);
    EXPECT_EQ(preview.metrics()[5].value, u"0"_s);
    EXPECT_EQ(preview.metrics()[6].value, u"Unknown"_s);
    EXPECT_TRUE(preview.sectionPreviews().empty());
    EXPECT_EQ(preview.trackGroupPreviews().size(), 11U);
    // QString() puts a value into the optional, so the fallback for a missing version does not
    // apply.
    preview.analysis.abletonVersion = QString(); // an empty version stays empty
    EXPECT_EQ(preview.metrics()[0].value, QString());
}

// Matching is exact: "locator" has a label, but "Locator" falls to Unknown just like unlisted text
// or no source.
TEST(ArrangementBuilderPreview, SectionSourceLabel)
{
    const struct {
        std::optional<QString> source;
        const char* label;
    } cases[] = {
        { u"marker_track"_s, "Marker" },
        { u"locator"_s, "Locator" },
        { u"midi_clip"_s, "MIDI" },
        { u"Locator"_s, "Unknown" },
        { u"unknown"_s, "Unknown" },
        { std::nullopt, "Unknown" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ArrangementBuilderPreview::sectionSourceLabel(c.source), QString::fromUtf8(c.label));
    }
}

// The section's own source is used first, the set's detected source when it has none. An ambiguous
// flag of true overrides both, and an inferred locator also becomes ambiguous, while an inferred
// marker stays a marker. The edit status follows from type and safeToArrange: marker and midi
// switch between safeCandidate and notEditableYet, unknown between previewOnly and notEditableYet,
// and locator or ambiguous need review either way.
TEST(ArrangementBuilderPreview, SourceTypeAndEditStatus)
{
    const struct {
        const char* name;
        std::optional<QString> own;
        std::optional<QString> detected;
        std::optional<bool> inferred, ambiguous;
        Source type;
        Edit whenSafe, whenUnsafe;
    } cases[] = {
        { "marker", u"marker_track"_s, {}, {}, {}, Source::marker, Edit::safeCandidate, Edit::notEditableYet },
        { "midi", u"midi_clip"_s, {}, {}, {}, Source::midi, Edit::safeCandidate, Edit::notEditableYet },
        { "locator", u"locator"_s, {}, false, {}, Source::locator, Edit::needsReview, Edit::needsReview },
        { "ambiguous wins over marker", u"marker_track"_s, {}, {}, true, Source::ambiguous, Edit::needsReview,
            Edit::needsReview },
        { "inferred locator", u"locator"_s, {}, true, false, Source::ambiguous, Edit::needsReview, Edit::needsReview },
        { "inferred marker", u"marker_track"_s, {}, true, {}, Source::marker, Edit::safeCandidate,
            Edit::notEditableYet },
        { "inferred without source", {}, {}, true, {}, Source::unknown, Edit::previewOnly, Edit::notEditableYet },
        { "own source wins", u"midi_clip"_s, u"locator"_s, {}, {}, Source::midi, Edit::safeCandidate,
            Edit::notEditableYet },
        { "set's source", {}, u"locator"_s, {}, {}, Source::locator, Edit::needsReview, Edit::needsReview },
        { "no source at all", {}, {}, {}, {}, Source::unknown, Edit::previewOnly, Edit::notEditableYet },
        { "letter case matters", u"Locator"_s, {}, {}, {}, Source::unknown, Edit::previewOnly, Edit::notEditableYet },
        { "other text", u"clip_names"_s, {}, {}, {}, Source::unknown, Edit::previewOnly, Edit::notEditableYet },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttachedALSSection section;
        section.source = c.own;
        section.inferred = c.inferred;
        section.ambiguous = c.ambiguous;
        section.measured = true; // never consulted
        // Checks the rule by itself first; the rows below then show that sectionPreviews passes
        // detectedSectionSource on as the fallback.
        EXPECT_EQ(deriveArrangementSectionSourceType(section, c.detected), c.type);

        AttachedALSAnalysis analysis;
        analysis.detectedSections = { section };
        analysis.detectedSectionSource = c.detected;
        for (bool safe : { true, false }) {
            analysis.safeToArrange = safe;
            const auto rows = previewOf(analysis).sectionPreviews();
            ASSERT_EQ(rows.size(), 1U);
            EXPECT_EQ(rows[0].sourceType, c.type);
            EXPECT_EQ(rows[0].editStatus, safe ? c.whenSafe : c.whenUnsafe) << "safeToArrange " << safe;
        }
    }
}

TEST(ArrangementBuilderPreview, SectionRowsFromTheEngineAnswer)
{
    const auto rows = fixturePreview().sectionPreviews();
    ASSERT_EQ(rows.size(), 5U);
    // Lengths are the distance to the next position divided by 4: Intro (16 - 0) / 4 = 4, Verse 1
    // (48 - 16) / 4 = 8, Marker 3 (80 - 48) / 4 = 8. Marker 4 and Outro both sit at 80, and a
    // distance of 0 gives no length.
    const struct {
        const char* name;
        std::optional<double> position, barLength, confidence;
        Source type;
    } expected[] = {
        { "Intro", 0, 4, 0.874, Source::marker }, { "Verse 1", 16, 8, 0.875, Source::marker }, // takes the set's source
        { "Marker 3", 48, 8, std::nullopt, Source::ambiguous }, // blank name, time as position, inferred locator
        { "Marker 4", 80, std::nullopt, 1, Source::midi }, // next section starts at the same beat
        { "Outro", 80, std::nullopt, std::nullopt, Source::marker }, // the last never has a length
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Ids count from 0 but the fallback names count from 1, so the unnamed section with id 2
        // is called Marker 3.
        EXPECT_EQ(rows[i].id, static_cast<qint64>(i));
        EXPECT_EQ(rows[i].name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(rows[i].position, expected[i].position);
        EXPECT_EQ(rows[i].barLength, expected[i].barLength);
        EXPECT_EQ(rows[i].confidence, expected[i].confidence);
        EXPECT_EQ(rows[i].sourceType, expected[i].type);
    }
}

// Only the direct neighbour counts; the list is neither sorted nor searched further. For 32, 16,
// 48 the first has no length because the next lies before it, and the second gets (48 - 16) / 4 =
// 8. A section without a position leaves both itself and the one before it without a length. The
// distance from -1.7e308 to 1.7e308 exceeds the largest double and is kept as infinity.
TEST(ArrangementBuilderPreview, BarLengthsAreMeasuredToTheNextSectionInListOrder)
{
    const struct {
        const char* name;
        std::vector<AttachedALSSection> sections;
        // Both lists are read with the section's index and no bounds check, so each case needs one
        // entry per section.
        std::vector<std::optional<double>> positions;
        std::vector<std::optional<double>> lengths;
    } cases[] = {
        { "time then start beat", { sectionAt(std::nullopt, 32), sectionAt(48) }, { 32, 48 }, { 4, std::nullopt } },
        { "start beat wins over time", { sectionAt(8, 100), sectionAt(16) }, { 8, 16 }, { 2, std::nullopt } },
        { "next starts earlier", { sectionAt(32), sectionAt(16), sectionAt(48) }, { 32, 16, 48 },
            { std::nullopt, 8, {} } },
        { "next has no position", { sectionAt(0), sectionAt(std::nullopt), sectionAt(64) }, { 0, std::nullopt, 64 },
            { std::nullopt, std::nullopt, std::nullopt } },
        { "fractional", { sectionAt(0), sectionAt(30) }, { 0, 30 }, { 7.5, std::nullopt } },
        { "overflowing distance", { sectionAt(-1.7e308), sectionAt(1.7e308) }, { -1.7e308, 1.7e308 }, { inf, {} } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttachedALSAnalysis analysis;
        analysis.detectedSections = c.sections;
        const auto rows = previewOf(analysis).sectionPreviews();
        ASSERT_EQ(rows.size(), c.sections.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].position, c.positions[i]) << i;
            EXPECT_EQ(rows[i].barLength, c.lengths[i]) << i;
        }
    }
}

// Whole lengths print without decimals, others with one, and rounding does not change that choice:
// 7.96 prints as 8.0, not 8. Missing, non-finite or out-of-range values give Unknown. The signed
// 64-bit range takes in -2^63 but not 2^63, and converting a double beyond it to an integer is
// undefined in C++, so the edges matter. 9007199254740993 is 2^53 + 1, which a double cannot hold,
// so the literal itself already ends in 992.
TEST(ArrangementBuilderPreview, BarLengthLabel)
{
    const struct {
        std::optional<double> length;
        const char* label;
    } cases[] = {
        { std::nullopt, "Unknown" },
        { 8, "8 bars" },
        { 1, "1 bars" },
        { 0, "0 bars" },
        { 7.5, "7.5 bars" },
        { 7.25, "7.2 bars" }, // the binary value of a tie rounds to even, as printf does
        { 7.96, "8.0 bars" },
        { 0.04, "0.0 bars" },
        { -2.5, "-2.5 bars" },
        { 9007199254740993.0, "9007199254740992 bars" },
        { 9223372036854774784.0, "9223372036854774784 bars" }, // the largest double below 2^63
        { 9223372036854775808.0, "Unknown" }, // 2^63 itself is past the 64-bit range
        { -9223372036854775808.0, "-9223372036854775808 bars" },
        { 1e300, "Unknown" },
        { -inf, "Unknown" },
        { inf, "Unknown" },
        { notANumber, "Unknown" },
    };
    for (const auto& c : cases) {
        ArrangementBuilderSectionPreview row;
        row.barLength = c.length;
        // The streamed value only labels a failure; a missing length shows as -0, which keeps it
        // apart from the 0 case.
        EXPECT_EQ(row.barLengthLabel(), QString::fromUtf8(c.label)) << (c.length ? *c.length : -0.0);
    }
}

// The value is multiplied by 100 and rounded: 0.874 gives 87.4 and so 87%, 0.875 gives 87.5 and so
// 88%. A small negative such as -0.004 rounds to 0 without a minus sign. 9.2e16 scales to 9.2e18,
// just under 2^63, while 1e17 scales to 1e19 and no longer fits.
TEST(ArrangementBuilderPreview, ConfidenceLabel)
{
    const struct {
        std::optional<double> confidence;
        // A missing confidence gives no label at all, unlike an unusable number, which gives
        // Unknown.
        std::optional<QString> label;
    } cases[] = {
        { std::nullopt, std::nullopt },
        { 0.874, u"87%"_s },
        { 0.875, u"88%"_s }, // halves away from zero
        { 1, u"100%"_s },
        { 0, u"0%"_s },
        { -0.004, u"0%"_s },
        { -0.875, u"-88%"_s },
        { 9.2e16, u"9200000000000000000%"_s },
        { 1e17, u"Unknown"_s }, // past the 64-bit range once scaled
        { 1e307, u"Unknown"_s }, // not finite once scaled
        { notANumber, u"Unknown"_s },
        { -inf, u"Unknown"_s },
    };
    for (const auto& c : cases) {
        ArrangementBuilderSectionPreview row;
        row.confidence = c.confidence;
        EXPECT_EQ(row.confidenceLabel(), c.label) << (c.confidence ? *c.confidence : -0.0);
    }
}

TEST(ArrangementBuilderPreview, TrackGroups)
{
    const auto rows = fixturePreview().trackGroupPreviews();
    ASSERT_EQ(rows.size(), 11U);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].role, AttachedALSAnalysis::roleOrder().at(static_cast<qsizetype>(i)));
    }
    // The count is the one received and not the number of listed names: Click reports 1 although
    // it has no name to show.
    EXPECT_EQ(rows[0].count, 1); // Click
    EXPECT_EQ(rows[0].trackNamesText(), u"No tracks detected"_s);
    EXPECT_EQ(rows[2].count, 2); // Drums
    EXPECT_EQ(rows[2].trackNamesText(), u"Kick, Snare"_s);
    EXPECT_EQ(rows[3].count, 0); // Bass, as received
    EXPECT_EQ(rows[10].count, 0);
    EXPECT_TRUE(rows[10].tracks.empty());

    // Empty names are dropped before the limit of four applies: with the third of seven empty, d
    // still makes the list. Blanks are not empty, so a name of two spaces is kept.
    const struct {
        std::vector<AttachedALSTrackReference> tracks;
        const char* text;
    } cases[] = {
        { { track(u"a"_s), track(u"b"_s), track(u""_s), track(u"c"_s), track(u"d"_s), track(u"e"_s), track(u"f"_s) },
            "a, b, c, d" },
        { { track(u""_s), track(u""_s) }, "No tracks detected" },
        { {}, "No tracks detected" },
        { { track(u"  "_s), track(u"x"_s) }, "  , x" },
    };
    for (const auto& c : cases) {
        // The extra parentheses keep the commas inside the braces from splitting the macro
        // argument. The count of 0 has no effect on the text.
        EXPECT_EQ((ArrangementBuilderTrackGroupPreview { u"Keys"_s, 0, c.tracks }.trackNamesText()),
            QString::fromUtf8(c.text));
    }
}

TEST(ArrangementBuilderPreview, RoutingRows)
{
    const auto rows = fixturePreview().routingPreviews();
    const std::vector<ArrangementBuilderRoutingPreview> expected {
        { u" Click\n"_s, u"3/4"_s, u"Ext. Out"_s },
        { u"   "_s, u"5/6"_s, std::nullopt },
    };
    EXPECT_EQ(rows, expected);
    // The id joins name, pair and target with dashes; a missing target leaves the last dash in
    // place.
    EXPECT_EQ(rows[0].id(), u" Click\n-3/4-Ext. Out"_s);
    EXPECT_EQ(rows[1].id(), u"   -5/6-"_s);

    AttachedALSAnalysis analysis;
    EXPECT_TRUE(previewOf(analysis).routingPreviews().empty());
    // One output has no pair and the other gets an empty one; neither yields a row.
    analysis.routingSummary = AttachedALSRoutingSummary { true, 2, 0, { {}, {} } };
    analysis.routingSummary->externalOutputs[1].outputPair = QString();
    EXPECT_TRUE(previewOf(analysis).routingPreviews().empty());
}

TEST(ArrangementBuilderPreview, ShouldShowAnalysis)
{
    const std::optional<AttachedALSAnalysis> some = AttachedALSAnalysis {};
    EXPECT_TRUE(shouldShowAnalysis(true, some));
    EXPECT_FALSE(shouldShowAnalysis(false, some));
    EXPECT_FALSE(shouldShowAnalysis(true, std::nullopt));
    EXPECT_FALSE(shouldShowAnalysis(false, std::nullopt));
}

TEST(ArrangementBuilderPreview, JsonForm)
{
    const ArrangementBuilderPreview preview = fixturePreview();
    EXPECT_EQ(cvl::test::roundTrip(preview), preview);
    const QJsonObject json = cvl::json::encode(preview).toObject();
    EXPECT_EQ(json.value(u"songTitle"_s).toString(), u"Way Maker"_s);
    EXPECT_EQ(json.value(u"songID"_s).toString(), cvl::json::uuidString(preview.songID));
    // The preview's own keys are in camel case, while the nested analysis keeps the snake case of
    // the engine answer.
    EXPECT_EQ(json.value(u"analysis"_s).toObject().value(u"track_count"_s).toInteger(), 14);

    for (const auto& row : preview.sectionPreviews()) {
        EXPECT_EQ(cvl::test::roundTrip(row), row);
    }
    for (const auto& row : preview.trackGroupPreviews()) {
        EXPECT_EQ(cvl::test::roundTrip(row), row);
    }
    for (const auto& row : preview.routingPreviews()) {
        EXPECT_EQ(cvl::test::roundTrip(row), row);
    }
    for (const auto& row : preview.metrics()) {
        EXPECT_EQ(cvl::test::roundTrip(row), row);
    }
    // Marker 3 has no confidence, and the whole-object comparison shows that the key is left out
    // and not written as null.
    EXPECT_EQ(cvl::json::encode(preview.sectionPreviews()[2]).toObject(),
        cvl::test::jsonObject(R"({"id": 2, "name": "Marker 3", "sourceType": "ambiguous", "position": 48,
                  "barLength": 8, "editStatus": "needsReview"})"));
}

// Unknown enum text and a fractional id are corrupt data, and an absent name is a missing key. A
// string in the optional barLength is a mismatch: optional does not mean that a wrong type is read
// as missing.
TEST(ArrangementBuilderPreview, DecodingFailures)
{
    const struct {
        const char* json;
        DecodingError::Kind kind;
    } sections[] = {
        { R"({"id": 0, "name": "n", "sourceType": "Marker", "editStatus": "previewOnly"})",
            DecodingError::Kind::dataCorrupted },
        { R"({"id": 0, "name": "n", "sourceType": "marker", "editStatus": "preview_only"})",
            DecodingError::Kind::dataCorrupted },
        { R"({"id": 0.5, "name": "n", "sourceType": "marker", "editStatus": "previewOnly"})",
            DecodingError::Kind::dataCorrupted },
        { R"({"id": 0, "sourceType": "marker", "editStatus": "previewOnly"})", DecodingError::Kind::keyNotFound },
        { R"({"id": 0, "name": "n", "sourceType": "marker", "editStatus": "previewOnly", "barLength": "4"})",
            DecodingError::Kind::typeMismatch },
    };
    for (const auto& c : sections) {
        SCOPED_TRACE(c.json);
        const auto failure = cvl::test::decodingFailure<ArrangementBuilderSectionPreview>(c.json);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
    }

    // The analysis lacks required keys, and the path names the object that lacks them, not the
    // key.
    const auto badAnalysis = cvl::test::decodingFailure<ArrangementBuilderPreview>(
        R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "songID": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
            "songTitle": "t", "analysis": {"source_path": "/s.als"}})");
    ASSERT_TRUE(badAnalysis);
    EXPECT_EQ(badAnalysis->kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(badAnalysis->pathString(), u"analysis"_s);

    // The analysis is incomplete here too, but the id is the one reported, so it has to be read
    // first.
    const auto badID = cvl::test::decodingFailure<ArrangementBuilderPreview>(
        R"({"id": "E621E1F8", "songID": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "songTitle": "t", "analysis": {}})");
    ASSERT_TRUE(badID);
    EXPECT_EQ(badID->pathString(), u"id"_s);

    const auto noPair = cvl::test::decodingFailure<ArrangementBuilderRoutingPreview>(R"({"name": "n"})");
    ASSERT_TRUE(noPair);
    EXPECT_EQ(noPair->kind(), DecodingError::Kind::keyNotFound);
}
