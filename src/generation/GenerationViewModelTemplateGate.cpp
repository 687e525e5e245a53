// A build inside the user's own template waits for the answers its preflight asks for: the
// generation is parked on the questions screen as a held generation is (PendingSetupQuestionsKickoff),
// Continue sends it with the answers, Cancel gives back what the start had prepared and returns to
// the screen the build was started from.

#include "generation/GenerationViewModel.h"

#include "state/CorvaluneAppState.h"

#include "support/async/PostTask.h"
#include "support/log/Logger.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

const cvl::Logger templateGateLog(u"GenerationFlow"_s);

// Returns a reference into the held alternative, so what a caller writes lands in the submission
// that is sent later. The lambda spells out its return type because std::visit needs one type from
// both alternatives.
EngineGenerationRequestFields& requestFieldsOf(Submission& submission)
{
    return std::visit([](auto& held) -> EngineGenerationRequestFields& { return held.request; }, submission);
}

} // namespace

// Asks the same gate as passTemplateSetupGate, but with a probe holding just a strategy and a
// path, so the prompts can be listed without parking a build or changing the screen.
QStringList GenerationViewModel::templateQuestionsAhead(const QString& alsPath) const
{
    EngineGenerationRequestFields probe;
    probe.templateStrategy = u"matched_deep_merge"_s;
    probe.selectedALSPath = alsPath;
    const TemplateSetupGate::Decision decision = m_setupGate.admit(probe);
    const auto* asked = std::get_if<TemplateSetupGate::Questions>(&decision);
    QStringList prompts;
    if (asked == nullptr) {
        return prompts;
    }
    for (const CTSetupQuestion& question : asked->questions) {
        const QString prompt = question.prompt.value_or(QString()).trimmed();
        // A track question with a blank prompt is listed by its track name. Song structure
        // questions have no such fallback and drop out below when blank, so the list can be
        // shorter than the number of questions.
        prompts.append(prompt.isEmpty() ? question.trackName : prompt);
    }
    for (const CTSongStructureQuestion& question : asked->songStructureQuestions) {
        prompts.append(question.prompt.trimmed());
    }
    prompts.removeIf([](const QString& prompt) { return prompt.isEmpty(); });
    return prompts;
}

// Gives the submission back when the gate asks nothing. An empty result means the build is parked
// and the caller must not send it: the kickoff now holds its own copy.
std::optional<Submission> GenerationViewModel::passTemplateSetupGate(Submission submission)
{
    EngineGenerationRequestFields& request = requestFieldsOf(submission);
    TemplateSetupGate::Decision decision = m_setupGate.admit(request);
    auto* asked = std::get_if<TemplateSetupGate::Questions>(&decision);
    if (asked == nullptr) {
        return submission;
    }
    const auto* plan = std::get_if<PlanSubmission>(&submission);
    const QString title = plan ? plan->planTitle : std::get<ManualSubmission>(submission).projectName;
    // The request's own ID wins and the preflight's stands in when there is none. An ID that is
    // present but blank goes straight to custom_template.
    QString templateID = request.ctTemplateID.value_or(asked->preflight.templateID);
    if (templateID.trimmed().isEmpty()) {
        templateID = u"custom_template"_s;
    }
    // Read before the questions screen replaces it, as both Cancel and a submission that was not
    // taken need the earlier screen.
    const Screen returnScreen = m_appState.navigation().currentScreen();
    templateGateLog.info(u"[ct-preflight] build waits for template answers"_s)
        .field(u"track_questions"_s, static_cast<qint64>(asked->questions.size()))
        .field(u"song_structure_questions"_s, static_cast<qint64>(asked->songStructureQuestions.size()));

    QPointer<GenerationViewModel> self(this);
    PendingSetupQuestionsKickoff kickoff;
    kickoff.templateID = templateID;
    kickoff.planTitle = title;
    kickoff.questions = asked->questions;
    kickoff.songStructureQuestions = asked->songStructureQuestions;
    kickoff.returnScreen = returnScreen;
    kickoff.cancelCleanup = [self] {
        if (self) {
            self->releaseGenerationAccess();
        }
    };
    // The questions are copied because asked points into the local decision, which is gone by the
    // time Continue is pressed.
    kickoff.resume = [self, questions = *asked, submission, returnScreen](const CTSetupGateAnswers& answers) {
        if (self) {
            self->resumeAfterTemplateQuestions(answers, questions, submission, returnScreen);
        }
    };
    // Stored before the screen changes, so the kickoff is already in place when the questions
    // appear.
    m_pendingSetupQuestionsKickoff = std::move(kickoff);
    m_appState.navigation().setCurrentScreen(
        Screen::ctSetupQuestions(templateID, title, asked->questions, asked->songStructureQuestions));
    return std::nullopt;
}

void GenerationViewModel::resumeAfterTemplateQuestions(const CTSetupGateAnswers& answers,
    const TemplateSetupGate::Questions& asked, Submission submission, Screen returnScreen)
{
    // The gate gets the fields of this very submission, so the one posted below carries the
    // answers. On a refusal nothing is posted.
    if (const auto refusal = m_setupGate.answer(asked, answers, requestFieldsOf(submission))) {
        failSetupAnswersPreflightClosed(refusal->reason);
        m_resumeRefused = true;
        return;
    }
    QPointer<GenerationViewModel> self(this);
    cvl::postTask(this, [self, submission = std::move(submission), returnScreen]() -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        if (const auto* plan = std::get_if<PlanSubmission>(&submission)) {
            co_await self->submitGeneration(plan->request, plan->planTitle);
        } else {
            const auto& manual = std::get<ManualSubmission>(submission);
            co_await self->submitManualGeneration(manual.request, manual.projectName);
        }
        // A submission the engine did not take (its alert, a question of its own) is the start
        // screen's to show: the answered questions are no place to be left on.
        if (self && self->m_appState.navigation().currentScreen().kind() == Screen::Kind::ctSetupQuestions
            && !self->m_pendingSetupQuestionsKickoff) {
            self->m_appState.navigation().setCurrentScreen(returnScreen);
        }
    });
}
