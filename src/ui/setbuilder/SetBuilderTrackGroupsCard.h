#pragma once

// The Track Groups panel: the tracks each group's roles detected and the group's assignment.

#include "ui/setbuilder/SetBuilderPanelCard.h"

class SetBuilderTrackGroupsCard final : public SetBuilderPanelCard {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

public:
    SetBuilderTrackGroupsCard(SetBuilderSessionAccess& session, QObject* parent);

    Q_INVOKABLE void setAssignment(const QString& group, const QString& assignment);
};
