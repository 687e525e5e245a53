import QtQuick
import Corvalune.Theme

// The keyboard focus ring: an outline just outside a control while it holds focus reached from the
// keyboard (Tab, Backtab), not after a click. Every control that takes focus shows one, whatever
// its look, chromeless buttons included:
//     AppButton { ...; FocusRing { control: root } }
Rectangle {
    id: root

    /// The control whose focus is shown (a Control or any item with `visualFocus`).
    required property Item control
    /// The corner radius of the control's shape; the ring follows it at its distance.
    property real controlRadius: 6

    anchors.fill: parent
    anchors.margins: -Theme.focusRingGap - Theme.focusRingWidth
    z: 100
    visible: root.control.visualFocus === true
    radius: root.controlRadius + Theme.focusRingGap + Theme.focusRingWidth
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing
}
