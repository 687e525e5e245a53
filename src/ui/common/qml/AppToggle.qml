import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme

// An on/off control: a "switch" (the designs' switch-style toggle) or a "checkbox", tinted when on,
// with its label after it unless the label is empty (the designs often hide it).
T.Switch {
    id: root

    /// "switch" or "checkbox".
    property string look: "switch"
    /// Fill when on.
    property color tint: Theme.green

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 0
    spacing: 8
    opacity: enabled ? 1 : 0.4
    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize

    indicator: Item {
        implicitWidth: root.look === "checkbox" ? 14 : 32
        implicitHeight: root.look === "checkbox" ? 14 : 18
        x: root.leftPadding
        y: root.topPadding + (root.availableHeight - height) / 2

        FocusRing {
            control: root
            controlRadius: root.look === "checkbox" ? 4 : height / 2
        }

        // Switch: a capsule track with a white knob that slides to the end when on.
        Rectangle {
            anchors.fill: parent
            visible: root.look !== "checkbox"
            radius: height / 2
            color: root.checked ? (root.down ? Qt.darker(root.tint, 1.2) : root.tint) : Theme.white(0.18)

            Rectangle {
                width: parent.height - 4
                height: width
                radius: width / 2
                y: 2
                x: root.checked ? parent.width - width - 2 : 2
                color: root.down ? Theme.grey(0.85) : "white"

                Behavior on x {
                    NumberAnimation { duration: Theme.shortAnimation; easing.type: Easing.OutCubic }
                }
            }
        }

        // Checkbox: a rounded box filled and checked when on.
        Rectangle {
            anchors.fill: parent
            visible: root.look === "checkbox"
            radius: 4
            color: root.checked ? root.tint : Theme.white(root.down ? 0.16 : 0.08)
            border.width: root.checked ? 0 : 1
            border.color: Theme.white(0.25)

            Symbol {
                anchors.centerIn: parent
                visible: root.checked
                name: "checkmark"
                size: 11
                color: Theme.ink
            }
        }
    }

    contentItem: Text {
        leftPadding: root.text !== "" ? root.indicator.width + root.spacing : root.indicator.width
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: Theme.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
