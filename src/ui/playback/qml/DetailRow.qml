import QtQuick
import Corvalune.Theme

// One name/value row: the label in a fixed column, the value (or "Not reported") beside it; both
// come in the user's language, but for the engine's own values.
Row {
    id: root

    /// The row's label.
    property string label
    /// The value to show; the C++ side has already put "Not reported" in place of a missing one.
    property string value
    /// False when `value` is the "Not reported" placeholder.
    property bool reported: true

    spacing: 12

    Text {
        width: 170
        text: root.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.grey(0.45)
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }

    Text {
        width: Math.max(0, root.width - 170 - root.spacing)
        text: root.value
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.reported ? "white" : Theme.grey(0.36)
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
}
