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
    visible: root.control.visualFocus === true || (_private.keyboardHeld && root.control.activeFocus === true)
    radius: root.controlRadius + Theme.focusRingGap + Theme.focusRingWidth
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing

    // A control disabled for a moment (a list reloading, a request running) loses the keys and
    // gets them back when enabled again, and one whose window gave way to a chooser gets them back
    // when the chooser closes, both for no reason that counts as the keyboard's; the ring
    // stays for it all the same, so Tab's place is not lost from sight.
    QtObject {
        id: _private

        property bool keyboardHeld: false
    }

    Connections {
        target: root.control

        function onVisualFocusChanged() {
            if (root.control.visualFocus === true) {
                _private.keyboardHeld = true;
            }
        }

        function onActiveFocusChanged() {
            if (root.control.activeFocus !== true) {
                // Only when another control took the keys does the next focus need the keyboard
                // again to show a ring; a modal chooser leaves its window active, so that is no test.
                const window = root.control.Window.window;
                const taker = window !== null ? window.activeFocusItem : null;
                if (taker !== null && taker !== window.contentItem) {
                    _private.keyboardHeld = false;
                }
            } else if (root.control.focusReason === Qt.MouseFocusReason) {
                _private.keyboardHeld = false;
            }
        }
    }
}
