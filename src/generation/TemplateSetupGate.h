#pragma once

// Whether a generation with the user's own template may go to the engine yet: the template's
// preflight may hold track-role and song-structure questions that the user has not answered for
// this version of the template. Answers given once are remembered by the preflight's fingerprints,
// so an unchanged template is not asked again and a changed one (new fingerprints) is. With an
// answers file they outlive the process: the file is read when it is set and replaced atomically
// after each answer; a file that cannot be read or decoded counts as no answers (and is replaced by
// the next answer), never as a failure.

#include "protocol/EngineGenerationRequestFields.h"
#include "protocol/templates/CTPreflightResponse.h"
#include "protocol/templates/CTSetupAnswersEnvelope.h"
#include "protocol/templates/CTSetupGateAnswers.h"
#include "protocol/templates/CTSongStructureAnswersEnvelope.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class TemplateSetupGate {
public:
    // The warm preflight of a Live set, none when the check has not answered (or failed).
    using PreflightLookup = std::function<std::optional<CTPreflightResponse>(const QString& alsPath)>;

    // The questions to put to the user before the request may go.
    struct Questions {
        CTPreflightResponse preflight;
        std::vector<CTSetupQuestion> questions;
        std::vector<CTSongStructureQuestion> songStructureQuestions;
    };
    // The request may go as it now is (remembered answers attached where they were missing).
    struct Pass { };
    using Decision = std::variant<Pass, Questions>;

    // A template's check as a build will meet it: its answer, and the answers to its track questions
    // that are remembered for this version of the template (the build follows them unasked).
    struct Ahead {
        CTPreflightResponse preflight;
        std::vector<CTSetupAnswer> answers;
    };

    // Why a set of answers could not be turned into what the request carries.
    struct Refusal {
        QString reason;
    };

    explicit TemplateSetupGate(PreflightLookup lookup = {});
    void setPreflightLookup(PreflightLookup lookup) { m_lookup = std::move(lookup); }
    // Reads the answers kept in `path` in place of those in memory and keeps later ones there. An
    // empty path keeps them in memory only.
    void setAnswersFile(const QString& path);

    // Answers kept for this many template versions, the most recently answered ones.
    static constexpr std::size_t rememberedLimit = 32;

    // Decides for a request about to be sent; attaches remembered answers to `request`. A request
    // built with the bundled template, one whose template has not been checked, and one that
    // already carries the answers its template's questions need all pass.
    Decision admit(EngineGenerationRequestFields& request) const;
    // The check of the Live set at `alsPath`; none while it has not answered.
    [[nodiscard]] std::optional<Ahead> ahead(const QString& alsPath) const;

    // Turns the user's answers to `asked` into the request's envelopes, attaches them and remembers
    // them for the template's fingerprints; a refusal (nothing attached or remembered) when the
    // answers or the fingerprints do not make an envelope.
    std::optional<Refusal> answer(
        const Questions& asked, const CTSetupGateAnswers& answers, EngineGenerationRequestFields& request);

private:
    struct Remembered {
        std::optional<CTJSONValue> templateFingerprint;
        std::optional<CTJSONValue> questionSetFingerprint;
        std::optional<CTJSONValue> songStructureQuestionSetFingerprint;
        std::optional<CTSetupAnswersEnvelope> setupAnswers;
        std::optional<CTSongStructureAnswersEnvelope> songStructureAnswers;
    };
    [[nodiscard]] const Remembered* remembered(const CTPreflightResponse& preflight) const;
    Remembered& rememberedFor(const CTPreflightResponse& preflight);
    void loadRemembered();
    void saveRemembered() const;

    PreflightLookup m_lookup;
    QString m_answersFile;
    // Oldest answer first.
    std::vector<Remembered> m_remembered;
};
