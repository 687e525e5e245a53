// The readiness check read from the stems themselves: what each folder shape gives, in the records
// the app decodes, and the headroom sweep's clipping and silence.

#include "helper/common/GuideListening.h"
#include "helper/playback/HeadroomSweep.h"
#include "helper/playback/PlaybackReadiness.h"
#include "PlaybackTestSupport.h"
#include "helper/common/StemFixtures.h"
#include "helper/guide/GuideCorpus.h"
#include "helper/guide/GuideAnalysis.h"

#include "support/json/JsonDecoder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

using namespace Qt::StringLiterals;
using namespace cvl::helper;
using cvl::test::writeCorrupt;
using cvl::test::writeTone;
using cvl::test::writeWav;

namespace {

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

PlaybackReadinessRequest requestFor(const QString& folder)
{
    PlaybackReadinessRequest request;
    request.stemsPath = folder;
    request.autoCreateManifest = true;
    request.probeWindowMs = 1000;
    request.probeIntervalSeconds = 30;
    request.probeSectionStarts = true;
    request.viewModel = true;
    return request;
}

const auto noDevice = [] { return false; };

// The reply as the app reads it: encoded, then decoded by the app's own records, which must give the
// same reply back (every key and code is one the app knows).
// The reply its route sends for a check that was made.
PlaybackReadinessEndpointResponse sent(const OrFailure<PlaybackReadinessData>& answer)
{
    EXPECT_TRUE(std::holds_alternative<PlaybackReadinessData>(answer));
    const auto* data = std::get_if<PlaybackReadinessData>(&answer);
    return { true, data ? std::optional(*data) : std::nullopt, std::nullopt };
}

PlaybackReadinessResult decodedResult(const PlaybackReadinessEndpointResponse& response)
{
    const QJsonObject json = response.toJson();
    const auto decoded = PlaybackReadinessEndpointResponse::fromJson(cvl::json::Value(QJsonValue(json)));
    EXPECT_EQ(decoded, response);
    EXPECT_TRUE(decoded.ok);
    EXPECT_TRUE(decoded.data.has_value());
    return decoded.data ? decoded.data->readiness : PlaybackReadinessResult {};
}

PlaybackReadinessResult decodedResult(const OrFailure<PlaybackReadinessData>& answer)
{
    return decodedResult(sent(answer));
}

std::vector<std::pair<QString, QString>> issueCodes(const PlaybackReadinessResult& result)
{
    std::vector<std::pair<QString, QString>> codes;
    for (const PlaybackReadinessIssue& issue : result.issues) {
        codes.emplace_back(issue.code, issue.entityID.value_or(QString()));
    }
    return codes;
}

TEST(PlaybackReadiness, FolderShapesGiveTheirVerdictAndIssues)
{
    using Codes = std::vector<std::pair<QString, QString>>;
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        PlaybackReadinessStatus status;
        Codes issues;
    } cases[] = {
        { "corrupt file",
            [](const QString& dir) {
                writeWav(dir + u"/Click.wav"_s, 10, 48000);
                writeCorrupt(dir + u"/Lead Vocal.wav"_s);
            },
            PlaybackReadinessStatus::fail, Codes { { u"unreadable_stem"_s, u"Lead Vocal.wav"_s } } },
        { "mixed sample rates",
            [](const QString& dir) {
                // The odd one out is the higher rate: the song's rate is the one most stems share.
                writeWav(dir + u"/Click.wav"_s, 10, 44100);
                writeWav(dir + u"/Bass.wav"_s, 10, 44100);
                writeWav(dir + u"/Stems/Keys.wav"_s, 10, 48000);
            },
            PlaybackReadinessStatus::fail, Codes { { u"sample_rate_mismatch"_s, u"Stems/Keys.wav"_s } } },
        { "unequal lengths",
            [](const QString& dir) {
                writeWav(dir + u"/Click.wav"_s, 200, 48000);
                writeWav(dir + u"/Bass.wav"_s, 192, 48000);
            },
            PlaybackReadinessStatus::warning, Codes { { u"stem_length_mismatch"_s, u"Bass.wav"_s } } },
        { "lengths a few milliseconds apart",
            [](const QString& dir) {
                writeWav(dir + u"/Click.wav"_s, 200, 48000);
                writeWav(dir + u"/Bass.wav"_s, 199.9, 48000);
            },
            PlaybackReadinessStatus::pass, Codes {} },
        { "more than two channels",
            [](const QString& dir) {
                writeWav(dir + u"/Click.wav"_s, 10, 48000, 1);
                writeWav(dir + u"/Pads.wav"_s, 10, 48000, 6);
            },
            PlaybackReadinessStatus::warning, Codes { { u"multichannel_stem"_s, u"Pads.wav"_s } } },
        { "no audio, only other files",
            [](const QString& dir) {
                touch(dir + u"/notes.txt"_s);
                touch(dir + u"/.DS_Store"_s);
            },
            PlaybackReadinessStatus::fail, Codes { { u"no_audio_files"_s, QString() } } },
        { "only a damaged file", [](const QString& dir) { writeCorrupt(dir + u"/Click.wav"_s); },
            PlaybackReadinessStatus::fail,
            Codes { { u"unreadable_stem"_s, u"Click.wav"_s }, { u"no_playable_stems"_s, QString() } } },
    };
    for (const auto& shape : cases) {
        SCOPED_TRACE(shape.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        shape.make(dir.path());
        const PlaybackReadinessEndpointResponse answer = sent(checkPlaybackReadiness(requestFor(dir.path()), noDevice));
        const PlaybackReadinessResult result = decodedResult(answer);
        EXPECT_EQ(result.status, shape.status);
        EXPECT_EQ(issueCodes(result), shape.issues);
        // The counts follow the issues, so the screen's tiles never contradict its list.
        const qint64 counted = result.summary->blockingCount.value_or(0) + result.summary->errorCount.value_or(0)
            + result.summary->warningCount.value_or(0) + result.summary->infoCount.value_or(0);
        EXPECT_EQ(counted, static_cast<qint64>(result.issues.size()));
    }
}

TEST(PlaybackReadiness, ReportsTheFolderAsItsManifestWithoutItsPath)
{
    cvl::test::listenToGuidesWithTheEngine();
    QTemporaryDir root;
    const QString dir = root.path() + u"/Way Maker - E"_s;
    writeWav(dir + u"/Click.wav"_s, 250, 48000);
    writeWav(dir + u"/Stems/Guide.wav"_s, 250, 48000);
    writeCorrupt(dir + u"/Bass.mp3"_s);
    touch(dir + u"/chart.pdf"_s);
    touch(dir + u"/._Click.wav"_s);

    const PlaybackReadinessEndpointResponse answer = sent(checkPlaybackReadiness(requestFor(dir), noDevice));
    const PlaybackReadinessResult result = decodedResult(answer);

    const PlaybackReadinessManifestSummary& manifest = *result.manifest;
    EXPECT_EQ(manifest.songTitles, std::vector<QString> { u"Way Maker - E"_s });
    EXPECT_EQ(manifest.durationMs, 250000);
    // A guide is there but silent: the song is one fallback section, the guide named as silent.
    EXPECT_EQ(manifest.sectionSource, PlaybackReadinessSectionSource::fallback);
    EXPECT_EQ(manifest.fallbackReason, u"silent_guide"_s);
    EXPECT_EQ(manifest.guideAnalysisSucceeded, false);
    EXPECT_TRUE(std::any_of(result.issues.begin(), result.issues.end(),
        [](const PlaybackReadinessIssue& issue) { return issue.code == u"silent_guide"_s; }));
    EXPECT_EQ(manifest.guideFileName, u"Stems/Guide.wav"_s);
    ASSERT_EQ(manifest.sectionsPreview->size(), 1U);
    EXPECT_EQ(manifest.sectionsPreview->front().endMs, 250000);

    const PlaybackReadinessSummary& summary = *result.summary;
    EXPECT_EQ(summary.scannedAudioFileCount, 3);
    EXPECT_EQ(summary.resolvedStemFileCount, 2);
    EXPECT_EQ(summary.unsupportedFileCount, 1);
    EXPECT_EQ(summary.ignoredFileCount, 1);
    EXPECT_EQ(summary.hiddenMetadataFileCount, 1);
    EXPECT_EQ(result.stems->detectedRoles, (std::vector<QString> { u"click"_s, u"guide"_s }));
    EXPECT_EQ(result.stems->unsupportedFiles, std::vector<QString> { u"Bass.mp3"_s });
    EXPECT_EQ(answer.data->manifestSource->mode, u"auto_from_stems"_s);
    EXPECT_EQ(result.diagnostics->driverAvailable, false);
    EXPECT_EQ(result.routing->outputDeviceStatus, u"no_audio_device"_s);

    const QByteArray wire = QJsonDocument(answer.toJson()).toJson();
    EXPECT_FALSE(wire.contains(root.path().toUtf8())) << "a reply names files by their place in the folder";
    EXPECT_EQ(result.privacy->pathsRedacted, true);
}

// A guide the listener crashes on costs the check its sections only: the song is one fallback
// section and the warning says why.
TEST(PlaybackReadiness, AGuideTheListenerCrashesOnLeavesTheSongWhole)
{
    GuideListener crashing;
    crashing.program = u"/bin/sh"_s;
    crashing.arguments = { u"-c"_s, u"kill -SEGV $$"_s, u"listener"_s };
    setGuideListener(crashing);
    QTemporaryDir root;
    const QString dir = root.path() + u"/Song"_s;
    writeWav(dir + u"/Click.wav"_s, 20, 48000);
    writeWav(dir + u"/Guide.wav"_s, 20, 48000);
    const PlaybackReadinessResult result = decodedResult(checkPlaybackReadiness(requestFor(dir), noDevice));
    cvl::test::listenToGuidesWithTheEngine();

    const PlaybackReadinessManifestSummary& manifest = *result.manifest;
    EXPECT_EQ(manifest.sectionSource, PlaybackReadinessSectionSource::fallback);
    EXPECT_EQ(manifest.sectionNames, std::vector<QString> { u"Full Song"_s });
    EXPECT_EQ(manifest.guideAnalysisRuntimeAvailable, false);
    const auto warning = std::find_if(result.issues.begin(), result.issues.end(),
        [](const PlaybackReadinessIssue& issue) { return issue.code == u"silent_guide"_s; });
    ASSERT_NE(warning, result.issues.end());
    EXPECT_EQ(warning->message,
        u"Guide.wav could not be listened to: Listening to the guide crashed (Segmentation fault); the file may be damaged."_s);
}

// A cue the listener doubts (here a listener that answers so) names no section in the check either,
// and the check warns at which bar of the song.
TEST(PlaybackReadiness, ADoubtfulCueNamesNoSectionAndIsWarned)
{
    GuideListener doubting;
    doubting.program = u"/bin/sh"_s;
    doubting.arguments = { u"-c"_s, u"printf '%s\\n' \"$0\""_s,
        uR"({"outcome":"cues","problem":"","audio_seconds":20,)"
        uR"("cues":[{"name":"Verse","number":1,"start":1.9,"end":2.6,"confidence":1}],)"
        uR"("doubtful":[{"name":"Chorus","number":0,"start":5.9,"end":6.5,"confidence":1}]})"_s };
    setGuideListener(doubting);
    QDir(guideCacheFolder()).removeRecursively(); // listened to, and what it answered kept from no other test
    QTemporaryDir root;
    const QString dir = root.path() + u"/Song"_s;
    writeWav(dir + u"/Click.wav"_s, 20, 48000);
    writeWav(dir + u"/Guide.wav"_s, 20, 48000);
    const PlaybackReadinessResult result = decodedResult(checkPlaybackReadiness(requestFor(dir), noDevice));
    QDir(guideCacheFolder()).removeRecursively();
    cvl::test::listenToGuidesWithTheEngine();

    // At 120 beats a minute in 4/4 the cues fall on bars 2 and 4.
    ASSERT_TRUE(result.manifest->sectionNames.has_value());
    const std::vector<QString>& names = *result.manifest->sectionNames;
    EXPECT_TRUE(std::find(names.begin(), names.end(), u"Chorus"_s) == names.end());
    const auto warning = std::find_if(result.issues.begin(), result.issues.end(),
        [](const PlaybackReadinessIssue& issue) { return issue.code == u"doubtful_cues"_s; });
    ASSERT_NE(warning, result.issues.end());
    EXPECT_EQ(warning->severity, u"warning"_s);
    EXPECT_EQ(warning->message,
        u"A cue in the guide of Song was not heard clearly enough to name its section: bar 4 has no locator."_s);
}

TEST(PlaybackReadiness, SectionsHeardInTheGuideAreTheManifestsAndASecondCheckReadsThemKept)
{
    cvl::test::listenToGuidesWithTheEngine();
    if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty()) {
        GTEST_SKIP() << "espeak-ng is not installed (scripts/install-deps)";
    }
    // The guide's analysis is kept in the program's cache folder: a test run again in the same
    // program starts from none, as its first check expects.
    QDir(guideCacheFolder()).removeRecursively();
    QTemporaryDir root;
    const QString dir = root.path() + u"/Build Song"_s;
    QDir().mkpath(dir);
    ASSERT_TRUE(QFile::copy(cvl::test::makeGuide(cvl::test::guideCorpus().front()), dir + u"/Guide.wav"_s));
    writeWav(dir + u"/Click.wav"_s, 69, 44100);
    PlaybackReadinessRequest request = requestFor(dir);
    request.bpm = 120;

    const PlaybackReadinessResult first = decodedResult(checkPlaybackReadiness(request, noDevice));
    const PlaybackReadinessManifestSummary& manifest = *first.manifest;
    EXPECT_EQ(manifest.sectionSource, PlaybackReadinessSectionSource::guideDetected);
    EXPECT_EQ(manifest.guideAnalysisSucceeded, true);
    EXPECT_FALSE(manifest.fallbackReason.has_value());
    ASSERT_TRUE(manifest.sectionsPreview.has_value());
    // Bars of two seconds at 120: Intro on bar 1, Verse 1 on bar 5 ... Ending on bar 32, to the end.
    const std::vector<std::tuple<QString, qint64, qint64>> expected { { u"Intro"_s, 2000, 10000 },
        { u"Verse 1"_s, 10000, 26000 }, { u"Pre-Chorus"_s, 26000, 34000 }, { u"Chorus"_s, 34000, 42000 },
        { u"Verse 2"_s, 42000, 50000 }, { u"Bridge"_s, 50000, 58000 }, { u"Chorus"_s, 58000, 64000 },
        { u"Ending"_s, 64000, *manifest.durationMs } };
    ASSERT_EQ(manifest.sectionsPreview->size(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        const PlaybackReadinessSectionPreview& section = (*manifest.sectionsPreview)[n];
        EXPECT_EQ(section.name, std::get<0>(expected[n])) << n;
        EXPECT_EQ(section.startMs, std::get<1>(expected[n])) << n;
        EXPECT_EQ(section.endMs, std::get<2>(expected[n])) << n;
        EXPECT_EQ(section.sourceType, u"guide_detected"_s);
    }
    EXPECT_EQ(manifest.sectionCount, 8);
    EXPECT_GT(manifest.sectionConfidence.value_or(0), 0.5);
    EXPECT_EQ(manifest.guideAnalysisCacheStatus, PlaybackGuideAnalysisCacheStatus::Kind::miss);
    EXPECT_EQ(manifest.guideAnalysisCacheHit, false);
    EXPECT_EQ(manifest.guideAnalysisRuntimeUsed, true);
    EXPECT_EQ(manifest.guideAnalysisCacheWriteable, true);

    const PlaybackReadinessResult second = decodedResult(checkPlaybackReadiness(request, noDevice));
    EXPECT_EQ(second.manifest->sectionsPreview, manifest.sectionsPreview);
    EXPECT_EQ(second.manifest->guideAnalysisCacheStatus, PlaybackGuideAnalysisCacheStatus::Kind::hit);
    EXPECT_EQ(second.manifest->guideAnalysisUsedCachedSections, true);
    EXPECT_EQ(second.manifest->guideAnalysisRuntimeUsed, false);
    ASSERT_TRUE(second.diagnostics->guideAnalysisCache.has_value());
    EXPECT_EQ(second.diagnostics->guideAnalysisCache->hit, true);
    EXPECT_EQ(second.diagnostics->guideAnalysisCache->key, manifest.guideAnalysisCacheKey);
}

TEST(PlaybackReadiness, RefusesWhatItCannotCheck)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray body;
        int httpStatus;
        QString code;
    } cases[] = {
        { "folder not there", QJsonDocument(requestFor(dir.path() + u"/gone"_s).toJson()).toJson(), 404,
            u"STEMS_FOLDER_NOT_FOUND"_s },
        { "not a readiness request", R"({"stems_path": 3})", 400, u"INVALID_REQUEST"_s },
        { "an explicit manifest file",
            [&dir] {
                PlaybackReadinessRequest request = requestFor(dir.path());
                request.autoCreateManifest = false;
                request.manifestPath = dir.path() + u"/manifest.json"_s;
                return QJsonDocument(request.toJson()).toJson();
            }(),
            422, u"MANIFEST_NOT_SUPPORTED"_s },
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        const auto refused
            = cvl::test::refusalOf<PlaybackReadinessEndpointResponse>(checkPlaybackReadiness(bad.body, noDevice));
        ASSERT_TRUE(refused);
        const auto& [httpStatus, response] = *refused;
        EXPECT_EQ(httpStatus, bad.httpStatus);
        EXPECT_FALSE(response.ok);
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code, bad.code);
        EXPECT_FALSE(response.error->message.isEmpty());
    }
}

TEST(PlaybackReadiness, HeadroomSweepFindsClippingAndSilence)
{
    QTemporaryDir dir;
    writeTone(dir.path() + u"/Drums.wav"_s, 2, 0.7);
    writeTone(dir.path() + u"/Bass.wav"_s, 2, 0.7);
    writeWav(dir.path() + u"/Keys.wav"_s, 2, 8000);

    PlaybackReadinessRequest request = requestFor(dir.path());
    request.runHeadroomSweep = true;
    const PlaybackReadinessResult loud = decodedResult(checkPlaybackReadiness(request, noDevice));
    const PlaybackReadinessGainStagingSummary& gain = *loud.gainStaging;
    EXPECT_EQ(gain.sweepRun, true);
    EXPECT_NEAR(*gain.maxPeak, 1.4, 0.01);
    EXPECT_GT(*gain.clippedSampleCount, 0);
    EXPECT_EQ(gain.requestedGainClearsClipping, false);
    // 1.4 is about +2.9 dBFS: one decibel of room below full scale is at most -3.9 dB.
    EXPECT_LE(*gain.safePlayGainDb, -3.9);
    EXPECT_GT(*gain.safePlayGainDb, -5.0);
    EXPECT_EQ(loud.status, PlaybackReadinessStatus::warning);
    EXPECT_EQ(issueCodes(loud),
        (std::vector<std::pair<QString, QString>> {
            { u"clipping_detected"_s, QString() }, { u"silent_stem"_s, u"Keys.wav"_s } }));
    EXPECT_EQ(loud.issues.front().positionMs, gain.worstPositionMs);
    EXPECT_EQ(loud.summary->clippingIssueCount, 1);

    // The suggested gain, tried, is clean; asked to fail on clipping, the loud mix fails.
    request.routeProbeGainDb = *gain.safePlayGainDb;
    const PlaybackReadinessResult atSafeGain = decodedResult(checkPlaybackReadiness(request, noDevice));
    EXPECT_EQ(atSafeGain.gainStaging->clippedSampleCount, 0);
    EXPECT_EQ(atSafeGain.gainStaging->requestedGainClearsClipping, true);
    request.routeProbeGainDb.reset();
    request.failOnClipping = true;
    EXPECT_EQ(decodedResult(checkPlaybackReadiness(request, noDevice)).status, PlaybackReadinessStatus::fail);

    // Without the sweep no sample is read and no clipping or silence is claimed.
    request.runHeadroomSweep = false;
    const PlaybackReadinessResult unswept = decodedResult(checkPlaybackReadiness(request, noDevice));
    EXPECT_EQ(unswept.gainStaging->sweepRun, false);
    EXPECT_FALSE(unswept.gainStaging->maxPeak.has_value());
    EXPECT_TRUE(unswept.issues.empty());
}

} // namespace

// The sweep is bounded by what the stems hold, not by the length or rate it is asked for: a length
// of hours over a second of audio probes that second, and a rate past any audio's probes nothing.
TEST(PlaybackReadiness, HeadroomSweepProbesNoFurtherThanTheStems)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    StemFile stem;
    stem.path = writeWav(dir.filePath(u"Drums.wav"_s), 1.0);
    stem.name = u"Drums.wav"_s;
    stem.info.readable = true;
    stem.info.sampleRate = 44100;
    const std::vector<const StemFile*> stems { &stem };
    const qint64 hours = qint64(4) * 3600 * 1000;
    EXPECT_LE(sweepHeadroom(stems, 44100, hours, 1000, 1000, 0).probeCount, 2);
    EXPECT_EQ(sweepHeadroom(stems, 37000000, hours, 1000, 1000, 0).probeCount, 0);
}
