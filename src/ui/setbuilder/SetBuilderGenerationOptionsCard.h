#pragma once

// The Generation Options panel: the guide language and the marker mode, both kept in the session
// as preview state.

#include "ui/setbuilder/SetBuilderPanelCard.h"

class SetBuilderGenerationOptionsCard final : public SetBuilderPanelCard {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of a Set Builder workspace")

public:
    SetBuilderGenerationOptionsCard(SetBuilderSessionAccess& session, QObject* parent);

    // A guide language code ("en", "es", "pt"); the choice stays in the session.
    Q_INVOKABLE void chooseGuideLanguage(const QString& code);
    // A marker mode's raw value ("regular", "ableset", "sections", "off").
    Q_INVOKABLE void chooseMarkerMode(const QString& mode);
};
