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


// One check of one stems folder: what it has found so far, and the issues and advice it gives, in
// the order the answer lists them.
class ReadinessCheck {
public:
    ReadinessCheck(const PlaybackReadinessRequest& request, const StemFolder& folder)
        : request_(request)
        , folder_(folder)
        , readable_(folder.readable())
        , title_(request.title && !request.title->trimmed().isEmpty() ? request.title->trimmed() : folder.folderName)
        , rate_(folder.commonSampleRate())
        , durationMs_(folder.durationMs())
    {
    }

    PlaybackReadinessData run(bool device)
    {
        checkFiles();
        checkRates();
        checkLengths();
        checkChannelsAndFormats();
        findRoles();
        placeSections();
        checkRouting(device);
        checkHeadroom();
        const PlaybackReadinessSummary summary = countIssues();
        const PlaybackReadinessManifestSource source = manifestSource(summary);
        result_.summary = summary;
        result_.manifest = manifest_;
        result_.stems = stems_;
        result_.routing = routing_;
        result_.gainStaging = gain_;
        result_.diagnostics = diagnostics(device);
        // Files are named relative to the folder whatever the request allows: nothing here needs more.
        result_.privacy = PlaybackReadinessPrivacy { true, true, true };
        result_.manifestSource = source;
        return PlaybackReadinessData { std::move(result_), std::nullopt, source };
    }

private:
    void add(PlaybackReadinessIssue found) { result_.issues.push_back(std::move(found)); }
    void advise(PlaybackReadinessRecommendation advice) { result_.recommendations.push_back(std::move(advice)); }

    // Each file readable; a folder without audio, or without one it can read, says so.
    void checkFiles()
    {
        stems_.unsupportedFiles.emplace();
        stems_.metadataErrors.emplace();
        if (folder_.audio.empty()) {
            add(issue(u"blocking"_s, u"stems"_s, u"no_audio_files"_s,
                u"This folder holds no audio files, neither in itself nor in the folders one level down."_s));
            advise(recommendation(u"choose_stems_folder"_s,
                u"Choose the folder that holds the song's stems (WAV, AIFF, FLAC, MP3, M4A or Ogg)."_s));
        }
        for (const StemFile& file : folder_.audio) {
            if (!file.info.readable) {
                stems_.unsupportedFiles->push_back(file.name);
                stems_.metadataErrors->push_back(file.name + u": "_s + file.info.problem);
                add(issue(u"error"_s, u"stems"_s, u"unreadable_stem"_s,
                    file.name + u" cannot be played: "_s + file.info.problem, file.name,
                    u"Export or copy this stem again."_s));
            }
        }
        if (!stems_.unsupportedFiles->empty()) {
            advise(recommendation(
                u"replace_stems"_s, u"Replace the stems that cannot be read, or move them out of the folder."_s));
        }
        if (!folder_.audio.empty() && readable_.empty()) {
            add(issue(u"blocking"_s, u"stems"_s, u"no_playable_stems"_s,
                u"None of the audio files in this folder can be read."_s));
        }
    }

    // The song's stems at one sample rate.
    void checkRates()
    {
        bool mixedRates = false;
        for (const StemFile* file : readable_) {
            if (file->info.sampleRate != rate_) {
                mixedRates = true;
                add(issue(u"error"_s, u"stems"_s, u"sample_rate_mismatch"_s,
                    u"%1 is at %2 Hz while the song's other stems are at %3 Hz; it would not play in time with them."_s
                        .arg(file->name)
                        .arg(file->info.sampleRate)
                        .arg(rate_),
                    file->name, u"Export it again at %1 Hz."_s.arg(rate_)));
            }
        }
        if (mixedRates) {
            advise(recommendation(u"resample_stems"_s, u"Export every stem of the song at one sample rate."_s, rate_,
                u"Hz"_s, u"stems"_s));
        }
    }

    // The song's stems of one length.
    void checkLengths()
    {
        bool unequalLengths = false;
        for (const StemFile* file : readable_) {
            const qint64 lengthMs = std::llround(file->info.durationSeconds * 1000.0);
            if (durationMs_ - lengthMs > lengthToleranceMs) {
                unequalLengths = true;
                PlaybackReadinessIssue shorter = issue(u"warning"_s, u"stems"_s, u"stem_length_mismatch"_s,
                    u"%1 lasts %2, %3 less than the song's longest stem (%4)."_s.arg(file->name,
                        playbackClockText(lengthMs), playbackClockText(durationMs_ - lengthMs),
                        playbackClockText(durationMs_)),
                    file->name, u"Check that it starts where the other stems start."_s);
                shorter.positionMs = lengthMs;
                add(std::move(shorter));
            }
        }
        if (unequalLengths) {
            advise(recommendation(u"align_stem_lengths"_s,
                u"Export the song's stems together, from the same start to the same end."_s));
        }
    }

    // What the stereo preview plays of each stem.
    void checkChannelsAndFormats()
    {
        for (const StemFile* file : readable_) {
            if (file->info.channels > 2) {
                add(issue(u"warning"_s, u"stems"_s, u"multichannel_stem"_s,
                    u"%1 has %2 channels; the stereo preview plays its first two."_s.arg(file->name)
                        .arg(file->info.channels),
                    file->name));
            }
            if (file->info.format == u"m4a"_s) {
                add(issue(u"info"_s, u"stems"_s, u"preview_unsupported_format"_s,
                    u"%1 is an M4A file: Live plays it, the transport preview leaves it out."_s.arg(file->name),
                    file->name));
            }
        }
    }

    // The roles the stems play, and the guide among them.
    void findRoles()
    {
        for (const StemFile* file : readable_) {
            roles_.insert(file->role);
            if (file->role == StemRole::guide && !guide_) {
                guide_ = file;
            }
        }
        stems_.detectedRoles.emplace();
        stems_.missingRoles.emplace();
        for (StemRole role : stemRolesInTrackOrder()) {
            if (roles_.contains(role)) {
                stems_.detectedRoles->push_back(stemRoleCode(role));
            } else if (role == StemRole::click || role == StemRole::guide) {
                // The two a playback rig leans on; the others a song may simply not have.
                stems_.missingRoles->push_back(stemRoleCode(role));
            }
        }
        stems_.resolvedCount = static_cast<qint64>(readable_.size());
        stems_.resolvedFileCount = static_cast<qint64>(readable_.size());
    }

    // A guide is listened to (or its kept analysis read) for the sections it announces; without one,
    // or when it announces none, the song is one section.
    void placeSections()
    {
        manifest_.songCount = 1;
        manifest_.songTitles = std::vector<QString> { title_ };
        manifest_.durationMs = durationMs_;
        manifest_.schemaVersion = 1;
        if (guide_) {
            heard_ = readinessGuideSections(guide_->path, request_.bpm.value_or(0), durationMs_);
        }
        manifest_.sectionNames.emplace();
        manifest_.sectionsPreview.emplace();
        if (heard_ && !heard_->sections.empty()) {
            placeHeardSections();
        } else {
            placeOneSection();
        }
        if (heard_ && !heard_->doubtfulBars.empty()) {
            add(issue(u"warning"_s, u"sections"_s, u"doubtful_cues"_s, doubtfulCuesMessage(title_, heard_->doubtfulBars),
                guide_->name));
        }
        if (heard_) {
            noteGuideCache(heard_->analysis);
        }
        manifest_.canJumpSections = false;
        manifest_.canLoopSections = false;
    }

    void placeHeardSections()
    {
        const std::vector<SongSection>& sections = heard_->sections;
        manifest_.sectionSource = PlaybackReadinessSectionSource::guideDetected;
        manifest_.guideAnalysisSucceeded = true;
        manifest_.guideFileName = guide_->name;
        manifest_.sectionCount = static_cast<qint64>(sections.size());
        const double beatMs = 60000.0 / readinessTempo(request_.bpm.value_or(0));
        double confidence = 0;
        for (size_t n = 0; n < sections.size(); ++n) {
            const SongSection& section = sections[n];
            const qint64 startMs = std::llround(section.startBeat * beatMs);
            const qint64 endMs = n + 1 < sections.size() ? std::llround(sections[n + 1].startBeat * beatMs)
                                                         : std::max(durationMs_, startMs);
            manifest_.sectionNames->push_back(section.name);
            manifest_.sectionsPreview->push_back(
                { u"section_%1"_s.arg(n + 1), section.name, startMs, endMs, u"guide_detected"_s });
            confidence += section.confidence;
        }
        manifest_.sectionConfidence = confidence / static_cast<double>(sections.size());
    }

    void placeOneSection()
    {
        manifest_.sectionSource
            = guide_ ? PlaybackReadinessSectionSource::fallback : PlaybackReadinessSectionSource::fullSong;
        manifest_.sectionCount = readable_.empty() ? 0 : 1;
        if (guide_) {
            manifest_.guideAnalysisSucceeded = false;
            manifest_.guideFileName = guide_->name;
            manifest_.fallbackReason = u"silent_guide"_s;
            add(issue(u"warning"_s, u"sections"_s, u"silent_guide"_s,
                (heard_->analysis.outcome == GuideAnalysis::Outcome::failed ? u"%1 could not be listened to: %2"_s
                                                                             : u"No section was heard in %1: %2"_s)
                    .arg(guide_->name, heard_->analysis.problem),
                guide_->name));
        }
        if (!readable_.empty()) {
            manifest_.sectionNames->push_back(u"Full Song"_s);
            manifest_.sectionsPreview->push_back(
                { u"full_song"_s, u"Full Song"_s, qint64 { 0 }, durationMs_, u"full_song"_s });
        }
    }

    void noteGuideCache(const GuideAnalysis& analysis)
    {
        const GuideCacheReport& cache = analysis.cache;
        using Status = PlaybackGuideAnalysisCacheStatus::Kind;
        const Status status = cache.hit ? Status::hit
            : cache.status == u"unwritable"_s ? Status::writeError
            : cache.status == u"disabled"_s   ? Status::bypassed
            : cache.readable                  ? Status::refreshed
                                              : Status::miss;
        manifest_.guideAnalysisCacheStatus = status;
        manifest_.guideAnalysisCacheKey = cache.key;
        manifest_.guideAnalysisCacheHit = cache.hit;
        manifest_.guideAnalysisUsedCachedSections = cache.usedCachedSections;
        manifest_.guideAnalysisRuntimeUsed = !cache.hit;
        manifest_.guideAnalysisRuntimeAvailable = analysis.outcome != GuideAnalysis::Outcome::failed;
        manifest_.guideAnalysisCacheReadable = cache.readable;
        manifest_.guideAnalysisCacheWriteable = cache.writeable;
    }

    void checkRouting(bool device)
    {
        routing_.routingMode = rawValue(request_.routingMode);
        routing_.outputDeviceRequested = request_.outputDevice;
        routing_.outputDeviceStatus = device ? u"default_output_available"_s : u"no_audio_device"_s;
        routing_.outputChannelsRequired = 2;
        routing_.routeValidationStatus = u"ok"_s;
        if (request_.routingMode == PlaybackRoutingMode::multiout) {
            routing_.multioutStatus = u"not_supported"_s;
            routing_.routeValidationStatus = u"stereo_only"_s;
            ++routeIssues_;
            add(issue(u"warning"_s, u"routing"_s, u"multiout_unsupported"_s,
                u"The preview plays in stereo; routing each stem to its own output is done in Live."_s));
        }
    }

    // The mix's peaks at the probe points, when the request asks for the sweep.
    void checkHeadroom()
    {
        gain_.sweepRun = false;
        if (!request_.runHeadroomSweep || readable_.empty()) {
            return;
        }
        const double requestedDb = request_.routeProbeGainDb.value_or(0.0);
        const HeadroomSweep sweep = sweepHeadroom(readable_, rate_, durationMs_,
            request_.probeWindowMs > 0 ? request_.probeWindowMs : 1000,
            request_.probeIntervalSeconds > 0 ? request_.probeIntervalSeconds * 1000 : 30000, requestedDb);
        gain_.sweepRun = sweep.probeCount > 0;
        if (sweep.probeCount == 0) {
            return;
        }
        noteGain(sweep, requestedDb);
        if (sweep.clippedSampleCount > 0) {
            reportClipping(sweep, requestedDb);
        }
        for (const auto& [name, peak] : sweep.stemPeaks) {
            if (peak < silenceLevel) {
                add(issue(u"warning"_s, u"stems"_s, u"silent_stem"_s,
                    u"%1 is silent at all %2 probe points."_s.arg(name).arg(sweep.probeCount), name,
                    u"Check that it was exported with its audio."_s));
            }
        }
    }

    void noteGain(const HeadroomSweep& sweep, double requestedDb)
    {
        const double peakDb = decibels(sweep.maxPeak);
        const double exact = -safeGainMarginDb - peakDb;
        const double display = std::floor(exact * 2.0) / 2.0;
        gain_.maxPeak = sweep.maxPeak;
        gain_.peakByChannel = std::vector<double>(sweep.peakByChannel.begin(), sweep.peakByChannel.end());
        gain_.clippedSampleCount = sweep.clippedSampleCount;
        gain_.clippingStatus = sweep.clippedSampleCount > 0 ? u"clipping"_s : u"clean"_s;
        gain_.worstPositionMs = sweep.worstPositionMs;
        gain_.worstPositionLabel = playbackClockText(sweep.worstPositionMs);
        gain_.worstSectionName = u"Full Song"_s;
        gain_.suggestedMasterGainDb = std::min(0.0, display);
        gain_.suggestedMasterGainDbDisplay = display;
        gain_.suggestedMasterGainDbExact = exact;
        // Never a boost: a quiet mix is left as it is.
        gain_.safePlayGainDb = std::min(0.0, display);
        gain_.safePlayGainMarginDb = safeGainMarginDb;
        gain_.safePlayGainReason
            = u"Keeps the loudest peak found at %1 probe points 1 dB below full scale."_s.arg(sweep.probeCount);
        gain_.safePlayGainClearsClipping = true;
        gain_.recommendedGainClearsClipping = true;
        gain_.requestedGainDb = requestedDb;
        gain_.requestedGainClearsClipping = sweep.clippedSampleCount == 0;
    }

    void reportClipping(const HeadroomSweep& sweep, double requestedDb)
    {
        ++clippingIssues_;
        PlaybackReadinessIssue clipping = issue(request_.failOnClipping ? u"error"_s : u"warning"_s, u"gain"_s,
            u"clipping_detected"_s,
            u"At %1 the mixed stems go over full scale: %2 clipped samples at the probe points, the loudest at %3."_s
                .arg(gainText(requestedDb))
                .arg(sweep.clippedSampleCount)
                .arg(playbackClockText(sweep.worstPositionMs)),
            std::nullopt, u"Play at %1 or lower."_s.arg(gainText(*gain_.safePlayGainDb)));
        clipping.positionMs = sweep.worstPositionMs;
        clipping.sectionName = u"Full Song"_s;
        add(std::move(clipping));
        advise(recommendation(u"master_gain"_s, u"Lower the master gain so the loudest peak stays under full scale."_s,
            *gain_.safePlayGainDb, u"dB"_s, u"master"_s));
    }

    // The verdict and the counts.
    PlaybackReadinessSummary countIssues()
    {
        PlaybackReadinessSummary summary;
        qint64 blocking = 0;
        qint64 errors = 0;
        qint64 warnings = 0;
        qint64 infos = 0;
        for (const PlaybackReadinessIssue& found : result_.issues) {
            qint64& count = found.severity == u"blocking"_s ? blocking
                : found.severity == u"error"_s              ? errors
                : found.severity == u"warning"_s            ? warnings
                                                            : infos;
            ++count;
        }
        result_.status = blocking + errors > 0 ? PlaybackReadinessStatus::fail
            : warnings > 0                     ? PlaybackReadinessStatus::warning
                                               : PlaybackReadinessStatus::pass;
        result_.ok = result_.status != PlaybackReadinessStatus::fail;
        summary.blockingCount = blocking;
        summary.errorCount = errors;
        summary.warningCount = warnings;
        summary.infoCount = infos;
        summary.scannedAudioFileCount = static_cast<qint64>(folder_.audio.size());
        summary.manifestStemCount = static_cast<qint64>(readable_.size());
        summary.resolvedStemFileCount = static_cast<qint64>(readable_.size());
        summary.resolvedUniqueRoleCount = static_cast<qint64>(roles_.size());
        summary.ignoredFileCount = folder_.ignoredFileCount;
        summary.hiddenMetadataFileCount = folder_.hiddenFileCount;
        summary.missingStemCount = static_cast<qint64>(stems_.missingRoles->size());
        summary.unsupportedFileCount = static_cast<qint64>(stems_.unsupportedFiles->size());
        summary.routeIssueCount = routeIssues_;
        if (gain_.sweepRun == true) {
            summary.clippingIssueCount = clippingIssues_;
        }
        return summary;
    }

    PlaybackReadinessManifestSource manifestSource(const PlaybackReadinessSummary& summary) const
    {
        PlaybackReadinessManifestSource source;
        source.mode = u"auto_from_stems"_s;
        source.title = title_;
        if (request_.songKey && !request_.songKey->trimmed().isEmpty()) {
            source.songKey = request_.songKey->trimmed();
        }
        source.bpm = request_.bpm;
        source.scannedAudioFileCount = summary.scannedAudioFileCount;
        source.manifestStemCount = summary.manifestStemCount;
        source.resolvedStemFileCount = summary.resolvedStemFileCount;
        source.ignoredFileCount = summary.ignoredFileCount;
        source.hiddenMetadataFileCount = summary.hiddenMetadataFileCount;
        source.sectionSource = manifest_.sectionSource;
        source.sectionCount = manifest_.sectionCount;
        source.guideFileName = manifest_.guideFileName;
        source.fallbackReason = manifest_.fallbackReason;
        source.sectionNames = manifest_.sectionNames;
        source.canJumpSections = manifest_.canJumpSections;
        source.canLoopSections = manifest_.canLoopSections;
        source.sectionConfidence = manifest_.sectionConfidence;
        source.guideAnalysisCacheStatus = manifest_.guideAnalysisCacheStatus;
        source.guideAnalysisCacheHit = manifest_.guideAnalysisCacheHit;
        source.guideAnalysisUsedCachedSections = manifest_.guideAnalysisUsedCachedSections;
        source.guideAnalysisRuntimeUsed = manifest_.guideAnalysisRuntimeUsed;
        source.guideAnalysisRuntimeAvailable = manifest_.guideAnalysisRuntimeAvailable;
        source.guideAnalysisCacheReadable = manifest_.guideAnalysisCacheReadable;
        source.guideAnalysisCacheWriteable = manifest_.guideAnalysisCacheWriteable;
        return source;
    }

    PlaybackReadinessDiagnostics diagnostics(bool device) const
    {
        PlaybackReadinessDiagnostics diagnostics;
        diagnostics.driverAvailable = device;
        if (heard_) {
            diagnostics.guideAnalysisCache = PlaybackGuideAnalysisCacheSummary { manifest_.guideAnalysisCacheStatus,
                manifest_.guideAnalysisCacheKey, manifest_.guideAnalysisCacheHit, manifest_.guideAnalysisCacheReadable,
                manifest_.guideAnalysisCacheWriteable, manifest_.guideAnalysisUsedCachedSections,
                manifest_.guideAnalysisRuntimeUsed, manifest_.guideAnalysisRuntimeAvailable };
        }
        return diagnostics;
    }

    const PlaybackReadinessRequest& request_;
    const StemFolder& folder_;
    const std::vector<const StemFile*> readable_;
    const QString title_;
    const int rate_;
    const qint64 durationMs_;
    PlaybackReadinessResult result_;
    PlaybackReadinessStemsSummary stems_;
    PlaybackReadinessManifestSummary manifest_;
    PlaybackReadinessRoutingSummary routing_;
    PlaybackReadinessGainStagingSummary gain_;
    QSet<StemRole> roles_;
    const StemFile* guide_ = nullptr;
    std::optional<GuideSongSections> heard_;
    qint64 routeIssues_ = 0;
    qint64 clippingIssues_ = 0;
};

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
    return ReadinessCheck(request, folder).run(audioDeviceAvailable && audioDeviceAvailable());
}

} // namespace cvl::helper
