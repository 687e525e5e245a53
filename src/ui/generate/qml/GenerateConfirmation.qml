import QtQuick
import Corvalune.Common

// A confirmation dialog of the screen, presented while `target[flag]` is true. Its button's
// action runs before the flag is written back: an answer may need what closing the dialog
// clears (a template choice needs its candidates; a continuation must be under way before the
// dismissal is seen).
ConfirmationDialog {
    id: root

    required property QtObject target
    required property string flag

    readonly property bool wanted: root.target[root.flag] === true

    titleVisible: true
    onWantedChanged: root.isPresented = root.wanted
    // Presented once the screen is in its window (a question may be waiting when it is built).
    Component.onCompleted: Qt.callLater(() => root.isPresented = root.wanted)
    onTriggered: _private.settle()
    onClosedWithoutButton: _private.settle()

    QtObject {
        id: _private

        function settle() {
            if (root.target[root.flag] === true) {
                root.target[root.flag] = false;
            }
        }
    }
}
