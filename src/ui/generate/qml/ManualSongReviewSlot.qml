import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// One song of the hand-entered set: a drag handle, the song row and a delete button. The handle
// starts a drag that reorders the set live as it passes over other songs; the whole slot is where
// such a drag can enter and drop.
Item {
    id: root

    /// The hand-entered set's songs (the screen's GenerateManualSet).
    required property QtObject controller
    /// The one item every slot's handle drags (the list's own).
    required property Item dragProxy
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
    property string keyShift: ""
    property bool includeStems: true

    /// The delete button was pressed, holding the keys or not, with its ring showing or not.
    signal deleteRequested(bool hadKeys, bool showedRing)

    /// Gives the delete button the keys, with its ring when `withRing`.
    function focusDelete(withRing: bool) {
        deleteButton.forceActiveFocus(withRing ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }

    implicitHeight: content.implicitHeight

    // The highlight of the song being dragged.
    Rectangle {
        objectName: "slot.highlight"
        anchors.fill: parent
        visible: root.isDragging
        color: Theme.grey(0.1)
    }

    RowLayout {
        id: content

        width: parent.width
        spacing: 0

        // The handle is a control of its own: Tab reaches it and the arrow keys move the song, as
        // dragging it does with the pointer.
        AppButton {
            id: handle

            objectName: "slot.handle"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 14
            Layout.leftMargin: 6
            look: "plain"
            focusPolicy: Qt.TabFocus
            Accessible.name: L10n.format("manual.song.reorder", [root.title], L10n.revision)
            Keys.onUpPressed: root.controller.moveManualSong(root.rowID, -1)
            Keys.onDownPressed: root.controller.moveManualSong(root.rowID, 1)

            contentItem: Symbol {
                name: "line.3.horizontal"
                size: 10
                color: handle.activeFocus ? Theme.grey(0.6) : Theme.grey(0.22)
            }

            MouseArea {
                id: handleArea

                // A little larger than the glyph, to be easy to grab.
                anchors.fill: parent
                anchors.margins: -6
                cursorShape: Qt.OpenHandCursor
                drag.target: root.dragProxy
                drag.threshold: 4
                onPressed: (mouse) => {
                    const point = handleArea.mapToItem(root.dragProxy.parent, mouse.x, mouse.y);
                    root.dragProxy.x = point.x;
                    root.dragProxy.y = point.y;
                }
                // Whether the handle's drag has passed its threshold.
                property bool dragging: handleArea.drag.active

                onDraggingChanged: {
                    if (handleArea.dragging) {
                        root.controller.beginSongDrag(root.rowID);
                        root.dragProxy.Drag.mimeData = { "text/plain": root.rowID.toUpperCase() };
                        root.dragProxy.Drag.active = true;
                    }
                }
                onReleased: handleArea.endDrag()
                onCanceled: handleArea.endDrag()

                // Drops on the song under the pointer, if any; released anywhere else, the drag
                // still ends and the song's highlight goes.
                function endDrag() {
                    if (root.dragProxy.Drag.active) {
                        root.dragProxy.Drag.drop();
                        root.dragProxy.Drag.active = false;
                    }
                    root.controller.endSongDrag();
                }
            }
        }

        SongReviewRow {
            Layout.fillWidth: true
            position: root.position
            title: root.title
            songKey: root.songKey
            bpm: root.bpm
            timeSignature: root.timeSignature
            includeStems: root.includeStems
            stemState: root.stemState
            stemPath: root.stemPath
            stemIsAuto: root.stemIsAuto
            stemReason: root.stemReason
            stemLibrary: root.stemLibrary
            candidates: root.candidates
            isShowingCandidates: root.isShowingCandidates
            keyShift: root.keyShift
            hasTitleTap: true
            onKeyPicked: (value) => root.controller.setManualSongValue(root.rowID, "key", value)
            onBpmEdited: (value) => root.controller.setManualSongValue(root.rowID, "bpm", value)
            onTimeSignaturePicked: (value) => root.controller.setManualSongValue(root.rowID, "timeSignature", value)
            onStemSelected: (candidateID) => root.controller.manualStemAction(root.rowID, "select", candidateID)
            onStemBrowse: root.controller.manualStemAction(root.rowID, "browse")
            onStemClear: root.controller.manualStemAction(root.rowID, "clear")
            onStemSkip: root.controller.manualStemAction(root.rowID, "skip")
            onStemReview: root.controller.manualStemAction(root.rowID, "review")
            onCandidatesShownRequested: (shown) => root.controller.setManualCandidatesShown(root.rowID, shown)
            onTitleTapped: root.controller.editManualSong(root.rowID)

            trailingActions: AppButton {
                id: deleteButton

                objectName: "slot.delete"
                look: "plain"
                onClicked: root.deleteRequested(deleteButton.activeFocus, deleteButton.visualFocus)

                contentItem: Symbol {
                    name: "xmark.circle.fill"
                    size: 14
                    color: Theme.grey(0.25)
                }
            }
        }

    }

    DropArea {
        objectName: "slot.dropArea"
        anchors.fill: parent
        keys: ["text/plain"]
        onEntered: (drag) => {
            drag.accepted = root.controller.validateSongDrop();
            if (drag.accepted) {
                root.controller.songDropEntered(root.rowID);
            }
        }
        onDropped: (drop) => {
            root.controller.performSongDrop();
            drop.accept(Qt.MoveAction);
        }
    }
}
