import QtQuick
import Corvalune.Theme

// The summary counts as tiles, as many columns of at least 110 points as fit.
Grid {
    id: root

    /// The tiles: {label, text}.
    property var tiles: []

    columns: Math.max(1, Math.floor((width + 8) / (110 + 8)))
    columnSpacing: 8
    rowSpacing: 8

    Repeater {
        model: root.tiles

        Rectangle {
            required property var modelData

            width: (root.width - (root.columns - 1) * root.columnSpacing) / root.columns
            height: tileColumn.implicitHeight + 16
            radius: 8
            color: Theme.black(0.14)

            Column {
                id: tileColumn

                x: 8
                y: 8
                width: parent.width - 16
                spacing: 2

                Text {
                    width: parent.width
                    text: modelData.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.grey(0.38)
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                }

                Text {
                    text: modelData.text
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
