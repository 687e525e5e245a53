/*
 * Converts the reply to an accepted generation between JSON and its struct; the events address is
 * the one member that may be absent.
 */
#include "protocol/EngineGenerationAcceptedResponse.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

EngineGenerationAcceptedResponse EngineGenerationAcceptedResponse::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // Values go in by position; job and status are both text, so a swap would compile unnoticed.
    return { object.get<QString>(u"job_id"_s), object.get<QString>(u"status"_s),
        object.getOptional<QString>(u"events_url"_s) };
}

QJsonObject EngineGenerationAcceptedResponse::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"job_id"_s, jobID)
        .set(u"status"_s, status)
        .setOptional(u"events_url"_s, eventsURL);
}
