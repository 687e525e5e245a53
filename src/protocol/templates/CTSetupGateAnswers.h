#pragma once

// What the question sheet hands back when the user confirms: the track-role answers and the
// song-structure answers. Never sent as it is; the envelopes built from it are.

#include "protocol/templates/CTSetupAnswersEnvelope.h"
#include "protocol/templates/CTSongStructureAnswersEnvelope.h"

#include <vector>

struct CTSetupGateAnswers {
    std::vector<CTSetupAnswer> setupAnswers;
    std::vector<CTSongStructureAnswer> songStructureAnswers;

    bool operator==(const CTSetupGateAnswers&) const = default;
};
