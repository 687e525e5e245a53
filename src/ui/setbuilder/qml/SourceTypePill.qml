import QtQuick
import Corvalune.Common

// The accent capsule that names a song's source type.
Rectangle {
    id: root

    property string text

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(WorkspaceStyle.accent.r, WorkspaceStyle.accent.g, WorkspaceStyle.accent.b, 0.12)

    AppText {
        id: label
        anchors.centerIn: parent
        text: root.text
        size: 10
        weight: Font.Bold
        color: WorkspaceStyle.accent
        maximumLineCount: 1
    }
}
