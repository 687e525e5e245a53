#pragma once

#include "engine/protocol/EngineStatusResponse.h"

#include <QCoro/QCoroTask>

// Anything that can fetch the engine's status ("GET /status") asynchronously. Failures are thrown
// (a transport failure, an HTTP failure, an unreadable body); their description becomes the
// summary of an unhealthy health check.
class EngineStatusChecking {
public:
    virtual ~EngineStatusChecking() = default;
    virtual QCoro::Task<EngineStatusResponse> fetchStatus() = 0;
};
