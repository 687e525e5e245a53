#pragma once

// The engine request of a plan's generation, made from what the generate screen fixed when the
// user pressed Generate and what the preparation gave (folder access, sandbox tokens, the
// template). A hand-entered set's request is made in the view model's own start; both live in
// this layer so the two requests are assembled by one owner.

#include "generation/GenerationPathAccess.h"
#include "generation/GenerationRecords.h"

#include "protocol/EngineGenerationRequest.h"

#include <QString>

#include <map>
#include <optional>

namespace cvl::generation {

// What a plan's start takes from the screen and the app, fixed when the start was pressed.
struct PlanGenerationChoices {
    QString serviceTypeID;
    QString planID;
    // The project's name (the plan's title and date); taken as it is unless the output folder
    // already holds a project of that name.
    std::optional<QString> projectName;
    // Stems are on and at least one song has a folder of its own.
    bool includeStems = false;
    bool useWhisperLabels = true;
    std::optional<QString> locatorMode;
    QString guideLanguage;
    // Semitones by song, from the user's keys over the plan's.
    std::optional<std::map<QString, qint64>> transpositions;
    // The Live version's raw text ("12", ...).
    QString liveVersion;
    QString accessToken;
    std::optional<QString> ctTemplateID;
};

[[nodiscard]] EngineGenerationRequest makePlanGenerationRequest(const PlanGenerationChoices& choices,
    const GenerationPathAccess& access, const GenerationSandboxTokens& tokens,
    const TemplateRequestContext& templateContext);

} // namespace cvl::generation
