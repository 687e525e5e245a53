import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The Track Groups panel: the set's track groups with the tracks the analyses found in them, and
// what would be done with each group (preview only).
ColumnLayout {
    id: root

    required property SetBuilderTrackGroupsCard card
    readonly property var content: card.content

    spacing: 12

    PanelIntro {
        Layout.fillWidth: true
        text: L10n.string("set_builder.track_groups.intro", L10n.revision)
    }

    PanelNote {
        objectName: "trackGroupsEmpty"
        Layout.fillWidth: true
        visible: !root.content.showRows
        text: L10n.string("set_builder.track_groups.empty", L10n.revision)
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: root.content.showRows
        spacing: 8

        Repeater {
            model: root.content.showRows ? root.content.rows : []

            RowCard {
                id: row

                required property var modelData

                objectName: "trackGroupRow"
                Layout.fillWidth: true
                contentHeight: rowLine.implicitHeight

                RowLayout {
                    id: rowLine
                    anchors.fill: parent
                    spacing: 12

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4

                        RowLayout {
                            spacing: 8

                            AppText {
                                text: row.modelData.groupName
                                size: 12
                                weight: Font.DemiBold
                            }

                            Rectangle {
                                implicitWidth: countLabel.implicitWidth + 14
                                implicitHeight: countLabel.implicitHeight + 6
                                radius: height / 2
                                color: Theme.white(0.07)

                                AppText {
                                    id: countLabel
                                    anchors.centerIn: parent
                                    text: row.modelData.countText
                                    size: 10
                                    weight: Font.Bold
                                    color: row.modelData.count < 1 ? Theme.grey(0.45) : WorkspaceStyle.accent
                                }
                            }
                        }

                        AppText {
                            Layout.fillWidth: true
                            text: row.modelData.names
                            size: 11
                            weight: Font.Medium
                            color: Theme.grey(0.55)
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }

                    MenuPicker {
                        objectName: "assignmentPicker"
                        Layout.preferredWidth: 150
                        enabled: root.content.editable
                        model: root.content.options
                        textRole: "text"
                        valueRole: "value"
                        selectedIndex: row.modelData.assignmentIndex
                        onActivated: (index) => root.card.setAssignment(
                                         row.modelData.groupName, root.content.options[index].value)
                    }
                }
            }
        }
    }
}
