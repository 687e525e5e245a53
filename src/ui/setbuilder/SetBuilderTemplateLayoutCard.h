#pragma once

// The Template / Set Layout panel: the set's layout choice and what it means for the project.

#include "ui/setbuilder/SetBuilderPanelCard.h"

class SetBuilderTemplateLayoutCard final : public SetBuilderPanelCard {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

public:
    SetBuilderTemplateLayoutCard(SetBuilderSessionAccess& session, QObject* parent);

    // A set layout's raw value ("default_layout", "custom_template"); another value changes nothing.
    Q_INVOKABLE void choose(const QString& choice);
};
