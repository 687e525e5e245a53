// For tests that serve the engine's routes from their own process: that process stands for the
// helper the app launched, so the engine transport may prove a connection to it as ours. Without
// this, nothing that carries a credential leaves (as in the app before its helper runs).
#pragma once

#include "engine/client/EnginePeerTrust.h"

#include <unistd.h>

namespace cvl::test {

[[nodiscard]] inline EnginePeerTrust::Registration trustThisProcessAsEngine()
{
    return EnginePeerTrust::trust([] { return std::vector<qint32> { static_cast<qint32>(::getpid()) }; });
}

} // namespace cvl::test
