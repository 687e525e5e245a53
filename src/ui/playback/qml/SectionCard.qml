import QtQuick
import Corvalune.Theme

// The framed card every panel of the playback readiness screen stands in: a small tracked title
// above the content, on the regular material with a faint outline.
Item {
    id: root

    /// The card's title, shown as written.
    property string title
    /// The card's content, stacked under the title.
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusM
        color: Theme.regularMaterial
        border.width: 1
        border.color: Theme.white(0.1)
    }

    Column {
        id: column

        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        Text {
            text: root.title
            textFormat: Text.PlainText
            color: Theme.grey(0.34)
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.weight: Font.DemiBold
            font.letterSpacing: 0.6
        }

        Column {
            id: body

            width: parent.width
            spacing: 0
        }
    }
}
