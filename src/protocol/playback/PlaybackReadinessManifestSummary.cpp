/*
 * Converts and compares two nested values: a summary of a playback manifest and the short section
 * previews it may hold. The summary asks the decoder for previews as a list of typed elements, so
 * the preview's keys are part of the summary's own JSON form. Counts, lists, durations and
 * guide-analysis results are copied as received, with no cross-checks.
 */
#include "protocol/playback/PlaybackReadinessManifestSummary.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessSectionPreview PlaybackReadinessSectionPreview::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessSectionPreview record;
    // Even the id may be missing, so several previews in one list can share the empty identity.
    record.id = object.getOptional<QString>(u"id"_s);
    record.name = object.getOptional<QString>(u"name"_s);
    // Start and end are taken separately with no order check, so a preview may have only one of
    // them. With 30000 and 45000 the section spans 15 seconds, but that length is not stored.
    record.startMs = object.getOptional<qint64>(u"start_ms"_s);
    record.endMs = object.getOptional<qint64>(u"end_ms"_s);
    record.sourceType = object.getOptional<QString>(u"source_type"_s);
    return record;
}

QJsonObject PlaybackReadinessSectionPreview::toJson() const
{
    // Uses the same five keys as the decoder. A key changed in one place only would make a preview
    // lose that value when written and read back.
    return cvl::json::ObjectWriter()
        .setOptional(u"id"_s, id)
        .setOptional(u"name"_s, name)
        .setOptional(u"start_ms"_s, startMs)
        .setOptional(u"end_ms"_s, endMs)
        .setOptional(u"source_type"_s, sourceType);
}

bool PlaybackReadinessSectionPreview::operator==(const PlaybackReadinessSectionPreview& other) const
{
    // All five fields count, so two previews with the same id but different times are unequal
    // although lists identify them by id.
    return cvl::playback::tiedEqual(tied(), other.tied());
}

PlaybackReadinessManifestSummary PlaybackReadinessManifestSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessManifestSummary record;
    record.bundleID = object.getOptional<QString>(u"bundle_id"_s);
    record.serviceTitle = object.getOptional<QString>(u"service_title"_s);
    record.songCount = object.getOptional<qint64>(u"song_count"_s);
    record.songTitles = object.getOptional<std::vector<QString>>(u"song_titles"_s);
    record.durationMs = object.getOptional<qint64>(u"duration_ms"_s);
    // The version is only stored. No branch depends on it, so a reply with a different number is
    // decoded with the same keys.
    record.schemaVersion = object.getOptional<qint64>(u"schema_version"_s);
    record.sectionSource = object.getOptional<PlaybackReadinessSectionSource>(u"section_source"_s);
    // This count, the names and the previews each describe the sections and are not reconciled: a
    // count of 12 may come with 12 names and 4 previews.
    record.sectionCount = object.getOptional<qint64>(u"section_count"_s);
    record.sectionConfidence = object.getOptional<double>(u"section_confidence"_s);
    record.guideAnalysisSucceeded = object.getOptional<bool>(u"guide_analysis_succeeded"_s);
    record.guideFileName = object.getOptional<QString>(u"guide_file_name"_s);
    record.fallbackReason = object.getOptional<QString>(u"fallback_reason"_s);
    record.sectionNames = object.getOptional<std::vector<QString>>(u"section_names"_s);
    // The elements are records with several fields, unlike the titles and names, which are plain
    // texts, so the element type needs the JSON conversion defined above.
    record.sectionsPreview = object.getOptional<std::vector<PlaybackReadinessSectionPreview>>(u"sections_preview"_s);
    record.canJumpSections = object.getOptional<bool>(u"can_jump_sections"_s);
    record.canLoopSections = object.getOptional<bool>(u"can_loop_sections"_s);
    // From here on the keys form the guide-analysis cache report, laid flat in this object instead
    // of nested under one key. Renaming one here alone would break the match with the separate
    // cache summary type.
    record.guideAnalysisCacheStatus
        = object.getOptional<PlaybackGuideAnalysisCacheStatus>(u"guide_analysis_cache_status"_s);
    // Opaque text here: nothing parses it or derives the cache flags from it.
    record.guideAnalysisCacheKey = object.getOptional<QString>(u"guide_analysis_cache_key"_s);
    record.guideAnalysisCacheHit = object.getOptional<bool>(u"guide_analysis_cache_hit"_s);
    record.guideAnalysisUsedCachedSections = object.getOptional<bool>(u"guide_analysis_used_cached_sections"_s);
    record.guideAnalysisRuntimeUsed = object.getOptional<bool>(u"guide_analysis_runtime_used"_s);
    record.guideAnalysisRuntimeAvailable = object.getOptional<bool>(u"guide_analysis_runtime_available"_s);
    record.guideAnalysisCacheReadable = object.getOptional<bool>(u"guide_analysis_cache_readable"_s);
    record.guideAnalysisCacheWriteable = object.getOptional<bool>(u"guide_analysis_cache_writeable"_s);
    return record;
}

QJsonObject PlaybackReadinessManifestSummary::toJson() const
{
    // Passing optionals, not their contents, keeps false apart from missing: canJumpSections
    // holding false reaches the writer as a value, an empty one as no value.
    return cvl::json::ObjectWriter()
        .setOptional(u"bundle_id"_s, bundleID)
        .setOptional(u"service_title"_s, serviceTitle)
        .setOptional(u"song_count"_s, songCount)
        .setOptional(u"song_titles"_s, songTitles)
        .setOptional(u"duration_ms"_s, durationMs)
        .setOptional(u"schema_version"_s, schemaVersion)
        .setOptional(u"section_source"_s, sectionSource)
        .setOptional(u"section_count"_s, sectionCount)
        .setOptional(u"section_confidence"_s, sectionConfidence)
        .setOptional(u"guide_analysis_succeeded"_s, guideAnalysisSucceeded)
        .setOptional(u"guide_file_name"_s, guideFileName)
        .setOptional(u"fallback_reason"_s, fallbackReason)
        .setOptional(u"section_names"_s, sectionNames)
        .setOptional(u"sections_preview"_s, sectionsPreview)
        .setOptional(u"can_jump_sections"_s, canJumpSections)
        .setOptional(u"can_loop_sections"_s, canLoopSections)
        .setOptional(u"guide_analysis_cache_status"_s, guideAnalysisCacheStatus)
        .setOptional(u"guide_analysis_cache_key"_s, guideAnalysisCacheKey)
        .setOptional(u"guide_analysis_cache_hit"_s, guideAnalysisCacheHit)
        .setOptional(u"guide_analysis_used_cached_sections"_s, guideAnalysisUsedCachedSections)
        .setOptional(u"guide_analysis_runtime_used"_s, guideAnalysisRuntimeUsed)
        .setOptional(u"guide_analysis_runtime_available"_s, guideAnalysisRuntimeAvailable)
        .setOptional(u"guide_analysis_cache_readable"_s, guideAnalysisCacheReadable)
        .setOptional(u"guide_analysis_cache_writeable"_s, guideAnalysisCacheWriteable);
}

bool PlaybackReadinessManifestSummary::operator==(const PlaybackReadinessManifestSummary& other) const
{
    // The tuple includes the preview list, so a changed time inside one preview is enough to make
    // two summaries unequal.
    return cvl::playback::tiedEqual(tied(), other.tied());
}
