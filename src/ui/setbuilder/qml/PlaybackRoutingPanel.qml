import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The Playback Routing panel: the fixed outputs, and for each routing pair the analyses reported
// the output it would go to in the local preview.
ColumnLayout {
    id: root

    required property SetBuilderPlaybackRoutingCard card
    readonly property var content: card.content

    spacing: 12

    PanelIntro {
        Layout.fillWidth: true
        text: L10n.string("set_builder.routing.intro", L10n.revision)
    }

    ChipGrid {
        objectName: "outputSetup"
        Layout.fillWidth: true
        title: L10n.string("set_builder.routing.output_setup", L10n.revision)
        items: root.content.outputNames
    }

    PanelNote {
        objectName: "routingEmpty"
        Layout.fillWidth: true
        visible: root.content.rows.length === 0
        text: L10n.string("set_builder.routing.empty", L10n.revision)
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: root.content.rows.length > 0
        spacing: 8

        CaptionText {
            text: L10n.string("set_builder.routing.pairs_heading", L10n.revision)
        }

        Repeater {
            model: root.content.rows

            RowCard {
                id: row

                required property var modelData

                objectName: "routeRow"
                Layout.fillWidth: true
                contentHeight: rowLine.implicitHeight

                RowLayout {
                    id: rowLine
                    anchors.fill: parent
                    spacing: 12

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4

                        AppText {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            size: 12
                            weight: Font.DemiBold
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }

                        AppText {
                            Layout.fillWidth: true
                            text: row.modelData.line
                            size: 11
                            weight: Font.Medium
                            color: Theme.grey(0.55)
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }

                    MenuPicker {
                        objectName: "outputPicker"
                        Layout.preferredWidth: 150
                        enabled: root.content.editable
                        model: root.content.outputs
                        textRole: "text"
                        valueRole: "value"
                        selectedIndex: row.modelData.outputIndex
                        displayText: currentIndex < 0 ? row.modelData.outputName : currentText
                        onActivated: (index) => root.card.setOutput(
                                         row.modelData.routeID, root.content.outputs[index].value)
                    }

                    ReadinessBadge {
                        text: row.modelData.text
                        status: row.modelData.status
                    }
                }
            }
        }
    }
}
