/*
 * Defines two closed unions over std::variant, one nested in the other: a process event carries
 * either a lifecycle event or one of four other payloads. Events are made through the static
 * factories, since the constructors that take a payload are private. A consumer switches on kind()
 * or asks an accessor, which gives null when another payload is held. The envelope pairs an event
 * with its launch number.
 */
#pragma once

// What the engine host reports about the helper process, one event at a time, each stamped with the
// engine epoch (launch number) it belongs to so that consumers can drop events of older launches.
// These exist only in memory.

#include "protocol/EngineHealthCheckResult.h"
#include "protocol/EngineLogEntry.h"
#include "protocol/EngineProcessWireMessage.h"
#include "protocol/EngineStatusResponse.h"
#include "protocol/EngineStructuredErrorPayload.h"

#include <QString>

#include <optional>
#include <variant>

// How a helper process ended.
struct EngineTerminationSummary {
    // The exit code after a normal exit, the signal number after an uncaught signal.
    qint32 status = 0;
    // "exit", "uncaught_signal" or "unknown".
    QString reason;

    bool operator==(const EngineTerminationSummary&) const = default;
};

// A change in the state of the helper process. There is no default constructor, so an event always
// starts out with a definite kind.
class EngineProcessLifecycleEvent {
public:
    // Keep this order equal to that of Payload below, because kind() casts the variant's index. A
    // new kind must be added at the same place in both.
    enum class Kind { starting, ready, restarting, failed, stopped };

    struct Starting {
        std::optional<QString> executablePath;
        bool operator==(const Starting&) const = default;
    };
    // The status may be absent in a ready event: readyPayload() is then not null, but its status
    // is empty, so both need a check.
    struct Ready {
        std::optional<EngineStatusResponse> status;
        bool operator==(const Ready&) const = default;
    };
    struct Restarting {
        QString reason;
        bool operator==(const Restarting&) const = default;
    };
    // Holds no data; the type alone marks the kind. It has no accessor, so test for it with
    // kind().
    struct Stopped {
        bool operator==(const Stopped&) const = default;
    };

    static EngineProcessLifecycleEvent starting(std::optional<QString> executablePath);
    static EngineProcessLifecycleEvent ready(std::optional<EngineStatusResponse> status);
    static EngineProcessLifecycleEvent restarting(QString reason);
    static EngineProcessLifecycleEvent failed(EngineStructuredErrorPayload error);
    static EngineProcessLifecycleEvent stopped();

    [[nodiscard]] Kind kind() const;
    // The accessors point into this event, so the pointer must not be used after the event is
    // destroyed or assigned a new value.
    [[nodiscard]] const Starting* startingPayload() const { return std::get_if<Starting>(&m_payload); }
    [[nodiscard]] const Ready* readyPayload() const { return std::get_if<Ready>(&m_payload); }
    [[nodiscard]] const Restarting* restartingPayload() const { return std::get_if<Restarting>(&m_payload); }
    [[nodiscard]] const EngineStructuredErrorPayload* failure() const
    {
        return std::get_if<EngineStructuredErrorPayload>(&m_payload);
    }

    // Two events are equal when they hold the same alternative with equal contents: two restarts
    // with different reasons differ.
    bool operator==(const EngineProcessLifecycleEvent&) const = default;

private:
    using Payload = std::variant<Starting, Ready, Restarting, EngineStructuredErrorPayload, Stopped>;
    // Explicit and private, so that a bare payload does not turn into an event unnoticed.
    explicit EngineProcessLifecycleEvent(Payload payload)
        : m_payload(std::move(payload))
    {
    }

    Payload m_payload;
};

class EngineProcessEvent {
public:
    // Same order as the alternatives of Payload below, for the same cast in kind().
    enum class Kind { lifecycle, health, log, structuredMessage, terminated };

    static EngineProcessEvent lifecycle(EngineProcessLifecycleEvent event);
    static EngineProcessEvent health(EngineHealthCheckResult result);
    static EngineProcessEvent log(EngineLogEntry entry);
    static EngineProcessEvent structuredMessage(EngineProcessWireMessage message);
    static EngineProcessEvent terminated(EngineTerminationSummary summary);

    [[nodiscard]] Kind kind() const;
    // Leads to the nested event, whose own kind() then has to be asked: a failed launch is
    // Kind::lifecycle here and Kind::failed there.
    [[nodiscard]] const EngineProcessLifecycleEvent* lifecycleEvent() const
    {
        return std::get_if<EngineProcessLifecycleEvent>(&m_payload);
    }
    [[nodiscard]] const EngineHealthCheckResult* healthResult() const
    {
        return std::get_if<EngineHealthCheckResult>(&m_payload);
    }
    [[nodiscard]] const EngineLogEntry* logEntry() const { return std::get_if<EngineLogEntry>(&m_payload); }
    [[nodiscard]] const EngineProcessWireMessage* wireMessage() const
    {
        return std::get_if<EngineProcessWireMessage>(&m_payload);
    }
    [[nodiscard]] const EngineTerminationSummary* terminationSummary() const
    {
        return std::get_if<EngineTerminationSummary>(&m_payload);
    }

    bool operator==(const EngineProcessEvent&) const = default;

private:
    using Payload = std::variant<EngineProcessLifecycleEvent, EngineHealthCheckResult, EngineLogEntry,
        EngineProcessWireMessage, EngineTerminationSummary>;
    explicit EngineProcessEvent(Payload payload)
        : m_payload(std::move(payload))
    {
    }

    Payload m_payload;
};

struct EngineProcessEventEnvelope {
    // The launch the event belongs to; 0 before the first launch.
    qint64 engineEpoch = 0;
    // Has no default value, so an envelope cannot be created without an event.
    EngineProcessEvent event;

    bool operator==(const EngineProcessEventEnvelope&) const = default;
};
