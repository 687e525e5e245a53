import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// One tile of the ready card: a value over its caption.
Rectangle {
    id: root

    required property string value
    required property string caption

    implicitHeight: column.implicitHeight + 28
    radius: 12
    color: Theme.white(0.04)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 14
        spacing: 6

        AppText {
            objectName: "summaryTile.value"
            Layout.fillWidth: true
            text: root.value
            size: 16
            weight: Theme.bold
            // On as many lines as it takes: a cut count tells nothing ("32 tracks · songs: …").
            wrapMode: Text.Wrap
        }

        AppText {
            Layout.fillWidth: true
            text: root.caption.toUpperCase()
            size: 9
            weight: Theme.semibold
            tracking: 0.6
            color: Theme.white(0.4)
            elide: Text.ElideRight
        }
    }
}
