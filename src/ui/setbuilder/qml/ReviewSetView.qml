import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The Set Builder workspace: the top bar, then the set header, the File Access section (support
// mode), the songs and the panels (support mode) in a scrolling column, then the footer that goes
// on to the Generate path or cancels. Everything it shows and does is the workspace's.
Rectangle {
    id: root

    required property SetBuilderWorkspace workspace

    implicitWidth: 760
    implicitHeight: 720
    color: WorkspaceStyle.pageBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- Top bar -------------------------------------------------------------------------
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: topBar.implicitHeight + 36
            color: Theme.ultraThinMaterial

            RowLayout {
                id: topBar
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 18
                anchors.bottomMargin: 18
                spacing: 14

                Rectangle {
                    implicitWidth: 34
                    implicitHeight: 34
                    radius: 8
                    color: Theme.white(0.07)

                    Symbol {
                        anchors.centerIn: parent
                        name: "list.bullet.rectangle"
                        size: 18
                        color: WorkspaceStyle.accent
                    }
                }

                Column {
                    spacing: 4

                    AppText {
                        text: L10n.string("set_builder.top_bar.title", L10n.revision)
                        size: 20
                        weight: Font.Bold
                    }

                    AppText {
                        text: L10n.string("set_builder.top_bar.subtitle", L10n.revision)
                        size: 12
                        weight: Font.DemiBold
                        color: WorkspaceStyle.accent
                    }
                }

                Item { Layout.fillWidth: true }

                Rectangle {
                    objectName: "songCount"
                    implicitWidth: songCountLabel.implicitWidth + 20
                    implicitHeight: songCountLabel.implicitHeight + 12
                    radius: height / 2
                    color: Theme.white(0.08)

                    AppText {
                        id: songCountLabel
                        anchors.centerIn: parent
                        text: root.workspace.header.songCountText
                        size: 11
                        weight: Font.Bold
                        tracking: 0.6
                        color: Theme.grey(0.72)
                    }
                }
            }
        }

        Divider { Layout.fillWidth: true }

        // ---- Sections ------------------------------------------------------------------------
        ScrollArea {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                width: scroll.width
                topPadding: 24
                bottomPadding: 24
                spacing: 18

                HeaderCard {
                    x: 24
                    width: parent.width - 48
                    card: root.workspace.header
                }

                FileAccessSection {
                    x: 24
                    width: parent.width - 48
                    visible: root.workspace.supportMode
                    card: root.workspace.fileAccess
                }

                SongsSection {
                    x: 24
                    width: parent.width - 48
                    workspace: root.workspace
                }

                WorkspacePanels {
                    x: 24
                    width: parent.width - 48
                    visible: root.workspace.supportMode
                    workspace: root.workspace
                }

                Loader {
                    x: 24
                    width: parent.width - 48
                    active: root.workspace.supportMode
                    visible: active
                    sourceComponent: PreflightSummary { card: root.workspace.preflight }
                }
            }
        }

        Divider { Layout.fillWidth: true }

        // ---- Footer --------------------------------------------------------------------------
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 32
            color: Theme.ultraThinMaterial

            RowLayout {
                id: footer
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 16
                anchors.bottomMargin: 16
                spacing: 12

                AppButton {
                    objectName: "cancelButton"
                    look: "plain"
                    text: L10n.string("set_builder.common.cancel", L10n.revision)
                    labelColor: Theme.grey(0.5)
                    onClicked: root.workspace.cancel()
                }

                Item { Layout.fillWidth: true }

                // The note and the button keep to the trailing edge; in a narrow sheet the note
                // wraps into the room the cancel button leaves rather than running off the edge.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 7

                    AppText {
                        Layout.alignment: Qt.AlignRight
                        Layout.fillWidth: true
                        Layout.maximumWidth: Math.min(implicitWidth, 420)
                        text: L10n.string("set_builder.footer.note", L10n.revision)
                        size: 10
                        weight: Font.Medium
                        color: Theme.grey(0.5)
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                    }

                    Item {
                        Layout.alignment: Qt.AlignRight
                        implicitWidth: continueButton.implicitWidth
                        implicitHeight: continueButton.implicitHeight

                        AppButton {
                            id: continueButton
                            objectName: "continueButton"
                            look: "plain"
                            enabled: root.workspace.canGenerate
                            opacity: enabled ? 1 : 0.55
                            onClicked: root.workspace.continueToGenerate()

                            contentItem: Rectangle {
                                implicitWidth: 210
                                implicitHeight: 40
                                radius: 8
                                color: WorkspaceStyle.accent

                                SymbolLabel {
                                    anchors.centerIn: parent
                                    spacing: 8
                                    symbol: "waveform"
                                    text: L10n.string("set_builder.footer.continue", L10n.revision)
                                    size: 13
                                    color: WorkspaceStyle.textOnAccent
                                }
                            }
                        }

                        WorkspaceToolTip {
                            text: root.workspace.canGenerate
                                  ? L10n.string("set_builder.footer.continue.tooltip", L10n.revision)
                                  : L10n.string("set_builder.footer.continue.disabled_tooltip", L10n.revision)
                        }
                    }
                }
            }
        }
    }

    ArrangementPreviewSlot {
        sheet: root.workspace.arrangementPreview
    }
}
