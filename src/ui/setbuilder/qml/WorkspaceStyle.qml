pragma Singleton

import QtQuick
import Corvalune.Theme

// The Set Builder workspace's palette: the page, the accent, the cards and the colours of the
// readiness statuses, which the C++ side names by a status's raw value.
QtObject {
    readonly property color pageBackground: Theme.windowBase
    readonly property color accent: Theme.green
    readonly property color cardFill: Theme.white(0.055)
    readonly property color cardBorder: Theme.white(0.08)
    readonly property color textOnAccent: Theme.ink
    readonly property color amber: Theme.amber
    readonly property color red: Qt.rgba(1, 0.34, 0.34, 1)
    readonly property color blue: Theme.blue
    readonly property color grey: Theme.grey(0.58)

    /// The colour of a readiness status ("ready", "needs_review", ...); "unavailable" is the dim
    /// grey of an option that cannot be used.
    function readinessColor(status: string): color {
        switch (status) {
        case "ready":
        case "safe_candidate":
        case "safe_to_export":
            return accent;
        case "needs_review":
            return amber;
        case "not_ready":
        case "blocked":
            return red;
        case "support_preview":
            return blue;
        case "unavailable":
            return Theme.grey(0.44);
        default:
            return grey;
        }
    }
}
