/*
 * Keeps one process-wide access object behind setShared and shared; it is null until one is set,
 * and setting null removes it.
 */
#include "engine/client/EngineAccessAuthorizing.h"

namespace {

std::shared_ptr<EngineAccessAuthorizing>& sharedAccess()
{
    static std::shared_ptr<EngineAccessAuthorizing> access;
    return access;
}

} // namespace

void EngineAccessAuthorizing::setShared(std::shared_ptr<EngineAccessAuthorizing> access)
{
    sharedAccess() = std::move(access);
}

std::shared_ptr<EngineAccessAuthorizing> EngineAccessAuthorizing::shared()
{
    return sharedAccess();
}
