#pragma once

// Makes sure the engine helper this app launched runs and answers before a screen sends the engine
// port a request that carries the user's credentials: a helper that died is started again (one
// start for every caller waiting at once), and a port held by another program fails here, before
// anything is sent. The composition root installs the check once; until then (screens under test)
// it passes at once. Main thread only.

#include <QCoro/QCoroTask>

#include <functional>

namespace EngineReadiness {

// Throws the start's failure.
QCoro::Task<> ensure();
void install(std::function<QCoro::Task<>()> check);

} // namespace EngineReadiness
