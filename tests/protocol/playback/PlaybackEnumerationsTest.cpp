/*
 * Checks how the playback enumerations are read from JSON and written back. Lenient enumerations
 * trim and lower-case a text and fall back to a catch-all value; strict ones refuse whatever is
 * not an exact spelling. The lenient kind is read through fieldOf inside its record, so that
 * absence and null are covered too, while the strict kind is decoded on its own or inside a
 * request. Refusals are caught by decodingFailure and compared by kind and, where a record
 * surrounds the value, by path. The tests share no state and can run in any order.
 */
#include "protocol/playback/PlaybackGuideAnalysisCacheStatus.h"
#include "protocol/playback/PlaybackReadinessManifestSummary.h"
#include "protocol/playback/PlaybackReadinessResult.h"
#include "protocol/playback/PlaybackRoutingMode.h"
#include "protocol/playback/PlaybackSessionCreateRequest.h"
#include "protocol/playback/PlaybackSessionDriver.h"
#include "protocol/playback/PlaybackSessionState.h"
#include "protocol/playback/PlaybackSessionStatus.h"

#include "PlaybackTestSupport.h"

using cvl::json::DecodingError;
using cvl::test::playback::decodingFailure;
using cvl::test::playback::parseObject;
using namespace Qt::Literals::StringLiterals;

namespace {

// Lenient enumerations are read inside their records, where the engine sends them.
template <typename T> T fieldOf(const char* key, const QByteArray& jsonValue)
{
    // The value is pasted in as raw JSON, so a text case must bring its own quotes: the key status
    // with 3 becomes {"status": 3}. A record can be read this way when the tested key is the one
    // key it requires, or when it requires none.
    return cvl::json::decode<T>(QByteArray("{\"") + key + "\": " + jsonValue + '}');
}

} // namespace

// Follows each input from JSON through the record to its kind, kept text, label and written form.
// Text outside the known set is kept in normalised form, so a status added by a newer engine is
// not lost on writing.
TEST(PlaybackSessionStatus, ReadsLenientlyAndWritesBackTheNormalisedText)
{
    using Kind = PlaybackSessionStatus::Kind;
    struct Case {
        QByteArray json;
        Kind kind;
        std::optional<QString> unknownText;
        QString written;
        QString label;
    };
    // In these raw literals \n is a JSON escape, so the decoder sees a real line break and has to
    // trim it. "Buffering" matches no kind and is kept as "buffering", while 3 has no text to keep
    // and is written as "unknown".
    const Case cases[] = {
        { R"("  PLAYING\n")", Kind::playing, std::nullopt, u"playing"_s, u"Playing"_s },
        { R"("Error")", Kind::error, std::nullopt, u"error"_s, u"Error"_s },
        { R"("Buffering")", Kind::unknown, u"buffering"_s, u"buffering"_s, u"Unknown"_s },
        { R"("unknown")", Kind::unknown, u"unknown"_s, u"unknown"_s, u"Unknown"_s },
        { R"("   ")", Kind::unknown, u""_s, u""_s, u"Unknown"_s },
        { "3", Kind::unknown, std::nullopt, u"unknown"_s, u"Unknown"_s },
        { "true", Kind::unknown, std::nullopt, u"unknown"_s, u"Unknown"_s },
        { R"({"state": "ready"})", Kind::unknown, std::nullopt, u"unknown"_s, u"Unknown"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const auto state = fieldOf<PlaybackSessionState>("status", c.json);
        // Stops here if the field is absent, because the checks below dereference it.
        ASSERT_TRUE(state.status.has_value());
        EXPECT_EQ(state.status->kind(), c.kind);
        EXPECT_EQ(state.status->unknownText(), c.unknownText);
        EXPECT_EQ(state.status->displayLabel(), c.label);
        // Compares the written form with the normalised text and not with the input: "  PLAYING\n"
        // goes out as "playing".
        EXPECT_EQ(state.toJson().value(u"status"_s), QJsonValue(c.written));
    }

    // Null leaves the optional empty and the key is then omitted, whereas a value of the wrong
    // type still yields a status of kind unknown.
    const auto nullStatus = fieldOf<PlaybackSessionState>("status", "null");
    EXPECT_FALSE(nullStatus.status.has_value());
    EXPECT_FALSE(nullStatus.toJson().contains(u"status"_s));
}

// Equality has to look past the kind, since two unknown statuses may stand for different words of
// the engine.
TEST(PlaybackSessionStatus, UnknownStatusesCompareByTheirText)
{
    // The factory without a text and the constructor from the bare kind must give the same value.
    EXPECT_EQ(
        PlaybackSessionStatus::unknown(std::nullopt), PlaybackSessionStatus(PlaybackSessionStatus::Kind::unknown));
    EXPECT_EQ(PlaybackSessionStatus::unknown(u"buffering"_s), PlaybackSessionStatus::unknown(u"buffering"_s));
    EXPECT_NE(PlaybackSessionStatus::unknown(u"buffering"_s), PlaybackSessionStatus::unknown(u"seeking"_s));
    // A received text "unknown" is not the same as having no text, although both are written as
    // "unknown".
    EXPECT_NE(PlaybackSessionStatus::unknown(u"unknown"_s), PlaybackSessionStatus::unknown(std::nullopt));
}

// Same reading rules as the session status, with names of several words: the underscore is part of
// the spelling, and only case and surrounding space are forgiven.
TEST(PlaybackGuideAnalysisCacheStatus, ReadsLenientlyAndKeepsUnknownText)
{
    using Kind = PlaybackGuideAnalysisCacheStatus::Kind;
    struct Case {
        QByteArray json;
        Kind kind;
        std::optional<QString> unknownText;
        QString written;
    };
    // "Read_Error" folds to "read_error" and matches a kind. "STALE" folds to "stale", matches
    // none and is kept as text. An array is not searched for a known word inside it, so ["hit"]
    // becomes unknown without text.
    const Case cases[] = {
        { R"(" HIT ")", Kind::hit, std::nullopt, u"hit"_s },
        { R"("Read_Error")", Kind::readError, std::nullopt, u"read_error"_s },
        { R"("WRITE_ERROR\n")", Kind::writeError, std::nullopt, u"write_error"_s },
        { R"("hit_runtime_unavailable")", Kind::hitRuntimeUnavailable, std::nullopt, u"hit_runtime_unavailable"_s },
        { R"("STALE")", Kind::unknown, u"stale"_s, u"stale"_s },
        { R"("unknown")", Kind::unknown, u"unknown"_s, u"unknown"_s },
        { "7", Kind::unknown, std::nullopt, u"unknown"_s },
        { "[\"hit\"]", Kind::unknown, std::nullopt, u"unknown"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const auto cache = fieldOf<PlaybackGuideAnalysisCacheSummary>("guide_analysis_cache_status", c.json);
        ASSERT_TRUE(cache.status.has_value());
        EXPECT_EQ(cache.status->kind(), c.kind);
        EXPECT_EQ(cache.status->unknownText(), c.unknownText);
        EXPECT_EQ(cache.toJson().value(u"guide_analysis_cache_status"_s), QJsonValue(c.written));
    }

    // Both are written "unknown", yet they are different values.
    EXPECT_NE(PlaybackGuideAnalysisCacheStatus::unknown(u"unknown"_s),
        PlaybackGuideAnalysisCacheStatus(PlaybackGuideAnalysisCacheStatus::Kind::unknown));
    // Null gives no status at all, so the optional itself is tested here, not its kind.
    EXPECT_FALSE(fieldOf<PlaybackGuideAnalysisCacheSummary>("guide_analysis_cache_status", "null").status);
}

// The fallback here is a plain enumerator that carries no text, so an unrecognised source cannot
// be recovered after reading.
TEST(PlaybackReadinessSectionSource, ReadsLenientlyWithUnknownFallback)
{
    struct Case {
        QByteArray json;
        PlaybackReadinessSectionSource source;
    };
    // Case and outer space are forgiven but separators are not: "FULL_SONG" matches while
    // "full-song" falls back to unknown.
    const Case cases[] = {
        { R"(" GUIDE_DETECTED\n")", PlaybackReadinessSectionSource::guideDetected },
        { R"("Fallback")", PlaybackReadinessSectionSource::fallback },
        { R"("FULL_SONG")", PlaybackReadinessSectionSource::fullSong },
        { R"("full-song")", PlaybackReadinessSectionSource::unknown },
        { R"("guide-detected")", PlaybackReadinessSectionSource::unknown },
        { R"("")", PlaybackReadinessSectionSource::unknown },
        { "3", PlaybackReadinessSectionSource::unknown },
        { "false", PlaybackReadinessSectionSource::unknown },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const auto manifest = fieldOf<PlaybackReadinessManifestSummary>("section_source", c.json);
        // Comparing the optional with a plain value also fails when the field is empty, so no
        // separate presence check is needed.
        EXPECT_EQ(manifest.sectionSource, c.source);
        // Every source, the fallback included, survives a round trip.
        EXPECT_EQ(cvl::test::playback::reencoded(manifest), manifest);
    }
    // Null is absence, which is not the same as `unknown`.
    EXPECT_EQ(fieldOf<PlaybackReadinessManifestSummary>("section_source", "null").sectionSource, std::nullopt);
}

// The fallback is the worst verdict, so a word this code does not know can never be read as a
// pass.
TEST(PlaybackReadinessStatus, ReadsLenientlyFallingBackToFail)
{
    struct Case {
        QByteArray json;
        PlaybackReadinessStatus status;
    };
    // "passed" is close to "pass" but is not matched by prefix, so it counts as fail.
    const Case cases[] = {
        { R"(" PASS ")", PlaybackReadinessStatus::pass },
        { R"("Warning\n")", PlaybackReadinessStatus::warning },
        { R"("fail")", PlaybackReadinessStatus::fail },
        { R"("passed")", PlaybackReadinessStatus::fail },
        { R"("error")", PlaybackReadinessStatus::fail },
        { R"("")", PlaybackReadinessStatus::fail },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const auto result = fieldOf<PlaybackReadinessResult>("status", c.json);
        EXPECT_EQ(result.status, c.status);
        // The written text comes from the enumerator, not from the input: "passed" is read as fail
        // and leaves as "fail".
        EXPECT_EQ(result.toJson().value(u"status"_s), QJsonValue(rawValue(c.status)));
    }

    // Unlike the other lenient enumerations, a verdict that is not a text is refused.
    struct Refused {
        QByteArray json;
        DecodingError::Kind kind;
    };
    // The status is required in this record, so null is refused as a missing value instead of
    // leaving an empty optional.
    for (const Refused& r :
        { Refused { "1", DecodingError::Kind::typeMismatch }, Refused { "true", DecodingError::Kind::typeMismatch },
            Refused { "null", DecodingError::Kind::valueNotFound } }) {
        SCOPED_TRACE(r.json.toStdString());
        // The decoded value is discarded because the exception is the result under test.
        const auto error = decodingFailure([&] { (void)fieldOf<PlaybackReadinessResult>("status", r.json); });
        EXPECT_EQ(error.kind(), r.kind);
        EXPECT_EQ(error.pathString(), u"status"_s);
    }

    // The exact constructor neither trims nor folds case.
    EXPECT_EQ(playbackReadinessStatusFromRawValue(u"warning"), PlaybackReadinessStatus::warning);
    // The JSON reader accepts "Warning\n" in the table above, so the normalising belongs to the
    // reader and not to this function.
    EXPECT_EQ(playbackReadinessStatusFromRawValue(u"Warning"), std::nullopt);
    EXPECT_EQ(playbackReadinessStatusFromRawValue(u"warning "), std::nullopt);
}

// There is no fallback for a routing mode: an unknown one has to surface as an error instead of
// being replaced by some other mode.
TEST(PlaybackRoutingMode, AcceptsOnlyExactTexts)
{
    // The size is asserted first so that the index below stays within the list.
    ASSERT_EQ(allPlaybackRoutingModes().size(), 3U);
    EXPECT_EQ(allPlaybackRoutingModes()[0], PlaybackRoutingMode::stereo);
    // Encoding and both ways of reading must agree for each mode, so a mode that is listed but
    // lacks a text mapping fails here.
    for (PlaybackRoutingMode mode : allPlaybackRoutingModes()) {
        const QJsonValue written = cvl::json::encode(mode);
        EXPECT_EQ(cvl::json::decode<PlaybackRoutingMode>(written), mode);
        EXPECT_EQ(playbackRoutingModeFromRawValue(written.toString()), mode);
    }

    struct Refused {
        QByteArray json;
        DecodingError::Kind kind;
    };
    // The kind of error tells the causes apart: a text that matches no mode is dataCorrupted, a
    // number is typeMismatch and null is valueNotFound.
    const Refused refused[] = {
        { R"("Stereo")", DecodingError::Kind::dataCorrupted },
        { R"(" stereo")", DecodingError::Kind::dataCorrupted },
        { R"("")", DecodingError::Kind::dataCorrupted },
        { R"("mono")", DecodingError::Kind::dataCorrupted },
        { "1", DecodingError::Kind::typeMismatch },
        { "null", DecodingError::Kind::valueNotFound },
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.json.toStdString());
        EXPECT_EQ(decodingFailure([&] { (void)cvl::json::decode<PlaybackRoutingMode>(r.json); }).kind(), r.kind);
    }

    // The routing summary keeps the engine's word instead.
    EXPECT_EQ(fieldOf<PlaybackReadinessRoutingSummary>("routing_mode", R"("Stereo")").routingMode, u"Stereo"_s);
}

// Strictness belongs to the driver a client requests; the driver a session state reports is read
// as text.
TEST(PlaybackSessionDriver, AcceptsOnlyExactTexts)
{
    // The order of the list is part of the contract, with fake before sounddevice.
    EXPECT_EQ(allPlaybackSessionDrivers()[0], PlaybackSessionDriver::fake);
    EXPECT_EQ(allPlaybackSessionDrivers()[1], PlaybackSessionDriver::sounddevice);
    EXPECT_EQ(playbackSessionDriverFromRawValue(u"sounddevice"), PlaybackSessionDriver::sounddevice);
    EXPECT_EQ(playbackSessionDriverFromRawValue(u"Fake"), std::nullopt);

    // Apart from the driver's capital letter, the request must be acceptable, or another field
    // could raise the error and hide the one under test.
    QJsonObject request = parseObject(R"({"stems_path": "/m", "auto_create_manifest": true, "routing_mode": "stereo",
        "driver": "Fake", "master_gain_db": 0, "allow_path_output": false})");
    const auto error = decodingFailure([&] { (void)cvl::json::decode<PlaybackSessionCreateRequest>(request); });
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.pathString(), u"driver"_s);

    // The state's own driver is the engine's free text.
    EXPECT_EQ(fieldOf<PlaybackSessionState>("driver", R"("Fake")").driver, u"Fake"_s);
}
