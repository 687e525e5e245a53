/*
 * Decodes and encodes the readiness reply from the outside in: the envelope reads its data and
 * error records, and the data reads the verdict and its optional additions. The envelope and the
 * verdict have required fields, whereas the error record fills its gaps with defaults.
 */
#include "protocol/playback/PlaybackReadinessEndpointResponse.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using cvl::json::Object;
using cvl::json::ObjectWriter;
using namespace Qt::Literals::StringLiterals;

QString PlaybackReadinessError::defaultCode()
{
    return u"PLAYBACK_READINESS_FAILED"_s;
}

QString PlaybackReadinessError::defaultMessage()
{
    return u"Playback readiness check failed."_s;
}

PlaybackReadinessError PlaybackReadinessError::fromJson(const cvl::json::Value& value)
{
    const Object object = value.toObject();
    PlaybackReadinessError error;
    // An empty error object {} thus gives the default code, the default message and no details.
    error.code = object.getOr<QString>(u"code"_s, defaultCode());
    error.message = object.getOr<QString>(u"message"_s, defaultMessage());
    error.details = object.getOr<std::map<QString, CTJSONValue>>(u"details"_s, {});
    return error;
}

QJsonObject PlaybackReadinessError::toJson() const
{
    return ObjectWriter().set(u"code"_s, code).set(u"message"_s, message).set(u"details"_s, details);
}

// The keys of `details` are matched by canonical equivalence too, whatever their order in the two
// maps.
bool PlaybackReadinessError::operator==(const PlaybackReadinessError& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}

PlaybackReadinessData PlaybackReadinessData::fromJson(const cvl::json::Value& value)
{
    const Object object = value.toObject();
    PlaybackReadinessData data;
    // The verdict is the one required part, so a data object without it does not decode.
    data.readiness = object.get<PlaybackReadinessResult>(u"readiness"_s);
    data.viewModel = object.getOptional<PlaybackReadinessViewModelPayload>(u"view_model"_s);
    data.manifestSource = object.getOptional<PlaybackReadinessManifestSource>(u"manifest_source"_s);
    return data;
}

QJsonObject PlaybackReadinessData::toJson() const
{
    return ObjectWriter()
        .set(u"readiness"_s, readiness)
        .setOptional(u"view_model"_s, viewModel)
        .setOptional(u"manifest_source"_s, manifestSource);
}

PlaybackReadinessEndpointResponse PlaybackReadinessEndpointResponse::fromJson(const cvl::json::Value& value)
{
    const Object object = value.toObject();
    PlaybackReadinessEndpointResponse response;
    // `ok` alone is required. {"ok": false} reads with neither data nor error, while {"ok": false,
    // "error": {}} carries an error record made of defaults.
    response.ok = object.get<bool>(u"ok"_s);
    response.data = object.getOptional<PlaybackReadinessData>(u"data"_s);
    response.error = object.getOptional<PlaybackReadinessError>(u"error"_s);
    return response;
}

QJsonObject PlaybackReadinessEndpointResponse::toJson() const
{
    return ObjectWriter().set(u"ok"_s, ok).setOptional(u"data"_s, data).setOptional(u"error"_s, error);
}
