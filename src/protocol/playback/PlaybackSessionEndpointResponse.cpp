/*
 * Reads and writes the reply envelope and its two possible contents, the session payload and the
 * error record. The envelope decodes both through getOptional, which reaches their own fromJson,
 * and the payload hands the actual state on to PlaybackSessionState.
 */
#include "protocol/playback/PlaybackSessionEndpointResponse.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using cvl::json::Object;
using cvl::json::ObjectWriter;
using namespace Qt::Literals::StringLiterals;

PlaybackSessionResponseData PlaybackSessionResponseData::fromJson(const cvl::json::Value& value)
{
    const Object object = value.toObject();
    if (auto nested = object.optional(u"session"_s)) {
        return { PlaybackSessionState::fromJson(*nested) };
    }
    // The payload itself is taken as the state. As the state's fields are all optional, a payload
    // with none of its keys gives an empty state, not a failure.
    return { PlaybackSessionState::fromJson(value) };
}

QJsonObject PlaybackSessionResponseData::toJson() const
{
    return ObjectWriter().set(u"session"_s, session);
}

QString PlaybackSessionError::defaultCode()
{
    return u"PLAYBACK_SESSION_FAILED"_s;
}

QString PlaybackSessionError::defaultMessage()
{
    return u"Playback session request failed."_s;
}

PlaybackSessionError PlaybackSessionError::fromJson(const cvl::json::Value& value)
{
    const Object object = value.toObject();
    PlaybackSessionError error;
    error.code = object.getOr<QString>(u"code"_s, defaultCode());
    error.message = object.getOr<QString>(u"message"_s, defaultMessage());
    // Falls back to an empty map, so toJson then still writes a "details" key.
    error.details = object.getOr<std::map<QString, CTJSONValue>>(u"details"_s, {});
    return error;
}

QJsonObject PlaybackSessionError::toJson() const
{
    return ObjectWriter().set(u"code"_s, code).set(u"message"_s, message).set(u"details"_s, details);
}

bool PlaybackSessionError::operator==(const PlaybackSessionError& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}

PlaybackSessionEndpointResponse PlaybackSessionEndpointResponse::fromJson(const cvl::json::Value& value)
{
    const Object object = value.toObject();
    PlaybackSessionEndpointResponse response;
    response.ok = object.get<bool>(u"ok"_s);
    response.data = object.getOptional<PlaybackSessionResponseData>(u"data"_s);
    // Read whatever ok says, so a reply may carry data and error together.
    response.error = object.getOptional<PlaybackSessionError>(u"error"_s);
    return response;
}

QJsonObject PlaybackSessionEndpointResponse::toJson() const
{
    return ObjectWriter().set(u"ok"_s, ok).setOptional(u"data"_s, data).setOptional(u"error"_s, error);
}
