// For tests that serve the engine's routes from their own process: that process stands for the
// helper the app launched, so the engine transport may prove a connection to it as ours. Without
// this, nothing that carries a credential leaves (as in the app before its helper runs).
#pragma once

#include "engine/client/EnginePeerPolicy.h"

#include <unistd.h>

#include <memory>
#include <vector>

namespace cvl::test {

// A policy of the test's own that trusts this process, for the clients a test makes and hands to
// the code under test (directly, through EngineConnections, or as the app's peers).
struct PeersTrustingThisProcess {
    std::shared_ptr<EnginePeerPolicy> peers = std::make_shared<EnginePeerPolicy>();
    EnginePeerPolicy::Registration trust
        = peers->trust([] { return std::vector<qint32> { static_cast<qint32>(::getpid()) }; });
};

} // namespace cvl::test
