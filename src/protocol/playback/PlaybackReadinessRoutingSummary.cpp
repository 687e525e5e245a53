/*
 * Reads, writes and compares the engine's account of output routing. Each read is optional, so an
 * empty object gives a record with nothing set, while a present value of the wrong kind is still
 * an error. Texts are stored without being interpreted, so a word unknown here survives reading
 * and writing.
 */
#include "protocol/playback/PlaybackReadinessRoutingSummary.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessRoutingSummary PlaybackReadinessRoutingSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessRoutingSummary record;
    record.routingMode = object.getOptional<QString>(u"routing_mode"_s);
    record.outputDeviceRequested = object.getOptional<QString>(u"output_device_requested"_s);
    record.outputDeviceStatus = object.getOptional<QString>(u"output_device_status"_s);
    // The two channel counts are stored independently and never compared: 4 required with 2
    // available is decoded like any other pair, and the judgement is left to the status texts.
    record.outputChannelsRequired = object.getOptional<qint64>(u"output_channels_required"_s);
    record.outputChannelsAvailable = object.getOptional<qint64>(u"output_channels_available"_s);
    record.routeValidationStatus = object.getOptional<QString>(u"route_validation_status"_s);
    record.multioutStatus = object.getOptional<QString>(u"multiout_status"_s);
    return record;
}

QJsonObject PlaybackReadinessRoutingSummary::toJson() const
{
    // Each key must match its counterpart in fromJson, or the value is lost on a round trip.
    return cvl::json::ObjectWriter()
        .setOptional(u"routing_mode"_s, routingMode)
        .setOptional(u"output_device_requested"_s, outputDeviceRequested)
        .setOptional(u"output_device_status"_s, outputDeviceStatus)
        .setOptional(u"output_channels_required"_s, outputChannelsRequired)
        .setOptional(u"output_channels_available"_s, outputChannelsAvailable)
        .setOptional(u"route_validation_status"_s, routeValidationStatus)
        .setOptional(u"multiout_status"_s, multioutStatus);
}

bool PlaybackReadinessRoutingSummary::operator==(const PlaybackReadinessRoutingSummary& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}
