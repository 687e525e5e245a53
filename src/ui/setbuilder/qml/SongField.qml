import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A labelled field of a song row (Key, BPM, Time). What is typed goes to the workspace at every
// change; the stored value's display replaces the typed text once the field loses focus, so a
// tempo is not reformatted under the user's fingers.
Column {
    id: root

    property string label
    /// The stored value as the field shows it.
    property string storedText
    signal edited(string text)

    spacing: 4

    CaptionText {
        text: root.label
        size: 9
        level: 0.35
    }

    AppTextField {
        id: field
        objectName: root.objectName + "Input"
        width: root.width
        look: "plain"
        placeholderText: root.label
        font.pixelSize: 12
        font.weight: Font.DemiBold
        leftPadding: 8
        rightPadding: 8
        topPadding: 7
        bottomPadding: 7
        text: root.storedText
        onTextEdited: root.edited(text)
        onActiveFocusChanged: {
            if (!activeFocus) {
                text = root.storedText;
            }
        }

        background: Rectangle {
            radius: 6
            color: Theme.black(0.22)
            border.width: 1
            border.color: Theme.white(0.08)
        }
    }

    Connections {
        target: root
        function onStoredTextChanged() {
            if (!field.activeFocus) {
                field.text = root.storedText;
            }
        }
    }
}
