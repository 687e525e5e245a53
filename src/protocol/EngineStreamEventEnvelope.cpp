/*
 * Converts a job event between the engine's JSON and the typed structs, in both directions.
 * EngineStreamEventEnvelope::fromJson reads the outer fields and decodes the nested "data" object
 * as EngineEventData, whose "result" and "match_result" are decoded as types of their own. The two
 * toJson methods write the same keys back. The snake_case key strings stand once in a reader and
 * once in a writer, so a renamed or added field has to be changed in both.
 */
#include "protocol/EngineStreamEventEnvelope.h"

#include "protocol/EngineJSONCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

// A missing member stays an empty optional and so differs from a real zero: no "stems_carried" is
// not the same as 0 stems carried. Figures are taken as they come, with no check that a carried
// count stays within its total.
EngineEventData EngineEventData::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EngineEventData data;
    data.stream = object.getOptional<QString>(u"stream"_s);
    data.pid = object.getOptional<qint64>(u"pid"_s);
    data.songCount = object.getOptional<qint64>(u"song_count"_s);
    data.serviceTypeID = object.getOptional<QString>(u"service_type_id"_s);
    data.planID = object.getOptional<QString>(u"plan_id"_s);
    data.projectName = object.getOptional<QString>(u"project_name"_s);
    data.outputPath = object.getOptional<QString>(u"output_path"_s);
    data.exitCode = object.getOptional<qint64>(u"exit_code"_s);
    data.code = object.getOptional<QString>(u"code"_s);
    data.details = object.getOptional<std::map<QString, QString>>(u"details"_s);
    data.traceback = object.getOptional<QString>(u"traceback"_s);
    data.result = object.getOptional<EngineBuildResult>(u"result"_s);
    data.matchResult = object.getOptional<StemMatchResult>(u"match_result"_s);
    data.stage = object.getOptional<QString>(u"stage"_s);
    data.songIndex = object.getOptional<qint64>(u"song_index"_s);
    data.songTitle = object.getOptional<QString>(u"song_title"_s);
    data.tracksWired = object.getOptional<qint64>(u"tracks_wired"_s);
    data.stemsCarried = object.getOptional<qint64>(u"stems_carried"_s);
    data.stemsTotal = object.getOptional<qint64>(u"stems_total"_s);
    data.bytesCarried = object.getOptional<qint64>(u"bytes_carried"_s);
    data.bytesTotal = object.getOptional<qint64>(u"bytes_total"_s);
    return data;
}

// Each key must match the one fromJson reads into the same member, or the value is lost on a round
// trip.
QJsonObject EngineEventData::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"stream"_s, stream)
        .setOptional(u"pid"_s, pid)
        .setOptional(u"song_count"_s, songCount)
        .setOptional(u"service_type_id"_s, serviceTypeID)
        .setOptional(u"plan_id"_s, planID)
        .setOptional(u"project_name"_s, projectName)
        .setOptional(u"output_path"_s, outputPath)
        .setOptional(u"exit_code"_s, exitCode)
        .setOptional(u"code"_s, code)
        .setOptional(u"details"_s, details)
        .setOptional(u"traceback"_s, traceback)
        .setOptional(u"result"_s, result)
        .setOptional(u"match_result"_s, matchResult)
        .setOptional(u"stage"_s, stage)
        .setOptional(u"song_index"_s, songIndex)
        .setOptional(u"song_title"_s, songTitle)
        .setOptional(u"tracks_wired"_s, tracksWired)
        .setOptional(u"stems_carried"_s, stemsCarried)
        .setOptional(u"stems_total"_s, stemsTotal)
        .setOptional(u"bytes_carried"_s, bytesCarried)
        .setOptional(u"bytes_total"_s, bytesTotal);
}

EngineStreamEventEnvelope EngineStreamEventEnvelope::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EngineStreamEventEnvelope envelope;
    // Without a number the event cannot be placed in order; GenerationJob::admit then lets it
    // through unless the job has finished.
    envelope.sequence = object.getOptional<qint64>(u"sequence"_s);
    envelope.jobID = object.get<QString>(u"job_id"_s);
    envelope.type = object.get<QString>(u"type"_s);
    envelope.message = object.get<QString>(u"message"_s);
    envelope.state = object.getOptional<QString>(u"state"_s);
    envelope.data = object.get<EngineEventData>(u"data"_s);
    envelope.timestamp = decodeOptionalEngineTimestamp(object, u"timestamp"_s);
    return envelope;
}

QJsonObject EngineStreamEventEnvelope::toJson() const
{
    // The four fields that fromJson reads with get are written with set, "data" included even when
    // its members are all empty, so the output can be read back.
    return cvl::json::ObjectWriter()
        .setOptional(u"sequence"_s, sequence)
        .set(u"job_id"_s, jobID)
        .set(u"type"_s, type)
        .set(u"message"_s, message)
        .setOptional(u"state"_s, state)
        .set(u"data"_s, data)
        .setOptional(u"timestamp"_s, timestamp);
}
