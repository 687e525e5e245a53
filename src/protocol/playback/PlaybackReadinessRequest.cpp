/*
 * Carries the body of a readiness request between a typed record and a JSON object, and compares
 * two such records. The reader and the writer spell the same keys independently, so a field added
 * to one must be added to the other and to the tuple that equality uses. Keys read with get must
 * be present, while those read with getOptional may be missing and then leave their member unset.
 */
#include "protocol/playback/PlaybackReadinessRequest.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessRequest PlaybackReadinessRequest::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // The member initialisers, such as stereo routing or a window of 0, are not fallbacks here:
    // each member that is not optional is overwritten by a required read below.
    PlaybackReadinessRequest request;
    request.manifestPath = object.getOptional<QString>(u"manifest_path"_s);
    request.stemsPath = object.get<QString>(u"stems_path"_s);
    // Unset is kept apart from false, so a reader can tell that the sender expressed no choice.
    request.autoCreateManifest = object.getOptional<bool>(u"auto_create_manifest"_s);
    request.title = object.getOptional<QString>(u"title"_s);
    request.songKey = object.getOptional<QString>(u"key"_s);
    request.bpm = object.getOptional<double>(u"bpm"_s);
    request.routingMode = object.get<PlaybackRoutingMode>(u"routing_mode"_s);
    request.outputDevice = object.getOptional<QString>(u"output_device"_s);
    request.runHeadroomSweep = object.get<bool>(u"run_headroom_sweep"_s);
    // The window is in milliseconds and the interval in seconds; neither is converted or
    // range-checked here.
    request.probeWindowMs = object.get<qint64>(u"probe_window_ms"_s);
    request.probeIntervalSeconds = object.get<qint64>(u"probe_interval_seconds"_s);
    request.probeSectionStarts = object.get<bool>(u"probe_section_starts"_s);
    request.routeProbeGainDb = object.getOptional<double>(u"route_probe_gain_db"_s);
    request.failOnClipping = object.get<bool>(u"fail_on_clipping"_s);
    request.allowPathOutput = object.get<bool>(u"allow_path_output"_s);
    request.viewModel = object.get<bool>(u"view_model"_s);
    return request;
}

QJsonObject PlaybackReadinessRequest::toJson() const
{
    // Optional members are handed over as they are, without a substitute value. Only bpm and
    // routeProbeGainDb are decimals, so only these two can raise the encoding error.
    return cvl::json::ObjectWriter()
        .setOptional(u"manifest_path"_s, manifestPath)
        .set(u"stems_path"_s, stemsPath)
        .setOptional(u"auto_create_manifest"_s, autoCreateManifest)
        .setOptional(u"title"_s, title)
        .setOptional(u"key"_s, songKey)
        .setOptional(u"bpm"_s, bpm)
        .set(u"routing_mode"_s, routingMode)
        .setOptional(u"output_device"_s, outputDevice)
        .set(u"run_headroom_sweep"_s, runHeadroomSweep)
        .set(u"probe_window_ms"_s, probeWindowMs)
        .set(u"probe_interval_seconds"_s, probeIntervalSeconds)
        .set(u"probe_section_starts"_s, probeSectionStarts)
        .setOptional(u"route_probe_gain_db"_s, routeProbeGainDb)
        .set(u"fail_on_clipping"_s, failOnClipping)
        .set(u"allow_path_output"_s, allowPathOutput)
        .set(u"view_model"_s, viewModel);
}

bool PlaybackReadinessRequest::operator==(const PlaybackReadinessRequest& other) const
{
    // A member left out of tied() would be ignored by this comparison.
    return cvl::playback::tiedEqual(tied(), other.tied());
}
