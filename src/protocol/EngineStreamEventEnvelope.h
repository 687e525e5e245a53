#pragma once

// One job event as the engine writes it. The same object arrives by three roads: an event of the
// job's event stream, the text after "__CVL_EVENT__" on a helper output line, and the last event of
// a job in the status reply.

#include "protocol/EngineBuildResult.h"
#include "protocol/StemMatchResult.h"

#include "support/json/JsonDecoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>

// The event's details; every member is optional, so {} is a valid value.
struct EngineEventData {
    std::optional<QString> stream;
    std::optional<qint64> pid;
    std::optional<qint64> songCount;
    std::optional<QString> serviceTypeID;
    std::optional<QString> planID;
    std::optional<QString> projectName;
    std::optional<QString> outputPath;
    std::optional<qint64> exitCode;
    std::optional<QString> code;
    std::optional<std::map<QString, QString>> details;
    std::optional<QString> traceback;
    std::optional<EngineBuildResult> result;
    std::optional<StemMatchResult> matchResult;
    // The job's stage when the event was written ("queued", "inspecting", "listening", "collecting",
    // "writing", "completed", "failed", "cancelled"), and a step's figures.
    std::optional<QString> stage;
    std::optional<qint64> songIndex;
    std::optional<QString> songTitle;
    std::optional<qint64> tracksWired;
    std::optional<qint64> stemsCarried;
    std::optional<qint64> stemsTotal;
    std::optional<qint64> bytesCarried;
    std::optional<qint64> bytesTotal;

    bool operator==(const EngineEventData&) const = default;

    static EngineEventData fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

struct EngineStreamEventEnvelope {
    std::optional<qint64> sequence;
    QString jobID;
    QString type;
    QString message;
    std::optional<QString> state;
    EngineEventData data;
    std::optional<QDateTime> timestamp;

    bool operator==(const EngineStreamEventEnvelope&) const = default;

    static EngineStreamEventEnvelope fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
