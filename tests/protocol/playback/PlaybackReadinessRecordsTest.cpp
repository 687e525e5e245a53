/*
 * Tests the readiness request a client sends, the reply that comes back, and the texts and
 * summaries derived from that reply. Requests are built in memory by minimalRequest and then
 * encoded, while replies enter through decodeReply or as smaller records and are checked for
 * values, error paths and what they write back. Optional fields are tested with care for the
 * difference between absent, null and present but empty, since each may be written differently.
 * The later tests build records directly to fix identities, labels, the lookup of the cache
 * summary and equality of texts.
 */
#include "protocol/playback/PlaybackReadinessEndpointResponse.h"
#include "protocol/playback/PlaybackReadinessRequest.h"

#include "PlaybackTestSupport.h"

#include <limits>

using cvl::json::DecodingError;
using cvl::test::playback::decodingFailure;
using cvl::test::playback::fixture;
using cvl::test::playback::keysOf;
using cvl::test::playback::parseObject;
using cvl::test::playback::reencoded;
using namespace Qt::Literals::StringLiterals;

namespace {

// Starting point for the request tests: it sets seven fields and leaves the remaining required
// ones at the defaults of the type. Each call returns a fresh request, so a test may change its
// own freely.
PlaybackReadinessRequest minimalRequest()
{
    PlaybackReadinessRequest request;
    request.stemsPath = u"/music/stems/Great Is Thy Faithfulness"_s;
    request.routingMode = PlaybackRoutingMode::stereo;
    request.runHeadroomSweep = true;
    request.probeWindowMs = 250;
    request.probeIntervalSeconds = 5;
    request.probeSectionStarts = true;
    request.viewModel = true;
    return request;
}

// Decodes from the envelope down, so error paths seen through it begin at the root of the reply.
PlaybackReadinessEndpointResponse decodeReply(const QByteArray& body)
{
    return cvl::json::decode<PlaybackReadinessEndpointResponse>(body);
}

} // namespace

// Fixes the exact key set, so a new key that is written unconditionally breaks this test, and so
// does an absent optional written as null.
TEST(PlaybackReadinessRequest, MinimalRequestWritesExactlyTheNineRequiredKeys)
{
    const QJsonObject written = minimalRequest().toJson();
    // QJsonObject lists its keys in sorted order, hence the alphabetical list. allow_path_output
    // and fail_on_clipping appear although minimalRequest never sets them, so their defaults are
    // sent too.
    EXPECT_EQ(keysOf(written),
        (QStringList { u"allow_path_output"_s, u"fail_on_clipping"_s, u"probe_interval_seconds"_s,
            u"probe_section_starts"_s, u"probe_window_ms"_s, u"routing_mode"_s, u"run_headroom_sweep"_s,
            u"stems_path"_s, u"view_model"_s }));
    EXPECT_EQ(written.value(u"routing_mode"_s), QJsonValue(u"stereo"_s));
    EXPECT_EQ(written.value(u"probe_window_ms"_s), QJsonValue(250));
}

// Presence decides whether an optional is written, not its value: testing for truth instead would
// drop an explicit false.
TEST(PlaybackReadinessRequest, OptionalValuesAreWrittenWhenPresentEvenIfEmptyOrFalse)
{
    PlaybackReadinessRequest request = minimalRequest();
    request.manifestPath = u"/music/stems/manifest.json"_s;
    request.autoCreateManifest = false;
    request.title = u""_s;
    request.songKey = u"Bb"_s;
    request.bpm = 72.5;
    request.outputDevice = u"Scarlett 18i20"_s;
    request.routeProbeGainDb = -18;
    const QJsonObject written = request.toJson();
    // Nine required keys plus the seven optionals set above give 16.
    EXPECT_EQ(written.size(), 16);
    EXPECT_EQ(written.value(u"auto_create_manifest"_s), QJsonValue(false));
    EXPECT_EQ(written.value(u"title"_s), QJsonValue(u""_s));
    // The member songKey travels under the shorter name key, and the member's own name must not
    // appear beside it.
    EXPECT_EQ(written.value(u"key"_s), QJsonValue(u"Bb"_s));
    EXPECT_FALSE(written.contains(u"song_key"_s));
    EXPECT_EQ(reencoded(request), request);
}

// Required means present in the JSON: a default held by the type does not stand in for a missing
// key when decoding.
TEST(PlaybackReadinessRequest, DecodingNeedsEveryRequiredKeyAndAKnownRoutingMode)
{
    // The keys to remove are taken from a real encoding, so a required key added later is covered
    // without changing this test.
    const QJsonObject complete = minimalRequest().toJson();
    for (const QString& key : keysOf(complete)) {
        SCOPED_TRACE(key.toStdString());
        // A fresh copy for each key, so that exactly one is missing at a time.
        QJsonObject missing = complete;
        missing.remove(key);
        EXPECT_EQ(decodingFailure([&] { (void)cvl::json::decode<PlaybackReadinessRequest>(missing); }).kind(),
            DecodingError::Kind::keyNotFound);
    }
    // The mode is present but not an exact spelling, so the error points at the field itself.
    QJsonObject autopanText = complete;
    autopanText.insert(u"routing_mode"_s, u"AutoPan"_s);
    EXPECT_EQ(decodingFailure([&] { (void)cvl::json::decode<PlaybackReadinessRequest>(autopanText); }).pathString(),
        u"routing_mode"_s);
}

// JSON has no notation for infinity, and Qt writes a non-finite number as null. Throwing keeps an
// invalid gain from leaving as a null.
TEST(PlaybackReadinessRequest, NonFiniteDecimalIsNotSent)
{
    PlaybackReadinessRequest request = minimalRequest();
    request.routeProbeGainDb = -std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)request.toJson(), cvl::json::EncodingError);
}

// Reads one large fixture and samples values from each section, which shows that nested records,
// lists and enumerations are wired to the right keys.
TEST(PlaybackReadinessEndpointResponse, ReadsAFullWarningReply)
{
    // The reply must outlive the references taken below, since they point into it.
    const auto reply = decodeReply(fixture("readiness_warning_full.json"));
    ASSERT_TRUE(reply.ok);
    ASSERT_TRUE(reply.data.has_value());
    const PlaybackReadinessResult& result = reply.data->readiness;
    EXPECT_EQ(result.status, PlaybackReadinessStatus::warning);
    EXPECT_EQ(result.ok, true);
    EXPECT_EQ(result.summary->warningCount, 2);
    EXPECT_EQ(result.summary->clippingIssueCount, 1);

    const PlaybackReadinessManifestSummary& manifest = *result.manifest;
    EXPECT_EQ(manifest.sectionSource, PlaybackReadinessSectionSource::guideDetected);
    EXPECT_EQ(manifest.sectionConfidence, 1.0);
    // The size is asserted before elements are accessed, so a shorter list stops the test here.
    ASSERT_EQ(manifest.sectionsPreview->size(), 3U);
    EXPECT_EQ(manifest.sectionsPreview->at(0).sourceType, u"guide"_s);
    // The third preview carries no values, yet it still counts as an element and equals a
    // default-built preview.
    EXPECT_EQ(manifest.sectionsPreview->at(2), PlaybackReadinessSectionPreview {});
    EXPECT_EQ(manifest.guideAnalysisCacheStatus, PlaybackGuideAnalysisCacheStatus::Kind::refreshed);

    // The list must be present and empty; an absent list would not equal an empty vector.
    EXPECT_EQ(result.stems->missingRoles, std::vector<QString> {});
    EXPECT_EQ(result.routing->routingMode, u"multiout-8"_s);
    EXPECT_EQ(result.gainStaging->maxPeak, 1.0);
    EXPECT_EQ(result.gainStaging->peakByChannel, (std::vector<double> { 0.98, 1.0, 0.5 }));
    // The fixture gives no display text for the suggested gain, and none is derived from the
    // numeric value.
    EXPECT_EQ(result.gainStaging->suggestedMasterGainDbDisplay, std::nullopt);
    EXPECT_EQ(result.diagnostics->driverAvailable, false);
    ASSERT_EQ(result.issues.size(), 2U);
    EXPECT_EQ(result.issues[1].entityType, std::nullopt);
    ASSERT_EQ(result.recommendations.size(), 1U);
    EXPECT_EQ(result.recommendations[0].value, -2.25);
    EXPECT_EQ(result.privacy->pathsRedacted, false);
    // The label is computed from the mode held by the manifest source; it is not a field of the
    // reply.
    EXPECT_EQ(result.manifestSource->modeLabel(), u"Auto-created from stems"_s);
    EXPECT_EQ(result.manifestSource->bpm, 72.0);

    // A row's identity joins label, value and status, so one comparison checks three fields.
    EXPECT_EQ(reply.data->viewModel->summaryRows->at(1).id(), u"Clipping|14 samples|warning"_s);
    EXPECT_EQ(reply.data->viewModel->sections->at(0).rows.size(), 1U);
    // This manifest source sits beside the readiness result and is separate from the one inside
    // it, so each has to be read from its own place.
    EXPECT_EQ(reply.data->manifestSource->sectionSource, PlaybackReadinessSectionSource::unknown);
}

// The record round trip proves that known values survive; the JSON checks then show what is
// written, omitted or dropped.
TEST(PlaybackReadinessEndpointResponse, RoundTripKeepsEveryKnownFieldAndDropsUnknownKeys)
{
    const QByteArray body = fixture("readiness_warning_full.json");
    const auto reply = decodeReply(body);
    EXPECT_EQ(reencoded(reply), reply);

    const QJsonObject written = reply.toJson();
    // Keys without a matching field are ignored on reading and cannot be written back.
    EXPECT_FALSE(written.contains(u"engine_build"_s));
    const QJsonObject readiness = written.value(u"data"_s).toObject().value(u"readiness"_s).toObject();
    EXPECT_EQ(readiness.value(u"status"_s), QJsonValue(u"warning"_s));
    // An empty list that was sent is kept as an empty list, not dropped as absent.
    EXPECT_EQ(readiness.value(u"stems"_s).toObject().value(u"missing_roles"_s), QJsonValue(QJsonArray()));
    // Null was sent for the second issue's entity type: nothing is written for it.
    EXPECT_FALSE(readiness.value(u"issues"_s).toArray().at(1).toObject().contains(u"entity_type"_s));
    // The summaries hold exactly what was sent: nothing filled in.
    const QJsonObject sentSummary
        = parseObject(body).value(u"data"_s).toObject().value(u"readiness"_s).toObject().value(u"summary"_s).toObject();
    // Comparing whole objects catches both a lost key and one that was added with a default.
    EXPECT_EQ(readiness.value(u"summary"_s).toObject(), sentSummary);
}

// The two lists are plain vectors that are empty when absent or null, while the other sections
// remain optional and are omitted.
TEST(PlaybackReadinessResult, DefaultsOnlyTheIssueAndRecommendationLists)
{
    // A missing list and a null list must give the same result.
    for (const QByteArray& body : { QByteArray(R"({"status": "pass"})"),
             QByteArray(R"({"status": "pass", "issues": null, "recommendations": null})") }) {
        SCOPED_TRACE(body.toStdString());
        const auto result = cvl::json::decode<PlaybackReadinessResult>(body);
        EXPECT_TRUE(result.issues.empty());
        EXPECT_TRUE(result.recommendations.empty());
        // Both lists are written even if neither was sent, so this encoding is larger than the
        // first body.
        EXPECT_EQ(result.toJson(), parseObject(R"({"status": "pass", "issues": [], "recommendations": []})"));
    }

    const auto withEmptySummary
        = cvl::json::decode<PlaybackReadinessResult>(QByteArray(R"({"status": "fail", "summary": {}})"));
    // An empty object makes the summary present with nothing in it, and it is written back as an
    // empty object. That keeps it apart from a reply that sent no summary.
    EXPECT_EQ(withEmptySummary.summary, PlaybackReadinessSummary {});
    EXPECT_EQ(withEmptySummary.toJson().value(u"summary"_s), QJsonValue(QJsonObject()));

    // Keys match exactly: a capitalised key is another key.
    EXPECT_EQ(decodingFailure([] {
        (void)cvl::json::decode<PlaybackReadinessResult>(QByteArray(R"({"Status": "pass"})"));
    }).kind(),
        DecodingError::Kind::keyNotFound);
}

// A single bad field, however deep, fails the whole reply. The path has to lead through every
// object and list index to it.
TEST(PlaybackReadinessEndpointResponse, AnyMalformedPartRejectsTheWholeReply)
{
    struct Case {
        const char* readiness; // the readiness result, or a whole data object when it starts with "data:"
        DecodingError::Kind kind;
        const char* path;
    };
    // A missing key is reported at the object that lacks it: an issue without code gives
    // data.readiness.issues[0]. A null or mistyped value is reported at the field itself. List
    // indexes start at zero, so a null second role gives detected_roles[1]. The count 2.5 is a
    // number but not a whole one, so it is dataCorrupted and not typeMismatch.
    const Case cases[] = {
        { R"({"status": 1})", DecodingError::Kind::typeMismatch, "data.readiness.status" },
        { R"({"status": "pass", "issues": [{"severity": "info", "message": "m"}]})", DecodingError::Kind::keyNotFound,
            "data.readiness.issues[0]" },
        { R"({"status": "pass", "recommendations": [{"type": "gain", "message": null}]})",
            DecodingError::Kind::valueNotFound, "data.readiness.recommendations[0].message" },
        { R"({"status": "pass", "issues": [{"severity": "info", "code": "c", "message": "m", "position_ms": "12"}]})",
            DecodingError::Kind::typeMismatch, "data.readiness.issues[0].position_ms" },
        { R"({"status": "pass", "summary": {"error_count": 2.5}})", DecodingError::Kind::dataCorrupted,
            "data.readiness.summary.error_count" },
        { R"({"status": "pass", "privacy": {"no_upload": 1}})", DecodingError::Kind::typeMismatch,
            "data.readiness.privacy.no_upload" },
        { R"({"status": "pass", "stems": {"detected_roles": ["Click", null]}})", DecodingError::Kind::valueNotFound,
            "data.readiness.stems.detected_roles[1]" },
        { R"({"status": "pass", "routing": {"output_channels_required": "8"}})", DecodingError::Kind::typeMismatch,
            "data.readiness.routing.output_channels_required" },
        { R"({"status": "pass", "gain_staging": {"peak_by_channel": [1.0, null]}})", DecodingError::Kind::valueNotFound,
            "data.readiness.gain_staging.peak_by_channel[1]" },
        { R"({"status": "pass", "gain_staging": {"clipped_sample_count": "14"}})", DecodingError::Kind::typeMismatch,
            "data.readiness.gain_staging.clipped_sample_count" },
        { R"({"status": "pass", "manifest": {"sections_preview": [null]}})", DecodingError::Kind::valueNotFound,
            "data.readiness.manifest.sections_preview[0]" },
        { R"({"status": "pass", "manifest": {"sections_preview": [{"start_ms": "0"}]}})",
            DecodingError::Kind::typeMismatch, "data.readiness.manifest.sections_preview[0].start_ms" },
        { R"({"status": "pass", "diagnostics": {"guide_analysis_cache": {"guide_analysis_cache_hit": "yes"}}})",
            DecodingError::Kind::typeMismatch,
            "data.readiness.diagnostics.guide_analysis_cache.guide_analysis_cache_hit" },
        { R"({"status": "pass", "manifest_source": {"scanned_audio_file_count": "9"}})",
            DecodingError::Kind::typeMismatch, "data.readiness.manifest_source.scanned_audio_file_count" },
        { R"(data:{})", DecodingError::Kind::keyNotFound, "data" },
        { R"(data:{"readiness": {"status": "pass"}, "view_model": {"summary_rows": [{"label": "Stems"}]}})",
            DecodingError::Kind::keyNotFound, "data.view_model.summary_rows[0]" },
        { R"(data:{"readiness": {"status": "pass"}, "view_model": {"sections": [{"title": "Routing"}]}})",
            DecodingError::Kind::keyNotFound, "data.view_model.sections[0]" },
        { R"(data:{"readiness": {"status": "pass"}, "manifest_source": {"bpm": "72"}})",
            DecodingError::Kind::typeMismatch, "data.manifest_source.bpm" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readiness);
        const QByteArray part(c.readiness);
        // Rows that start with data: supply the whole data object and lose those five characters;
        // the others are wrapped as its readiness. So {"status": 1} becomes {"readiness":
        // {"status": 1}}. The prefix cannot clash with the other rows, which start with a brace.
        const QByteArray data = part.startsWith("data:") ? part.mid(5) : "{\"readiness\": " + part + '}';
        // ok is true throughout, so the refusal comes from the nested part alone.
        const auto error = decodingFailure([&] { (void)decodeReply(R"({"ok": true, "data": )" + data + '}'); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.pathString(), QString::fromLatin1(c.path));
    }
}

// The identity is joined in a fixed order: severity, category, code, entity type, entity ID,
// message and position. Changing the order or the separator changes every identity.
TEST(PlaybackReadinessIssue, IdentityJoinsItsIdentifyingFields)
{
    PlaybackReadinessIssue issue;
    issue.severity = u"warning"_s;
    issue.code = u"CLIPPING_DETECTED"_s;
    issue.message = u"Clipping found in Chorus."_s;
    issue.entityID = u"s3"_s;
    issue.positionMs = 183250;
    // Absent category and entity type leave empty elements, so separators meet twice.
    EXPECT_EQ(issue.id(), u"warning||CLIPPING_DETECTED||s3|Clipping found in Chorus.|183250"_s);

    // The position comes last and behaves differently from the other optionals: when it is absent,
    // its separator goes too, so the text ends with the message.
    PlaybackReadinessIssue withoutPosition = issue;
    withoutPosition.positionMs.reset();
    EXPECT_EQ(withoutPosition.id(), u"warning||CLIPPING_DETECTED||s3|Clipping found in Chorus."_s);

    // With each part filled in, no separators meet. A negative position is written with its sign.
    PlaybackReadinessIssue full = issue;
    full.category = u"gain"_s;
    full.entityType = u"section"_s;
    full.positionMs = -40;
    EXPECT_EQ(full.id(), u"warning|gain|CLIPPING_DETECTED|section|s3|Clipping found in Chorus.|-40"_s);

    // Section name and recommendation take no part.
    PlaybackReadinessIssue advised = full;
    advised.sectionName = u"Chorus"_s;
    advised.recommendation = u"Lower the master gain."_s;
    EXPECT_EQ(advised.id(), full.id());
    // Equal identities do not mean equal records: equality also compares the section name and the
    // recommendation.
    EXPECT_NE(advised, full);
}

// The value is part of the identity, so its text must be stable and must tell different numbers
// apart.
TEST(PlaybackReadinessRecommendation, IdentityWritesTheValueAsItsShortestText)
{
    struct Case {
        std::optional<double> value;
        std::optional<QString> unit;
        std::optional<QString> appliesTo;
        QString id;
    };
    // A whole number keeps one decimal, so 3 gives 3.0, and a large one is written out without an
    // exponent. The sum of 0.1 and 0.2 needs 17 digits to be read back as the same double.
    // Negative zero loses its sign, which gives both zeros one identity. Without a value the last
    // element and its separator are left out, as the final row shows.
    const Case cases[] = {
        { 3.0, u"dB"_s, std::nullopt, u"master_gain|Lower it.|dB||3.0"_s },
        { -2.25, u"dB"_s, u"master"_s, u"master_gain|Lower it.|dB|master|-2.25"_s },
        { 0.1 + 0.2, std::nullopt, std::nullopt, u"master_gain|Lower it.|||0.30000000000000004"_s },
        { -0.0, std::nullopt, std::nullopt, u"master_gain|Lower it.|||0.0"_s },
        { 1e21, std::nullopt, std::nullopt, u"master_gain|Lower it.|||1000000000000000000000.0"_s },
        { std::nullopt, std::nullopt, std::nullopt, u"master_gain|Lower it.||"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // The record is filled in the order type, message, value, unit, applies-to, but its
        // identity puts the value last.
        PlaybackReadinessRecommendation recommendation { u"master_gain"_s, u"Lower it."_s, c.value, c.unit,
            c.appliesTo };
        EXPECT_EQ(recommendation.id(), c.id);
    }
}

// An absent status still leaves its separator here, unlike an absent position in an issue or value
// in a recommendation.
TEST(PlaybackReadinessDisplay, RowAndSectionIdentities)
{
    EXPECT_EQ((PlaybackReadinessDisplayRow { u"Stems"_s, u"4"_s, std::nullopt }.id()), u"Stems|4|"_s);
    // Parts are joined as they stand, without escaping: the label A|B with 4 and ok gives
    // A|B|4|ok.
    EXPECT_EQ((PlaybackReadinessDisplayRow { u"A|B"_s, u"4"_s, u"ok"_s }.id()), u"A|B|4|ok"_s);
    // The expected identity of a section holds its title and status.
    EXPECT_EQ((PlaybackReadinessDisplaySection { u"Routing"_s, {}, u"warning"_s }.id()), u"Routing|warning"_s);
    EXPECT_EQ((PlaybackReadinessDisplaySection { u"Routing"_s, {}, std::nullopt }.id()), u"Routing|"_s);
}

// Two known modes get a readable label and an absent one is named as such. Other words are shown
// unchanged, so a new mode of the engine stays visible.
TEST(PlaybackReadinessManifestSource, ModeLabel)
{
    struct Case {
        std::optional<QString> mode;
        QString label;
    };
    // Matching is exact: a mode in capitals or with a trailing space is not recognised and comes
    // back just as it was sent, space included.
    const Case cases[] = {
        { std::nullopt, u"Not reported"_s },
        { u"auto_from_stems"_s, u"Auto-created from stems"_s },
        { u"explicit_manifest"_s, u"Explicit manifest"_s },
        { u"AUTO_FROM_STEMS"_s, u"AUTO_FROM_STEMS"_s },
        { u"explicit_manifest "_s, u"explicit_manifest "_s },
        { u"from_library"_s, u"from_library"_s },
        { u""_s, u""_s },
    };
    for (const Case& c : cases) {
        PlaybackReadinessManifestSource source;
        source.mode = c.mode;
        EXPECT_EQ(source.modeLabel(), c.label);
    }
}

// The places are asked in order: the cache object in the diagnostics, then the manifest, then the
// manifest source. The first that reports anything supplies the whole summary, and values are
// never merged across places. A key alone does not count as a report.
TEST(PlaybackReadinessResult, GuideAnalysisCacheSummaryPicksTheFirstPlaceThatReportsTheCache)
{
    using Status = PlaybackGuideAnalysisCacheStatus;
    struct Case {
        const char* name;
        QByteArray result;
        // Empty means that no place reports the cache, which differs from a summary that is
        // present without values.
        std::optional<PlaybackGuideAnalysisCacheSummary> expected;
    };
    PlaybackGuideAnalysisCacheSummary fromDiagnostics;
    fromDiagnostics.status = Status::Kind::hit;
    fromDiagnostics.readable = true;
    // A hit of false is a reported fact, so the manifest source qualifies. The key seen in the
    // skipped manifest must not leak into this summary.
    PlaybackGuideAnalysisCacheSummary onlyHit;
    onlyHit.hit = false;
    // The key does not qualify a manifest on its own, but it is carried along once the status or
    // another fact does.
    PlaybackGuideAnalysisCacheSummary fromManifest;
    fromManifest.status = Status::Kind::refreshed;
    fromManifest.key = u"9c1e0d"_s;
    fromManifest.runtimeUsed = true;
    // The engine's "Stale" is normalised on reading, so the expected text is in lower case.
    PlaybackGuideAnalysisCacheSummary unknownText;
    unknownText.status = Status::unknown(u"stale"_s);

    // The first row shows that the diagnostics win by the mere presence of a cache object, even an
    // empty one, over a manifest that reports a hit. Diagnostics that lack the object are passed
    // over, as the later row with an error count shows.
    const Case cases[] = {
        { "an empty cache object in the diagnostics wins",
            R"({"status": "pass", "diagnostics": {"guide_analysis_cache": {}},
             "manifest": {"guide_analysis_cache_hit": true}})",
            PlaybackGuideAnalysisCacheSummary {} },
        { "the diagnostics' summary is taken unchanged",
            R"({"status": "pass", "diagnostics": {"guide_analysis_cache": {"guide_analysis_cache_status": "hit",
             "guide_analysis_cache_readable": true}}})",
            fromDiagnostics },
        { "a manifest with only the key passes to the manifest source, whose key stays absent",
            R"({"status": "pass", "manifest": {"guide_analysis_cache_key": "9c1e0d"},
             "manifest_source": {"guide_analysis_cache_hit": false}})",
            onlyHit },
        { "the manifest wins over the manifest source, with its key",
            R"({"status": "pass", "manifest": {"guide_analysis_cache_status": "refreshed", "guide_analysis_cache_key": "9c1e0d",
             "guide_analysis_runtime_used": true}, "manifest_source": {"guide_analysis_cache_hit": true}})",
            fromManifest },
        { "an unknown status passes through with its text",
            R"({"status": "pass", "manifest_source": {"guide_analysis_cache_status": "Stale"}})", unknownText },
        { "diagnostics without a cache and nothing else", R"({"status": "pass", "diagnostics": {"error_count": 0}})",
            std::nullopt },
        { "no facts anywhere",
            R"({"status": "pass", "manifest": {"guide_analysis_cache_key": "k"}, "manifest_source": {}})",
            std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = cvl::json::decode<PlaybackReadinessResult>(c.result);
        // Comparing the optionals tells an empty summary, as in the first row, from no summary at
        // all.
        EXPECT_EQ(result.guideAnalysisCacheSummary(), c.expected);
    }
}

// QString compares code units, so the two spellings of an accented letter would differ under its
// own operator. The records must treat canonically equivalent texts as equal while still telling
// case apart.
TEST(PlaybackRecordEquality, TextsCompareByCanonicalEquivalenceAndCase)
{
    // Here the accented letter is the single code point U+00E9; the next record spells it as e
    // followed by the combining accent U+0301.
    PlaybackReadinessIssue composed { u"info"_s, std::nullopt, u"TITLE"_s, u"Caf\u00e9 Worship"_s };
    PlaybackReadinessIssue decomposed { u"info"_s, std::nullopt, u"TITLE"_s, u"Cafe\u0301 Worship"_s };
    PlaybackReadinessIssue lowerCase { u"info"_s, std::nullopt, u"TITLE"_s, u"caf\u00e9 Worship"_s };
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed, lowerCase);

    // The same rule must reach texts held in an optional list, where the vector's own comparison
    // would use the plain operator.
    PlaybackReadinessManifestSummary a;
    a.songTitles = std::vector<QString> { u"Caf\u00e9"_s };
    PlaybackReadinessManifestSummary b;
    b.songTitles = std::vector<QString> { u"Cafe\u0301"_s };
    EXPECT_EQ(a, b);
    // An extra title makes the lists differ in length, so equivalence of the first elements is not
    // enough.
    b.songTitles->push_back(u"Amen"_s);
    EXPECT_NE(a, b);
}
