/*
 * Carries the engine's account of how a playback manifest was obtained between JSON and a C++
 * value, compares two accounts, and turns the mode into readable wording. Decoding keeps the mode
 * text as received and only modeLabel interprets it, so an unfamiliar mode is not lost on the way.
 * Counts, section data and cache flags are carried side by side without being checked against each
 * other.
 */
#include "protocol/playback/PlaybackReadinessManifestSource.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessManifestSource PlaybackReadinessManifestSource::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessManifestSource record;
    record.mode = object.getOptional<QString>(u"mode"_s);
    record.title = object.getOptional<QString>(u"title"_s);
    // Field and key differ in name here, so a search for song_key finds nothing; toJson has to use
    // the same short form.
    record.songKey = object.getOptional<QString>(u"key"_s);
    record.bpm = object.getOptional<double>(u"bpm"_s);
    record.scannedAudioFileCount = object.getOptional<qint64>(u"scanned_audio_file_count"_s);
    // Listed and resolved stems are stored as received. With 8 listed and 7 resolved, both numbers
    // are kept and no missing count is worked out.
    record.manifestStemCount = object.getOptional<qint64>(u"manifest_stem_count"_s);
    record.resolvedStemFileCount = object.getOptional<qint64>(u"resolved_stem_file_count"_s);
    record.ignoredFileCount = object.getOptional<qint64>(u"ignored_file_count"_s);
    record.hiddenMetadataFileCount = object.getOptional<qint64>(u"hidden_metadata_file_count"_s);
    record.sectionSource = object.getOptional<PlaybackReadinessSectionSource>(u"section_source"_s);
    record.sectionCount = object.getOptional<qint64>(u"section_count"_s);
    record.sectionConfidence = object.getOptional<double>(u"section_confidence"_s);
    record.guideFileName = object.getOptional<QString>(u"guide_file_name"_s);
    record.fallbackReason = object.getOptional<QString>(u"fallback_reason"_s);
    // The names and section_count come from separate keys, so the list length need not equal the
    // count, and either may be present without the other.
    record.sectionNames = object.getOptional<std::vector<QString>>(u"section_names"_s);
    record.canJumpSections = object.getOptional<bool>(u"can_jump_sections"_s);
    record.canLoopSections = object.getOptional<bool>(u"can_loop_sections"_s);
    record.guideAnalysisCacheStatus
        = object.getOptional<PlaybackGuideAnalysisCacheStatus>(u"guide_analysis_cache_status"_s);
    record.guideAnalysisCacheHit = object.getOptional<bool>(u"guide_analysis_cache_hit"_s);
    record.guideAnalysisUsedCachedSections = object.getOptional<bool>(u"guide_analysis_used_cached_sections"_s);
    // Used and available are separate answers, as are a cache hit and the use of cached sections;
    // no flag is inferred from another.
    record.guideAnalysisRuntimeUsed = object.getOptional<bool>(u"guide_analysis_runtime_used"_s);
    record.guideAnalysisRuntimeAvailable = object.getOptional<bool>(u"guide_analysis_runtime_available"_s);
    record.guideAnalysisCacheReadable = object.getOptional<bool>(u"guide_analysis_cache_readable"_s);
    record.guideAnalysisCacheWriteable = object.getOptional<bool>(u"guide_analysis_cache_writeable"_s);
    return record;
}

QJsonObject PlaybackReadinessManifestSource::toJson() const
{
    // The chain takes the members as they are, empty ones included, so no default is filled in for
    // something the engine did not report.
    return cvl::json::ObjectWriter()
        .setOptional(u"mode"_s, mode)
        .setOptional(u"title"_s, title)
        .setOptional(u"key"_s, songKey)
        .setOptional(u"bpm"_s, bpm)
        .setOptional(u"scanned_audio_file_count"_s, scannedAudioFileCount)
        .setOptional(u"manifest_stem_count"_s, manifestStemCount)
        .setOptional(u"resolved_stem_file_count"_s, resolvedStemFileCount)
        .setOptional(u"ignored_file_count"_s, ignoredFileCount)
        .setOptional(u"hidden_metadata_file_count"_s, hiddenMetadataFileCount)
        .setOptional(u"section_source"_s, sectionSource)
        .setOptional(u"section_count"_s, sectionCount)
        .setOptional(u"section_confidence"_s, sectionConfidence)
        .setOptional(u"guide_file_name"_s, guideFileName)
        .setOptional(u"fallback_reason"_s, fallbackReason)
        .setOptional(u"section_names"_s, sectionNames)
        .setOptional(u"can_jump_sections"_s, canJumpSections)
        .setOptional(u"can_loop_sections"_s, canLoopSections)
        .setOptional(u"guide_analysis_cache_status"_s, guideAnalysisCacheStatus)
        .setOptional(u"guide_analysis_cache_hit"_s, guideAnalysisCacheHit)
        .setOptional(u"guide_analysis_used_cached_sections"_s, guideAnalysisUsedCachedSections)
        .setOptional(u"guide_analysis_runtime_used"_s, guideAnalysisRuntimeUsed)
        .setOptional(u"guide_analysis_runtime_available"_s, guideAnalysisRuntimeAvailable)
        .setOptional(u"guide_analysis_cache_readable"_s, guideAnalysisCacheReadable)
        .setOptional(u"guide_analysis_cache_writeable"_s, guideAnalysisCacheWriteable);
}

bool PlaybackReadinessManifestSource::operator==(const PlaybackReadinessManifestSource& other) const
{
    // Works on the stored fields, not on labels: the modes explicit_manifest and Explicit manifest
    // yield the same label but are different texts here.
    return cvl::playback::tiedEqual(tied(), other.tied());
}

QString PlaybackReadinessManifestSource::modeLabel() const
{
    // Must come first, because the comparisons below dereference the optional, which is undefined
    // when it is empty. A present but empty text passes this test and comes back as an empty
    // label.
    if (!mode) {
        return u"Not reported"_s;
    }
    if (*mode == u"auto_from_stems") {
        return u"Auto-created from stems"_s;
    }
    if (*mode == u"explicit_manifest") {
        return u"Explicit manifest"_s;
    }
    // A mode without wording of its own, say from_template, comes back as from_template rather
    // than as an error or as Not reported.
    return *mode;
}
