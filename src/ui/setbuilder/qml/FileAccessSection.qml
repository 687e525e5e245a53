import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The File Access section: the one broad folder of song material the app may read, whether that
// access still works, and the buttons that grant it and check it again.
WorkspaceCard {
    id: root

    required property SetBuilderFileAccessCard card

    implicitHeight: content.implicitHeight + 32

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Symbol {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 18
                name: "folder.badge.gearshape"
                size: 16
                color: WorkspaceStyle.accent
            }

            Column {
                Layout.fillWidth: true
                spacing: 4

                AppText {
                    width: parent.width
                    text: L10n.string("set_builder.file_access.enable", L10n.revision)
                    size: 13
                    weight: Font.DemiBold
                }

                AppText {
                    width: parent.width
                    text: L10n.string("set_builder.file_access.subtitle", L10n.revision)
                    size: 11
                    weight: Font.Medium
                    color: Theme.grey(0.62)
                    wrapMode: Text.Wrap
                }
            }

            ReadinessBadge {
                objectName: "fileAccessBadge"
                Layout.alignment: Qt.AlignTop
                text: root.card.badgeText
                status: root.card.badgeStatus
            }
        }

        AppText {
            Layout.fillWidth: true
            text: L10n.string("set_builder.file_access.explanation", L10n.revision)
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.58)
            wrapMode: Text.Wrap
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: [L10n.string("set_builder.notes.no_files_changed", L10n.revision),
                        L10n.string("set_builder.notes.files_stay", L10n.revision)]

                AppText {
                    required property string modelData
                    text: modelData
                    size: 10
                    weight: Font.DemiBold
                    color: Theme.grey(0.48)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            LabeledValue {
                objectName: "accessFolderBox"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                label: L10n.string("set_builder.file_access.access_folder", L10n.revision)
                value: root.card.folderName
                detail: root.card.folderPath
            }

            LabeledValue {
                objectName: "validationBox"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                label: L10n.string("set_builder.file_access.validation", L10n.revision)
                value: root.card.statusText
                detail: root.card.savedText
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            AppButton {
                objectName: "fileAccessFolderButton"
                controlSize: "regular"
                font.pixelSize: 12
                symbol: "folder.badge.plus"
                text: root.card.folderButtonText
                onClicked: root.card.enable()
            }

            AppButton {
                objectName: "validateAccessButton"
                font.pixelSize: 12
                symbol: "checkmark.shield"
                text: L10n.string("set_builder.file_access.validate", L10n.revision)
                enabled: root.card.canValidate
                onClicked: root.card.validate()
            }

            Item { Layout.fillWidth: true }
        }

        NotesList {
            objectName: "fileAccessNotes"
            Layout.fillWidth: true
            visible: root.card.notes.length > 0
            title: L10n.string("set_builder.file_access.notes_title", L10n.revision)
            notes: root.card.notes
        }
    }
}
