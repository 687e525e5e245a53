import QtQuick
import Corvalune.Theme

// A chip: a symbol and a short text in `color` on a faint fill of the same colour.
Rectangle {
    id: root

    property string text
    /// Symbol before the text; none when empty.
    property string symbol: ""
    /// Colour of symbol and text, and of the fill at `fillOpacity`.
    property color tint: Theme.green
    property real fillOpacity: 0.12
    /// Text size and weight.
    property real fontSize: 11
    property int fontWeight: Theme.medium
    property real horizontalPadding: 9
    property real verticalPadding: 3

    implicitWidth: content.implicitWidth + 2 * horizontalPadding
    implicitHeight: content.implicitHeight + 2 * verticalPadding
    radius: Theme.radiusS
    color: Theme.withOpacity(tint, fillOpacity)

    Row {
        id: content

        anchors.centerIn: parent
        spacing: 5

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.symbol !== ""
            name: root.symbol !== "" ? root.symbol : "circle"
            size: root.fontSize + 1
            color: root.tint
        }

        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            size: root.fontSize
            weight: root.fontWeight
            color: root.tint
        }
    }
}
