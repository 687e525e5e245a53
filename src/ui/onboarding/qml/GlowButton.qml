import QtQuick
import Corvalune.Theme
import Corvalune.Common

// The full-width primary button of the welcome pages and the setup wizard: green glass with a
// soft glow, dimmed and without glow while disabled.
AppButton {
    id: root

    property string title: ""

    implicitHeight: 50
    look: "plain"
    contentItem: AppText {
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        size: 15
        weight: Theme.semibold
        color: Theme.ink
        text: root.title
    }
    background: Item {
        SoftShadow {
            anchors.fill: parent
            radius: 12
            color: Theme.withOpacity(Theme.green, 0.45)
            blur: 18
            offsetY: 8
            visible: root.enabled
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.withOpacity(Theme.green, root.enabled ? 0.92 : 0.35)
            Behavior on color { ColorAnimation { duration: 160 } }
        }
        GradientBorder {
            anchors.fill: parent
            radius: 12
            topColor: Theme.white(0.28)
            bottomColor: Theme.white(0.04)
        }
    }
}
