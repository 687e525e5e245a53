import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The seven collapsible panels of support mode: each a card whose header names the panel, tags it,
// shows its readiness and opens or closes it.
Column {
    id: root

    required property SetBuilderWorkspace workspace

    spacing: 12

    Repeater {
        model: root.workspace.panels

        WorkspaceCard {
            id: panel

            required property var modelData

            objectName: "panel_" + modelData.id
            width: root.width
            implicitHeight: panelColumn.implicitHeight

            Column {
                id: panelColumn
                width: panel.width

                AppButton {
                    objectName: "panelHeader_" + panel.modelData.id
                    width: parent.width
                    look: "plain"
                    onClicked: root.workspace.togglePanel(panel.modelData.id)

                    contentItem: RowLayout {
                        spacing: 10

                        Item {
                            implicitWidth: 18
                            implicitHeight: 18
                            Layout.leftMargin: 16
                            Layout.topMargin: 13
                            Layout.bottomMargin: 13

                            Symbol {
                                anchors.centerIn: parent
                                name: panel.modelData.symbol
                                size: 13
                                color: WorkspaceStyle.accent
                            }
                        }

                        AppText {
                            text: panel.modelData.title
                            size: 13
                            weight: Font.DemiBold
                        }

                        TagPill {
                            text: panel.modelData.tag
                        }

                        Item { Layout.fillWidth: true }

                        ReadinessBadge {
                            text: panel.modelData.statusText
                            status: panel.modelData.status
                        }

                        Symbol {
                            Layout.rightMargin: 16
                            name: panel.modelData.expanded ? "chevron.up" : "chevron.down"
                            size: 10
                            color: Theme.grey(0.5)
                        }
                    }
                }

                // The panels' contents join here; an open panel keeps its bottom padding.
                Item {
                    visible: panel.modelData.expanded
                    width: parent.width
                    height: 4
                }
            }
        }
    }
}
