import QtQuick
import Corvalune.Theme

// The header's status badge: a glowing dot and the status word in capitals, in the state colour.
Row {
    id: root

    /// The status word ("Ready", "Pass", ...).
    property string word
    /// The state colour.
    property color tint

    spacing: 6

    Item {
        width: 7
        height: 7
        anchors.verticalCenter: parent.verticalCenter

        Rectangle {
            anchors.centerIn: parent
            width: 13
            height: 13
            radius: 6.5
            color: Theme.withOpacity(root.tint, 0.25)
        }

        Rectangle {
            anchors.fill: parent
            radius: 3.5
            color: root.tint
        }
    }

    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: root.word.toUpperCase()
        textFormat: Text.PlainText
        color: root.tint
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
    }
}
