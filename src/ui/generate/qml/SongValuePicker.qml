import QtQuick
import Corvalune.Theme
import Corvalune.Common

// A pop-up picker of fixed text choices. A value that is not among the choices is shown as it is,
// with no choice marked, until the user picks one.
MenuPicker {
    id: root

    /// The value in effect.
    required property string value
    /// The choices offered, in order.
    required property list<string> choices
    /// Ink of the shown value.
    property color tint: Theme.textPrimary

    /// The user picked `value`.
    signal picked(string value)

    model: root.choices
    selectedIndex: root.choices.indexOf(root.value)
    displayText: root.value
    onActivated: (index) => root.picked(root.choices[index])

    contentItem: AppText {
        text: root.displayText
        size: root.font.pixelSize
        weight: Theme.semibold
        color: root.tint
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }
}
