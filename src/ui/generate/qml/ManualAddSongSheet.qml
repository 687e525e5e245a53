import QtQuick
import Corvalune.Theme
import Corvalune.Common

// The sheet in which the user types a new song of the set. It edits the screen's new song in
// place; Add hands it on when its title holds more than spaces and its tempo is 40 to 240.
Sheet {
    id: root

    /// The hand-entered set's songs (the screen's GenerateManualSet).
    required property QtObject controller

    objectName: "addSongSheet"
    width: 380
    flagTarget: root.controller
    flagName: "isAddingSong"
    // Typing starts in the title; Return from anywhere in the sheet presses Add.
    initialFocusItem: fields.titleField
    defaultButton: frame.confirmButton

    SongSheetFrame {
        id: frame

        heading: L10n.string("manual.add_song", L10n.revision)
        confirmText: L10n.string("common.add", L10n.revision)
        canConfirm: root.controller.isSongTitleFilled(root.controller.editingSongTitle)
        onCancel: root.controller.isAddingSong = false
        onConfirm: root.controller.addEditingSong()

        SongFields {
            id: fields

            width: parent.width
            title: root.controller.editingSongTitle
            songKey: root.controller.editingSongKey
            bpm: root.controller.editingSongBpm
            timeSignature: root.controller.editingSongTimeSignature
            onTitleEdited: (value) => root.controller.editingSongTitle = value
            onKeyPicked: (value) => root.controller.editingSongKey = value
            onBpmEdited: (value) => root.controller.editingSongBpm = value
            onTimeSignaturePicked: (value) => root.controller.editingSongTimeSignature = value
        }
    }
}
