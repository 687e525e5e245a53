import QtQuick
import Corvalune.Theme

// The label at the head of an input row, in its fixed column.
Text {
    width: 130
    textFormat: Text.PlainText
    color: Theme.grey(0.62)
    font.family: Theme.fontFamily
    font.pixelSize: 12
    font.weight: Font.DemiBold
    elide: Text.ElideRight
}
