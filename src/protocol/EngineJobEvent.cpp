/*
 * Wraps one of four payloads in a variant and answers common questions, such as job and sequence,
 * whichever payload is held. Factories choose the alternative by index, kind() reads that index
 * back, and the accessors look it up by type. A log line's sequence is kept beside the variant,
 * because it is passed in separately from the entry.
 */
#include "protocol/EngineJobEvent.h"

EngineJobEvent EngineJobEvent::progress(EngineProgressPayload payload)
{
    return EngineJobEvent(Payload(std::in_place_index<0>, std::move(payload)));
}

EngineJobEvent EngineJobEvent::log(EngineLogEntry entry, std::optional<qint64> sequence)
{
    EngineJobEvent event(Payload(std::in_place_index<1>, std::move(entry)));
    event.m_logSequence = sequence;
    return event;
}

EngineJobEvent EngineJobEvent::completed(EngineCompletionPayload payload)
{
    return EngineJobEvent(Payload(std::in_place_index<2>, std::move(payload)));
}

EngineJobEvent EngineJobEvent::failed(EngineStructuredErrorPayload error)
{
    return EngineJobEvent(Payload(std::in_place_index<3>, std::move(error)));
}

EngineJobEvent::Kind EngineJobEvent::kind() const
{
    // These numbers follow the order of types in Payload and the in_place_index values of the
    // factories; reordering one means changing all three.
    switch (m_payload.index()) {
    case 0:
        return Kind::progress;
    case 1:
        return Kind::log;
    case 2:
        return Kind::completed;
    default:
        return Kind::failed;
    }
}

const EngineProgressPayload* EngineJobEvent::progressPayload() const
{
    // Points into this event, so it must not be used after the event is destroyed or assigned
    // over.
    return std::get_if<EngineProgressPayload>(&m_payload);
}

const EngineLogEntry* EngineJobEvent::logEntry() const
{
    return std::get_if<EngineLogEntry>(&m_payload);
}

const EngineCompletionPayload* EngineJobEvent::completionPayload() const
{
    return std::get_if<EngineCompletionPayload>(&m_payload);
}

const EngineStructuredErrorPayload* EngineJobEvent::failure() const
{
    return std::get_if<EngineStructuredErrorPayload>(&m_payload);
}

std::optional<QString> EngineJobEvent::jobID() const
{
    if (const auto* progress = progressPayload()) {
        return progress->jobID;
    }
    if (const auto* entry = logEntry()) {
        return entry->jobID;
    }
    if (const auto* completion = completionPayload()) {
        return completion->jobID;
    }
    // Progress, log and completion are ruled out above, so the failure pointer is not null here.
    return failure()->jobID;
}

std::optional<qint64> EngineJobEvent::sequence() const
{
    if (const auto* progress = progressPayload()) {
        return progress->sequence;
    }
    if (const auto* completion = completionPayload()) {
        return completion->sequence;
    }
    if (const auto* error = failure()) {
        return error->sequence;
    }
    // Reached by log events, the one kind whose factory sets this member.
    return m_logSequence;
}

EngineJobEvent EngineJobEvent::withJobID(const QString& jobID) const
{
    if (const auto* progress = progressPayload()) {
        // With "job-7" passed, an event with an empty identifier gets "job-7", and one naming
        // "job-3" comes back unchanged.
        if (progress->jobID.isEmpty()) {
            EngineProgressPayload copy = *progress;
            copy.jobID = jobID;
            // Qualified because the local pointer hides the factory of the same name.
            return EngineJobEvent::progress(std::move(copy));
        }
        return *this;
    }
    if (const auto* completion = completionPayload()) {
        if (completion->jobID.isEmpty()) {
            EngineCompletionPayload copy = *completion;
            copy.jobID = jobID;
            return EngineJobEvent::completed(std::move(copy));
        }
        return *this;
    }
    if (const auto* entry = logEntry()) {
        // Tests presence, not emptiness: an entry holding an empty identifier is left as it is.
        if (!entry->jobID) {
            EngineLogEntry copy = *entry;
            copy.jobID = jobID;
            // The sequence must be handed on, or the copy would lose the line's number.
            return EngineJobEvent::log(std::move(copy), m_logSequence);
        }
        return *this;
    }
    // The failure is rebuilt from its separate fields, so a field added to that payload must be
    // passed on here too.
    const EngineStructuredErrorPayload& error = *failure();
    if (error.jobID) {
        return *this;
    }
    // Rebuilt the ordinary way, so the details are normalised once more.
    return EngineJobEvent::failed(EngineStructuredErrorPayload::make(error.code, error.message, error.failureReason,
        error.details, error.exitCode, jobID, error.sequence, error.timestamp, error.heldSongStructureQuestions,
        error.heldSongStructureQuestionSetFingerprint));
}
