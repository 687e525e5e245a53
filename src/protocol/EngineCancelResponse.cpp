/*
 * Converts the cancel reply between JSON and its struct; both members are read with get, not
 * getOptional, and keep the same keys each way.
 */
#include "protocol/EngineCancelResponse.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

EngineCancelResponse EngineCancelResponse::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    return { object.get<QString>(u"job_id"_s), object.get<QString>(u"status"_s) };
}

QJsonObject EngineCancelResponse::toJson() const
{
    return cvl::json::ObjectWriter().set(u"job_id"_s, jobID).set(u"status"_s, status);
}
