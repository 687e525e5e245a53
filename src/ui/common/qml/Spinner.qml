import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme

// The circular activity indicator: spokes fading round a circle, at a control size of "mini",
// "small" or "regular", in `tint`.
T.BusyIndicator {
    id: root

    /// "mini", "small" or "regular".
    property string controlSize: "regular"
    /// Colour of the spokes.
    property color tint: Theme.grey(0.75)

    readonly property real _diameter: controlSize === "mini" ? 10 : controlSize === "small" ? 16 : 24

    implicitWidth: _diameter
    implicitHeight: _diameter
    padding: 0

    contentItem: Item {
        id: wheel

        implicitWidth: root._diameter
        implicitHeight: root._diameter
        visible: root.running

        Repeater {
            model: 8

            Rectangle {
                required property int index

                x: (wheel.width - width) / 2
                y: 0
                width: Math.max(1.5, wheel.width * 0.11)
                height: wheel.height * 0.28
                radius: width / 2
                color: root.tint
                opacity: 0.2 + 0.8 * (index / 7)
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: wheel.height / 2
                    angle: index * 45
                }
            }
        }

        // Steps a spoke at a time, as the platform's indicator does.
        RotationAnimation on rotation {
            running: root.running && root.visible
            from: 0
            to: 360
            duration: 800
            loops: Animation.Infinite
        }
    }
}
