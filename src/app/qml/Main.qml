import QtQuick
import QtQuick.Controls
import Corvalune.Theme
import Corvalune.Common

// The main window.
ApplicationWindow {
    id: root

    title: "Corvalune"
    width: 520
    height: 700
    visible: true
    color: Theme.windowBase

    font.family: Theme.fontFamily
    font.pixelSize: Theme.bodySize

    background: WindowBackground {}

    RootView {
        anchors.fill: parent
    }

    // Alerts and open panels that the services await.
    DialogPresenter {}
}
