import QtQuick
import QtQuick.Controls as C
import Corvalune.Theme

// The hover help of the item it is declared in: a whole path where the item shows only a name.
HoverHandler {
    id: root

    property string text

    property C.ToolTip tip: C.ToolTip {
        parent: root.parent
        visible: root.hovered && root.text !== ""
        delay: 600
        text: root.text
        font.family: Theme.fontFamily
        font.pixelSize: 11
    }
}
