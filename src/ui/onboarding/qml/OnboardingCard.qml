import QtQuick
import Corvalune.Theme

// The translucent card of the setup screens.
Rectangle {
    default property alias content: column.data
    property alias spacing: column.spacing

    width: parent ? parent.width : 0
    implicitHeight: column.implicitHeight
    radius: 12
    color: Theme.regularMaterial
    border.width: 1
    border.color: Theme.white(0.08)

    Column {
        id: column

        width: parent.width
    }
}
