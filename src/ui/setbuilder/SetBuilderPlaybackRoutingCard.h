#pragma once

// The Playback Routing panel: each route's output, chosen from the session's output list.

#include "ui/setbuilder/SetBuilderPanelCard.h"

class SetBuilderPlaybackRoutingCard final : public SetBuilderPanelCard {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

public:
    SetBuilderPlaybackRoutingCard(SetBuilderSessionAccess& session, QObject* parent);

    Q_INVOKABLE void setOutput(const QString& routeID, const QString& outputName);
};
