import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A labelled option row ending in a picker of fixed width: the symbol, the title over the
// subtitle, and the caller's control (its only child) at `pickerWidth`, inset 18 points at the
// sides and 14 above and below. A `pickerWidth` of 0 gives the control its own width.
//
// Placed by plain geometry rather than by layouts: the texts wrap at the width the row is given,
// and the row's height follows them at once, so it is right from the first frame at any width (row
// and column layouts nested in each other lost the re-wrap of a text when a window came up wide
// and left the texts' old height, which pushed a picker off its card).
Item {
    id: root

    required property string icon
    required property string title
    required property string subtitle
    property real pickerWidth: 160
    /// The control at the row's end.
    default property alias picker: pickerSlot.data

    readonly property real _inset: 18
    readonly property real _control: pickerSlot.children.length > 0 ? pickerSlot.children[0].implicitWidth : 0

    implicitWidth: 2 * _inset + symbol.width + 12 + Math.max(titleText.implicitWidth, subtitleText.implicitWidth)
                   + 12 + pickerSlot.width
    implicitHeight: Math.max(symbol.height, texts.implicitHeight, pickerSlot.height) + 2 * 14

    Symbol {
        id: symbol

        objectName: "optionRow.icon"
        x: root._inset
        anchors.verticalCenter: parent.verticalCenter
        name: root.icon !== "" ? root.icon : "circle"
        size: 14
        color: Theme.green
    }

    Column {
        id: texts

        x: symbol.x + symbol.width + 12
        width: Math.max(0, pickerSlot.x - 12 - x)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        AppText {
            id: titleText

            width: parent.width
            text: root.title
            size: 14
            weight: Theme.medium
            wrapMode: Text.Wrap
        }

        AppText {
            id: subtitleText

            width: parent.width
            text: root.subtitle
            size: 11
            color: Theme.grey(0.45)
            wrapMode: Text.Wrap
        }
    }

    Item {
        id: pickerSlot

        x: root.width - root._inset - width
        anchors.verticalCenter: parent.verticalCenter
        width: root.pickerWidth > 0 ? root.pickerWidth : root._control
        height: children.length > 0 ? children[0].implicitHeight : 0
    }
}
