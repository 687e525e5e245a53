/*
 * Converts the engine's status reply to and from JSON. The reply is built from nested records: one
 * runtime description and a list of job summaries, each with its own fromJson and toJson. Within
 * each pair the snake-case keys must stay alike, or what one side writes the other will not find.
 */
#include "protocol/EngineStatusResponse.h"

#include "protocol/EngineJSONCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

// Reads one entry of the status reply's "jobs" list. Just the id and the status are plain members;
// the others are optional, so a summary can tell an absent value from an empty one.
EngineJobSummary EngineJobSummary::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EngineJobSummary summary;
    summary.jobID = object.get<QString>(u"job_id"_s);
    summary.status = object.get<QString>(u"status"_s);
    // Timestamps go through the shared decoding helper instead of getOptional, here and in the
    // status itself.
    summary.createdAt = decodeOptionalEngineTimestamp(object, u"created_at"_s);
    summary.updatedAt = decodeOptionalEngineTimestamp(object, u"updated_at"_s);
    summary.projectName = object.getOptional<QString>(u"project_name"_s);
    summary.source = object.getOptional<QString>(u"source"_s);
    summary.lastEvent = object.getOptional<EngineStreamEventEnvelope>(u"last_event"_s);
    // Optional, so that a job with no exit code is not mistaken for one that ended with code 0.
    summary.exitCode = object.getOptional<qint64>(u"exit_code"_s);
    summary.stage = object.getOptional<QString>(u"stage"_s);
    return summary;
}

QJsonObject EngineJobSummary::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"job_id"_s, jobID)
        .set(u"status"_s, status)
        .setOptional(u"created_at"_s, createdAt)
        .setOptional(u"updated_at"_s, updatedAt)
        .setOptional(u"project_name"_s, projectName)
        .setOptional(u"source"_s, source)
        .setOptional(u"last_event"_s, lastEvent)
        .setOptional(u"exit_code"_s, exitCode)
        .setOptional(u"stage"_s, stage);
}

// Reads the "engine" object of the status. The process id and the port are read as 64-bit
// integers, the build number as text.
EngineStatusResponse::Runtime EngineStatusResponse::Runtime::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    Runtime runtime;
    runtime.name = object.get<QString>(u"name"_s);
    runtime.version = object.get<QString>(u"version"_s);
    runtime.buildNumber = object.getOptional<QString>(u"build_number"_s);
    runtime.architecture = object.getOptional<QString>(u"architecture"_s);
    runtime.pythonVersion = object.getOptional<QString>(u"python_version"_s);
    runtime.lockID = object.getOptional<QString>(u"lock_id"_s);
    runtime.pid = object.get<qint64>(u"pid"_s);
    runtime.host = object.get<QString>(u"host"_s);
    runtime.port = object.get<qint64>(u"port"_s);
    return runtime;
}

QJsonObject EngineStatusResponse::Runtime::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"name"_s, name)
        .set(u"version"_s, version)
        .setOptional(u"build_number"_s, buildNumber)
        .setOptional(u"architecture"_s, architecture)
        .setOptional(u"python_version"_s, pythonVersion)
        .setOptional(u"lock_id"_s, lockID)
        .set(u"pid"_s, pid)
        .set(u"host"_s, host)
        .set(u"port"_s, port);
}

// Decodes the outer object and, through it, the runtime and the job summaries.
EngineStatusResponse EngineStatusResponse::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EngineStatusResponse status;
    status.state = object.get<QString>(u"state"_s);
    status.engine = object.get<Runtime>(u"engine"_s);
    // The id is not looked up in the jobs list, so a caller must be ready for one that matches no
    // entry.
    status.activeJobID = object.getOptional<QString>(u"active_job_id"_s);
    // A plain list, not an optional one: an engine without jobs is represented by an empty list.
    status.jobs = object.get<std::vector<EngineJobSummary>>(u"jobs"_s);
    status.timestamp = decodeOptionalEngineTimestamp(object, u"timestamp"_s);
    status.journalProblem = object.getOptional<QString>(u"journal_problem"_s);
    return status;
}

// The nested runtime and jobs are handed to the writer as they are, so a key inside them is
// changed in their own toJson, not here.
QJsonObject EngineStatusResponse::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"state"_s, state)
        .set(u"engine"_s, engine)
        .setOptional(u"active_job_id"_s, activeJobID)
        .set(u"jobs"_s, jobs)
        .setOptional(u"timestamp"_s, timestamp)
        .setOptional(u"journal_problem"_s, journalProblem);
}
