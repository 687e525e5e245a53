import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// The hand-entered set's songs in order, with the add button; one slot per song.
Card {
    id: root

    /// The hand-entered set's songs (the screen's GenerateManualSet).
    required property QtObject controller
    /// The songs' rows (a GenerateSongRowModel).
    required property QtObject songs
    property bool includeStems: true

    /// What a handle drags: an invisible point under the pointer, outside the rows so that rows
    /// moving under it do not move it.
    readonly property Item dragProxy: Item {
        objectName: "setBuilder.dragProxy"
        parent: root
        width: 1
        height: 1
        Drag.keys: ["text/plain"]
        Drag.dragType: Drag.Internal
    }

    /// The add button was pressed.
    signal addSong()

    radius: Theme.radiusL

    // A delete button that held the keys goes with its song: the keys go on to the delete button of
    // the song now in its place (else the one before, else Add Song), or Tab would start over at the
    // top of the window and a keyboard user could not delete one song after another.
    function deleteSong(index: int, rowID: string, hadKeys: bool, showedRing: bool) {
        root.controller.deleteManualSongWithID(rowID);
        if (!hadKeys)
            return;
        const count = rowsRepeater.count;
        const next = count > 0 ? rowsRepeater.itemAt(Math.min(index, count - 1)) : null;
        if (next !== null)
            next.slot.focusDelete(showedRing);
        else
            addButton.forceActiveFocus(showedRing ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }

    ColumnLayout {
        width: parent.width
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 18
            Layout.rightMargin: 18
            Layout.topMargin: 16
            Layout.bottomMargin: 12
            spacing: 8

            CaptionLabel {
                text: L10n.string("generate.manual.set_builder", L10n.revision)
            }

            Rectangle {
                objectName: "setBuilder.count"
                visible: root.songs.count > 0
                implicitWidth: countText.implicitWidth + 16
                implicitHeight: countText.implicitHeight + 8
                radius: height / 2
                color: Theme.withOpacity(Theme.green, 0.14)

                AppText {
                    id: countText

                    anchors.centerIn: parent
                    text: String(root.songs.count)
                    size: 10
                    weight: Theme.bold
                    tracking: 0.6
                    color: Theme.green
                }
            }

            Spacer {}

            AppButton {
                id: addButton

                objectName: "setBuilder.add"
                look: "plain"
                onClicked: root.addSong()

                contentItem: Row {
                    spacing: 4

                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "plus.circle.fill"
                        size: 13
                        color: Theme.green
                    }

                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.string("manual.add_song", L10n.revision)
                        size: 12
                        weight: Theme.semibold
                        color: Theme.green
                    }
                }
            }
        }

        Divider {}

        ColumnLayout {
            objectName: "setBuilder.empty"
            Layout.fillWidth: true
            Layout.topMargin: 28
            Layout.bottomMargin: 28
            visible: root.songs.count === 0
            spacing: 10

            Symbol {
                Layout.alignment: Qt.AlignHCenter
                name: "music.note.list"
                size: 28
                color: Theme.grey(0.2)
            }

            AppText {
                Layout.alignment: Qt.AlignHCenter
                text: L10n.string("manual.empty.title", L10n.revision)
                size: 13
                weight: Theme.medium
                color: Theme.grey(0.35)
            }

            AppText {
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.string("generate.manual.empty_subtitle", L10n.revision)
                size: 11
                color: Theme.grey(0.25)
            }
        }

        ColumnLayout {
            id: list

            objectName: "setBuilder.rows"
            Layout.fillWidth: true
            visible: root.songs.count > 0
            spacing: 0

            Repeater {
                id: rowsRepeater

                model: root.songs

                ColumnLayout {
                    id: entry

                    required property int index
                    required property string rowID
                    required property int position
                    required property string title
                    required property string songKey
                    required property real bpm
                    required property string timeSignature
                    required property string stemState
                    required property string stemPath
                    required property bool stemIsAuto
                    required property string stemReason
                    required property string stemLibrary
                    required property var candidates
                    required property bool isShowingCandidates
                    required property bool isDragging
                    required property string keyShift

                    objectName: "setBuilder.row." + entry.index
                    Layout.fillWidth: true
                    spacing: 0

                    readonly property alias slot: slotItem

                    ManualSongReviewSlot {
                        id: slotItem

                        objectName: "slot." + entry.rowID
                        Layout.fillWidth: true
                        controller: root.controller
                        dragProxy: root.dragProxy
                        includeStems: root.includeStems
                        rowID: entry.rowID
                        position: entry.position
                        title: entry.title
                        songKey: entry.songKey
                        bpm: entry.bpm
                        timeSignature: entry.timeSignature
                        stemState: entry.stemState
                        stemPath: entry.stemPath
                        stemIsAuto: entry.stemIsAuto
                        stemReason: entry.stemReason
                        stemLibrary: entry.stemLibrary
                        candidates: entry.candidates
                        isShowingCandidates: entry.isShowingCandidates
                        isDragging: entry.isDragging
                        keyShift: entry.keyShift
                        onDeleteRequested: (hadKeys, showedRing) => root.deleteSong(entry.index, entry.rowID, hadKeys, showedRing)
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.leftMargin: 18
                        visible: entry.position < root.songs.count
                        implicitHeight: 1
                        color: Theme.grey(0.13)
                    }
                }
            }
        }
    }
}
