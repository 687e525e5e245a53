import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A titled list of notes: at most the first four, each after an amber dot, underscores shown as
// spaces.
Column {
    id: root

    property string title
    property var notes: []

    spacing: 5

    CaptionText {
        text: root.title
    }

    Repeater {
        model: root.notes.slice(0, 4)

        Row {
            id: note

            required property string modelData

            width: root.width
            spacing: 6

            Rectangle {
                y: 6
                width: 4
                height: 4
                radius: 2
                color: WorkspaceStyle.amber
            }

            AppText {
                width: note.width - 10
                text: note.modelData.replace(/_/g, " ")
                size: 11
                weight: Font.Medium
                color: Theme.grey(0.68)
                wrapMode: Text.Wrap
            }
        }
    }
}
