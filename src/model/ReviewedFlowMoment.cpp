/*
 * Converts a flow moment to and from JSON; ReviewedSong nests the same object under
 * "flow_moment_after", so changing a key here changes the song's JSON too.
 */
#include "model/ReviewedFlowMoment.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

ReviewedFlowMoment ReviewedFlowMoment::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    return ReviewedFlowMoment { object.get<QUuid>(u"id"_s), object.get<QString>(u"title"_s),
        object.getOptional<QString>(u"notes"_s) };
}

QJsonObject ReviewedFlowMoment::toJson() const
{
    return cvl::json::ObjectWriter().set(u"id"_s, id).set(u"title"_s, title).setOptional(u"notes"_s, notes);
}
