/*
 * Puts the output picked for a route into a copy of the session and stores that copy only when the
 * edit changed something, so picking the current output triggers no redraw.
 */
#include "ui/setbuilder/SetBuilderPlaybackRoutingCard.h"

#include "model/SetBuilderSetEdits.h"
#include "ui/setbuilder/SetBuilderPanels.h"

SetBuilderPlaybackRoutingCard::SetBuilderPlaybackRoutingCard(SetBuilderSessionAccess& session, QObject* parent)
    : SetBuilderPanelCard(session, &cvl::ui::setbuilder::playbackRoutingPanel, parent)
{
}

void SetBuilderPlaybackRoutingCard::setOutput(const QString& routeID, const QString& outputName)
{
    SetBuilderSession copy = session();
    setPlaybackMappingOutput(copy, routeID, outputName);
    if (copy != session()) {
        storeSession(std::move(copy));
    }
}
