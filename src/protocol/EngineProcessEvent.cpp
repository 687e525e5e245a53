/*
 * Builds process events and tells their kind. Each factory moves its argument into the one variant
 * the event holds, and kind() reads the answer back from the position of the active alternative,
 * so no separate tag can disagree with the payload.
 */
#include "protocol/EngineProcessEvent.h"

EngineProcessLifecycleEvent EngineProcessLifecycleEvent::starting(std::optional<QString> executablePath)
{
    return EngineProcessLifecycleEvent(Starting { std::move(executablePath) });
}

EngineProcessLifecycleEvent EngineProcessLifecycleEvent::ready(std::optional<EngineStatusResponse> status)
{
    return EngineProcessLifecycleEvent(Ready { std::move(status) });
}

EngineProcessLifecycleEvent EngineProcessLifecycleEvent::restarting(QString reason)
{
    return EngineProcessLifecycleEvent(Restarting { std::move(reason) });
}

// The error payload is itself the variant's alternative, with no wrapper struct as for the other
// kinds.
EngineProcessLifecycleEvent EngineProcessLifecycleEvent::failed(EngineStructuredErrorPayload error)
{
    return EngineProcessLifecycleEvent(std::move(error));
}

EngineProcessLifecycleEvent EngineProcessLifecycleEvent::stopped()
{
    return EngineProcessLifecycleEvent(Stopped {});
}

EngineProcessLifecycleEvent::Kind EngineProcessLifecycleEvent::kind() const
{
    // The cast works only while Kind lists its values in the order of the variant's alternatives:
    // an error payload has index 3, and Kind::failed is 3.
    return static_cast<Kind>(m_payload.index());
}

EngineProcessEvent EngineProcessEvent::lifecycle(EngineProcessLifecycleEvent event)
{
    return EngineProcessEvent(std::move(event));
}

EngineProcessEvent EngineProcessEvent::health(EngineHealthCheckResult result)
{
    return EngineProcessEvent(std::move(result));
}

EngineProcessEvent EngineProcessEvent::log(EngineLogEntry entry)
{
    return EngineProcessEvent(std::move(entry));
}

EngineProcessEvent EngineProcessEvent::structuredMessage(EngineProcessWireMessage message)
{
    return EngineProcessEvent(std::move(message));
}

EngineProcessEvent EngineProcessEvent::terminated(EngineTerminationSummary summary)
{
    return EngineProcessEvent(std::move(summary));
}

EngineProcessEvent::Kind EngineProcessEvent::kind() const
{
    // The same rule holds here: a termination summary has index 4, which is Kind::terminated.
    return static_cast<Kind>(m_payload.index());
}
