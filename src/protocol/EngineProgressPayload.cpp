/*
 * Makes progress reports from job events and converts them to and from JSON, with the same
 * camel-case keys in both directions.
 */
#include "protocol/EngineProgressPayload.h"

#include "protocol/EngineJSONCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

EngineProgressPayload EngineProgressPayload::fromStreamEvent(const EngineStreamEventEnvelope& envelope)
{
    // The values are matched to the members by position, so this list must follow their order of
    // declaration. The two empty ones are currentStep and totalSteps; since sequence has the same
    // type, a swap among the three would still compile.
    return EngineProgressPayload { envelope.jobID, envelope.type, envelope.state, envelope.message, std::nullopt,
        std::nullopt, envelope.sequence, envelope.data, envelope.timestamp };
}

EngineProgressPayload EngineProgressPayload::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EngineProgressPayload payload;
    payload.jobID = object.get<QString>(u"jobID"_s);
    payload.eventType = object.get<QString>(u"eventType"_s);
    payload.state = object.getOptional<QString>(u"state"_s);
    payload.label = object.get<QString>(u"label"_s);
    payload.currentStep = object.getOptional<qint64>(u"currentStep"_s);
    payload.totalSteps = object.getOptional<qint64>(u"totalSteps"_s);
    payload.sequence = object.getOptional<qint64>(u"sequence"_s);
    // Unlike the step counts, the data member is not optional, so it is read with get and written
    // even when it holds nothing.
    payload.data = object.get<EngineEventData>(u"data"_s);
    payload.timestamp = decodeOptionalEngineTimestamp(object, u"timestamp"_s);
    return payload;
}

QJsonObject EngineProgressPayload::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"jobID"_s, jobID)
        .set(u"eventType"_s, eventType)
        .setOptional(u"state"_s, state)
        .set(u"label"_s, label)
        .setOptional(u"currentStep"_s, currentStep)
        .setOptional(u"totalSteps"_s, totalSteps)
        .setOptional(u"sequence"_s, sequence)
        .set(u"data"_s, data)
        .setOptional(u"timestamp"_s, timestamp);
}
