/*
 * Turns the engine's readiness reply into a typed record and back, compares records, and picks one
 * guide-analysis cache report from the three places that may hold one. Nested parts are read by
 * their own decoders and stored side by side without being reconciled. The cache report is worked
 * out from those stored parts on each call and is not kept, so it follows later changes to the
 * record.
 */
#include "protocol/playback/PlaybackReadinessResult.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessResult PlaybackReadinessResult::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessResult record;
    record.ok = object.getOptional<bool>(u"ok"_s);
    // The one key that must be present. The lenient reading covers unfamiliar words, not a missing
    // status.
    record.status = object.get<PlaybackReadinessStatus>(u"status"_s);
    record.summary = object.getOptional<PlaybackReadinessSummary>(u"summary"_s);
    record.manifest = object.getOptional<PlaybackReadinessManifestSummary>(u"manifest"_s);
    record.stems = object.getOptional<PlaybackReadinessStemsSummary>(u"stems"_s);
    record.routing = object.getOptional<PlaybackReadinessRoutingSummary>(u"routing"_s);
    record.gainStaging = object.getOptional<PlaybackReadinessGainStagingSummary>(u"gain_staging"_s);
    record.diagnostics = object.getOptional<PlaybackReadinessDiagnostics>(u"diagnostics"_s);
    // A missing list becomes an empty one, and toJson writes both lists unconditionally, so a
    // reply that lacked them gains them after a round trip.
    record.issues = object.getOr<std::vector<PlaybackReadinessIssue>>(u"issues"_s, {});
    record.recommendations = object.getOr<std::vector<PlaybackReadinessRecommendation>>(u"recommendations"_s, {});
    record.privacy = object.getOptional<PlaybackReadinessPrivacy>(u"privacy"_s);
    record.manifestSource = object.getOptional<PlaybackReadinessManifestSource>(u"manifest_source"_s);
    return record;
}

QJsonObject PlaybackReadinessResult::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"ok"_s, ok)
        .set(u"status"_s, status)
        .setOptional(u"summary"_s, summary)
        .setOptional(u"manifest"_s, manifest)
        .setOptional(u"stems"_s, stems)
        .setOptional(u"routing"_s, routing)
        .setOptional(u"gain_staging"_s, gainStaging)
        .setOptional(u"diagnostics"_s, diagnostics)
        .set(u"issues"_s, issues)
        .set(u"recommendations"_s, recommendations)
        .setOptional(u"privacy"_s, privacy)
        .setOptional(u"manifest_source"_s, manifestSource);
}

bool PlaybackReadinessResult::operator==(const PlaybackReadinessResult& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}

namespace {

// The flat cache fields of the manifest summary and of the manifest source share their names.
template <typename Flat> bool reportsCacheFacts(const Flat& flat)
{
    // This tests presence, not truth: a cache hit reported as false still counts as a fact. The
    // fields are the same seven that cacheSummaryFrom copies, and the two lists must stay in step,
    // or a report made up solely of an untested field would be passed over.
    return flat.guideAnalysisCacheStatus || flat.guideAnalysisCacheHit || flat.guideAnalysisUsedCachedSections
        || flat.guideAnalysisRuntimeUsed || flat.guideAnalysisRuntimeAvailable || flat.guideAnalysisCacheReadable
        || flat.guideAnalysisCacheWriteable;
}

template <typename Flat> PlaybackGuideAnalysisCacheSummary cacheSummaryFrom(const Flat& flat)
{
    // The key is not set here because this template also serves the manifest source, which has
    // none; the manifest branch adds it afterwards.
    PlaybackGuideAnalysisCacheSummary summary;
    summary.status = flat.guideAnalysisCacheStatus;
    summary.hit = flat.guideAnalysisCacheHit;
    summary.readable = flat.guideAnalysisCacheReadable;
    summary.writeable = flat.guideAnalysisCacheWriteable;
    summary.usedCachedSections = flat.guideAnalysisUsedCachedSections;
    summary.runtimeUsed = flat.guideAnalysisRuntimeUsed;
    summary.runtimeAvailable = flat.guideAnalysisRuntimeAvailable;
    return summary;
}

} // namespace

std::optional<PlaybackGuideAnalysisCacheSummary> PlaybackReadinessResult::guideAnalysisCacheSummary() const
{
    // Sources are chosen whole and never merged. If the diagnostics summary holds only a hit flag,
    // a status in the manifest is not used to complete it.
    if (diagnostics && diagnostics->guideAnalysisCache) {
        return diagnostics->guideAnalysisCache;
    }
    // The key alone is not a report of the cache's state, so it does not make the manifest win.
    if (manifest && reportsCacheFacts(*manifest)) {
        PlaybackGuideAnalysisCacheSummary summary = cacheSummaryFrom(*manifest);
        summary.key = manifest->guideAnalysisCacheKey;
        return summary;
    }
    // For example, a manifest with only a cache key and a source with a hit of false end up here:
    // the result has the false hit and no key.
    if (manifestSource && reportsCacheFacts(*manifestSource)) {
        return cacheSummaryFrom(*manifestSource);
    }
    // No source reported anything, which differs from a summary whose fields are all unset.
    return std::nullopt;
}
