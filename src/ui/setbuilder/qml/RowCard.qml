import QtQuick
import Corvalune.Theme

// The dark card of one row inside a panel; its content sits 10 points in from every edge.
Rectangle {
    id: root

    default property alias content: holder.data
    /// The content's own height.
    property real contentHeight: 0

    implicitHeight: contentHeight + 20
    radius: 8
    color: Theme.black(0.16)
    border.width: 1
    border.color: Theme.white(0.07)

    Item {
        id: holder
        x: 10
        y: 10
        width: root.width - 20
        height: root.height - 20
    }
}
