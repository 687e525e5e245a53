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

    function contentFor(id) {
        switch (id) {
        case "songSource": return songSourceContent;
        case "templateSetLayout": return templateContent;
        case "generationOptions": return optionsContent;
        case "trackGroups": return trackGroupsContent;
        case "extraSpace": return extraSpaceContent;
        case "playbackRouting": return routingContent;
        default: return outputContent;
        }
    }

    spacing: 12

    Component { id: songSourceContent; SongSourcePanel { card: root.workspace.songSource } }
    Component { id: templateContent; TemplateLayoutPanel { card: root.workspace.templateLayout } }
    Component { id: optionsContent; GenerationOptionsPanel { card: root.workspace.generationOptions } }
    Component { id: trackGroupsContent; TrackGroupsPanel { card: root.workspace.trackGroups } }
    Component { id: extraSpaceContent; ExtraSpacePanel { card: root.workspace.extraSpace } }
    Component { id: routingContent; PlaybackRoutingPanel { card: root.workspace.playbackRouting } }
    Component { id: outputContent; OutputPanel { card: root.workspace.output } }

    // The seven cards stay while the session changes; only what they show follows it.
    Repeater {
        model: 7

        WorkspaceCard {
            id: panel

            required property int index
            readonly property var modelData: root.workspace.panels.entries[index]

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
                    onClicked: root.workspace.panels.toggle(panel.modelData.id)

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

                // A closed panel builds no content.
                Loader {
                    objectName: "panelContent_" + panel.modelData.id
                    x: 16
                    width: parent.width - 32
                    active: panel.modelData.expanded
                    visible: active
                    sourceComponent: root.contentFor(panel.modelData.id)
                }

                Item {
                    visible: panel.modelData.expanded
                    width: parent.width
                    height: 16
                }
            }
        }
    }
}
