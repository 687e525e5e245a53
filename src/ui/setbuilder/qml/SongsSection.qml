import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The songs section: its header (with "Add Song" in support mode), then one row per song with a
// line between rows, or the empty state.
WorkspaceCard {
    id: root

    required property SetBuilderWorkspace workspace

    implicitHeight: content.implicitHeight

    Column {
        id: content
        width: root.width

        RowLayout {
            x: 16
            width: parent.width - 32
            height: implicitHeight + 26

            CaptionText {
                Layout.topMargin: 6
                text: L10n.string("set_builder.songs.caption", L10n.revision)
                size: 10
                tracking: 0.6
                level: 0.38
            }

            Item { Layout.fillWidth: true }

            AppButton {
                id: headerAddButton
                objectName: "headerAddSongButton"
                Layout.topMargin: 6
                visible: root.workspace.supportMode
                look: "borderless"
                controlSize: "small"
                font.weight: Font.DemiBold
                symbol: "plus"
                text: L10n.string("set_builder.songs.add_song", L10n.revision)
                onClicked: root.workspace.addSong()

                WorkspaceToolTip {
                    text: L10n.string("set_builder.songs.add_song.tooltip", L10n.revision)
                }
            }
        }

        Repeater {
            model: root.workspace.songs

            SongRow {
                width: content.width
                workspace: root.workspace
            }
        }

        Column {
            objectName: "emptySongs"
            visible: root.workspace.header.songCount === 0
            width: parent.width
            topPadding: 36
            bottomPadding: 36
            spacing: 10

            Symbol {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "music.note.list"
                size: 30
                color: Theme.grey(0.28)
            }

            AppText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.string("set_builder.songs.empty", L10n.revision)
                size: 13
                weight: Font.Medium
                color: Theme.grey(0.5)
            }

            AppText {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(360, parent.width - 32)
                visible: root.workspace.supportMode
                text: L10n.string("set_builder.songs.empty_note", L10n.revision)
                size: 11
                weight: Font.Medium
                color: Theme.grey(0.48)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            AppButton {
                objectName: "emptyAddSongButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.workspace.supportMode
                look: "borderedProminent"
                controlSize: "small"
                symbol: "plus"
                text: L10n.string("set_builder.songs.add_song", L10n.revision)
                onClicked: root.workspace.addSong()

                WorkspaceToolTip {
                    text: L10n.string("set_builder.songs.add_song.tooltip", L10n.revision)
                }
            }
        }
    }
}
