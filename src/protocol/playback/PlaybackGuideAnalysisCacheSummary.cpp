/*
 * Reads and writes the nested cache record, in which every field is optional, and compares two
 * records through the field list in `tied()`. Absence is kept as a state of its own, so a flag
 * that was not sent is unequal to one sent as false. A new field has to be added to the reader,
 * the writer and `tied()`, or it is lost on one of those paths.
 */
#include "protocol/playback/PlaybackGuideAnalysisCacheSummary.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackGuideAnalysisCacheSummary PlaybackGuideAnalysisCacheSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackGuideAnalysisCacheSummary record;
    // The status type accepts any value it is handed, so a status of an unfamiliar text or of
    // another kind becomes `unknown` instead of failing the record.
    record.status = object.getOptional<PlaybackGuideAnalysisCacheStatus>(u"guide_analysis_cache_status"_s);
    record.key = object.getOptional<QString>(u"guide_analysis_cache_key"_s);
    record.hit = object.getOptional<bool>(u"guide_analysis_cache_hit"_s);
    record.readable = object.getOptional<bool>(u"guide_analysis_cache_readable"_s);
    record.writeable = object.getOptional<bool>(u"guide_analysis_cache_writeable"_s);
    record.usedCachedSections = object.getOptional<bool>(u"guide_analysis_used_cached_sections"_s);
    record.runtimeUsed = object.getOptional<bool>(u"guide_analysis_runtime_used"_s);
    record.runtimeAvailable = object.getOptional<bool>(u"guide_analysis_runtime_available"_s);
    return record;
}

QJsonObject PlaybackGuideAnalysisCacheSummary::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"guide_analysis_cache_status"_s, status)
        .setOptional(u"guide_analysis_cache_key"_s, key)
        .setOptional(u"guide_analysis_cache_hit"_s, hit)
        .setOptional(u"guide_analysis_cache_readable"_s, readable)
        .setOptional(u"guide_analysis_cache_writeable"_s, writeable)
        .setOptional(u"guide_analysis_used_cached_sections"_s, usedCachedSections)
        .setOptional(u"guide_analysis_runtime_used"_s, runtimeUsed)
        .setOptional(u"guide_analysis_runtime_available"_s, runtimeAvailable);
}

// The key is compared by canonical equivalence, so composed and decomposed spellings are equal.
bool PlaybackGuideAnalysisCacheSummary::operator==(const PlaybackGuideAnalysisCacheSummary& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}
