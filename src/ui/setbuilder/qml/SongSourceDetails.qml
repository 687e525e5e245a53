import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The "Advanced details" of a song's source: the chooser between several Live sets, what the scan
// found, the access check, the media references and the song's source notes.
ColumnLayout {
    id: root

    required property SetBuilderWorkspace workspace
    required property int index
    required property var source

    spacing: 8

    // ---- Session chooser ---------------------------------------------------------------------
    ColumnLayout {
        objectName: "candidatesBlock"
        Layout.fillWidth: true
        Layout.topMargin: 6
        visible: root.source.showCandidates === true
        spacing: 7

        RowLayout {
            spacing: 8

            AppText {
                text: L10n.string("set_builder.candidates.title", L10n.revision)
                size: 11
                weight: Font.DemiBold
            }

            ReadinessBadge {
                text: L10n.string("set_builder.status.needs_review", L10n.revision)
                status: "needs_review"
            }
        }

        AppText {
            Layout.fillWidth: true
            text: L10n.string("set_builder.candidates.choose", L10n.revision)
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.55)
            wrapMode: Text.Wrap
        }

        AppText {
            text: L10n.string("set_builder.notes.no_files_changed", L10n.revision)
            size: 10
            weight: Font.DemiBold
            color: Theme.grey(0.45)
        }

        AppText {
            Layout.fillWidth: true
            visible: root.source.showBackupNote === true
            text: L10n.string("set_builder.candidates.backup_note", L10n.revision)
            size: 10
            weight: Font.DemiBold
            color: WorkspaceStyle.amber
            wrapMode: Text.Wrap
        }

        Repeater {
            model: root.source.candidates ?? []

            AppButton {
                id: candidate

                required property var modelData

                Layout.fillWidth: true
                look: "plain"
                onClicked: root.workspace.selectALSCandidate(root.index, candidate.modelData.path)

                WorkspaceToolTip {
                    text: candidate.modelData.tooltip
                }

                contentItem: RowLayout {
                    spacing: 8

                    Symbol {
                        name: candidate.modelData.selected ? "checkmark.circle.fill" : "circle"
                        size: 10
                        color: candidate.modelData.selected ? WorkspaceStyle.accent : Theme.grey(0.38)
                    }

                    Column {
                        Layout.fillWidth: true
                        spacing: 2

                        AppText {
                            width: parent.width
                            text: candidate.modelData.fileName
                            size: 10
                            weight: Font.Bold
                            elide: Text.ElideMiddle
                        }

                        AppText {
                            width: parent.width
                            text: candidate.modelData.relativePath
                            size: 10
                            weight: Font.Medium
                            color: Theme.grey(0.48)
                            maximumLineCount: 1
                            elide: Text.ElideMiddle
                        }
                    }

                    Rectangle {
                        implicitWidth: kindText.implicitWidth + 14
                        implicitHeight: kindText.implicitHeight + 6
                        radius: height / 2
                        color: Theme.white(0.06)

                        AppText {
                            id: kindText
                            anchors.centerIn: parent
                            text: candidate.modelData.kindText
                            size: 10
                            weight: Font.Bold
                            color: candidate.modelData.isBackup ? WorkspaceStyle.amber : Theme.grey(0.58)
                        }
                    }
                }
            }
        }
    }

    // ---- Detected source ----------------------------------------------------------------------
    ColumnLayout {
        objectName: "detectedBlock"
        Layout.fillWidth: true
        visible: root.source.showDetected === true
        spacing: 5

        RowLayout {
            spacing: 8

            AppText {
                text: L10n.string("set_builder.detected.title", L10n.revision)
                size: 11
                weight: Font.DemiBold
            }

            ReadinessBadge {
                text: root.source.detectedBadgeText ?? ""
                status: root.source.detectedBadgeStatus ?? "ready"
            }
        }

        AppText {
            Layout.fillWidth: true
            text: root.source.detectedSummary ?? ""
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.55)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        AppText {
            text: root.source.detectedAudioLine ?? ""
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.5)
        }

        Repeater {
            model: root.source.detectedOptions ?? []

            OptionReadinessRow {
                required property var modelData
                option: modelData
            }
        }

        AppText {
            topPadding: 2
            text: L10n.string("set_builder.source_menu.advanced_section", L10n.revision)
            size: 9
            weight: Font.DemiBold
            color: Theme.grey(0.42)
        }

        OptionReadinessRow {
            option: root.source.detectedAdvancedOption ?? ({})
        }

        AppText {
            Layout.fillWidth: true
            visible: (root.source.likelyStemsLine ?? "") !== ""
            text: root.source.likelyStemsLine ?? ""
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.5)
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        AppText {
            visible: (root.source.sessionsFoundLine ?? "") !== ""
            text: root.source.sessionsFoundLine ?? ""
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.5)
        }
    }

    // ---- Source access -------------------------------------------------------------------------
    ColumnLayout {
        objectName: "accessBlock"
        Layout.fillWidth: true
        visible: root.source.showAccess === true
        spacing: 5

        RowLayout {
            spacing: 8

            AppText {
                text: L10n.string("set_builder.access.title", L10n.revision)
                size: 11
                weight: Font.DemiBold
            }

            ReadinessBadge {
                compact: true
                text: root.source.accessBadgeText ?? ""
                status: root.source.accessBadgeStatus ?? "ready"
            }
        }

        AppText {
            Layout.fillWidth: true
            text: root.source.accessRootLine ?? ""
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.5)
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        AppText {
            Layout.fillWidth: true
            visible: (root.source.recommendedFolderLine ?? "") !== ""
            text: root.source.recommendedFolderLine ?? ""
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.5)
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    // ---- Media references ------------------------------------------------------------------------
    ColumnLayout {
        objectName: "mediaBlock"
        Layout.fillWidth: true
        visible: root.source.showMedia === true
        spacing: 5

        AppText {
            Layout.fillWidth: true
            text: root.source.mediaLine ?? ""
            size: 11
            weight: Font.Medium
            color: WorkspaceStyle.readinessColor(root.source.mediaStatus ?? "")
            wrapMode: Text.Wrap
        }

        AppText {
            visible: (root.source.mediaReadyLine ?? "") !== ""
            text: root.source.mediaReadyLine ?? ""
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.5)
        }

        AppText {
            visible: root.source.showProjectFolder === true
            text: root.source.projectFolderLine ?? ""
            size: 11
            weight: Font.Medium
            color: Theme.grey(0.5)
        }
    }

    NotesList {
        Layout.fillWidth: true
        visible: (root.source.notes ?? []).length > 0
        title: L10n.string("set_builder.source.notes_title", L10n.revision)
        notes: root.source.notes ?? []
    }
}
