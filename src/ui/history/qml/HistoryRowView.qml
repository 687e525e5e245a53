import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// One generated project: its name (with a warning when its files are gone), when it was made and
// how many songs it holds, and the actions to show it, open it and remove it.
Rectangle {
    id: root

    required property string projectName
    required property string subtitle
    required property bool isMissing

    signal openFinderRequested()
    signal openAbletonRequested()
    signal deleteRequested()

    implicitHeight: content.implicitHeight + 24
    radius: Theme.radiusS
    color: Theme.grey(0.1)

    RowLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                // Wrapped rather than cut: two builds of a plan differ only at the end of the name
                // (" 2").
                AppText {
                    objectName: "history.name"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: root.projectName
                    size: 13
                    weight: Theme.semibold
                    wrapMode: Text.Wrap
                }

                Symbol {
                    objectName: "history.missingMark"
                    visible: root.isMissing
                    name: "exclamationmark.triangle.fill"
                    size: 10
                    color: Theme.orange
                }

                Spacer {
                    Layout.fillHeight: false
                }
            }

            AppText {
                objectName: "history.subtitle"
                Layout.fillWidth: true
                text: root.subtitle
                size: 11
                color: Theme.grey(0.6)
                wrapMode: Text.Wrap
            }
        }

        AppButton {
            objectName: "history.showInFiles"
            look: "plain"
            font.pixelSize: 12
            text: L10n.string("progress.action.open_finder", L10n.revision)
            enabled: !root.isMissing
            onClicked: root.openFinderRequested()
        }

        AppButton {
            objectName: "history.open"
            look: "plain"
            font.pixelSize: 12
            text: L10n.string("progress.action.open_ableton", L10n.revision)
            enabled: !root.isMissing
            onClicked: root.openAbletonRequested()
        }

        AppButton {
            objectName: "history.remove"
            look: "plain"
            font.pixelSize: 12
            labelColor: Theme.red
            text: L10n.string("common.remove", L10n.revision)
            onClicked: root.deleteRequested()
        }
    }
}
