import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Generate

// Where the build stands: a caption, the status line, the progress bar, and the output path of a
// finished build or the short failure text.
ColumnLayout {
    id: root

    required property ProgressStatusCard card

    spacing: 14

    AppText {
        text: L10n.string(root.card.isCompleted ? "progress.details.summary" : "progress.details.progress",
                          L10n.revision)
        size: 10
        weight: Theme.semibold
        tracking: 0.6
        color: Theme.grey(0.3)
    }

    AppText {
        objectName: "progressStatus"
        Layout.fillWidth: true
        text: root.card.statusText
        size: 13
        weight: Theme.medium
        maximumLineCount: 2
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
    }

    // The bar: a faint track and a glowing green fill, never thinner than a stub.
    Item {
        objectName: "progressBar"
        Layout.fillWidth: true
        visible: root.card.hasProgressFraction
        implicitHeight: 7

        Rectangle {
            anchors.fill: parent
            radius: 4
            color: Theme.white(0.07)
        }

        Rectangle {
            id: fill

            objectName: "progressFill"
            height: parent.height
            width: Math.max(8, parent.width * root.card.progressFraction)
            radius: 4
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0, 0.9, 0.58, 1) }
                GradientStop { position: 1; color: Qt.rgba(0, 0.7, 0.44, 1) }
            }

            Behavior on width {
                SpringAnimation { spring: 4; damping: 1; epsilon: 0.25 }
            }
        }

        SoftShadow {
            anchors.fill: fill
            z: -1
            radius: 4
            color: Theme.withOpacity(Theme.green, 0.55)
            blur: 6
            offsetY: 0
        }
    }

    TextEdit {
        objectName: "progress.outputPath"
        Layout.fillWidth: true
        visible: root.card.panelOutputPath !== ""
        text: root.card.panelOutputPath
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: Theme.grey(0.45)
        font.family: Theme.monospacedFontFamily
        font.pixelSize: Theme.captionSize
    }

    TextEdit {
        objectName: "progressFailure"
        Layout.fillWidth: true
        visible: root.card.panelFailureText !== ""
        text: root.card.panelFailureText
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: Theme.errorRed
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
}
