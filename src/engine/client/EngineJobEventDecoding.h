#pragma once

// One server-sent event of a job's stream turned into an EngineJobEvent: the payload must be
// UTF-8 and one engine event envelope; the envelope's type (else the event's name, else
// "message") picks log, completion, failure or progress.

#include "protocol/EngineJobEvent.h"

#include "engine/client/EngineEventStreamParser.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Throws TypedEngineClientError::invalidEventPayload.
[[nodiscard]] EngineJobEvent decodeEngineJobEvent(const std::optional<QString>& eventName, const QByteArray& payload);

// The events of one job read off the body of its event stream, chunk by chunk as it arrives: each
// event decoded, one that cannot be (or is too large) as a `failed` event. A job ends once: after
// its first completion or failure, whatever else the body holds (a repeat, a malformed frame) is
// not read.
class EngineJobEventReader {
public:
    // `onPayload` hears the length of each event's data before it is decoded (for a debug log).
    explicit EngineJobEventReader(std::function<void(qsizetype)> onPayload = {});

    // The events that `chunk` completed, in order; none once the job has ended. `stop` is asked
    // before each line: true drops the rest of the chunk.
    std::vector<EngineJobEvent> feed(QByteArrayView chunk, const std::function<bool()>& stop = {});
    // The end of the body: the event its last lines completed, or, when the body held no event at
    // all, a failure saying so. Nothing once the job has ended.
    std::vector<EngineJobEvent> finish();

    [[nodiscard]] bool ended() const { return m_ended; }

private:
    bool dispatch(const EngineEventStreamParser::PendingEvent& pending, std::vector<EngineJobEvent>& out);

    std::function<void(qsizetype)> m_onPayload;
    EngineEventStreamParser m_parser;
    bool m_ended = false;
};
