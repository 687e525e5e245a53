import QtQuick
import Corvalune.Common

// A pull-down menu of the workspace: the shared menu button with the workspace's hover help.
// Entries are `[{ text, value, checked }]`; `chosen(value)` reports a pick.
MenuButton {
    id: root

    property string tooltip

    font.pixelSize: 12

    WorkspaceToolTip {
        text: root.tooltip
    }
}
