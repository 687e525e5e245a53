import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The Extra Space panel: preview rows of space between songs, added by type and length and
// removed again. Nothing is put into a timeline.
ColumnLayout {
    id: root

    required property SetBuilderExtraSpaceCard card
    readonly property var content: card.content

    function indexOf(options, value) {
        return options.findIndex(option => option.value === value);
    }

    spacing: 12

    PanelIntro {
        Layout.fillWidth: true
        text: L10n.string("set_builder.extra_space.intro", L10n.revision)
    }

    Flow {
        Layout.fillWidth: true
        spacing: 10

        MenuPicker {
            objectName: "extraSpaceKindPicker"
            width: 180
            model: root.content.kindOptions
            textRole: "text"
            valueRole: "value"
            selectedIndex: root.indexOf(root.content.kindOptions, root.card.selectedKind)
            onActivated: (index) => root.card.selectedKind = root.content.kindOptions[index].value
        }

        MenuPicker {
            objectName: "extraSpaceBarsPicker"
            width: 110
            model: root.content.barOptions
            textRole: "text"
            valueRole: "value"
            selectedIndex: root.indexOf(root.content.barOptions, root.card.selectedBars)
            onActivated: (index) => root.card.selectedBars = root.content.barOptions[index].value
        }

        AppButton {
            objectName: "addExtraSpaceRow"
            look: "borderless"
            controlSize: "small"
            symbol: "plus"
            text: L10n.string("set_builder.extra_space.add_row", L10n.revision)
            onClicked: root.card.addRow()
        }
    }

    PanelNote {
        objectName: "extraSpaceEmpty"
        Layout.fillWidth: true
        visible: root.content.rows.length === 0
        text: L10n.string("set_builder.extra_space.empty", L10n.revision)
    }

    Repeater {
        model: root.content.rows

        RowCard {
            id: row

            required property var modelData

            objectName: "extraSpaceRow"
            Layout.fillWidth: true
            contentHeight: rowLine.implicitHeight

            RowLayout {
                id: rowLine
                anchors.fill: parent
                spacing: 10

                Symbol {
                    name: "plus.rectangle.on.rectangle"
                    size: 13
                    color: WorkspaceStyle.accent
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3

                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData.kind
                        size: 12
                        weight: Font.DemiBold
                    }

                    AppText {
                        Layout.fillWidth: true
                        text: row.modelData.barsText
                        size: 11
                        weight: Font.Medium
                        color: Theme.grey(0.55)
                    }
                }

                ReadinessBadge {
                    text: row.modelData.text
                    status: row.modelData.status
                }

                AppButton {
                    objectName: "removeExtraSpaceRow"
                    look: "borderless"
                    controlSize: "small"
                    symbol: "trash"
                    onClicked: root.card.removeRow(row.modelData.id)

                    WorkspaceToolTip {
                        text: L10n.string("set_builder.extra_space.remove_tooltip", L10n.revision)
                    }
                }
            }
        }
    }
}
