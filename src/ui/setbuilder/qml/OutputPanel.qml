import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The Output panel: the output folder and the Live version the current Generate flow uses, both
// changed here for the whole app, as the session mirrors them.
ColumnLayout {
    id: root

    required property SetBuilderOutputCard card
    readonly property var content: card.content
    property bool detailsExpanded: false

    spacing: 12

    PanelIntro {
        Layout.fillWidth: true
        text: L10n.string("set_builder.output.intro", L10n.revision)
    }

    TileRow {
        Layout.fillWidth: true
        tiles: root.content.tiles
    }

    Flow {
        Layout.fillWidth: true
        spacing: 12

        AppButton {
            objectName: "chooseOutputFolder"
            controlSize: "small"
            font.pixelSize: 12
            symbol: "folder.badge.plus"
            text: L10n.string("set_builder.output.choose_folder", L10n.revision)
            onClicked: root.card.chooseFolder()

            WorkspaceToolTip {
                text: L10n.string("set_builder.output.choose_folder.tooltip", L10n.revision)
            }
        }

        Row {
            spacing: 8

            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.string("set_builder.output.ableton_version", L10n.revision)
                size: 12
                weight: Font.Medium
                color: Theme.grey(0.72)
            }

            MenuPicker {
                objectName: "abletonVersionPicker"
                width: 130
                font.pixelSize: 12
                model: root.content.versionOptions
                textRole: "text"
                valueRole: "value"
                selectedIndex: root.content.versionOptions.findIndex(
                                  option => option.value === root.card.versionChoice)
                onActivated: (index) => root.card.chooseVersion(root.content.versionOptions[index].value)
            }
        }
    }

    LabeledValue {
        objectName: "compatibility"
        Layout.fillWidth: true
        label: L10n.string("set_builder.output.compatibility", L10n.revision)
        value: root.content.compatibilityText
        detail: L10n.string("set_builder.output.platform_required", L10n.revision)
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4

        AppButton {
            objectName: "outputAdvancedDetails"
            look: "plain"
            labelColor: Theme.grey(0.56)
            font.pixelSize: 11
            font.weight: Font.DemiBold
            symbol: "info.circle"
            text: L10n.string("set_builder.advanced_details", L10n.revision)
            onClicked: root.detailsExpanded = !root.detailsExpanded
        }

        AppText {
            Layout.fillWidth: true
            visible: root.detailsExpanded
            text: L10n.string("set_builder.output.advanced_note", L10n.revision)
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.58)
            wrapMode: Text.Wrap
        }
    }

    NotesList {
        objectName: "outputNotes"
        Layout.fillWidth: true
        visible: root.content.notes.length > 0
        title: L10n.string("set_builder.output.notes_title", L10n.revision)
        notes: root.content.notes
    }
}
