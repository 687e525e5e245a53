#include "generation/TemplateSetupGate.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A song-structure question the sheet can settle: one option the engine would carry out.
bool hasActionableOption(const CTSongStructureQuestion& question)
{
    return std::any_of(question.options.begin(), question.options.end(), [](const CTSongStructureOption& option) {
        return !option.choice.trimmed().isEmpty() && option.executable && !option.terminal;
    });
}

std::vector<CTSongStructureQuestion> answerableSongQuestions(const CTPreflightResponse& preflight)
{
    std::vector<CTSongStructureQuestion> kept;
    std::copy_if(preflight.songStructureQuestions.begin(), preflight.songStructureQuestions.end(),
        std::back_inserter(kept), hasActionableOption);
    return kept;
}

bool buildsInsideUserTemplate(const EngineGenerationRequestFields& request)
{
    return request.templateStrategy && *request.templateStrategy != u"bundled_default"_s && request.selectedALSPath
        && !request.selectedALSPath->isEmpty();
}

} // namespace

TemplateSetupGate::TemplateSetupGate(PreflightLookup lookup)
    : m_lookup(std::move(lookup))
{
}

const TemplateSetupGate::Remembered* TemplateSetupGate::remembered(const CTPreflightResponse& preflight) const
{
    const auto found = std::find_if(m_remembered.begin(), m_remembered.end(), [&](const Remembered& entry) {
        return entry.templateFingerprint == preflight.templateFingerprint
            && entry.questionSetFingerprint == preflight.questionSetFingerprint
            && entry.songStructureQuestionSetFingerprint == preflight.songStructureQuestionSetFingerprint;
    });
    return found == m_remembered.end() ? nullptr : &*found;
}

TemplateSetupGate::Remembered& TemplateSetupGate::rememberedFor(const CTPreflightResponse& preflight)
{
    if (const Remembered* earlier = remembered(preflight)) {
        return m_remembered[static_cast<std::size_t>(earlier - m_remembered.data())];
    }
    m_remembered.push_back({ preflight.templateFingerprint, preflight.questionSetFingerprint,
        preflight.songStructureQuestionSetFingerprint, std::nullopt, std::nullopt });
    return m_remembered.back();
}

TemplateSetupGate::Decision TemplateSetupGate::admit(EngineGenerationRequestFields& request) const
{
    if (!buildsInsideUserTemplate(request) || !m_lookup) {
        return Pass {};
    }
    const std::optional<CTPreflightResponse> preflight = m_lookup(*request.selectedALSPath);
    if (!preflight) {
        return Pass {};
    }
    std::vector<CTSongStructureQuestion> songQuestions = answerableSongQuestions(*preflight);
    const bool needsRoles = !preflight->questions.empty() && !request.setupAnswers;
    const bool needsStructure = !songQuestions.empty() && !request.songStructureAnswers;
    if (!needsRoles && !needsStructure) {
        return Pass {};
    }
    if (const Remembered* earlier = remembered(*preflight);
        earlier && (!needsRoles || earlier->setupAnswers) && (!needsStructure || earlier->songStructureAnswers)) {
        if (needsRoles) {
            request.setupAnswers = earlier->setupAnswers;
        }
        if (needsStructure) {
            request.songStructureAnswers = earlier->songStructureAnswers;
        }
        return Pass {};
    }
    Questions asked;
    asked.preflight = *preflight;
    if (needsRoles) {
        asked.questions = preflight->questions;
    }
    if (needsStructure) {
        asked.songStructureQuestions = std::move(songQuestions);
    }
    return asked;
}

std::optional<TemplateSetupGate::Refusal> TemplateSetupGate::answer(
    const Questions& asked, const CTSetupGateAnswers& answers, EngineGenerationRequestFields& request)
{
    std::optional<CTSetupAnswersEnvelope> setup;
    if (!asked.questions.empty()) {
        setup = CTSetupAnswersEnvelope::make(
            asked.preflight.templateFingerprint, asked.preflight.questionSetFingerprint, answers.setupAnswers);
        if (!setup) {
            return Refusal { u"ct_setup_answers_envelope_unavailable"_s };
        }
    }
    std::optional<CTSongStructureAnswersEnvelope> structure;
    if (!asked.songStructureQuestions.empty()) {
        structure = CTSongStructureAnswersEnvelope::make(
            asked.preflight.songStructureQuestionSetFingerprint, answers.songStructureAnswers);
        if (!structure) {
            return Refusal { u"ct_song_structure_answers_envelope_unavailable"_s };
        }
    }
    Remembered& entry = rememberedFor(asked.preflight);
    if (setup) {
        entry.setupAnswers = setup;
        request.setupAnswers = std::move(setup);
    }
    if (structure) {
        entry.songStructureAnswers = structure;
        request.songStructureAnswers = std::move(structure);
    }
    return std::nullopt;
}
