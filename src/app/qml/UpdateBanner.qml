import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common
import Corvalune.App

// The strip above the window content that says a newer version is available.
Rectangle {
    id: root

    /// The available version, for people ("2.1").
    required property string version

    signal updateRequested()

    implicitHeight: row.implicitHeight + 20
    color: Theme.elevatedSurface

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            AppText {
                Layout.fillWidth: true
                text: L10n.format("Corvalune %@ is available", [root.version], L10n.revision)
                textStyle: "subheadline"
                weight: Theme.semibold
                elide: Text.ElideRight
            }
            AppText {
                Layout.fillWidth: true
                text: L10n.string("Update now to get the latest fixes and reliability improvements.", L10n.revision)
                textStyle: "caption"
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
            }
        }

        Item {
            Layout.minimumWidth: 12
            Layout.preferredWidth: 12
        }

        AppButton {
            text: L10n.string("Update Now", L10n.revision)
            look: "borderedProminent"
            onClicked: root.updateRequested()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
    }
}
