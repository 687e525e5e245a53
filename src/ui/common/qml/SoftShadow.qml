import QtQuick
import Corvalune.Theme

// A soft drop shadow behind a rounded element: fill its parent's area (or anchor it to the
// element) and put it first. Layers of widening rounded rectangles stand in for a blur, which the
// software renderer cannot draw.
Item {
    id: root

    property color color: Theme.black(0.35)
    /// Blur radius: how far the shadow fades out.
    property real blur: 10
    property real offsetX: 0
    property real offsetY: 4
    /// Corner radius of the element.
    property real radius: Theme.radiusM

    readonly property int _layers: 6

    Repeater {
        model: root.blur > 0 && root.color.a > 0 ? root._layers : 0

        Rectangle {
            required property int index
            readonly property real spread: root.blur * (index + 1) / root._layers - root.blur / 2

            x: root.offsetX - spread
            y: root.offsetY - spread
            width: root.width + 2 * spread
            height: root.height + 2 * spread
            radius: Math.max(0, root.radius + spread)
            color: Theme.withOpacity(root.color, 1.6 / root._layers)
        }
    }
}
