#pragma once

#include "protocol/EngineStatusResponse.h"

#include <QCoro/QCoroTask>

// The status probe ("GET /status") as the engine process manager holds it; TypedEngineClient is
// the production implementation.
class EngineStatusChecking {
public:
    virtual ~EngineStatusChecking() = default;
    virtual QCoro::Task<EngineStatusResponse> fetchStatus() = 0;
};
