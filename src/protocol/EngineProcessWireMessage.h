#pragma once

// A structured message of the engine helper: a JSON object with at least a "type", written as one
// line of its standard output or standard error. The engine host also builds one from an event
// line ("__CVL_EVENT__" followed by a job event).

#include "protocol/EngineCompletionPayload.h"
#include "protocol/EngineProgressPayload.h"
#include "protocol/EngineStatusResponse.h"
#include "protocol/EngineStreamEventEnvelope.h"
#include "protocol/EngineStructuredErrorPayload.h"

#include "support/json/JsonDecoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

struct EngineProcessWireMessage {
    std::optional<QString> channel;
    QString type;
    std::optional<QString> message;
    std::optional<QDateTime> timestamp;
    std::optional<EngineStatusResponse> health;
    std::optional<EngineProgressPayload> progress;
    std::optional<EngineCompletionPayload> completion;
    std::optional<EngineStructuredErrorPayload> error;

    bool operator==(const EngineProcessWireMessage&) const = default;

    // The message for an event line read from the stream named `channel` ("engine.stdout" or
    // "engine.stderr"): exactly one payload, a completion for "job.completed", a failure for a type
    // containing "failed" or "cancelled" (compared in lower case), otherwise progress.
    static EngineProcessWireMessage fromStreamEvent(const EngineStreamEventEnvelope& envelope, QString channel);

    static EngineProcessWireMessage fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
