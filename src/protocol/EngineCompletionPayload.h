#pragma once

// The completion report of a job.

#include "protocol/EngineBuildResult.h"
#include "protocol/EngineStreamEventEnvelope.h"

#include "support/json/JsonDecoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

struct EngineCompletionPayload {
    QString jobID;
    QString message;
    QString outputPath;
    std::optional<EngineBuildResult> result;
    std::optional<qint64> sequence;
    std::optional<QDateTime> timestamp;

    bool operator==(const EngineCompletionPayload&) const = default;

    // The output path is the first present of the result's Live set, the data's output path and the
    // result's project folder (an empty text that is present counts), else empty.
    static EngineCompletionPayload fromStreamEvent(const EngineStreamEventEnvelope& envelope);

    static EngineCompletionPayload fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
