/*
 * Decodes, encodes and compares the runtime diagnostics of a readiness check. Each field is
 * optional, and the guide-analysis cache is a nested object that its own type reads and writes.
 */
#include "protocol/playback/PlaybackReadinessDiagnostics.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessDiagnostics PlaybackReadinessDiagnostics::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessDiagnostics record;
    record.underrunCount = object.getOptional<qint64>(u"underrun_count"_s);
    record.driftEventCount = object.getOptional<qint64>(u"drift_event_count"_s);
    record.errorCount = object.getOptional<qint64>(u"error_count"_s);
    record.driverAvailable = object.getOptional<bool>(u"driver_available"_s);
    record.metadataProviderStatus = object.getOptional<QString>(u"metadata_provider_status"_s);
    // An absent cache object leaves this empty, which is unequal to an empty object {}: that one
    // gives a summary with no fields set.
    record.guideAnalysisCache = object.getOptional<PlaybackGuideAnalysisCacheSummary>(u"guide_analysis_cache"_s);
    return record;
}

QJsonObject PlaybackReadinessDiagnostics::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"underrun_count"_s, underrunCount)
        .setOptional(u"drift_event_count"_s, driftEventCount)
        .setOptional(u"error_count"_s, errorCount)
        .setOptional(u"driver_available"_s, driverAvailable)
        .setOptional(u"metadata_provider_status"_s, metadataProviderStatus)
        .setOptional(u"guide_analysis_cache"_s, guideAnalysisCache);
}

// The nested summary is compared through its own operator, so the tolerance for composed and
// decomposed text also holds inside it.
bool PlaybackReadinessDiagnostics::operator==(const PlaybackReadinessDiagnostics& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}
