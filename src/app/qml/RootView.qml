import QtQuick
import Corvalune.Theme

// The window's content. The screens take this place as they arrive.
Item {
    id: root

    Column {
        anchors.centerIn: parent
        spacing: Theme.spacingM

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "waveform"
            size: 44
            color: Theme.accent
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Corvalune"
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.titleSize
            font.weight: Font.DemiBold
        }
    }
}
