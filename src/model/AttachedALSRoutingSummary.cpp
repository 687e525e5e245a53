/*
 * Decodes and encodes the routing of an attached Live set, a summary object with a list of
 * external output objects nested in it. Both types start from a default-constructed struct and
 * fill it key by key. Readers and writers spell out the same snake_case keys separately, so a key
 * renamed on one side only would no longer survive a round trip.
 */
#include "model/AttachedALSRoutingSummary.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

AttachedALSExternalOutput AttachedALSExternalOutput::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    AttachedALSExternalOutput output;
    output.trackID = object.getOptional<QString>(u"track_id"_s);
    // The name is the one required key of an output; the other five may be absent.
    output.name = object.get<QString>(u"name"_s);
    output.kind = object.getOptional<QString>(u"kind"_s);
    output.outputLabel = object.getOptional<QString>(u"output_label"_s);
    output.outputPair = object.getOptional<QString>(u"output_pair"_s);
    output.outputTarget = object.getOptional<QString>(u"output_target"_s);
    return output;
}

QJsonObject AttachedALSExternalOutput::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"track_id"_s, trackID)
        .set(u"name"_s, name)
        .setOptional(u"kind"_s, kind)
        .setOptional(u"output_label"_s, outputLabel)
        .setOptional(u"output_pair"_s, outputPair)
        .setOptional(u"output_target"_s, outputTarget);
}

AttachedALSRoutingSummary AttachedALSRoutingSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    AttachedALSRoutingSummary summary;
    summary.readable = object.get<bool>(u"readable"_s);
    // The counts are independent of the list below: an external_count of 2 beside an empty
    // external_outputs is kept, and an absent count stays absent instead of becoming 0.
    summary.externalCount = object.getOptional<qint64>(u"external_count"_s);
    summary.returnCount = object.getOptional<qint64>(u"return_count"_s);
    summary.externalOutputs = object.get<std::vector<AttachedALSExternalOutput>>(u"external_outputs"_s);
    return summary;
}

QJsonObject AttachedALSRoutingSummary::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"readable"_s, readable)
        .setOptional(u"external_count"_s, externalCount)
        .setOptional(u"return_count"_s, returnCount)
        .set(u"external_outputs"_s, externalOutputs);
}
