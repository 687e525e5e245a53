import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A symbol and a text side by side, in one colour.
Row {
    id: root

    property string symbol
    property string text
    property real size: 12
    property int weight: Font.DemiBold
    property color color: Theme.grey(0.62)

    spacing: 5

    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: root.symbol
        size: root.size
        color: root.color
    }

    AppText {
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        size: root.size
        weight: root.weight
        color: root.color
    }
}
