pragma Singleton

import QtQuick

// The question sheet's fixed colours.
QtObject {
    readonly property color bg: Qt.rgba(0.067, 0.067, 0.078, 1)
    readonly property color cardBg: Qt.rgba(0.1, 0.1, 0.1, 1)
    readonly property color cardStroke: Qt.rgba(0.18, 0.18, 0.18, 1)
    readonly property color stemGreen: Qt.rgba(0, 0.816, 0.518, 1)
    readonly property color keyBlue: Qt.rgba(0.38, 0.62, 1, 1)
    readonly property color amber: Qt.rgba(1, 0.722, 0.192, 1)
    readonly property color subtle: Qt.rgba(0.55, 0.55, 0.55, 1)
    readonly property color dim: Qt.rgba(0.4, 0.4, 0.4, 1)
}
