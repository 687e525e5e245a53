/*
 * Builds a job's completion report from a stream event or from its own JSON form, and writes that
 * form back. The output path is worked out only in fromStreamEvent; fromJson takes the stored one
 * as it stands.
 */
#include "protocol/EngineCompletionPayload.h"

#include "protocol/EngineJSONCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

EngineCompletionPayload EngineCompletionPayload::fromStreamEvent(const EngineStreamEventEnvelope& envelope)
{
    const EngineEventData& data = envelope.data;
    QString outputPath;
    if (data.result && data.result->outputALS) {
        outputPath = *data.result->outputALS;
    } else if (data.outputPath) {
        outputPath = *data.outputPath;
    } else if (data.result && data.result->projectFolder) {
        // Reached only when neither the Live set nor the data's path is present, so the path may
        // name a folder instead of a file.
        outputPath = *data.result->projectFolder;
    }
    // The values are matched by position. The first three are all text, so swapping them would
    // still compile.
    return EngineCompletionPayload { envelope.jobID, envelope.message, outputPath, data.result, envelope.sequence,
        envelope.timestamp };
}

EngineCompletionPayload EngineCompletionPayload::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EngineCompletionPayload payload;
    // These keys are camel case, unlike the engine's own "job_id" style, and must match toJson.
    payload.jobID = object.get<QString>(u"jobID"_s);
    payload.message = object.get<QString>(u"message"_s);
    payload.outputPath = object.get<QString>(u"outputPath"_s);
    payload.result = object.getOptional<EngineBuildResult>(u"result"_s);
    payload.sequence = object.getOptional<qint64>(u"sequence"_s);
    payload.timestamp = decodeOptionalEngineTimestamp(object, u"timestamp"_s);
    return payload;
}

QJsonObject EngineCompletionPayload::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"jobID"_s, jobID)
        .set(u"message"_s, message)
        .set(u"outputPath"_s, outputPath)
        .setOptional(u"result"_s, result)
        .setOptional(u"sequence"_s, sequence)
        .setOptional(u"timestamp"_s, timestamp);
}
