import QtQuick
import Corvalune.Theme
import Corvalune.Common

// The sheet in which the user edits one song of the set. It works on its own copy, taken from the
// song each time it opens; nothing reaches the set until Save.
Sheet {
    id: root

    /// The hand-entered set's songs (the screen's GenerateManualSet).
    required property QtObject controller

    objectName: "editSongSheet"
    width: 380
    flagTarget: root.controller
    flagName: "isEditingSong"
    // Typing starts in the title; Return from anywhere in the sheet presses Save.
    initialFocusItem: fields.titleField
    defaultButton: frame.confirmButton
    onAboutToShow: _private.load()

    QtObject {
        id: _private

        property string title: ""
        property string key: "C"
        property real bpm: 120
        property string timeSignature: "4/4"

        function load() {
            const song = root.controller.editedSong;
            title = song.title;
            key = song.key;
            bpm = song.bpm;
            timeSignature = song.timeSignature;
        }
    }

    SongSheetFrame {
        id: frame

        heading: L10n.string("generate.edit_song.title", L10n.revision)
        confirmText: L10n.string("common.save", L10n.revision)
        canConfirm: root.controller.isSongTitleFilled(_private.title)
        onCancel: root.controller.isEditingSong = false
        onConfirm: root.controller.saveEditedSongValues(_private.title, _private.key, _private.bpm,
                                                        _private.timeSignature)

        SongFields {
            id: fields

            width: parent.width
            title: _private.title
            songKey: _private.key
            bpm: _private.bpm
            timeSignature: _private.timeSignature
            onTitleEdited: (value) => _private.title = value
            onKeyPicked: (value) => _private.key = value
            onBpmEdited: (value) => _private.bpm = value
            onTimeSignaturePicked: (value) => _private.timeSignature = value
        }
    }
}
