pragma Singleton

import QtQuick
import Corvalune.Theme

// The colours of the settings screen's values, by the tone the screen class gives them
// (SettingsTone.Tone, in its declaration order: grey, green, blue, amber, red, error red).
QtObject {
    id: root

    function color(tone: int): color {
        switch (tone) {
        case 1: return Theme.green;
        case 2: return Theme.blue;
        case 3: return Theme.amber;
        case 4: return Theme.red;
        case 5: return Theme.errorRed;
        default: return Theme.grey(0.55);
        }
    }
}
