import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// One song of the list: its position and move buttons, its title, source badge and fields, in
// support mode its Song Source block, and the block of its attached song session.
Item {
    id: root

    required property SetBuilderWorkspace workspace
    required property int index
    required property var song
    required property var source
    required property var analysis

    implicitHeight: row.implicitHeight + 28

    RowLayout {
        id: row
        x: 16
        y: 14
        width: root.width - 32
        spacing: 12

        ColumnLayout {
            Layout.preferredWidth: 44
            Layout.alignment: Qt.AlignTop
            spacing: 4

            Rectangle {
                implicitWidth: 26
                implicitHeight: 24
                radius: 6
                color: Qt.rgba(WorkspaceStyle.accent.r, WorkspaceStyle.accent.g, WorkspaceStyle.accent.b, 0.12)

                AppText {
                    objectName: "position"
                    anchors.centerIn: parent
                    text: root.song.position
                    size: 11
                    weight: Font.Bold
                    color: WorkspaceStyle.accent
                }
            }

            Row {
                spacing: 4

                AppButton {
                    objectName: "moveUpButton"
                    look: "borderless"
                    controlSize: "mini"
                    symbol: "chevron.up"
                    labelColor: Theme.grey(0.62)
                    enabled: root.song.canMoveUp
                    onClicked: root.workspace.moveSong(root.index, root.index - 1)

                    WorkspaceToolTip {
                        text: L10n.string("set_builder.song.move_up", L10n.revision)
                    }
                }

                AppButton {
                    objectName: "moveDownButton"
                    look: "borderless"
                    controlSize: "mini"
                    symbol: "chevron.down"
                    labelColor: Theme.grey(0.62)
                    enabled: root.song.canMoveDown
                    onClicked: root.workspace.moveSong(root.index, root.index + 1)

                    WorkspaceToolTip {
                        text: L10n.string("set_builder.song.move_down", L10n.revision)
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                AppTextField {
                    id: titleField
                    objectName: "titleField"
                    Layout.fillWidth: true
                    look: "plain"
                    placeholderText: L10n.string("set_builder.song.title_placeholder", L10n.revision)
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    text: root.song.title
                    onTextEdited: root.workspace.setSongTitle(root.index, text)
                }

                Rectangle {
                    objectName: "sourceBadge"
                    implicitWidth: badgeText.implicitWidth + 16
                    implicitHeight: badgeText.implicitHeight + 10
                    radius: height / 2
                    color: Theme.white(0.07)

                    AppText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: root.song.sourceBadge
                        size: 10
                        weight: Font.Bold
                        tracking: 0.5
                        color: Theme.grey(0.66)
                    }
                }
            }

            Row {
                spacing: 10

                SongField {
                    objectName: "keyField"
                    width: 86
                    label: L10n.string("set_builder.song.key", L10n.revision)
                    storedText: root.song.keyText
                    onEdited: text => root.workspace.setSongKey(root.index, text)
                }

                SongField {
                    objectName: "bpmField"
                    width: 86
                    label: L10n.string("set_builder.song.bpm", L10n.revision)
                    storedText: root.song.bpmText
                    onEdited: text => root.workspace.setSongBpm(root.index, text)
                }

                SongField {
                    objectName: "timeField"
                    width: 96
                    label: L10n.string("set_builder.song.time", L10n.revision)
                    storedText: root.song.timeText
                    onEdited: text => root.workspace.setSongTimeSignature(root.index, text)
                }
            }

            SongSourceBlock {
                Layout.fillWidth: true
                visible: root.source.visible === true
                workspace: root.workspace
                index: root.index
                source: root.source
            }

            Rectangle {
                objectName: "analysisFrame"
                Layout.fillWidth: true
                visible: root.analysis.visible === true
                implicitHeight: analysisBlock.implicitHeight + 24
                radius: 8
                color: Theme.black(0.18)
                border.width: 1
                border.color: Theme.white(0.08)

                SongSessionAnalysisBlock {
                    id: analysisBlock
                    x: 12
                    y: 12
                    width: parent.width - 24
                    workspace: root.workspace
                    index: root.index
                    analysis: root.analysis
                }
            }
        }
    }

    Rectangle {
        visible: !root.song.isLast
        x: 16
        anchors.bottom: parent.bottom
        width: root.width - 16
        height: 1
        color: Theme.white(0.08)
    }
}
