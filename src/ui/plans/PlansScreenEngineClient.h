#pragma once

// What the plans screen asks of the engine helper: the Planning Center service types and the
// plans of one type. A seam so the screen's loading rules can be checked against a scripted
// engine; production builds one `TypedEngineClient` per load for the app state's engine port, made
// by the app's EngineConnections.

#include "protocol/EnginePlan.h"
#include "protocol/EnginePlanFilter.h"
#include "protocol/EngineServiceType.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class PlansScreenEngineClienting {
public:
    virtual ~PlansScreenEngineClienting() = default;
    // Both throw what the typed engine client throws (TypedEngineClientError, EngineTransportError, ...).
    virtual QCoro::Task<std::vector<EngineServiceType>> fetchServiceTypes() = 0;
    virtual QCoro::Task<std::vector<EnginePlan>> fetchPlans(QString serviceTypeID, int count, EnginePlanFilter filter)
        = 0;
};

// Makes the client of one load for the given engine port.
using PlansScreenEngineClientFactory = std::function<std::shared_ptr<PlansScreenEngineClienting>(int port)>;

class EngineConnections;

// The production client: `connections`' typed engine client for the port (without connections,
// one that trusts no process).
[[nodiscard]] std::shared_ptr<PlansScreenEngineClienting> typedPlansScreenEngineClient(
    const EngineConnections* connections, int port);
