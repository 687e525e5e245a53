#pragma once

// The app state's types as QML sees them: the app state object (made only by the composition
// root) and its screen value, whose payload the screens read. Its parts need no registration: QML
// reads them through the state's properties.

#include "state/CorvaluneAppState.h"
#include "state/Screen.h"

#include <QtQml/qqml.h>
#include <QtQmlIntegration/qqmlintegration.h>

struct CorvaluneAppStateForeign {
    Q_GADGET
    QML_FOREIGN(CorvaluneAppState)
    QML_NAMED_ELEMENT(CorvaluneAppState)
    QML_UNCREATABLE("The composition root makes the one app state")
};

struct ScreenForeign {
    Q_GADGET
    QML_FOREIGN(Screen)
    QML_VALUE_TYPE(screen)
    QML_UNCREATABLE("Screen values are made by the app state and the screens' C++")
};
