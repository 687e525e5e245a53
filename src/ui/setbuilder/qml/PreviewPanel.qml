import QtQuick
import Corvalune.Theme
import Corvalune.Common

// One panel of the arrangement preview: its title in capitals over its content.
Rectangle {
    id: root

    property string title
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 32
    radius: 8
    color: WorkspaceStyle.cardFill
    border.width: 1
    border.color: WorkspaceStyle.cardBorder

    Column {
        id: column
        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        CaptionText {
            text: root.title
            size: 10
            tracking: 0.6
            level: 0.38
        }

        Column {
            id: body
            width: parent.width
            spacing: 8
        }
    }
}
