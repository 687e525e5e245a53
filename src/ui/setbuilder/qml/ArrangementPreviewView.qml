import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The read-only arrangement preview of one song's attached Live set: the file and its counts, the
// sections and markers, the tracks by role, the output pairs, the extra-space kinds and the
// analysis' warnings. Its only control is Close.
Rectangle {
    id: root

    property var content: ({})

    signal closeRequested()

    readonly property var warnings: content.warnings ?? []
    readonly property var unsupported: content.unsupported ?? []

    color: WorkspaceStyle.pageBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- Header ------------------------------------------------------------------------------
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 36
            color: Theme.ultraThinMaterial

            RowLayout {
                id: header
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
                        name: "rectangle.split.3x1"
                        size: 18
                        color: WorkspaceStyle.accent
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    AppText {
                        text: L10n.string("set_builder.analysis.arrangement_builder", L10n.revision)
                        size: 20
                        weight: Font.Bold
                    }

                    AppText {
                        objectName: "previewSongTitle"
                        Layout.fillWidth: true
                        text: root.content.songTitle ?? ""
                        size: 12
                        weight: Font.DemiBold
                        color: Theme.grey(0.58)
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }

                ReadinessBadge {
                    objectName: "previewStatus"
                    text: root.content.statusText ?? ""
                    status: root.content.statusColour ?? "ready"
                    tracking: 0.4
                }
            }
        }

        Divider { Layout.fillWidth: true }

        // ---- Panels ------------------------------------------------------------------------------
        ScrollArea {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                width: scroll.width
                padding: 24
                spacing: 16

                PreviewPanel {
                    width: parent.width - 48
                    title: L10n.string("set_builder.preview.song_session", L10n.revision)

                    Row {
                        width: parent.width
                        spacing: 10

                        CaptionText {
                            id: fileLabel
                            anchors.baseline: fileName.baseline
                            text: L10n.string("set_builder.preview.file", L10n.revision)
                            size: 10
                            level: 0.38
                        }

                        AppText {
                            id: fileName
                            objectName: "previewFileName"
                            width: parent.width - fileLabel.width - 10
                            text: root.content.fileName ?? ""
                            size: 13
                            weight: Font.DemiBold
                            maximumLineCount: 1
                            elide: Text.ElideMiddle
                        }
                    }

                    Item { width: 1; height: 6 }

                    Flow {
                        width: parent.width
                        spacing: 10

                        Repeater {
                            model: root.content.metrics ?? []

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
                }

                PreviewPanel {
                    width: parent.width - 48
                    title: L10n.string("set_builder.preview.sections", L10n.revision)

                    AppText {
                        objectName: "previewNoSections"
                        visible: (root.content.sections ?? []).length === 0
                        text: L10n.string("set_builder.preview.no_sections", L10n.revision)
                        size: 11
                        weight: Font.Medium
                        color: Theme.grey(0.5)
                    }

                    Repeater {
                        model: root.content.sections ?? []

                        Rectangle {
                            id: section

                            required property var modelData

                            objectName: "previewSection"
                            width: parent.width
                            implicitHeight: sectionLine.implicitHeight + 20
                            radius: 8
                            color: Theme.black(0.18)

                            RowLayout {
                                id: sectionLine
                                x: 10
                                y: 10
                                width: parent.width - 20
                                spacing: 12

                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 4

                                    AppText {
                                        Layout.fillWidth: true
                                        text: section.modelData.name
                                        size: 12
                                        weight: Font.DemiBold
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                    }

                                    Row {
                                        spacing: 8

                                        Repeater {
                                            model: section.modelData.detail

                                            AppText {
                                                required property string modelData

                                                text: modelData
                                                size: 10
                                                weight: Font.Medium
                                                color: Theme.grey(0.52)
                                            }
                                        }
                                    }
                                }

                                ReadinessBadge {
                                    text: section.modelData.editText
                                    status: "preview_only"
                                    tracking: 0.4
                                }
                            }
                        }
                    }
                }

                PreviewPanel {
                    width: parent.width - 48
                    title: L10n.string("set_builder.preview.track_groups", L10n.revision)

                    Repeater {
                        model: root.content.trackGroups ?? []

                        RowLayout {
                            id: group

                            required property var modelData

                            width: parent.width
                            spacing: 12

                            AppText {
                                Layout.preferredWidth: 96
                                Layout.topMargin: 5
                                Layout.bottomMargin: 5
                                text: group.modelData.role
                                size: 12
                                weight: Font.DemiBold
                                maximumLineCount: 1
                                elide: Text.ElideRight
                            }

                            AppText {
                                Layout.preferredWidth: 104
                                text: group.modelData.countText
                                size: 11
                                weight: Font.DemiBold
                                color: group.modelData.count > 0 ? WorkspaceStyle.accent : Theme.grey(0.42)
                                maximumLineCount: 1
                                elide: Text.ElideRight
                            }

                            AppText {
                                Layout.fillWidth: true
                                text: group.modelData.names
                                size: 11
                                weight: Font.Medium
                                color: Theme.grey(0.62)
                                maximumLineCount: 1
                                elide: Text.ElideRight
                            }
                        }
                    }
                }

                PreviewPanel {
                    width: parent.width - 48
                    title: L10n.string("set_builder.preview.playback_routing", L10n.revision)

                    AppText {
                        objectName: "previewNoRouting"
                        visible: (root.content.routing ?? []).length === 0
                        text: L10n.string("set_builder.preview.no_routing", L10n.revision)
                        size: 11
                        weight: Font.Medium
                        color: Theme.grey(0.5)
                    }

                    Flow {
                        width: parent.width
                        spacing: 8

                        Repeater {
                            model: root.content.routing ?? []

                            Rectangle {
                                id: route

                                required property var modelData

                                readonly property int columns: Math.max(1, Math.floor((parent.width + 8) / 188))

                                width: (parent.width - (columns - 1) * 8) / columns
                                implicitHeight: routeLine.implicitHeight + 20
                                radius: 8
                                color: Theme.black(0.18)

                                RowLayout {
                                    id: routeLine
                                    x: 10
                                    y: 10
                                    width: parent.width - 20
                                    spacing: 8

                                    AppText {
                                        Layout.fillWidth: true
                                        text: route.modelData.name
                                        size: 11
                                        weight: Font.DemiBold
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                    }

                                    SourceTypePill {
                                        Layout.leftMargin: 6
                                        text: route.modelData.outputPair
                                    }
                                }
                            }
                        }
                    }
                }

                PreviewPanel {
                    width: parent.width - 48
                    title: L10n.string("set_builder.preview.extra_space", L10n.revision)

                    AppText {
                        text: L10n.string("set_builder.status.preview_only", L10n.revision)
                        size: 11
                        weight: Font.DemiBold
                        color: Theme.grey(0.58)
                    }

                    Flow {
                        width: parent.width
                        spacing: 7

                        Repeater {
                            model: root.content.extraSpaceKinds ?? []

                            Rectangle {
                                required property string modelData

                                width: Math.max(112, chip.implicitWidth + 16)
                                height: chip.implicitHeight + 10
                                radius: height / 2
                                color: Theme.white(0.05)

                                AppText {
                                    id: chip
                                    x: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: parent.modelData
                                    size: 10
                                    weight: Font.DemiBold
                                    color: Theme.grey(0.44)
                                }
                            }
                        }
                    }
                }

                PreviewPanel {
                    objectName: "previewWarnings"
                    width: parent.width - 48
                    visible: root.warnings.length > 0 || root.unsupported.length > 0
                    title: L10n.string("set_builder.analysis.warnings", L10n.revision)

                    Repeater {
                        model: [root.warnings, root.unsupported]

                        Column {
                            required property var modelData
                            required property int index

                            width: parent.width
                            visible: modelData.length > 0
                            spacing: 6
                            topPadding: index > 0 && root.warnings.length > 0 ? 4 : 0

                            Repeater {
                                model: parent.modelData

                                Row {
                                    id: warning

                                    required property string modelData

                                    objectName: "previewWarning"
                                    width: parent.width
                                    spacing: 7

                                    Rectangle {
                                        y: 6
                                        width: 4
                                        height: 4
                                        radius: 2
                                        color: WorkspaceStyle.amber
                                    }

                                    AppText {
                                        width: warning.width - 11
                                        text: warning.modelData
                                        size: 11
                                        weight: Font.Medium
                                        color: Theme.grey(0.68)
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Divider { Layout.fillWidth: true }

        // ---- Footer ------------------------------------------------------------------------------
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: closeButton.implicitHeight + 32
            color: Theme.ultraThinMaterial

            AppButton {
                id: closeButton
                objectName: "arrangementPreviewClose"
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.string("set_builder.common.close", L10n.revision)
                onClicked: root.closeRequested()
            }
        }
    }
}
