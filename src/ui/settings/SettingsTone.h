#pragma once

// The colours the settings screen's values are drawn in; the look maps them to the theme
// (SettingsPalette.qml, by their order here).

#include <QObject>

class SettingsTone {
    Q_GADGET

public:
    enum class Tone { grey, green, blue, amber, red, errorRed };
    Q_ENUM(Tone)
};
