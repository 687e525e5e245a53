import QtQuick
import QtQuick.Templates as T
import Corvalune.Theme

// A linear progress bar: a rounded track with a fill in `tint` (or a gradient from `tint` to
// `endTint`), or a sliding segment when the amount of work is not known.
T.ProgressBar {
    id: root

    /// Fill colour, and the start of the fill's gradient.
    property color tint: Theme.green
    /// End of the fill's gradient; the fill is plain `tint` when this equals it.
    property color endTint: tint
    /// Track colour.
    property color trackColor: Theme.white(0.08)
    /// Height of the bar.
    property real barHeight: 6

    implicitWidth: 200
    implicitHeight: barHeight

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: root.barHeight
        radius: height / 2
        color: root.trackColor
    }

    contentItem: Item {
        implicitWidth: 200
        implicitHeight: root.barHeight
        clip: root.indeterminate

        Rectangle {
            id: fill

            height: parent.height
            width: root.indeterminate ? parent.width * 0.3 : parent.width * root.visualPosition
            radius: height / 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: root.tint }
                GradientStop { position: 1; color: root.endTint }
            }

            NumberAnimation on x {
                running: root.indeterminate && root.visible
                from: -fill.width
                to: fill.parent.width
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }

    onIndeterminateChanged: if (!indeterminate) fill.x = 0
}
