import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The Preflight Summary under the panels: every readiness status of the session by group, the
// status that heads them and the session's notes.
WorkspaceCard {
    id: root

    required property SetBuilderPanelCard card
    readonly property var content: card.content

    implicitHeight: column.implicitHeight + 32

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: root.width - 32
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Symbol {
                name: "checklist.checked"
                size: 16
                color: WorkspaceStyle.readinessColor(root.content.overallStatus)
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                CaptionText {
                    text: L10n.string("set_builder.preflight.title", L10n.revision)
                    size: 10
                    tracking: 0.6
                    level: 0.38
                }

                AppText {
                    Layout.fillWidth: true
                    text: L10n.string("set_builder.preflight.note", L10n.revision)
                    size: 11
                    weight: Font.Medium
                    color: Theme.grey(0.58)
                    wrapMode: Text.Wrap
                }
            }

            ReadinessBadge {
                objectName: "preflightOverall"
                text: root.content.overallText
                status: root.content.overallStatus
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 10

            Repeater {
                model: root.content.groups

                PreflightGroupBlock {
                    required property var modelData

                    objectName: "preflightGroup_" + modelData.id
                    Layout.fillWidth: true
                    title: modelData.title
                    badges: modelData.badges
                }
            }
        }

        NotesList {
            objectName: "preflightNotes"
            Layout.fillWidth: true
            visible: root.content.notes.length > 0
            title: L10n.string("set_builder.preflight.notes_title", L10n.revision)
            notes: root.content.notes
        }
    }
}
