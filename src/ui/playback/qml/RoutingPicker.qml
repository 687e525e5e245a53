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
        { text: "Stereo", value: "stereo" },
        { text: "AutoPan", value: "autopan" },
        { text: "MultiOut (placeholder)", value: "multiout", enabled: false }
    ]
    currentValue: root.mode
    onActivated: (value) => {
        if (value !== "multiout")
            root.modeChosen(value);
    }
}
