#include "helper/playback/PlaybackReadiness.h"

#include "helper/guide/GuideSongSections.h"
#include "helper/playback/HeadroomSweep.h"
#include "helper/playback/StemFolder.h"

#include "support/json/JsonDecoder.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace cvl::helper {

namespace {

using namespace Qt::StringLiterals;

// Stems exported together last the same to the sample; a lossy encoder's padding or a trimmed tail
// is not worth a warning.
constexpr qint64 lengthToleranceMs = 250;
// Below this a probed stem counts as silent (about -80 dBFS).
constexpr float silenceLevel = 1e-4F;
// What the suggested gain leaves between the loudest probed peak and full scale.
constexpr double safeGainMarginDb = 1.0;

// The tempo the sections are placed in: the request's, or 120 when it names none.
double readinessTempo(double bpm)
{
    return bpm > 0 && std::isfinite(bpm) ? std::clamp(bpm, 20.0, 999.0) : 120.0;
}

// A stems folder knows no meter and no guide language: its guide is listened to for English cues, in
// 4/4 at the request's tempo.
GuideSongSections readinessGuideSections(const QString& guidePath, double bpm, qint64 durationMs)
{
    const double tempo = readinessTempo(bpm);
    return guideSongSections({ guidePath, GuideLanguage::english, u"whisper"_s, {}, tempo, 4,
        static_cast<double>(std::max<qint64>(durationMs, 0)) / 60000.0 * tempo, guideCacheFolder() });
}

PlaybackReadinessIssue issue(const QString& severity, const QString& category, const QString& code,
    const QString& message, std::optional<QString> stem = std::nullopt, std::optional<QString> recommendation = {})
{
    PlaybackReadinessIssue made;
    made.severity = severity;
    made.category = category;
    made.code = code;
    made.message = message;
    if (stem) {
        made.entityType = u"stem_file"_s;
        made.entityID = *stem;
    }
    made.recommendation = std::move(recommendation);
    return made;
}

PlaybackReadinessRecommendation recommendation(const QString& type, const QString& message,
    std::optional<double> value = std::nullopt, std::optional<QString> unit = std::nullopt,
    std::optional<QString> appliesTo = std::nullopt)
{
    return { type, message, value, std::move(unit), std::move(appliesTo) };
}

double decibels(double level)
{
    return 20.0 * std::log10(std::max(level, 1e-9));
}

QString gainText(double db)
{
    return QString::asprintf("%.2f dB", db);
}

} // namespace

QString playbackClockText(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(milliseconds, 0) / 1000;
    return u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

OrFailure<PlaybackReadinessData> checkPlaybackReadiness(
    const QByteArray& body, const std::function<bool()>& audioDeviceAvailable)
{
    std::optional<PlaybackReadinessRequest> request;
    try {
        request = cvl::json::Value::parse(body).as<PlaybackReadinessRequest>();
    } catch (const cvl::json::DecodingError&) {
        return EngineFailure { 400, u"INVALID_REQUEST"_s, u"The playback readiness request could not be read."_s, {} };
    }
    return checkPlaybackReadiness(*request, audioDeviceAvailable);
}

OrFailure<PlaybackReadinessData> checkPlaybackReadiness(
    const PlaybackReadinessRequest& request, const std::function<bool()>& audioDeviceAvailable)
{
    if (request.stemsPath.trimmed().isEmpty()) {
        return EngineFailure { 400, u"INVALID_REQUEST"_s, u"Choose the stems folder to check."_s, {} };
    }
    if (request.autoCreateManifest == false && request.manifestPath) {
        // The only manifest this engine knows is the one it makes from the folder.
        return EngineFailure { 422, u"MANIFEST_NOT_SUPPORTED"_s,
            u"A playback manifest file cannot be checked yet: turn off Advanced import mode to check the stems folder itself."_s,
            {} };
    }
    const StemFolder folder = scanStemFolder(request.stemsPath.trimmed());
    if (!folder.found) {
        return EngineFailure { 404, u"STEMS_FOLDER_NOT_FOUND"_s,
            u"The stems folder was not found, or it cannot be read."_s, {} };
    }

    PlaybackReadinessResult result;
    std::vector<PlaybackReadinessIssue>& issues = result.issues;
    std::vector<PlaybackReadinessRecommendation>& advice = result.recommendations;
    const std::vector<const StemFile*> readable = folder.readable();
    const QString title
        = request.title && !request.title->trimmed().isEmpty() ? request.title->trimmed() : folder.folderName;

    // ---- The files ----
    PlaybackReadinessStemsSummary stems;
    stems.unsupportedFiles.emplace();
    stems.metadataErrors.emplace();
    if (folder.audio.empty()) {
        issues.push_back(issue(u"blocking"_s, u"stems"_s, u"no_audio_files"_s,
            u"This folder holds no audio files, neither in itself nor in the folders one level down."_s));
        advice.push_back(recommendation(u"choose_stems_folder"_s,
            u"Choose the folder that holds the song's stems (WAV, AIFF, FLAC, MP3, M4A or Ogg)."_s));
    }
    for (const StemFile& file : folder.audio) {
        if (!file.info.readable) {
            stems.unsupportedFiles->push_back(file.name);
            stems.metadataErrors->push_back(file.name + u": "_s + file.info.problem);
            issues.push_back(issue(u"error"_s, u"stems"_s, u"unreadable_stem"_s,
                file.name + u" cannot be played: "_s + file.info.problem, file.name,
                u"Export or copy this stem again."_s));
        }
    }
    if (!stems.unsupportedFiles->empty()) {
        advice.push_back(recommendation(
            u"replace_stems"_s, u"Replace the stems that cannot be read, or move them out of the folder."_s));
    }
    if (!folder.audio.empty() && readable.empty()) {
        issues.push_back(issue(u"blocking"_s, u"stems"_s, u"no_playable_stems"_s,
            u"None of the audio files in this folder can be read."_s));
    }

    // ---- One rate, one length, two channels ----
    const int rate = folder.commonSampleRate();
    bool mixedRates = false;
    for (const StemFile* file : readable) {
        if (file->info.sampleRate != rate) {
            mixedRates = true;
            issues.push_back(issue(u"error"_s, u"stems"_s, u"sample_rate_mismatch"_s,
                u"%1 is at %2 Hz while the song's other stems are at %3 Hz; it would not play in time with them."_s
                    .arg(file->name)
                    .arg(file->info.sampleRate)
                    .arg(rate),
                file->name, u"Export it again at %1 Hz."_s.arg(rate)));
        }
    }
    if (mixedRates) {
        advice.push_back(recommendation(
            u"resample_stems"_s, u"Export every stem of the song at one sample rate."_s, rate, u"Hz"_s, u"stems"_s));
    }
    const qint64 durationMs = folder.durationMs();
    bool unequalLengths = false;
    for (const StemFile* file : readable) {
        const qint64 lengthMs = std::llround(file->info.durationSeconds * 1000.0);
        if (durationMs - lengthMs > lengthToleranceMs) {
            unequalLengths = true;
            PlaybackReadinessIssue shorter = issue(u"warning"_s, u"stems"_s, u"stem_length_mismatch"_s,
                u"%1 lasts %2, %3 less than the song's longest stem (%4)."_s.arg(file->name,
                    playbackClockText(lengthMs), playbackClockText(durationMs - lengthMs),
                    playbackClockText(durationMs)),
                file->name, u"Check that it starts where the other stems start."_s);
            shorter.positionMs = lengthMs;
            issues.push_back(std::move(shorter));
        }
    }
    if (unequalLengths) {
        advice.push_back(recommendation(
            u"align_stem_lengths"_s, u"Export the song's stems together, from the same start to the same end."_s));
    }
    for (const StemFile* file : readable) {
        if (file->info.channels > 2) {
            issues.push_back(issue(u"warning"_s, u"stems"_s, u"multichannel_stem"_s,
                u"%1 has %2 channels; the stereo preview plays its first two."_s.arg(file->name)
                    .arg(file->info.channels),
                file->name));
        }
        if (file->info.format == u"m4a"_s) {
            issues.push_back(issue(u"info"_s, u"stems"_s, u"preview_unsupported_format"_s,
                u"%1 is an M4A file: Live plays it, the transport preview leaves it out."_s.arg(file->name),
                file->name));
        }
    }

    // ---- Roles and sections ----
    QSet<StemRole> roles;
    const StemFile* guide = nullptr;
    for (const StemFile* file : readable) {
        roles.insert(file->role);
        if (file->role == StemRole::guide && !guide) {
            guide = file;
        }
    }
    stems.detectedRoles.emplace();
    stems.missingRoles.emplace();
    for (StemRole role : stemRolesInTrackOrder()) {
        if (roles.contains(role)) {
            stems.detectedRoles->push_back(stemRoleCode(role));
        } else if (role == StemRole::click || role == StemRole::guide) {
            // The two a playback rig leans on; the others a song may simply not have.
            stems.missingRoles->push_back(stemRoleCode(role));
        }
    }
    stems.resolvedCount = static_cast<qint64>(readable.size());
    stems.resolvedFileCount = static_cast<qint64>(readable.size());

    PlaybackReadinessManifestSummary manifest;
    manifest.songCount = 1;
    manifest.songTitles = std::vector<QString> { title };
    manifest.durationMs = durationMs;
    manifest.schemaVersion = 1;
    // A guide is listened to (or its kept analysis read) for the sections it announces; without one,
    // or when it announces none, the song is one section.
    std::optional<GuideSongSections> heard;
    if (guide) {
        heard = readinessGuideSections(guide->path, request.bpm.value_or(0), durationMs);
    }
    manifest.sectionNames.emplace();
    manifest.sectionsPreview.emplace();
    if (heard && !heard->sections.empty()) {
        manifest.sectionSource = PlaybackReadinessSectionSource::guideDetected;
        manifest.guideAnalysisSucceeded = true;
        manifest.guideFileName = guide->name;
        manifest.sectionCount = static_cast<qint64>(heard->sections.size());
        const double beatMs = 60000.0 / readinessTempo(request.bpm.value_or(0));
        double confidence = 0;
        for (size_t n = 0; n < heard->sections.size(); ++n) {
            const SongSection& section = heard->sections[n];
            const qint64 startMs = std::llround(section.startBeat * beatMs);
            const qint64 endMs = n + 1 < heard->sections.size()
                ? std::llround(heard->sections[n + 1].startBeat * beatMs)
                : std::max(durationMs, startMs);
            manifest.sectionNames->push_back(section.name);
            manifest.sectionsPreview->push_back({ u"section_%1"_s.arg(n + 1), section.name, startMs, endMs,
                u"guide_detected"_s });
            confidence += section.confidence;
        }
        manifest.sectionConfidence = confidence / static_cast<double>(heard->sections.size());
    } else {
        manifest.sectionSource
            = guide ? PlaybackReadinessSectionSource::fallback : PlaybackReadinessSectionSource::fullSong;
        manifest.sectionCount = readable.empty() ? 0 : 1;
        if (guide) {
            manifest.guideAnalysisSucceeded = false;
            manifest.guideFileName = guide->name;
            manifest.fallbackReason = u"silent_guide"_s;
            issues.push_back(issue(u"warning"_s, u"sections"_s, u"silent_guide"_s,
                (heard->analysis.outcome == GuideAnalysis::Outcome::failed ? u"%1 could not be listened to: %2"_s
                                                                            : u"No section was heard in %1: %2"_s)
                    .arg(guide->name, heard->analysis.problem),
                guide->name));
        }
        if (!readable.empty()) {
            manifest.sectionNames->push_back(u"Full Song"_s);
            manifest.sectionsPreview->push_back(
                { u"full_song"_s, u"Full Song"_s, qint64 { 0 }, durationMs, u"full_song"_s });
        }
    }
    if (heard) {
        const GuideCacheReport& cache = heard->analysis.cache;
        using Status = PlaybackGuideAnalysisCacheStatus::Kind;
        const Status status = cache.hit ? Status::hit
            : cache.status == u"unwritable"_s ? Status::writeError
            : cache.status == u"disabled"_s   ? Status::bypassed
            : cache.readable                  ? Status::refreshed
                                              : Status::miss;
        manifest.guideAnalysisCacheStatus = status;
        manifest.guideAnalysisCacheKey = cache.key;
        manifest.guideAnalysisCacheHit = cache.hit;
        manifest.guideAnalysisUsedCachedSections = cache.usedCachedSections;
        manifest.guideAnalysisRuntimeUsed = !cache.hit;
        manifest.guideAnalysisRuntimeAvailable = heard->analysis.outcome != GuideAnalysis::Outcome::failed;
        manifest.guideAnalysisCacheReadable = cache.readable;
        manifest.guideAnalysisCacheWriteable = cache.writeable;
    }
    manifest.canJumpSections = false;
    manifest.canLoopSections = false;

    // ---- Routing ----
    const bool device = audioDeviceAvailable && audioDeviceAvailable();
    PlaybackReadinessRoutingSummary routing;
    routing.routingMode = rawValue(request.routingMode);
    routing.outputDeviceRequested = request.outputDevice;
    routing.outputDeviceStatus = device ? u"default_output_available"_s : u"no_audio_device"_s;
    routing.outputChannelsRequired = 2;
    routing.routeValidationStatus = u"ok"_s;
    qint64 routeIssues = 0;
    if (request.routingMode == PlaybackRoutingMode::multiout) {
        routing.multioutStatus = u"not_supported"_s;
        routing.routeValidationStatus = u"stereo_only"_s;
        ++routeIssues;
        issues.push_back(issue(u"warning"_s, u"routing"_s, u"multiout_unsupported"_s,
            u"The preview plays in stereo; routing each stem to its own output is done in Live."_s));
    }

    // ---- Headroom ----
    PlaybackReadinessGainStagingSummary gain;
    gain.sweepRun = false;
    qint64 clippingIssues = 0;
    if (request.runHeadroomSweep && !readable.empty()) {
        const double requestedDb = request.routeProbeGainDb.value_or(0.0);
        const HeadroomSweep sweep
            = sweepHeadroom(readable, rate, durationMs, request.probeWindowMs > 0 ? request.probeWindowMs : 1000,
                request.probeIntervalSeconds > 0 ? request.probeIntervalSeconds * 1000 : 30000, requestedDb);
        gain.sweepRun = sweep.probeCount > 0;
        if (sweep.probeCount > 0) {
            const double peakDb = decibels(sweep.maxPeak);
            const double exact = -safeGainMarginDb - peakDb;
            const double display = std::floor(exact * 2.0) / 2.0;
            const bool clips = sweep.clippedSampleCount > 0;
            gain.maxPeak = sweep.maxPeak;
            gain.peakByChannel = std::vector<double>(sweep.peakByChannel.begin(), sweep.peakByChannel.end());
            gain.clippedSampleCount = sweep.clippedSampleCount;
            gain.clippingStatus = clips ? u"clipping"_s : u"clean"_s;
            gain.worstPositionMs = sweep.worstPositionMs;
            gain.worstPositionLabel = playbackClockText(sweep.worstPositionMs);
            gain.worstSectionName = u"Full Song"_s;
            gain.suggestedMasterGainDb = std::min(0.0, display);
            gain.suggestedMasterGainDbDisplay = display;
            gain.suggestedMasterGainDbExact = exact;
            // Never a boost: a quiet mix is left as it is.
            gain.safePlayGainDb = std::min(0.0, display);
            gain.safePlayGainMarginDb = safeGainMarginDb;
            gain.safePlayGainReason
                = u"Keeps the loudest peak found at %1 probe points 1 dB below full scale."_s.arg(sweep.probeCount);
            gain.safePlayGainClearsClipping = true;
            gain.recommendedGainClearsClipping = true;
            gain.requestedGainDb = requestedDb;
            gain.requestedGainClearsClipping = !clips;
            if (clips) {
                ++clippingIssues;
                PlaybackReadinessIssue clipping = issue(request.failOnClipping ? u"error"_s : u"warning"_s, u"gain"_s,
                    u"clipping_detected"_s,
                    u"At %1 the mixed stems go over full scale: %2 clipped samples at the probe points, the loudest at %3."_s
                        .arg(gainText(requestedDb))
                        .arg(sweep.clippedSampleCount)
                        .arg(playbackClockText(sweep.worstPositionMs)),
                    std::nullopt, u"Play at %1 or lower."_s.arg(gainText(*gain.safePlayGainDb)));
                clipping.positionMs = sweep.worstPositionMs;
                clipping.sectionName = u"Full Song"_s;
                issues.push_back(std::move(clipping));
                advice.push_back(recommendation(u"master_gain"_s,
                    u"Lower the master gain so the loudest peak stays under full scale."_s, *gain.safePlayGainDb,
                    u"dB"_s, u"master"_s));
            }
            for (const auto& [name, peak] : sweep.stemPeaks) {
                if (peak < silenceLevel) {
                    issues.push_back(issue(u"warning"_s, u"stems"_s, u"silent_stem"_s,
                        u"%1 is silent at all %2 probe points."_s.arg(name).arg(sweep.probeCount), name,
                        u"Check that it was exported with its audio."_s));
                }
            }
        }
    }

    // ---- Verdict and counts ----
    PlaybackReadinessSummary summary;
    qint64 blocking = 0;
    qint64 errors = 0;
    qint64 warnings = 0;
    qint64 infos = 0;
    for (const PlaybackReadinessIssue& found : issues) {
        qint64& count = found.severity == u"blocking"_s ? blocking
            : found.severity == u"error"_s              ? errors
            : found.severity == u"warning"_s            ? warnings
                                                        : infos;
        ++count;
    }
    result.status = blocking + errors > 0 ? PlaybackReadinessStatus::fail
        : warnings > 0                    ? PlaybackReadinessStatus::warning
                                          : PlaybackReadinessStatus::pass;
    result.ok = result.status != PlaybackReadinessStatus::fail;
    summary.blockingCount = blocking;
    summary.errorCount = errors;
    summary.warningCount = warnings;
    summary.infoCount = infos;
    summary.scannedAudioFileCount = static_cast<qint64>(folder.audio.size());
    summary.manifestStemCount = static_cast<qint64>(readable.size());
    summary.resolvedStemFileCount = static_cast<qint64>(readable.size());
    summary.resolvedUniqueRoleCount = static_cast<qint64>(roles.size());
    summary.ignoredFileCount = folder.ignoredFileCount;
    summary.hiddenMetadataFileCount = folder.hiddenFileCount;
    summary.missingStemCount = static_cast<qint64>(stems.missingRoles->size());
    summary.unsupportedFileCount = static_cast<qint64>(stems.unsupportedFiles->size());
    summary.routeIssueCount = routeIssues;
    if (gain.sweepRun == true) {
        summary.clippingIssueCount = clippingIssues;
    }

    PlaybackReadinessManifestSource source;
    source.mode = u"auto_from_stems"_s;
    source.title = title;
    if (request.songKey && !request.songKey->trimmed().isEmpty()) {
        source.songKey = request.songKey->trimmed();
    }
    source.bpm = request.bpm;
    source.scannedAudioFileCount = summary.scannedAudioFileCount;
    source.manifestStemCount = summary.manifestStemCount;
    source.resolvedStemFileCount = summary.resolvedStemFileCount;
    source.ignoredFileCount = summary.ignoredFileCount;
    source.hiddenMetadataFileCount = summary.hiddenMetadataFileCount;
    source.sectionSource = manifest.sectionSource;
    source.sectionCount = manifest.sectionCount;
    source.guideFileName = manifest.guideFileName;
    source.fallbackReason = manifest.fallbackReason;
    source.sectionNames = manifest.sectionNames;
    source.canJumpSections = manifest.canJumpSections;
    source.canLoopSections = manifest.canLoopSections;
    source.sectionConfidence = manifest.sectionConfidence;
    source.guideAnalysisCacheStatus = manifest.guideAnalysisCacheStatus;
    source.guideAnalysisCacheHit = manifest.guideAnalysisCacheHit;
    source.guideAnalysisUsedCachedSections = manifest.guideAnalysisUsedCachedSections;
    source.guideAnalysisRuntimeUsed = manifest.guideAnalysisRuntimeUsed;
    source.guideAnalysisRuntimeAvailable = manifest.guideAnalysisRuntimeAvailable;
    source.guideAnalysisCacheReadable = manifest.guideAnalysisCacheReadable;
    source.guideAnalysisCacheWriteable = manifest.guideAnalysisCacheWriteable;

    PlaybackReadinessDiagnostics diagnostics;
    diagnostics.driverAvailable = device;
    if (heard) {
        diagnostics.guideAnalysisCache = PlaybackGuideAnalysisCacheSummary { manifest.guideAnalysisCacheStatus,
            manifest.guideAnalysisCacheKey, manifest.guideAnalysisCacheHit, manifest.guideAnalysisCacheReadable,
            manifest.guideAnalysisCacheWriteable, manifest.guideAnalysisUsedCachedSections,
            manifest.guideAnalysisRuntimeUsed, manifest.guideAnalysisRuntimeAvailable };
    }
    // Files are named relative to the folder whatever the request allows: nothing here needs more.
    PlaybackReadinessPrivacy privacy { true, true, true };

    result.summary = summary;
    result.manifest = manifest;
    result.stems = stems;
    result.routing = routing;
    result.gainStaging = gain;
    result.diagnostics = diagnostics;
    result.privacy = privacy;
    result.manifestSource = source;

    return PlaybackReadinessData { std::move(result), std::nullopt, source };
}

} // namespace cvl::helper
