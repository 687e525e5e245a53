import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.Templates

// How the songs of the next Live project are found: a Planning Center plan or a set list typed
// by hand. Choosing only moves the app state on.
Rectangle {
    id: root

    property QtObject appState: null

    color: Qt.rgba(0.067, 0.067, 0.078, 1)

    ModePicker {
        id: picker

        appState: root.appState
    }

    component ModeCard: AppButton {
        id: card

        property string symbolName: ""
        property color accent: Theme.green
        property string title: ""
        property string subtitle: ""

        look: "plain"
        implicitHeight: 160
        contentItem: Item {
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Theme.grey(0.1)
                border.width: 1
                border.color: Theme.grey(0.18)
            }
            Column {
                anchors.centerIn: parent
                width: parent.width - 32
                spacing: 4

                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: card.symbolName
                    size: 32
                    color: card.accent
                }
                Item { width: 1; height: 10 }
                AppText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textStyle: "headline"
                    text: card.title
                }
                AppText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textStyle: "subheadline"
                    color: Theme.grey(0.5)
                    text: card.subtitle
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 48
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        spacing: 8

        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "title"
            weight: Theme.bold
            text: L10n.string("mode_picker.title", L10n.revision)
        }
        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "subheadline"
            color: Theme.grey(0.5)
            text: L10n.string("mode_picker.subtitle", L10n.revision)
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 16

            ModeCard {
                objectName: "planningCenterModeCard"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                symbolName: "calendar.badge.clock"
                accent: Qt.rgba(0.298, 0.62, 1, 1)
                title: L10n.string("mode_picker.planning_center.title", L10n.revision)
                subtitle: L10n.string("mode_picker.planning_center.subtitle", L10n.revision)
                onClicked: picker.choosePlanningCenter()
            }
            ModeCard {
                objectName: "manualModeCard"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                symbolName: "music.note.list"
                accent: Qt.rgba(0, 0.816, 0.518, 1)
                title: L10n.string("mode_picker.manual.title", L10n.revision)
                subtitle: L10n.string("mode_picker.manual.subtitle", L10n.revision)
                onClicked: picker.chooseManualSet()
            }
        }

        Item { Layout.fillHeight: true }
    }
}
