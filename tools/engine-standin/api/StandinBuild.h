#pragma once

// The fault peer's jobs: instead of building a project from the songs' stems, a job writes the
// engine's Live set of the songs' timeline on empty lanes (the engine's layout and writer) after a
// scripted step per song, and makes the faults its scenario asks for (a failure after the first
// song, stems for only some songs, an unreadable event, frames after the completion, a custom
// template's song-structure questions). The engine's jobs (helper/jobs) run it in place of the
// build: threads, events, journal and resumption are theirs.

#include "engine-standin/api/EngineStandinApi.h"
#include "engine-standin/api/StandinScenario.h"

#include "helper/jobs/EngineJobs.h"

#include <chrono>
#include <memory>

namespace cvl::standin {

// `stepDelay`: the wait before each song and before the set is written (the scenario's
// "step_delay_ms" overrides it).
helper::JobWork standinJobWork(std::shared_ptr<StandinScenario> scenario, std::chrono::milliseconds stepDelay);

} // namespace cvl::standin
