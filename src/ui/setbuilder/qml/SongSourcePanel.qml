import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.SetBuilder
import Corvalune.Common

// The Song Source overview: how many songs use each kind of source, the primary stems library and
// one read-only line per song.
ColumnLayout {
    id: root

    required property SetBuilderPanelCard card
    readonly property var content: card.content

    spacing: 12

    PanelIntro {
        Layout.fillWidth: true
        text: L10n.string("set_builder.song_source_panel.intro", L10n.revision)
    }

    TileRow {
        Layout.fillWidth: true
        tiles: root.content.tiles
    }

    PanelNote {
        objectName: "songSourceEmpty"
        Layout.fillWidth: true
        visible: root.content.rows.length === 0
        text: L10n.string("set_builder.song_source_panel.empty", L10n.revision)
    }

    Repeater {
        model: root.content.rows

        RowCard {
            id: row

            required property var modelData

            objectName: "songSourceRow"
            Layout.fillWidth: true
            contentHeight: rowLine.implicitHeight

            RowLayout {
                id: rowLine
                anchors.fill: parent
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 5

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        AppText {
                            Layout.maximumWidth: implicitWidth
                            Layout.fillWidth: true
                            text: row.modelData.title
                            size: 12
                            weight: Font.DemiBold
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }

                        SourceTypePill {
                            text: row.modelData.pillText
                        }

                        TagPill {
                            text: L10n.string("set_builder.panel.tag.support_preview", L10n.revision)
                        }
                    }

                    AppText {
                        objectName: "songSourceLine"
                        Layout.fillWidth: true
                        text: row.modelData.line
                        size: 11
                        weight: Font.Medium
                        color: Theme.grey(0.55)
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }

                ReadinessBadge {
                    text: row.modelData.text
                    status: row.modelData.status
                }
            }
        }
    }
}
