import QtQuick
import Corvalune.Theme
import Corvalune.Common

// The grey tag capsule of panel headers and the analysis block.
Rectangle {
    id: root

    property string text

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Theme.white(0.08)

    AppText {
        id: label
        anchors.centerIn: parent
        text: root.text
        size: 9
        weight: Font.Bold
        tracking: 0.25
        color: Theme.grey(0.62)
        maximumLineCount: 1
    }
}
