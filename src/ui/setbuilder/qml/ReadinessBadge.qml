import QtQuick
import Corvalune.Common

// A status word on a capsule of its own colour: the readiness badge (`compact` false) or the
// smaller capsule badge of the source details (`compact` true).
Rectangle {
    id: root

    /// The word shown.
    property string text
    /// The readiness status whose colour it takes ("ready", "needs_review", ...).
    property string status: "ready"
    property bool compact: false
    /// Letter spacing of the word.
    property real tracking: compact ? 0 : 0.35

    readonly property color tint: WorkspaceStyle.readinessColor(status)

    implicitWidth: label.implicitWidth + (compact ? 14 : 16)
    implicitHeight: label.implicitHeight + (compact ? 6 : 8)
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)

    AppText {
        id: label
        anchors.centerIn: parent
        text: root.text
        size: 10
        weight: Font.Bold
        tracking: root.tracking
        color: root.tint
        maximumLineCount: 1
    }
}
