import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// A song's attached Live set: its file name, how far the engine's analysis has come and, opened,
// what the analysis found or why it failed; in support mode the way to the arrangement preview.
ColumnLayout {
    id: root

    required property SetBuilderWorkspace workspace
    required property int index
    required property var analysis

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Symbol {
            name: "doc.text.magnifyingglass"
            size: 13
            color: WorkspaceStyle.accent
        }

        AppText {
            objectName: "sessionFileName"
            Layout.fillWidth: true
            text: root.analysis.fileName ?? ""
            size: 12
            weight: Font.DemiBold
            maximumLineCount: 1
            elide: Text.ElideMiddle
        }

        ReadinessBadge {
            objectName: "analysisBadge"
            text: root.analysis.badgeText ?? ""
            status: root.analysis.badgeStatus ?? "ready"
            tracking: 0.4
        }

        AppButton {
            objectName: "arrangementBuilderButton"
            visible: root.analysis.showArrangementButton === true
            look: "borderless"
            controlSize: "small"
            symbol: "rectangle.split.3x1"
            text: L10n.string("set_builder.analysis.arrangement_builder", L10n.revision)
            onClicked: root.workspace.openArrangementBuilder(root.index)

            WorkspaceToolTip {
                text: L10n.string("set_builder.analysis.arrangement_builder.tooltip", L10n.revision)
            }
        }

        TagPill {
            visible: root.analysis.showArrangementButton === true
            text: L10n.string("set_builder.panel.tag.preview", L10n.revision)
        }

        AppButton {
            objectName: "analysisExpandButton"
            visible: root.analysis.showExpandButton === true
            look: "borderless"
            controlSize: "small"
            symbol: root.analysis.expanded === true ? "chevron.up" : "chevron.down"
            onClicked: root.workspace.toggleAnalysisExpansion(root.index)

            WorkspaceToolTip {
                text: root.analysis.expandTooltip ?? ""
            }
        }
    }

    Spinner {
        objectName: "analysisProgress"
        visible: root.analysis.pending === true
        controlSize: "small"
    }

    // ---- The analysis ----------------------------------------------------------------------------
    ColumnLayout {
        objectName: "analysisDetails"
        Layout.fillWidth: true
        visible: root.analysis.showDetails === true
        spacing: 12

        Flow {
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: root.analysis.metrics ?? []

                Column {
                    required property var modelData

                    width: 108
                    spacing: 3

                    CaptionText {
                        text: parent.modelData.label
                    }

                    AppText {
                        width: parent.width
                        text: parent.modelData.value
                        size: 11
                        weight: Font.DemiBold
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
            }
        }

        ChipGrid {
            Layout.fillWidth: true
            visible: (root.analysis.trackGroupLines ?? []).length > 0
            title: L10n.string("set_builder.panel.track_groups", L10n.revision)
            items: root.analysis.trackGroupLines ?? []
        }

        ChipGrid {
            Layout.fillWidth: true
            visible: (root.analysis.routingLines ?? []).length > 0
            title: L10n.string("set_builder.panel.playback_routing", L10n.revision)
            items: root.analysis.routingLines ?? []
        }

        AppText {
            Layout.fillWidth: true
            visible: root.analysis.showRoutingReadable === true
            text: L10n.string("set_builder.analysis.routing_readable", L10n.revision)
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.5)
            wrapMode: Text.Wrap
        }

        NotesList {
            Layout.fillWidth: true
            visible: (root.analysis.warnings ?? []).length > 0
            title: L10n.string("set_builder.analysis.warnings", L10n.revision)
            notes: root.analysis.warnings ?? []
        }

        NotesList {
            Layout.fillWidth: true
            visible: (root.analysis.unsupported ?? []).length > 0
            title: L10n.string("set_builder.analysis.unsupported", L10n.revision)
            notes: root.analysis.unsupported ?? []
        }
    }

    RowLayout {
        objectName: "analysisError"
        Layout.fillWidth: true
        visible: root.analysis.showError === true
        spacing: 8

        Symbol {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle"
            size: 12
            color: WorkspaceStyle.red
        }

        AppText {
            Layout.fillWidth: true
            text: root.analysis.errorMessage ?? ""
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.7)
            wrapMode: Text.Wrap
        }
    }
}
