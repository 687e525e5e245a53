/*
 * Copies the choices, folder access and sandbox tokens into one engine request, then lets the
 * template context write its part. It starts nothing itself, and values that were not chosen keep
 * the request's defaults.
 */
#include "generation/PlanGenerationRequest.h"

#include "generation/UnusedProjectName.h"

#include <map>

using namespace Qt::Literals::StringLiterals;

namespace cvl::generation {

EngineGenerationRequest makePlanGenerationRequest(const PlanGenerationChoices& choices,
    const GenerationPathAccess& access, const GenerationSandboxTokens& tokens,
    const TemplateRequestContext& templateContext)
{
    EngineGenerationRequest request;
    request.token = choices.accessToken;
    request.serviceTypeID = choices.serviceTypeID;
    request.planID = choices.planID;
    request.outputPath = access.outputPath;
    request.outputPathSandboxToken = tokens.outputPathSandboxToken;
    request.stemsPath = access.stemsPath;
    request.stemsRoots = access.stemsRoots;
    // The name is checked against the same output folder the request names; without a chosen name
    // the field stays unset.
    if (choices.projectName) {
        request.projectName = unusedProjectName(access.outputPath, *choices.projectName);
    }
    request.abletonVersion = choices.liveVersion;
    // The raw version text gets a prefix here, so "12" becomes "live_12".
    request.targetAbletonVersion = u"live_"_s + choices.liveVersion;
    request.options.includeStems = choices.includeStems;
    request.includeDynamicSections = false;
    // An empty map is treated like none, leaving the field unset.
    if (choices.transpositions && !choices.transpositions->empty()) {
        request.transposeSemitones
            = std::map<QString, qint64>(choices.transpositions->begin(), choices.transpositions->end());
    }
    request.projectLabelSource = choices.useWhisperLabels ? u"whisper"_s : u"pco"_s;
    request.locatorMode = choices.locatorMode;
    request.guideLanguage = choices.guideLanguage;
    request.stemsSandboxToken = tokens.stemsSandboxToken;
    request.stemsRootsSandboxTokens = tokens.stemsRootsSandboxTokens;
    // The songs and the template identifier are assigned after this call, so they stand over
    // anything it sets in those two fields.
    templateContext.applyTo(request);
    request.songs = tokens.songs;
    request.ctTemplateID = choices.ctTemplateID;
    return request;
}

} // namespace cvl::generation
