import QtQuick
import Corvalune.Common

// The routing segments; MultiOut is shown but cannot be chosen.
SegmentedPicker {
    id: root

    /// "stereo", "autopan" or "multiout".
    property string mode: "stereo"

    /// The user chose another mode.
    signal modeChosen(string mode)

    options: [
        { text: L10n.string("playback.routing.stereo", L10n.revision), value: "stereo" },
        { text: "AutoPan", value: "autopan" },
        { text: L10n.string("playback.routing.multiout", L10n.revision), value: "multiout", enabled: false }
    ]
    currentValue: root.mode
    onActivated: (value) => {
        if (value !== "multiout")
            root.modeChosen(value);
    }
}
