import QtQuick
import Corvalune.Theme

// A status badge: a small glowing dot and an upper-case label, both in `color`, as in headers
// ("PLANNING CENTER CONNECTED") and the message card's status row.
Row {
    id: root

    /// The label; shown in upper case.
    property string text
    /// Colour of dot, glow and label.
    property color color: Theme.green
    /// Diameter of the dot.
    property real dotSize: 6
    /// Opacity of the glow round the dot; 0 for none.
    property real glowOpacity: 0.7
    /// Label size and weight.
    property real fontSize: 11
    property int fontWeight: Theme.semibold
    /// Extra letter spacing of the label.
    property real tracking: 0.6

    spacing: 6

    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: root.dotSize
        height: root.dotSize

        // The glow: a few widening rings fading out.
        Repeater {
            model: root.glowOpacity > 0 ? 3 : 0

            Rectangle {
                required property int index

                anchors.centerIn: parent
                width: root.dotSize + (index + 1) * 2.5
                height: width
                radius: width / 2
                color: Theme.withOpacity(root.color, root.glowOpacity * 0.22 / (index + 1))
            }
        }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: root.color
        }
    }

    AppText {
        anchors.verticalCenter: parent.verticalCenter
        text: root.text.toUpperCase()
        size: root.fontSize
        weight: root.fontWeight
        tracking: root.tracking
        color: root.color
    }
}
