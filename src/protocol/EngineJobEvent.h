#pragma once

// One job event as the application follows it: progress, a log line, the completion or the
// failure. Built in memory by the engine host's readers and by the generation flow; no JSON form.

#include "protocol/EngineCompletionPayload.h"
#include "protocol/EngineLogEntry.h"
#include "protocol/EngineProgressPayload.h"
#include "protocol/EngineStructuredErrorPayload.h"

#include <QString>

#include <optional>
#include <variant>

class EngineJobEvent {
public:
    enum class Kind { progress, log, completed, failed };

    static EngineJobEvent progress(EngineProgressPayload payload);
    // `sequence`: the engine's number for the line, when it sent one.
    static EngineJobEvent log(EngineLogEntry entry, std::optional<qint64> sequence = std::nullopt);
    static EngineJobEvent completed(EngineCompletionPayload payload);
    static EngineJobEvent failed(EngineStructuredErrorPayload error);

    [[nodiscard]] Kind kind() const;
    // The payload of that case, or null for another case.
    [[nodiscard]] const EngineProgressPayload* progressPayload() const;
    [[nodiscard]] const EngineLogEntry* logEntry() const;
    [[nodiscard]] const EngineCompletionPayload* completionPayload() const;
    [[nodiscard]] const EngineStructuredErrorPayload* failure() const;

    // The job the event names: always present for progress and completion (possibly empty).
    [[nodiscard]] std::optional<QString> jobID() const;
    // A log line's only when the engine numbered it.
    [[nodiscard]] std::optional<qint64> sequence() const;
    // Fills in a missing job identifier (an empty one for progress and completion, an absent one for
    // log lines and failures); an event that names a job is never relabelled.
    [[nodiscard]] EngineJobEvent withJobID(const QString& jobID) const;

    bool operator==(const EngineJobEvent&) const = default;

private:
    using Payload
        = std::variant<EngineProgressPayload, EngineLogEntry, EngineCompletionPayload, EngineStructuredErrorPayload>;
    explicit EngineJobEvent(Payload payload)
        : m_payload(std::move(payload))
    {
    }

    Payload m_payload;
    std::optional<qint64> m_logSequence;
};
