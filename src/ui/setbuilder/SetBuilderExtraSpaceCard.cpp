#include "ui/setbuilder/SetBuilderExtraSpaceCard.h"

#include "model/SetBuilderSetEdits.h"
#include "ui/setbuilder/SetBuilderPanels.h"

#include <QUuid>

#include <algorithm>

SetBuilderExtraSpaceCard::SetBuilderExtraSpaceCard(SetBuilderSessionAccess& session, QObject* parent)
    : SetBuilderPanelCard(session, &cvl::ui::setbuilder::extraSpacePanel, parent)
{
}

void SetBuilderExtraSpaceCard::setSelectedKind(const QString& kind)
{
    if (kind != m_selectedKind) {
        m_selectedKind = kind;
        Q_EMIT selectionChanged();
    }
}

void SetBuilderExtraSpaceCard::setSelectedBars(const QString& bars)
{
    if (bars != m_selectedBars) {
        m_selectedBars = bars;
        Q_EMIT selectionChanged();
    }
}

void SetBuilderExtraSpaceCard::addRow()
{
    SetBuilderSession copy = session();
    addExtraSpace(copy, m_selectedKind, std::nullopt, cvl::ui::setbuilder::parseBarChoice(m_selectedBars));
    if (copy != session()) {
        storeSession(std::move(copy));
    }
}

void SetBuilderExtraSpaceCard::removeRow(const QString& id)
{
    const QUuid rowID(id);
    SetBuilderSession copy = session();
    std::vector<SetBuilderExtraSpace>& spaces = copy.extraSpaceState.spaces;
    const auto removed = std::remove_if(
        spaces.begin(), spaces.end(), [&rowID](const SetBuilderExtraSpace& space) { return space.id == rowID; });
    if (removed == spaces.end()) {
        return;
    }
    spaces.erase(removed, spaces.end());
    copy.extraSpaceState.status
        = spaces.empty() ? SetBuilderReadinessStatus::comingSoon : SetBuilderReadinessStatus::previewOnly;
    storeSession(std::move(copy));
}
