import QtQuick
import Corvalune.Theme
import Corvalune.Common

// Stands in for a screen that is not built yet: a plain panel with the screen's name.
Item {
    id: root

    /// The screen's name as the switch knows it.
    property string screenName: ""

    AppText {
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.spacingL
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textStyle: "title"
        color: Theme.textSecondary
        text: root.screenName
    }
}
