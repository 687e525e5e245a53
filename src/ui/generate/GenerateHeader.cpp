/*
 * Feeds the header's badge from the app's engine status and opens history or settings by setting
 * flags on the shared navigation state. Label and colour are worked out on each read, and
 * engineLifecycleChanged prompts the re-read.
 */
#include "ui/generate/GenerateHeader.h"

#include "state/CorvaluneAppState.h"
#include "state/EngineStatusBadge.h"

GenerateHeader::GenerateHeader(CorvaluneAppState& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
{
    connect(&m_app.engine(), &EngineStatus::engineLifecycleChanged, this, &GenerateHeader::changed);
}

QColor GenerateHeader::engineStatusColor() const
{
    return EngineStatusBadge::of(m_app.engine()).color;
}

QString GenerateHeader::engineStatusLabel() const
{
    return EngineStatusBadge::of(m_app.engine()).label;
}

void GenerateHeader::showHistory()
{
    m_app.navigation().setShowingHistory(true);
}

void GenerateHeader::showSettings()
{
    m_app.navigation().setShowingSettings(true);
}
