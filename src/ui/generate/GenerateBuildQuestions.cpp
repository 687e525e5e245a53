/*
 * Turns the flow's pending partial-stems confirmation and folder-access prompt into flags and
 * texts for the screen, and carries the user's answers back. Nothing is cached: the getters ask
 * the flow again on each read, and its stateChanged is passed on as changed so that bindings
 * re-read. A question shows exactly while the flow holds its optional value, so the flow decides
 * when one appears. Folder answers that go on clear the prompt and then emit startRequested, while
 * partial-stems answers resume or cancel work within the flow.
 */
#include "ui/generate/GenerateBuildQuestions.h"

#include "ui/generate/GenerateGenerationFlow.h"
#include "ui/generate/GenerateOptions.h"

#include "services/L10n.h"
#include "services/StemsPathManager.h"

#include "support/async/PostTask.h"

#include <QPointer>

#include <optional>

using namespace Qt::Literals::StringLiterals;

GenerateBuildQuestions::GenerateBuildQuestions(
    GenerateGenerationFlow& flow, StemsPathManager& stems, GenerateOptions& options, QObject* parent)
    : QObject(parent)
    , m_flow(flow)
    , m_stems(stems)
    , m_options(options)
{
    connect(&m_flow, &GenerateGenerationFlow::stateChanged, this, &GenerateBuildQuestions::changed);
}

// ---- Partial-stems question ------------------------------------------------------------------

bool GenerateBuildQuestions::isShowingPartialStemsDialog() const
{
    return m_flow.partialStemsConfirmation().has_value();
}

QString GenerateBuildQuestions::partialStemsTitle() const
{
    // The engine words its question in English: the screen asks it in its own language.
    return L10n::string(u"generate.stems.partial_title"_s);
}

// Empty with no question pending, the skipped songs by title when the flow knows them, and
// otherwise the engine's own message as it came.
QString GenerateBuildQuestions::partialStemsMessage() const
{
    const auto confirmation = m_flow.partialStemsConfirmation();
    if (!confirmation) {
        return QString();
    }
    // The user decides for songs by name: the engine's count alone does not say which ones.
    if (!confirmation->skippedSongs.isEmpty()) {
        QStringList names;
        for (const QString& title : confirmation->skippedSongs) {
            names.append(L10n::format(u"generate.stems.partial_song"_s, title));
        }
        // Two skipped titles become two formatted entries with one newline between them, passed on
        // as a single argument.
        return L10n::format(u"generate.stems.partial_named"_s, names.join(u"\n"_s));
    }
    return confirmation->message;
}

void GenerateBuildQuestions::setShowingPartialStemsDialog(bool showing)
{
    if (!showing) {
        m_flow.dismissPartialStemsConfirmation();
    }
}

// A waiting plan is continued by the flow itself; a hand-entered set is taken out of the flow here
// and submitted again with partial stems allowed.
void GenerateBuildQuestions::continueAfterPartialStems()
{
    GenerateGenerationFlow* flow = &m_flow;
    if (!flow->isManualSetWaitingForPartialStems()) {
        flow->continuePartialStemsGeneration();
        return;
    }
    // Taken over in one step, before the dialog's dismissal runs, so the dismissal sees the
    // continuation and keeps it.
    std::optional<ManualSubmission> pending = flow->beginManualPartialStemsContinuation();
    if (!pending) {
        return;
    }
    EngineManualGenerationRequest request = pending->request.withAllowPartialStems(true);
    QString projectName = pending->projectName;
    // The posted task holds a guarded pointer, so a flow destroyed before the task runs reads as
    // null and nothing is submitted.
    QPointer<GenerateGenerationFlow> guardedFlow(flow);
    cvl::postTask(this, [guardedFlow, request = std::move(request), projectName]() -> QCoro::Task<> {
        if (guardedFlow) {
            co_await guardedFlow->submitManualGeneration(request, projectName);
        }
    });
}

void GenerateBuildQuestions::cancelPartialStems()
{
    m_flow.cancelPartialStemsGeneration();
}

// ---- Folder-access prompt --------------------------------------------------------------------

bool GenerateBuildQuestions::isShowingFileAccessPrompt() const
{
    return m_flow.fileAccessPrompt().has_value();
}

QString GenerateBuildQuestions::fileAccessPromptTitle() const
{
    const auto prompt = m_flow.fileAccessPrompt();
    // This can be read while no prompt is up, and a localized default then stands in; the three
    // getters below do the same.
    return prompt ? prompt->title : L10n::string(u"common.choose_folder"_s);
}

QString GenerateBuildQuestions::fileAccessPromptMessage() const
{
    const auto prompt = m_flow.fileAccessPrompt();
    return prompt ? prompt->message : L10n::string(u"generate.file_access.message"_s);
}

QString GenerateBuildQuestions::fileAccessPromptPrimaryButtonTitle() const
{
    const auto prompt = m_flow.fileAccessPrompt();
    return prompt ? prompt->primaryButtonTitle : L10n::string(u"generate.file_access.choose"_s);
}

QString GenerateBuildQuestions::fileAccessPromptSecondaryButtonTitle() const
{
    const auto prompt = m_flow.fileAccessPrompt();
    return prompt ? prompt->secondaryButtonTitle : L10n::string(u"generate.file_access.continue_without_stems"_s);
}

void GenerateBuildQuestions::setShowingFileAccessPrompt(bool showing)
{
    if (!showing) {
        m_flow.setFileAccessPrompt(std::nullopt);
    }
}

QCoro::Task<> GenerateBuildQuestions::fileAccessPromptChooseFolder()
{
    // This object can be destroyed while the picker is open, so no member may be touched after the
    // co_await until the guard has been checked.
    QPointer<GenerateBuildQuestions> self(this);
    const std::optional<QString> picked = co_await m_stems.pickFolder();
    if (!self) {
        co_return;
    }
    // The prompt goes even when the picker returned no folder, but only a picked one leads to a
    // start. Clearing comes before the signal so that a prompt set by one of its handlers is not
    // wiped here.
    m_flow.setFileAccessPrompt(std::nullopt);
    if (picked) {
        Q_EMIT startRequested();
    }
}

void GenerateBuildQuestions::fileAccessPromptChooseFolderFromDialog()
{
    cvl::postTask(this, [this]() -> QCoro::Task<> { return fileAccessPromptChooseFolder(); });
}

void GenerateBuildQuestions::fileAccessPromptContinueWithoutStems()
{
    // Set before the signal, so a handler reading the options already finds stems off. Nothing
    // here turns them on again afterwards.
    m_options.setIncludeStems(false);
    m_flow.setFileAccessPrompt(std::nullopt);
    Q_EMIT startRequested();
}
