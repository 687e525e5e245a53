/*
 * Holds no name of its own: the getter and setter go straight to the app state's draft, whose
 * change signal is passed on as `changed`. The note composes a name, numbers it against the output
 * folder if there is one, then words it as a file name, and is empty when there is no name to
 * show.
 */
#include "ui/generate/GenerateProjectName.h"

#include "generation/GenerationViewModel.h"
#include "generation/UnusedProjectName.h"
#include "services/L10n.h"
#include "state/CorvaluneAppState.h"
#include "support/text/PortableFileName.h"

#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

GenerateProjectName::GenerateProjectName(
    CorvaluneAppState& app, PlanName planName, OutputFolder outputFolder, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_planName(std::move(planName))
    , m_outputFolder(std::move(outputFolder))
{
    connect(&m_app, &CorvaluneAppState::manualSetDraftChanged, this, &GenerateProjectName::changed);
}

QString GenerateProjectName::projectName() const
{
    return m_app.manualSetDraft().name;
}

void GenerateProjectName::setProjectName(const QString& name)
{
    // The draft is set back whole, so the edit is made on a copy that keeps its other fields.
    ManualSetlist draft = m_app.manualSetDraft();
    if (draft.name == name) {
        return;
    }
    draft.name = name;
    m_app.setManualSetDraft(std::move(draft));
}

QString GenerateProjectName::projectFileNote() const
{
    // The name the start sends, formed as the start forms it, with the number a name already in the
    // output folder gets ("… 2.als"), as the build will write it.
    std::optional<QString> name;
    // An empty `m_planName` function is what marks the hand-entered set, which is composed without
    // dates.
    if (m_planName) {
        const auto [title, dates] = m_planName();
        name = GenerationViewModel::composeProjectName(title, dates);
    } else {
        name = GenerationViewModel::composeProjectName(projectName(), QString());
    }
    if (!name || name->isEmpty()) {
        return QString();
    }
    // The function itself may be empty, and calling it then would throw; with no folder the name
    // stays unnumbered.
    if (const std::optional<QString> folder = m_outputFolder ? m_outputFolder() : std::nullopt) {
        name = cvl::generation::unusedProjectName(*folder, *name);
    }
    return L10n::format(u"generate.output.saved_as"_s, cvl::text::liveSetFileName(*name));
}
