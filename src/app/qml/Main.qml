import QtQuick
import QtQuick.Controls
import Corvalune.Theme

// The main window.
ApplicationWindow {
    id: root

    title: "Corvalune"
    width: 520
    height: 700
    visible: true
    color: Theme.background

    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize

    RootView {
        anchors.fill: parent
    }
}
