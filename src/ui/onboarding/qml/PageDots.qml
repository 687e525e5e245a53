import QtQuick
import Corvalune.Theme

// A row of capsules, one per page: the current one long and green, the others short and grey.
Row {
    id: root

    property int count: 0
    property int current: 0
    property real dotHeight: 7
    property real currentWidth: 20
    property color otherColor: Theme.grey(0.25)

    spacing: 7

    Repeater {
        model: root.count

        Rectangle {
            required property int index

            width: index === root.current ? root.currentWidth : root.dotHeight
            height: root.dotHeight
            radius: height / 2
            color: index === root.current ? Theme.green : root.otherColor

            Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
            Behavior on color { ColorAnimation { duration: 250 } }
        }
    }
}
