/*
 * Builds a new client on each call and caches none. Clients made through one object share its
 * policy and access pointers.
 */
#include "engine/client/EngineConnections.h"

#include "engine/client/TypedEngineClient.h"

EngineConnections::EngineConnections(
    std::shared_ptr<const EnginePeerPolicy> peers, std::shared_ptr<EngineAccessAuthorizing> access, QObject* parent)
    : QObject(parent)
    , m_peers(std::move(peers))
    , m_access(std::move(access))
{
}

EngineConnections::~EngineConnections() = default;

std::shared_ptr<TypedEngineClient> EngineConnections::client(int port) const
{
    return std::make_shared<TypedEngineClient>(port, m_access, m_peers);
}

std::shared_ptr<TypedEngineClient> EngineConnections::clientOf(const EngineConnections* connections, int port)
{
    // Static, so that a caller may pass a null pointer: null is an accepted input here, not an
    // error.
    if (connections != nullptr) {
        return connections->client(port);
    }
    // It reaches no engine, so it is given no credential to carry either.
    return std::make_shared<TypedEngineClient>(port, nullptr, nullptr);
}
