import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// One summary tile of the diagnostics panel: a caption, a value and an optional detail line.
Rectangle {
    id: root

    required property string title
    required property string value
    property color valueColor: Theme.grey(0.9)
    /// No detail line when empty.
    property string detail: ""

    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Theme.white(0.03)
    border.width: 1
    border.color: Theme.white(0.06)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 4

        AppText {
            Layout.fillWidth: true
            text: root.title
            size: 9
            weight: Theme.bold
            tracking: 0.6
            color: Theme.grey(0.35)
            elide: Text.ElideRight
        }
        AppText {
            Layout.fillWidth: true
            text: root.value
            size: 15
            weight: Theme.semibold
            color: root.valueColor
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        AppText {
            Layout.fillWidth: true
            visible: root.detail !== ""
            text: root.detail
            size: 10
            color: Theme.grey(0.4)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        // A taller neighbour in the row leaves the space below the text.
        Item {
            Layout.fillHeight: true
        }
    }
}
