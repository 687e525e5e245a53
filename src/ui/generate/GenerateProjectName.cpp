#include "ui/generate/GenerateProjectName.h"

#include "generation/GenerationViewModel.h"
#include "services/L10n.h"
#include "state/CorvaluneAppState.h"

#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

GenerateProjectName::GenerateProjectName(CorvaluneAppState& app, PlanName planName, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_planName(std::move(planName))
{
    connect(&m_app, &CorvaluneAppState::manualSetDraftChanged, this, &GenerateProjectName::changed);
}

QString GenerateProjectName::projectName() const
{
    return m_app.manualSetDraft().name;
}

void GenerateProjectName::setProjectName(const QString& name)
{
    ManualSetlist draft = m_app.manualSetDraft();
    if (draft.name == name) {
        return;
    }
    draft.name = name;
    m_app.setManualSetDraft(std::move(draft));
}

QString GenerateProjectName::projectFileNote() const
{
    // The name the start sends, formed as the start forms it (a name already in the output folder
    // still gets its number then).
    std::optional<QString> name;
    if (m_planName) {
        const auto [title, dates] = m_planName();
        name = GenerationViewModel::composeProjectName(title, dates);
    } else {
        name = GenerationViewModel::composeProjectName(projectName(), QString());
    }
    if (!name || name->isEmpty()) {
        return QString();
    }
    return L10n::format(u"generate.output.saved_as"_s, *name + u".als"_s);
}
