/*
 * Converts role summaries, and the track references nested in them, between JSON and plain
 * structs; each toJson writes the same snake_case keys that its fromJson reads.
 */
#include "model/AttachedALSRoleSummary.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

AttachedALSTrackReference AttachedALSTrackReference::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // The braces fill the struct by position, so the values must follow the order in which the
    // fields are declared. trackID and trackType share a type, so swapping them would still
    // compile.
    return AttachedALSTrackReference { object.getOptional<QString>(u"track_id"_s), object.get<QString>(u"name"_s),
        object.getOptional<qint64>(u"index"_s), object.getOptional<QString>(u"track_type"_s) };
}

QJsonObject AttachedALSTrackReference::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"track_id"_s, trackID)
        .set(u"name"_s, name)
        .setOptional(u"index"_s, index)
        .setOptional(u"track_type"_s, trackType);
}

AttachedALSRoleSummary AttachedALSRoleSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // A count of 5 beside three listed tracks stays 5 here and is written back as 5.
    return AttachedALSRoleSummary { object.get<qint64>(u"count"_s),
        object.get<std::vector<AttachedALSTrackReference>>(u"tracks"_s) };
}

QJsonObject AttachedALSRoleSummary::toJson() const
{
    return cvl::json::ObjectWriter().set(u"count"_s, count).set(u"tracks"_s, tracks);
}
