/*
 * Sets a group's assignment on a copy of the session and stores the copy only if it differs, so
 * choosing the same assignment again causes no refresh or signal.
 */
#include "ui/setbuilder/SetBuilderTrackGroupsCard.h"

#include "model/SetBuilderSetEdits.h"
#include "ui/setbuilder/SetBuilderPanels.h"

SetBuilderTrackGroupsCard::SetBuilderTrackGroupsCard(SetBuilderSessionAccess& session, QObject* parent)
    : SetBuilderPanelCard(session, &cvl::ui::setbuilder::trackGroupsPanel, parent)
{
}

void SetBuilderTrackGroupsCard::setAssignment(const QString& group, const QString& assignment)
{
    SetBuilderSession copy = session();
    ::setTrackGroupAssignment(copy, assignment, group);
    if (copy != session()) {
        storeSession(std::move(copy));
    }
}
