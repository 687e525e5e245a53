/*
 * Converts the request for a new session between its JSON object and the struct, with the same
 * keys in both directions. Plain members go through get and set, std::optional members through
 * getOptional and setOptional. A new field has to be added to fromJson, toJson and tied(), or it
 * is lost on the way or ignored by equality.
 */
#include "protocol/playback/PlaybackSessionCreateRequest.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackSessionCreateRequest PlaybackSessionCreateRequest::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackSessionCreateRequest request;
    request.stemsPath = object.get<QString>(u"stems_path"_s);
    request.autoCreateManifest = object.get<bool>(u"auto_create_manifest"_s);
    request.title = object.getOptional<QString>(u"title"_s);
    request.songKey = object.getOptional<QString>(u"key"_s);
    request.bpm = object.getOptional<double>(u"bpm"_s);
    // Goes through Decode<PlaybackRoutingMode>, so "Stereo" ends in that decoder's fail instead of
    // falling back to the member's stereo default. The driver below is read the same way.
    request.routingMode = object.get<PlaybackRoutingMode>(u"routing_mode"_s);
    request.routeProbeGainDb = object.getOptional<double>(u"route_probe_gain_db"_s);
    request.driver = object.get<PlaybackSessionDriver>(u"driver"_s);
    request.outputDevice = object.getOptional<QString>(u"output_device"_s);
    request.masterGainDb = object.get<double>(u"master_gain_db"_s);
    request.allowPathOutput = object.get<bool>(u"allow_path_output"_s);
    return request;
}

QJsonObject PlaybackSessionCreateRequest::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"stems_path"_s, stemsPath)
        .set(u"auto_create_manifest"_s, autoCreateManifest)
        .setOptional(u"title"_s, title)
        .setOptional(u"key"_s, songKey)
        .setOptional(u"bpm"_s, bpm)
        .set(u"routing_mode"_s, routingMode)
        .setOptional(u"route_probe_gain_db"_s, routeProbeGainDb)
        .set(u"driver"_s, driver)
        .setOptional(u"output_device"_s, outputDevice)
        .set(u"master_gain_db"_s, masterGainDb)
        .set(u"allow_path_output"_s, allowPathOutput);
}

bool PlaybackSessionCreateRequest::operator==(const PlaybackSessionCreateRequest& other) const
{
    // tied() holds references, not copies, so the tuples are only good while both requests live.
    return cvl::playback::tiedEqual(tied(), other.tied());
}
