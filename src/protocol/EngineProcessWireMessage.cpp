/*
 * Builds wire messages in two ways, from a job event or from JSON, and writes them as JSON. The
 * event route sorts the event by its type and fills one payload; the JSON route takes whichever
 * payloads are there.
 */
#include "protocol/EngineProcessWireMessage.h"

#include "protocol/EngineJSONCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

EngineProcessWireMessage EngineProcessWireMessage::fromStreamEvent(
    const EngineStreamEventEnvelope& envelope, QString channel)
{
    EngineProcessWireMessage out;
    out.channel = std::move(channel);
    out.type = envelope.type;
    out.message = envelope.message;
    out.timestamp = envelope.timestamp;
    // The lower-case copy serves the comparisons alone; the message keeps the type as it was
    // spelled.
    const QString kind = envelope.type.toLower();
    // Completion needs the exact name, while failure needs just a part of it: "Job.Completed" is a
    // completion, "stems.failed.final" an error, and "job.completed.partial" is progress.
    if (kind == u"job.completed"_s) {
        out.completion = EngineCompletionPayload::fromStreamEvent(envelope);
    } else if (kind.contains(u"failed"_s) || kind.contains(u"cancelled"_s)) {
        out.error = EngineStructuredErrorPayload::fromStreamEvent(envelope, envelope.type);
    } else {
        out.progress = EngineProgressPayload::fromStreamEvent(envelope);
    }
    return out;
}

// The four payloads are read independently of each other and of the type, so a decoded message may
// hold several or none.
EngineProcessWireMessage EngineProcessWireMessage::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EngineProcessWireMessage message;
    message.channel = object.getOptional<QString>(u"channel"_s);
    message.type = object.get<QString>(u"type"_s);
    message.message = object.getOptional<QString>(u"message"_s);
    message.timestamp = decodeOptionalEngineTimestamp(object, u"timestamp"_s);
    message.health = object.getOptional<EngineStatusResponse>(u"health"_s);
    message.progress = object.getOptional<EngineProgressPayload>(u"progress"_s);
    message.completion = object.getOptional<EngineCompletionPayload>(u"completion"_s);
    message.error = object.getOptional<EngineStructuredErrorPayload>(u"error"_s);
    return message;
}

QJsonObject EngineProcessWireMessage::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"channel"_s, channel)
        .set(u"type"_s, type)
        .setOptional(u"message"_s, message)
        .setOptional(u"timestamp"_s, timestamp)
        .setOptional(u"health"_s, health)
        .setOptional(u"progress"_s, progress)
        .setOptional(u"completion"_s, completion)
        .setOptional(u"error"_s, error);
}
