import QtQuick
import QtQuick.Layouts
import Corvalune.Theme
import Corvalune.Common

// A text action of the stem panel: plain, 11 points medium, in `ink`.
AppButton {
    id: root

    property color ink: Theme.textPrimary

    look: "plain"
    // Never squeezed by a long name beside it.
    Layout.minimumWidth: implicitWidth

    contentItem: AppText {
        text: root.text
        size: 11
        weight: Theme.medium
        color: root.ink
    }
}
