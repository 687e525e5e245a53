import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// A stand-in row of the placeholder card while plans load: two faint bars, a spinner in the first
// row, and a separator under all but the last.
Item {
    id: root

    required property int index

    implicitWidth: 300
    implicitHeight: content.implicitHeight + 28 + (root.index < 3 ? 1 : 0)

    RowLayout {
        id: content

        x: 16
        y: 14
        width: parent.width - 32
        spacing: 12

        ColumnLayout {
            spacing: 7

            Rectangle { implicitWidth: 210; implicitHeight: 12; radius: 6; color: Theme.white(0.14) }
            Rectangle { implicitWidth: 128; implicitHeight: 10; radius: 5; color: Theme.white(0.14) }
        }

        Spacer {}

        Spinner {
            controlSize: "small"
            visible: root.index === 0
            running: visible
        }
    }

    Rectangle {
        visible: root.index < 3
        x: 16
        y: parent.height - 1
        width: parent.width - 16
        height: 1
        color: Theme.grey(0.13)
    }
}
